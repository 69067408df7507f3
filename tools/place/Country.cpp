/*
 * Fills a Place with its countryside: fields, woods, a hilltop, farms, tracks and trees.
 * layCountry runs the steps on one random generator, so the same seed and the same Place give the
 * same result, and an extra draw in one step changes those after it. The steps append to the Place
 * and test new items against what it already holds, so water, river, town ground, park and hill
 * must be set beforehand. Fields, tracks and hedges share one grid of jittered nodes, which is why
 * tracks and hedges follow field edges.
 */
#include <algorithm>
#include <cmath>

#include "Noise.h"
#include "Place.h"

namespace place {

namespace {
constexpr int kCells = 9;  // fields: a jittered 9 x 9 patchwork over the map
// About 127.8 units per cell.
constexpr double kCell = 1150.0 / kCells;

using Nodes = std::vector<std::vector<V2>>;

Nodes fieldNodes(Rng& rng) {
  Nodes n(kCells + 1, std::vector<V2>(kCells + 1));
  for (int j = 0; j <= kCells; ++j)
    for (int i = 0; i <= kCells; ++i)
      n[j][i] = {-63 + i * kCell + rng.range(-30, 30), -63 + j * kCell + rng.range(-30, 30)};
  return n;
}

Crop pickCrop(Rng& rng) {
  static const Crop kinds[] = {Crop::Wheat,  Crop::Green,   Crop::Ploughed, Crop::Meadow,
                               Crop::Meadow, Crop::Orchard, Crop::Stubble,  Crop::Green};
  // The table must keep eight entries to match below(8). Green and Meadow stand in it twice, which
  // makes them more frequent.
  return kinds[rng.below(8)];
}

void addFields(Place& pl, Rng& rng, const Nodes& n) {
  for (int j = 0; j < kCells; ++j)
    for (int i = 0; i < kCells; ++i) {
      const Poly q = {n[j][i], n[j][i + 1], n[j + 1][i + 1], n[j + 1][i]};
      // Split some cells in two for a less regular patchwork.
      if (rng.chance(0.5)) {
        const double t = rng.range(0.35, 0.65);
        // Both ends use the same t, so the cut runs roughly along the cell's sides. The two halves
        // share a-b exactly and leave no gap.
        const V2 a = lerp(q[0], q[1], t), b = lerp(q[3], q[2], t);
        pl.fields.push_back({{q[0], a, b, q[3]}, pickCrop(rng), unit(b - a)});
        pl.fields.push_back({{a, q[1], q[2], b}, pickCrop(rng), unit(b - a)});
      } else {
        pl.fields.push_back({q, pickCrop(rng), unit(q[1] - q[0])});
      }
    }
}

// Declared ahead because addTrack needs it.
bool nearBuilding(const Place& pl, V2 p, double extra);

// A farm track along a field's edge, stopping short of water, town and farms.
void addTrack(Place& pl, V2 a, V2 b) {
  // Existing roads are not tested, so a track may meet or cross one.
  const auto keep = [&](V2 p) { return pl.water.at(p) > 8 && !inside(pl.townGround, p) && !nearBuilding(pl, p, 6); };
  for (Line& piece : splitLine({a, b}, 4.0, keep))
    if (lineLength(piece) > 30) pl.roads.push_back({piece, 4, RoadKind::Track, ""});
}

void addTracks(Place& pl, Rng& rng, const Nodes& n) {
  for (int j = 0; j <= kCells; ++j)
    for (int i = 0; i < kCells; ++i) {
      if (rng.chance(0.22)) addTrack(pl, n[j][i], n[j][i + 1]);
      // The swapped indices give the edges running the other way. With j up to kCells and i below
      // it, the two lines visit each of the 180 edges once.
      if (rng.chance(0.22)) addTrack(pl, n[i][j], n[i + 1][j]);
    }
}

Poly blob(Rng& rng, V2 c, double r, double sx) {
  Poly p;
  const double ph1 = rng.range(0, 6.28), ph2 = rng.range(0, 6.28);
  for (int k = 0; k < 40; ++k) {
    const double t = 2 * M_PI * k / 40;
    // The two waves move the radius by at most 32 percent: r = 150 stays between 102 and 198
    // before sx is applied. The whole factors 3 and 7 make the outline close without a step.
    const double rr = r * (1 + 0.22 * std::sin(3 * t + ph1) + 0.1 * std::sin(7 * t + ph2));
    p.push_back(c + V2{std::cos(t) * rr * sx, std::sin(t) * rr});
  }
  return p;
}

void addWoods(Place& pl, Rng& rng) {
  pl.woods.push_back(blob(rng, {985, 70}, 150, 1.1));
  pl.woods.push_back(blob(rng, {40, 820}, 115, 0.9));
  pl.woods.push_back(blob(rng, {70, 330}, 80, 1.0));
  pl.woods.push_back(blob(rng, {930, 1000}, 110, 1.3));
  pl.woods.push_back(blob(rng, {560, 40}, 55, 1.6));
}

// The hill: a clearing at the top with a lookout tower and an inn, and a
// vineyard on the south-east slope.
void addHillTop(Place& pl, Rng& rng) {
  const V2 t = pl.hill.top;
  // Reaches at most 34 * 1.32 * 1.15, about 51.6 units from the top, so it stays clear of the
  // vineyard's inner edge at 62.
  pl.summit = blob(rng, t, 34, 1.15);
  pl.buildings.push_back({rect(t + V2{-10, -2}, unit({1, 0.2}), 6, 6), 38, Roof::Pyramid, 3});
  pl.buildings.push_back({rect(t + V2{20, 16}, unit({1, 0.2}), 13, 7), 12, Roof::Gable, 0});
  for (int k = 0; k <= 24; ++k) {
    const double a = 0.15 + 1.25 * k / 24.0;
    pl.vineyard.push_back(t + V2{std::cos(a), std::sin(a)} * 62.0);
  }
  // The outer edge runs backwards so that the two arcs join into one outline that doesn't cross
  // itself. Its radius varies between 140 and about 159.
  for (int k = 24; k >= 0; --k) {
    const double a = 0.15 + 1.25 * k / 24.0;
    pl.vineyard.push_back(t + V2{std::cos(a), std::sin(a)} * (150.0 - 10 * std::sin(a * 3)));
  }
}

// A farmhouse, a barn and a shed round a yard, turned by `ang`.
void addFarm(Place& pl, Rng& rng, V2 c, double ang) {
  const V2 a{std::cos(ang), std::sin(ang)}, b = perp(a);
  pl.buildings.push_back({rect(c, a, 12, 7), 13, Roof::Gable, 0});
  pl.buildings.push_back({rect(c + b * 22 + a * 6, a, 17, 9), 16, Roof::Gable, rng.chance(0.5) ? 2 : 1});
  pl.buildings.push_back({rect(c + a * 24 + b * 8, b, 8, 5), 8, Roof::Gable, 3});
  // Measured from c, the yard spans -20 to 32 along a and -10 to 30 along b, which takes in the
  // house and the shed.
  pl.yards.push_back(rect(c + b * 10 + a * 6, a, 26, 20));
}

void addFarms(Place& pl, Rng& rng) {
  addFarm(pl, rng, {212, 362}, 1.25);
  addFarm(pl, rng, {120, 118}, 0.3);
  addFarm(pl, rng, {300, 720}, -0.4);
  addFarm(pl, rng, {988, 560}, -0.11);
  addFarm(pl, rng, {660, 940}, 1.45);
  addFarm(pl, rng, {740, 80}, -0.2);
}

bool nearRoad(const Place& pl, V2 p, double extra) {
  for (const Road& r : pl.roads)
    if (lineDist(r.line, p) < r.width / 2 + extra) return true;
  return false;
}

bool nearBuilding(const Place& pl, V2 p, double extra) {
  for (const Building& b : pl.buildings)
    if (len(p - centroid(b.foot)) < len(b.foot[0] - b.foot[2]) / 2 + extra) return true;
  return false;
}

bool freeCountry(const Place& pl, V2 p, double r) {
  return pl.water.at(p) > r + 2 && !inside(pl.townGround, p) && !inside(pl.summit, p) && !inside(pl.vineyard, p) &&
         !nearRoad(pl, p, r + 1) && !nearBuilding(pl, p, r + 4);
}

void woodTrees(Place& pl, Rng& rng) {
  for (const Poly& w : pl.woods)
    for (double y = -10; y < kMapSize + 10; y += 7)
      for (double x = -10; x < kMapSize + 10; x += 7) {
        const V2 p{x + rng.range(-3, 3), y + rng.range(-3, 3)};
        // All three values are drawn before any test, so the number of draws here doesn't depend
        // on where trees can stand.
        const double r = rng.range(4, 6.5);
        // Half the radius is passed, which lets wood trees stand closer to roads and buildings
        // than hedge trees.
        if (inside(w, p) && freeCountry(pl, p, r * 0.5)) pl.trees.push_back({p, r, false});
      }
}

void hedgeTrees(Place& pl, Rng& rng, const Nodes& n) {
  auto hedge = [&](V2 a, V2 b) {
    if (!rng.chance(0.45)) return;
    const double l = len(b - a);
    // An edge of zero length skips the loop, so s / l never divides by zero.
    for (double s = 0; s < l; s += rng.range(6, 16)) {
      const V2 p = lerp(a, b, s / l) + V2{rng.range(-1.5, 1.5), rng.range(-1.5, 1.5)};
      const double r = rng.range(3, 5.5);
      // Along a track, the road test rejects these trees: they stray about 2 units at most, and
      // the test asks for at least 6.
      if (freeCountry(pl, p, r)) pl.trees.push_back({p, r, false});
    }
  };
  for (int j = 0; j <= kCells; ++j)
    for (int i = 0; i < kCells; ++i) {
      hedge(n[j][i], n[j][i + 1]);
      hedge(n[i][j], n[i + 1][j]);
    }
}

// Bushes and lone trees scattered over the hill's pasture.
void hillShrubs(Place& pl, Rng& rng) {
  for (int k = 0; k < 500; ++k) {
    const V2 p = pl.hill.top + V2{rng.range(-200, 200), rng.range(-200, 260)};
    const double r = rng.range(2.5, 5);
    // The chance is drawn only where the hill is higher than 18, so changing that limit also
    // shifts the random values of the trees that follow.
    if (pl.hill.height(p) > 18 && rng.chance(0.4) && freeCountry(pl, p, r)) pl.trees.push_back({p, r, false});
  }
}

void riverTrees(Place& pl, Rng& rng) {
  for (size_t i = 0; i < pl.river.size(); i += 2) {
    if (!rng.chance(0.5)) continue;
    const V2 c = pl.river[i];
    const double side = rng.chance(0.5) ? 1 : -1;
    // The direction comes from the points on either side, held to the list at both ends.
    const V2 d = unit(pl.river[std::min(i + 1, pl.river.size() - 1)] - pl.river[i > 0 ? i - 1 : 0]);
    const double r = rng.range(4, 7);
    const V2 p = c + perp(d) * (side * (pl.water.halfWidth(c.y) + r + rng.range(1, 5)));
    // The point was set off from one spot on the river, but a bend may bring the water closer, so
    // it is tested again.
    if (pl.water.at(p) > r * 0.6 && !nearRoad(pl, p, r) && !nearBuilding(pl, p, r + 2) && !inside(pl.park, p))
      pl.trees.push_back({p, r, false});
  }
}
}  // namespace

void layCountry(Place& pl, uint64_t seed) {
  Rng rng(seed ^ 0xC0DE7ull);
  const Nodes n = fieldNodes(rng);
  addFields(pl, rng, n);
  addWoods(pl, rng);
  addHillTop(pl, rng);
  // Farms and hilltop come before the tracks, which stop short of buildings, and the tracks come
  // before the trees, which keep off roads.
  addFarms(pl, rng);
  addTracks(pl, rng, n);
  riverTrees(pl, rng);
  hillShrubs(pl, rng);
  woodTrees(pl, rng);
  hedgeTrees(pl, rng, n);
}

}  // namespace place
