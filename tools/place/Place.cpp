#include "Place.h"

#include <algorithm>
#include <cmath>

namespace place {

namespace {
// The road piece with this name that is longest, for its label.
const Road* longestNamed(const Place& pl, const std::string& name) {
  const Road* best = nullptr;
  for (const Road& r : pl.roads)
    if (r.name == name && (!best || lineLength(r.line) > lineLength(best->line))) best = &r;
  return best;
}

// A stretch of a line `span` long from arc length `from`, finely sampled.
Line stretch(const Line& l, double from, double span) {
  Line out;
  for (int k = 0; k <= 24; ++k) {
    V2 p, d;
    lineAt(l, from + span * k / 24, p, d);
    out.push_back(p);
  }
  return out;
}

// How much a line turns along its length, in radians.
double turning(const Line& l) {
  double t = 0;
  for (size_t i = 2; i < l.size(); ++i) {
    const V2 a = unit(l[i - 1] - l[i - 2]), b = unit(l[i] - l[i - 1]);
    t += std::abs(std::atan2(cross(a, b), dot(a, b)));
  }
  return t;
}

// The straightest stretch of a line for a label, nearest its middle on ties.
Line labelPath(const Line& l, double span) {
  const double total = lineLength(l);
  double best = 1e300, bestFrom = 0;
  for (double from = 0; from + span <= total; from += 5) {
    const double score = turning(stretch(l, from, span)) + 0.0005 * std::abs(from + span / 2 - total / 2);
    if (score < best) best = score, bestFrom = from;
  }
  return stretch(l, bestFrom, span);
}

void streetLabels(Place& pl) {
  const char* const names[] = {"Quay Street",   "Cooper Street", "Bell Street",   "Orchard Road",  "Fuller Street",
                               "East Road",     "Rook Lane",     "Tanner Street", "Chapel Street", "Weaver Street",
                               "Linden Avenue", "Mill Lane",     "South Lane",    "Market Street", "Bridge Street",
                               "Hill Road",     "Mill Road"};
  for (const char* n : names) {
    const Road* r = longestNamed(pl, n);
    if (!r || lineLength(r->line) < 110) continue;
    const double size = r->kind == RoadKind::Path ? 8.5 : 9.5;
    Line path = labelPath(r->line, 100);
    // On an avenue the name goes on a carriageway, clear of the trees.
    if (r->kind == RoadKind::Avenue)
      for (V2& p : path) p = p + perp(unit(path.back() - path.front())) * 5.5;
    pl.labels.push_back({n, path, size, LabelStyle::Street});
  }
}
}  // namespace

void nameThings(Place& pl) {
  streetLabels(pl);
  Line upper, lower;
  for (V2 p : pl.river) {
    if (p.y > 60 && p.y < 300) upper.push_back(p);
    if (p.y > 850 && p.y < 1010) lower.push_back(p);
  }
  pl.labels.push_back({"Ellowen River", upper, 15, LabelStyle::Water});
  pl.labels.push_back({"Ellowen River", lower, 15, LabelStyle::Water});
  const V2 pc = centroid(pl.park);
  pl.labels.push_back({"Heron Park", {pc + V2{-60, -50}, pc + V2{60, -50}}, 13, LabelStyle::Area});
  const V2 t = pl.hill.top;
  pl.labels.push_back({"Corvell Hill", {t + V2{-70, -50}, t + V2{70, -50}}, 15, LabelStyle::Area});
  pl.labels.push_back({"Ashgrove Wood", {V2{880, 60}, V2{1020, 60}}, 13, LabelStyle::Area});
}

Place makePlace(uint64_t seed) {
  Place pl;
  layRiver(pl);
  layTown(pl);
  buildBlocks(pl, seed);
  layCountry(pl, seed);
  nameThings(pl);
  return pl;
}

}  // namespace place
