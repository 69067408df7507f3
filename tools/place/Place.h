// The one invented place that every resource is made from: a small town on
// the east bank of a river, a bridge, a park, and a hill on the west bank.
// Everything is in map pixels (x east, y south, 0..1024); heights too.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Geom.h"

namespace place {

constexpr int kMapSize = 1024;

enum class RoadKind { Main, Street, Avenue, Country, Track, Path };
struct Road {
  Line line;
  double width;
  RoadKind kind;
  std::string name;
};

enum class Use { Dense, Big, Houses, Park, Square, Works };
struct Block {
  Poly outline;  // 4 corners, turning like the town grid
  Use use;
};

enum class Roof { Flat, Gable, Pyramid };
struct Building {
  Poly foot;  // 4 corners; a gable's ridge runs along foot[0] -> foot[1]
  double height;
  Roof roof;
  int tone;  // roof colour, an index into the painters' palettes
};

struct Tree {
  V2 p;
  double r;
  bool solid;  // also stands in the 3-D model
};

enum class Crop { Wheat, Green, Ploughed, Meadow, Orchard, Stubble };
struct Field {
  Poly poly;
  Crop crop;
  V2 rows;  // unit direction of the furrows
};

enum class LabelStyle { Street, Water, Area };
struct Label {
  std::string text;
  Line path;  // the text is centred along it
  double size;
  LabelStyle style;
};

// The hill: a smooth, slightly irregular dome and a lower shoulder.
struct Terrain {
  double height(V2 p) const;
  V2 gradient(V2 p) const;
  V2 top{150, 770};
  double radius = 165, peak = 92;
};

// Signed distance to the river bank, negative over water.
class RiverField {
 public:
  void build(const Line& centre);
  double at(V2 p) const;
  double halfWidth(double y) const;

 private:
  std::vector<float> sd_;
};

// The town's street grid: straight lines u = const and v = const in a frame
// turned a little against the map.
struct TownGrid {
  V2 at(double u, double v) const { return origin + e1 * u + e2 * v; }
  V2 origin, e1, e2;
  std::vector<double> u, v;            // line positions
  std::vector<double> uWidth, vWidth;  // street widths
};

struct Place {
  TownGrid grid;
  Terrain hill;
  Line river;
  RiverField water;
  std::vector<Road> roads;
  std::vector<Block> blocks;
  std::vector<Building> buildings;
  std::vector<Tree> trees;
  std::vector<Field> fields;
  std::vector<Poly> woods;
  std::vector<Poly> yards;  // paved work yards
  Poly townGround, park, pond, bridge, vineyard, summit;
  std::vector<Line> parkPaths;
  std::vector<Label> labels;
};

Place makePlace(uint64_t seed);

// Parts of the construction, in the order makePlace runs them.
void layRiver(Place& pl);
void layTown(Place& pl);
void buildBlocks(Place& pl, uint64_t seed);
void layCountry(Place& pl, uint64_t seed);
void nameThings(Place& pl);

}  // namespace place
