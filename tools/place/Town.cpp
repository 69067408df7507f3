/*
 * Lays the town on a tilted street grid and fills in the place's roads, bridge, park and blocks.
 * layTown makes the grid first because the later steps measure from it. The water, the river line
 * and the hill must be in place already, since streets are clipped, the bridge sited and blocks
 * trimmed by their distance to the water. The bridge step returns the far end of Bridge Street,
 * where both country roads then start.
 */
#include <algorithm>
#include <cmath>

#include "Place.h"

namespace place {

namespace {
constexpr double kWalk = 3;      // pavement between street and buildings
constexpr double kBankGap = 12;  // streets stop this far from the bank

// Indexed like g.u and g.v below, so a line added to the grid needs a name here.
const char* const kUNames[] = {"Quay Street",  "Cooper Street", "Bell Street", "Market Street",
                               "Orchard Road", "Fuller Street", "East Road"};
const char* const kVNames[] = {"Rook Lane",     "Tanner Street", "Chapel Street", "Bridge Street",
                               "Weaver Street", "Linden Avenue", "Mill Lane",     "South Lane"};

TownGrid makeGrid() {
  TownGrid g;
  const double a = -0.11;
  g.origin = {672, 500};
  g.e1 = {std::cos(a), std::sin(a)};
  g.e2 = perp(g.e1);
  // Line positions along e1 (eastward) and e2 (southward); cell (i, j) lies between lines i and i
  // + 1 of u and lines j and j + 1 of v.
  g.u = {-262, -172, -82, 8, 98, 188, 276};
  g.v = {-305, -215, -125, -35, 55, 145, 235, 320};
  g.uWidth.assign(g.u.size(), 11);
  g.vWidth.assign(g.v.size(), 11);
  g.uWidth[3] = 15;  // Market Street
  g.vWidth[3] = 16;  // Bridge Street
  g.vWidth[5] = 20;  // Linden Avenue, with trees down the middle
  return g;
}

// True for a stretch between neighbouring crossings that runs through the park: (1, 4) to (1, 5)
// is dropped, while (0, 4) to (0, 5) is on its border and stays.
bool parkEdge(int i0, int j0, int i1, int j1) {
  // The park joins the four cells between u lines 0..2 and v lines 4..6.
  auto in = [](int i, int j) { return i >= 0 && i <= 2 && j >= 4 && j <= 6; };
  const bool innerU = (i0 == 1 && i1 == 1), innerV = (j0 == 5 && j1 == 5);
  return in(i0, j0) && in(i1, j1) && (innerU || innerV);
}

// Pieces of a street that keep clear of the river.
void addClipped(Place& pl, const Line& l, double width, RoadKind kind, const std::string& name) {
  const auto keep = [&](V2 p) { return pl.water.at(p) > kBankGap; };
  for (Line& piece : splitLine(l, 3.0, keep))
    if (lineLength(piece) > 12) pl.roads.push_back({piece, width, kind, name});
}

void addGridStreets(Place& pl) {
  const TownGrid& g = pl.grid;
  const int nu = static_cast<int>(g.u.size()), nv = static_cast<int>(g.v.size());
  for (int i = 0; i < nu; ++i) {
    Line cur;
    for (int j = 0; j < nv; ++j) {
      // A dropped stretch ends the current piece, and the next starts at this crossing. Line i = 1
      // thus gives one piece over j = 0 to 4 and one over 6 to 7; crossing 5 stands alone and is
      // discarded.
      const bool linked = j > 0 && !parkEdge(i, j - 1, i, j);
      if (!linked && cur.size() > 1)
        addClipped(pl, cur, g.uWidth[i], i == 3 ? RoadKind::Main : RoadKind::Street, kUNames[i]);
      if (!linked) cur.clear();
      cur.push_back(g.at(g.u[i], g.v[j]));
    }
    if (i == 3) continue;  // Market Street runs on into the country, laid below
    if (cur.size() > 1) addClipped(pl, cur, g.uWidth[i], RoadKind::Street, kUNames[i]);
  }
  for (int j = 0; j < nv; ++j) {
    if (j == 3) continue;  // Bridge Street is laid with the bridge
    Line cur;
    const RoadKind kind = j == 5 ? RoadKind::Avenue : RoadKind::Street;
    for (int i = 0; i < nu; ++i) {
      const bool linked = i > 0 && !parkEdge(i - 1, j, i, j);
      if (!linked && cur.size() > 1) addClipped(pl, cur, g.vWidth[j], kind, kVNames[j]);
      if (!linked) cur.clear();
      cur.push_back(g.at(g.u[i], g.v[j]));
    }
    if (cur.size() > 1) addClipped(pl, cur, g.vWidth[j], kind, kVNames[j]);
  }
}

void addMarketStreet(Place& pl) {
  const TownGrid& g = pl.grid;
  const Line l = {g.at(g.u[3], g.v.front() - 420), g.at(g.u[3], g.v.back() + 420)};
  addClipped(pl, l, g.uWidth[3], RoadKind::Main, kUNames[3]);
}

// Bridge Street runs from the far bank across the bridge to the east edge.
V2 addBridgeStreet(Place& pl) {
  const TownGrid& g = pl.grid;
  const V2 east = g.at(g.u.back() + 200, g.v[3]);
  V2 p = g.at(g.u[0], g.v[3]);
  bool crossed = false;
  double wetFrom = 0, wetTo = 0, s = 0;
  // Steps west from the first u line: the first and last points with d below 4 bound the river,
  // and the walk ends once it is more than 18 clear on the far side. Without crossed, dry ground
  // on the near side could end it at once.
  for (; s < 400; s += 0.5) {
    const double d = pl.water.at(p - g.e1 * s);
    if (d < 4 && !crossed) crossed = true, wetFrom = s;
    if (d < 4) wetTo = s;
    if (crossed && d > kBankGap + 6) break;
  }
  const V2 west = p - g.e1 * s;
  // Added whole, not through addClipped, which would cut it at the river.
  pl.roads.push_back({{west, east}, g.vWidth[3], RoadKind::Main, kVNames[3]});
  const V2 mid = p - g.e1 * ((wetFrom + wetTo) / 2);
  // The deck reaches 5 past the wet stretch at each end: wet from 20 to 60 gives a centre at 40
  // and a deck from 15 to 65.
  pl.bridge = rect(mid, g.e1, (wetTo - wetFrom) / 2 + 5, g.vWidth[3] / 2 + 2.5);
  return west;
}

void addRiverWalk(Place& pl) {
  const TownGrid& g = pl.grid;
  const double top = g.at(g.u[0], g.v.front()).y - 30, bottom = g.at(g.u[0], g.v.back()).y + 40;
  Line walk;
  for (size_t i = 1; i < pl.river.size(); ++i) {
    const V2 c = pl.river[i];
    if (c.y < top || c.y > bottom) continue;
    V2 n = perp(unit(pl.river[i] - pl.river[i - 1]));
    // Of the two normals, take the one pointing east, the town's side.
    if (n.x < 0) n = n * -1.0;
    walk.push_back(c + n * (pl.water.halfWidth(c.y) + 15));
  }
  // Thin the dense river line; the walk needs no such detail.
  Line thin;
  for (size_t i = 0; i < walk.size(); i += 3) thin.push_back(walk[i]);
  if (walk.size() > 1) thin.push_back(walk.back());
  pl.roads.push_back({thin, 5, RoadKind::Path, "River Walk"});
}

Use cellUse(int i, int j) {
  // The first match wins: cell (5, 6) is Works, not Houses. The park cells must agree with
  // parkEdge and with the outline taken in addBlocks.
  if (i <= 1 && j >= 4 && j <= 5) return Use::Park;
  if (i == 2 && j == 2) return Use::Square;
  if ((i == 3 && j == 2) || (i == 4 && j == 4)) return Use::Big;
  if (j == 6 && i >= 4) return Use::Works;
  if (j == 0 || j == 6 || i == 5) return Use::Houses;
  return Use::Dense;
}

bool clearOfRiver(const Place& pl, const Poly& p) {
  // Tests nine points on each side, corners included, but none inside.
  for (size_t k = 0; k < p.size(); ++k)
    for (int t = 0; t <= 8; ++t)
      if (pl.water.at(lerp(p[k], p[(k + 1) % p.size()], t / 8.0)) < 28) return false;
  return true;
}

// A cell's block: the space between its streets less the pavements, and
// less `westCut` on its west side.
Poly cellOutline(const TownGrid& g, int i0, int j0, int i1, int j1, double westCut = 0) {
  const double u0 = g.u[i0] + g.uWidth[i0] / 2 + kWalk + westCut, u1 = g.u[i1] - g.uWidth[i1] / 2 - kWalk;
  const double v0 = g.v[j0] + g.vWidth[j0] / 2 + kWalk, v1 = g.v[j1] - g.vWidth[j1] / 2 - kWalk;
  return {g.at(u0, v0), g.at(u1, v0), g.at(u1, v1), g.at(u0, v1)};
}

void addBlocks(Place& pl) {
  const TownGrid& g = pl.grid;
  for (int j = 0; j + 1 < static_cast<int>(g.v.size()); ++j)
    for (int i = 0; i + 1 < static_cast<int>(g.u.size()); ++i) {
      const Use use = cellUse(i, j);
      if (use == Use::Park) continue;
      // Blocks by the river give up their west part to the bank.
      double cut = 0;
      // The cut grows by 4 up to 44, and a block still within 28 of the river is left out. A
      // first-column cell is 73 wide, from -253.5 to -180.5, so the largest cut leaves 29.
      Poly p = cellOutline(g, i, j, i + 1, j + 1);
      while (!clearOfRiver(pl, p) && cut < 44) p = cellOutline(g, i, j, i + 1, j + 1, cut += 4);
      if (clearOfRiver(pl, p)) pl.blocks.push_back({p, use});
    }
  // One outline for the four park cells, taking in the street stretches dropped between them.
  pl.park = cellOutline(g, 0, 4, 2, 6);
  pl.blocks.push_back({pl.park, Use::Park});
}

void addTownGround(Place& pl) {
  const TownGrid& g = pl.grid;
  const double m = 14;
  pl.townGround = {g.at(g.u.front() - m, g.v.front() - m), g.at(g.u.back() + m, g.v.front() - m),
                   g.at(g.u.back() + m, g.v.back() + m), g.at(g.u.front() - m, g.v.back() + m)};
}

void addHillRoads(Place& pl, V2 west) {
  const Line hill = smoothCurve({west,
                                 {296, 540},
                                 {258, 590},
                                 {282, 640},
                                 {236, 668},
                                 {252, 716},
                                 {206, 724},
                                 {176, 752},
                                 pl.hill.top + V2{4, -6}},
                                3.0);
  pl.roads.push_back({hill, 9, RoadKind::Country, "Hill Road"});
  const Line mill = smoothCurve({west, {262, 420}, {214, 300}, {168, 170}, {128, 40}, {112, -30}}, 3.0);
  pl.roads.push_back({mill, 10, RoadKind::Country, "Mill Road"});
}
}  // namespace

void layTown(Place& pl) {
  pl.grid = makeGrid();
  addTownGround(pl);
  addGridStreets(pl);
  addMarketStreet(pl);
  const V2 west = addBridgeStreet(pl);
  addRiverWalk(pl);
  addHillRoads(pl, west);
  addBlocks(pl);
}

}  // namespace place
