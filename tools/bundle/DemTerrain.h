// The terrain of a bundle: the DEM's ground, the frame that maps it into the
// viewer's square, its heights sampled at posts, and the meshes made of them.
#pragma once
#include <string>
#include <vector>

#include "Gdal.h"
#include "Mesh.h"

struct BundleOptions;

// Maps the DEM's coordinates into the bundle's model files: the longer ground
// side spans 1 unit, centred on 0; heights in the same metres a unit, times the
// exaggeration, the lowest post at 0. File axes: x east, y up, z south.
struct GroundFrame {
  double minX = 0, minY = 0, maxX = 1, maxY = 1;  // the DEM's extent, its own coordinates
  double metresX = 1, metresY = 1;                // metres a coordinate unit along x and y
  double unitsPerMetre = 1;                       // bundle units a metre on the ground
  double exaggerate = 1;
  double baseHeight = 0;  // metres shown at height 0
  int texture = 0;        // the images' side in pixels; texture coordinates keep half a texel inside

  void ToFile(double x, double y, double metres, float out[3]) const;
  // Where a point lies on the images: s east, t south, 0 to 1 over the extent.
  float S(double x) const { return static_cast<float>((x - minX) / (maxX - minX)); }
  float T(double y) const { return static_cast<float>((maxY - y) / (maxY - minY)); }
  // Back from the file axes to the DEM's x and y (for the texture coordinates
  // of added models).
  double FileToX(float fx) const;
  double FileToY(float fz) const;
};

// The DEM opened, north up, with what is known of its ground.
struct DemSource {
  // Declared before the views on them, so that they close after them.
  Dataset file;     // the file itself, kept open under a view
  Dataset marked;   // the file with a no-data value it does not declare itself
  Dataset dataset;  // north up (a warped view when the file's grid is turned)
  Srs srs;          // null when the DEM has none GDAL knows
  std::string wkt;  // the same as text, for work on other threads
  bool georeferenced = false;
  int width = 0, height = 0;
  GroundFrame frame;        // without baseHeight and unitsPerMetre's final say
  double heightFactor = 1;  // metres a stored value (unit, scale, --height-scale)
  double heightOffset = 0;
  std::string warning;  // one line for the user: a no-data value found, not declared
};

bool OpenDem(const BundleOptions& options, DemSource& dem, std::string& error);

// Post counts along x and y for a terrain of at most `longest` posts along its
// longer side and `budget` vertices in all; false when not even 2 x 2 fit.
bool PostCounts(const DemSource& dem, int longest, size_t budget, int& nx, int& ny);

// The DEM's heights in metres at nx x ny posts, each the mean of its cell of
// the ground (posts at cell centres, row 0 north). Small voids inside the data
// are filled from their neighbours; the other no-data posts are `missing` (1)
// and hold heights taken from the data round them, so that they never widen
// the range of heights.
bool SamplePosts(const DemSource& dem, int nx, int ny, std::vector<float>& metres, std::vector<uint8_t>& missing,
                 std::string& error);

// Sets baseHeight to the lowest post and finishes the frame; `texture` is the
// images' side in pixels.
void FinishFrame(GroundFrame& frame, const std::vector<float>& metres, double exaggerate, int texture);

// The terrain over the posts that are not missing; vertex colours carry a
// slope shade in the range the viewer's light shades without saturating.
Mesh TerrainMesh(const GroundFrame& frame, int nx, int ny, const std::vector<float>& metres,
                 const std::vector<uint8_t>& missing);
// The flat plan: a grid over the whole extent at height 0.
Mesh PlanMesh(const GroundFrame& frame, int longest = 33);
