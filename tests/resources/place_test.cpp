// The place itself: things that would look wrong in the viewer if they were
// broken, checked on the description and on what is made from it.
#include <gtest/gtest.h>

#include <cmath>

#include "Models.h"
#include "Paint.h"
#include "Place.h"

namespace place {
namespace {

const Place& thePlace() {
  static const Place pl = makePlace(20240611);
  return pl;
}

std::vector<V2> samples(const Building& b) {
  std::vector<V2> s;
  const V2 c = centroid(b.foot);
  for (V2 v : b.foot) {
    s.push_back(v);
    s.push_back(lerp(v, c, 0.5));
  }
  s.push_back(c);
  return s;
}

TEST(Place, HasATownWorthLookingAt) {
  const Place& pl = thePlace();
  EXPECT_GT(pl.buildings.size(), 250u);
  EXPECT_GT(pl.blocks.size(), 30u);
  EXPECT_GT(pl.trees.size(), 1000u);
  int solid = 0;
  for (const Tree& t : pl.trees) solid += t.solid;
  EXPECT_GT(solid, 50);
}

TEST(Place, BuildingsStandOnDryLandOffTheRoads) {
  const Place& pl = thePlace();
  for (const Building& b : pl.buildings)
    for (V2 p : samples(b)) {
      ASSERT_GT(pl.water.at(p), 0.0) << p.x << "," << p.y;
      for (const Road& r : pl.roads)
        ASSERT_GE(lineDist(r.line, p), r.width / 2 - 0.5) << r.name << " through a building at " << p.x << "," << p.y;
    }
}

TEST(Place, BuildingsAreInsideTheMapAndDoNotOverlap) {
  const Place& pl = thePlace();
  for (const Building& b : pl.buildings)
    for (V2 v : b.foot) {
      ASSERT_GE(v.x, 0.0);
      ASSERT_LE(v.x, kMapSize);
      ASSERT_GE(v.y, 0.0);
      ASSERT_LE(v.y, kMapSize);
    }
  // Towers may rise through the wing they stand on; other buildings keep apart.
  for (size_t i = 0; i < pl.buildings.size(); ++i)
    for (size_t j = i + 1; j < pl.buildings.size(); ++j) {
      const Building &a = pl.buildings[i], &b = pl.buildings[j];
      if (a.roof == Roof::Pyramid || b.roof == Roof::Pyramid) continue;
      ASSERT_FALSE(inside(a.foot, centroid(b.foot))) << i << " and " << j;
    }
}

TEST(Place, TheBridgeSpansTheRiverOnBridgeStreet) {
  const Place& pl = thePlace();
  ASSERT_EQ(pl.bridge.size(), 4u);
  EXPECT_LT(pl.water.at(centroid(pl.bridge)), -10.0);
  // Its two ends rest on the banks.
  EXPECT_GT(pl.water.at(lerp(pl.bridge[0], pl.bridge[3], 0.5)), 0.0);
  EXPECT_GT(pl.water.at(lerp(pl.bridge[1], pl.bridge[2], 0.5)), 0.0);
  bool onStreet = false;
  for (const Road& r : pl.roads)
    onStreet = onStreet || (r.name == "Bridge Street" && lineDist(r.line, centroid(pl.bridge)) < 1);
  EXPECT_TRUE(onStreet);
}

TEST(Place, RiverAndStreetsLieOnFlatGround) {
  const Place& pl = thePlace();
  for (int y = 0; y < kMapSize; y += 4)
    for (int x = 0; x < kMapSize; x += 4)
      if (pl.water.at({x + 0.5, y + 0.5}) < 4) {
        ASSERT_EQ(pl.hill.height({x + 0.5, y + 0.5}), 0.0);
      }
  for (const Road& r : pl.roads) {
    if (r.kind != RoadKind::Street && r.kind != RoadKind::Main && r.kind != RoadKind::Avenue) continue;
    for (V2 p : r.line) ASSERT_EQ(pl.hill.height(p), 0.0) << r.name;
  }
}

// In the 3-D model every wall reaches down to the ground (none floats) and
// not far below it. Wall triangles are the halves of upright quads, so each
// has an upright edge; gable ends have none and stand on their walls.
TEST(ReliefModel, WallsStandOnTheGround) {
  const Place& pl = thePlace();
  const Mesh m = reliefModel(pl);
  const Ground g(&pl.hill, kReliefGrid);
  auto upright = [&](uint32_t a, uint32_t b) { return m.pos[a].x == m.pos[b].x && m.pos[a].z == m.pos[b].z; };
  int bottoms = 0, onHill = 0;
  for (const auto& t : m.tri) {
    bool wall = true;
    for (uint32_t k : t) wall = wall && std::abs(m.nrm[k].y) < 1e-12;
    if (!wall || !(upright(t[0], t[1]) || upright(t[1], t[2]) || upright(t[2], t[0]))) continue;
    double low = 1e300;
    for (uint32_t k : t) low = std::min(low, m.pos[k].y);
    for (uint32_t k : t) {
      if (m.pos[k].y != low) continue;
      const V2 p{(m.pos[k].x + 0.5) * kMapSize, (m.pos[k].z + 0.5) * kMapSize};
      const double ground = toModel(g.at(p));
      ++bottoms;
      onHill += ground > 0;
      ASSERT_LE(low, ground + 1e-9) << p.x << "," << p.y;
      ASSERT_GE(low, ground - toModel(12)) << p.x << "," << p.y;
    }
  }
  EXPECT_GT(bottoms, 1000);
  EXPECT_GT(onHill, 8);  // the summit's tower and inn stand on the slope
}

TEST(ReliefModel, GroundFollowsTheHill) {
  const Place& pl = thePlace();
  const Ground g(&pl.hill, kReliefGrid);
  const double step = g.spacing();
  for (int j = 0; j < kReliefGrid; ++j)
    for (int i = 0; i < kReliefGrid; ++i) ASSERT_DOUBLE_EQ(g.node(i, j), pl.hill.height({i * step, j * step}));
  EXPECT_NEAR(g.at(pl.hill.top), pl.hill.peak, 3);
  EXPECT_EQ(g.at({800, 500}), 0.0);
}

// Both maps show the same place in the same frame: the street map has a
// building's colour at the middle of nearly every building.
TEST(Maps, StreetMapShowsBuildingsWhereThePlaceHasThem) {
  const Place& pl = thePlace();
  Image street(kMapSize, kMapSize);
  std::string error;
  ASSERT_TRUE(paintStreetMap(pl, PLACE_FONT_DIR, street, error)) << error;
  int hits = 0;
  for (const Building& b : pl.buildings) {
    const V2 c = centroid(b.foot);
    const Rgb p = street.at(static_cast<int>(c.x), static_cast<int>(c.y));
    // Building fills are warm greys: red a little above blue, all mid-light.
    hits += p.r > 0.7f && p.r < 0.9f && p.r - p.b > 0.03f && p.r - p.b < 0.14f;
  }
  EXPECT_GT(hits, static_cast<int>(pl.buildings.size() * 9 / 10));
}

}  // namespace
}  // namespace place
