/*
 * Fills the blocks of a laid-out place with buildings, trees, yards, a pond and park paths,
 * appended to the Place's own lists. buildBlocks() picks a filler by each block's use; the filler
 * wraps the outline in a Frame and works in pixels along and across the block, so turned blocks
 * need no special care. One generator runs through the blocks in turn, so an added or dropped draw
 * changes everything random after it. Blocks, roads and the grid must be laid out first.
 */
#include <algorithm>
#include <cmath>

#include "Noise.h"
#include "Place.h"

namespace place {

namespace {
// Roof colour indices shared with the painters' palettes.
constexpr int kTiles[] = {0, 1, 3, 7, 0, 7, 2};
// Repeated entries are weights: 4 comes up in two draws of four here, 0 and 7 in two of seven
// above. The lengths are written out again in the below() calls, so change both together.
constexpr int kFlats[] = {4, 5, 8, 4};

// A block seen in its own frame: origin at corner 0, a along the first side.
struct Frame {
  // Needs at least four corners. Corner 2 is not read, so at(w, d) meets it only if the outline is
  // a parallelogram.
  explicit Frame(const Poly& p)
      : o(p[0]), a(unit(p[1] - p[0])), b(unit(p[3] - p[0])), w(len(p[1] - p[0])), d(len(p[3] - p[0])) {}
  V2 at(double s, double t) const { return o + a * s + b * t; }
  Poly box(double s0, double t0, double s1, double t1) const {
    return {at(s0, t0), at(s1, t0), at(s1, t1), at(s0, t1)};
  }
  V2 o, a, b;
  double w, d;
};

Building make(Poly foot, double height, Roof roof, int tone) { return {std::move(foot), height, roof, tone}; }

// Turns a box so that its ridge runs along its longer side.
Poly ridgeAlongLonger(const Poly& p) {
  // Gable ridges run parallel to side 0-1, so starting the list one corner later turns the ridge.
  // The 0.9 leaves nearly square boxes alone: 19 by 20 stays, as 19 >= 18, but 17 by 20 turns.
  if (len(p[1] - p[0]) >= len(p[2] - p[1]) * 0.9) return p;
  return {p[1], p[2], p[3], p[0]};
}

struct RowStyle {
  double minW, maxW, baseH, spreadH;
  double gableShare;
};

// Terrace of buildings along one street side of a block, from `s0` to `s1`
// in the side's own frame; `edge` says which side of the block it is.
void row(Place& pl, Rng& rng, const Frame& f, int edge, double s0, double s1, double depth, const RowStyle& st) {
  double s = s0;
  while (s1 - s > 4) {
    double w = rng.range(st.minW, st.maxW);
    // The last building takes up a remainder too narrow for another, even beyond maxW. With minW
    // 14 the limit is 11.2: if 35 is left and w is 25, the spare 10 is too little and w becomes
    // 35.
    if (s1 - (s + w) < st.minW * 0.8) w = s1 - s;
    double h = st.baseH + rng.range(-st.spreadH, st.spreadH);
    if (rng.chance(0.05)) h += rng.range(12, 18);
    Poly box;
    // Sides 2 and 3 count s backwards, so s follows the outline round the block.
    switch (edge) {
      case 0:
        box = f.box(s, 0, s + w, depth);
        break;
      case 1:
        box = f.box(f.w - depth, s, f.w, s + w);
        break;
      case 2:
        box = f.box(f.w - s - w, f.d - depth, f.w - s, f.d);
        break;
      default:
        box = f.box(0, f.d - s - w, depth, f.d - s);
        break;
    }
    if (rng.chance(st.gableShare))
      pl.buildings.push_back(make(ridgeAlongLonger(box), h, Roof::Gable, kTiles[rng.below(7)]));
    else pl.buildings.push_back(make(box, h, Roof::Flat, kFlats[rng.below(4)]));
    s += w;
  }
}

// Each box counts as a circle through its corners, which covers more than the box itself.
bool clearOf(const std::vector<Poly>& boxes, V2 p, double r) {
  for (const Poly& b : boxes)
    if (len(p - centroid(b)) < len(b[2] - b[0]) / 2 + r) return false;
  return true;
}

// Trees in a block's inner court, kept off the sheds standing there.
void courtTrees(Place& pl, Rng& rng, const Frame& f, double inset, double solidShare,
                const std::vector<Poly>& sheds = {}) {
  const double cw = f.w - 2 * inset, cd = f.d - 2 * inset;
  if (cw < 10 || cd < 10) return;
  // One try per 420 square pixels, so a 60 by 70 court gets 10. Tries that hit a shed are not
  // repeated.
  const int n = static_cast<int>(cw * cd / 420);
  for (int k = 0; k < n; ++k) {
    const double r = rng.range(3.5, 6.5);
    const V2 p = f.at(inset + rng.range(r, cw - r), inset + rng.range(r, cd - r));
    if (clearOf(sheds, p, r)) pl.trees.push_back({p, r, rng.chance(solidShare)});
  }
}

// Low sheds and garages in a block's inner court.
std::vector<Poly> sheds(Place& pl, Rng& rng, const Frame& f, double inset) {
  std::vector<Poly> out;
  const double cw = f.w - 2 * inset, cd = f.d - 2 * inset;
  for (int k = rng.below(3); k > 0 && cw > 24 && cd > 20; --k) {
    const double w = rng.range(8, 13), d = rng.range(6, 9);
    const double s = inset + rng.range(0, cw - w), t = rng.chance(0.5) ? inset : inset + cd - d;
    const Poly box = f.box(s, t, s + w, t + d);
    // 8 is just over half the diagonal of the largest shed, 13 by 9, and stands for the new shed's
    // own radius.
    if (!clearOf(out, centroid(box), 8)) continue;
    out.push_back(box);
    pl.buildings.push_back(make(box, rng.range(6, 9), Roof::Flat, kFlats[rng.below(4)]));
  }
  return out;
}

void denseBlock(Place& pl, Rng& rng, const Block& b) {
  const Frame f(b.outline);
  const double depth = rng.range(17, 22);
  const RowStyle st{14, 27, rng.range(20, 30), 5, 0.65};
  // Sides 0 and 2 own the corners; 1 and 3 start and stop one depth in, so the rows do not overlap
  // there.
  row(pl, rng, f, 0, 0, f.w, depth, st);
  row(pl, rng, f, 1, depth, f.d - depth, depth, st);
  row(pl, rng, f, 2, 0, f.w, depth, st);
  row(pl, rng, f, 3, depth, f.d - depth, depth, st);
  // The sheds are built while the arguments are worked out, so the trees can avoid them.
  courtTrees(pl, rng, f, depth + 3, 0.25, sheds(pl, rng, f, depth + 1));
}

void housesBlock(Place& pl, Rng& rng, const Block& b) {
  const Frame f(b.outline);
  const double back = 22;  // depth of a plot's front part
  auto plots = [&](int edge, double s0, double s1) {
    // A house ends at most 3 + 16 = 19 past s, which fits the 20 asked for and leaves at least 7
    // before the next one.
    for (double s = s0; s1 - s >= 20; s += rng.range(23, 29)) {
      const double w = rng.range(12, 16), d = rng.range(11, 14), set = rng.range(3, 6);
      const double h = rng.range(9, 14);
      Poly box;
      switch (edge) {
        case 0:
          box = f.box(s + 3, set, s + 3 + w, set + d);
          break;
        case 1:
          box = f.box(f.w - set - d, s + 3, f.w - set, s + 3 + w);
          break;
        case 2:
          box = f.box(f.w - s - 3 - w, f.d - set - d, f.w - s - 3, f.d - set);
          break;
        default:
          box = f.box(set, f.d - s - 3 - w, set + d, f.d - s - 3);
          break;
      }
      pl.buildings.push_back(make(ridgeAlongLonger(box), h, Roof::Gable, kTiles[rng.below(7)]));
    }
  };
  plots(0, 0, f.w);
  plots(2, 0, f.w);
  // Houses on sides 0 and 2 reach at most 6 + 14 = 20 deep, so starting at 22 keeps clear of them.
  plots(1, back, f.d - back);
  plots(3, back, f.d - back);
  courtTrees(pl, rng, f, 16, 0.3);
}

// A large building round a courtyard, four wings of one height.
void bigBlock(Place& pl, Rng& rng, const Block& b, bool withTower) {
  const Frame f(b.outline);
  // Front and back wings run the full width and the side wings fit between them.
  const double m = 4, wing = 17, h = rng.range(34, 42);
  const int tone = rng.chance(0.5) ? 4 : 8;
  pl.buildings.push_back(make(f.box(m, m, f.w - m, m + wing), h, Roof::Flat, tone));
  pl.buildings.push_back(make(f.box(m, f.d - m - wing, f.w - m, f.d - m), h, Roof::Flat, tone));
  pl.buildings.push_back(make(f.box(m, m + wing, m + wing, f.d - m - wing), h, Roof::Flat, tone));
  pl.buildings.push_back(make(f.box(f.w - m - wing, m + wing, f.w - m, f.d - m - wing), h, Roof::Flat, tone));
  if (withTower) {
    const double c = f.d / 2;
    pl.buildings.push_back(make(f.box(m - 1, c - 7, m + 13, c + 7), 64, Roof::Pyramid, 6));
  }
  courtTrees(pl, rng, f, m + wing + 4, 0.5);
}

void squareBlock(Place& pl, const Block& b) {
  const Frame f(b.outline);
  const double cs = f.w / 2, ct = f.d / 2 - 6;
  // Church: nave along the block's first side, tower at its west end.
  pl.buildings.push_back(make(f.box(cs - 16, ct - 10, cs + 26, ct + 10), 30, Roof::Gable, 2));
  pl.buildings.push_back(make(f.box(cs - 30, ct - 7, cs - 16, ct + 7), 74, Roof::Pyramid, 6));
  for (double s = 8; s < f.w - 4; s += 13) {
    pl.trees.push_back({f.at(s, 6), 4.5, true});
    pl.trees.push_back({f.at(s, f.d - 6), 4.5, true});
  }
}

void worksBlock(Place& pl, Rng& rng, const Block& b) {
  const Frame f(b.outline);
  pl.yards.push_back(b.outline);
  const double m = 6;
  // The split leaves a lane 8 wide: at 50 in a block 100 wide, the first hall spans 6 to 46 and
  // the other two 54 to 94. Behind the first hall the yard stays open.
  const double split = f.w * rng.range(0.45, 0.6);
  pl.buildings.push_back(make(ridgeAlongLonger(f.box(m, m, split - 4, f.d * 0.55)), rng.range(15, 19), Roof::Gable, 2));
  pl.buildings.push_back(make(f.box(split + 4, m, f.w - m, f.d * 0.45), rng.range(13, 17), Roof::Flat, 5));
  pl.buildings.push_back(
      make(ridgeAlongLonger(f.box(split + 4, f.d * 0.55, f.w - m, f.d - m)), rng.range(14, 18), Roof::Gable, 4));
}

// Pond and paths must come before the trees, which are tested against both. The pond is one
// polygon that this appends to, so it expects a single park block.
void parkBlock(Place& pl, Rng& rng, const Block& b) {
  const Frame f(b.outline);
  // Pond: an irregular blob in the park's south-west part.
  const V2 pc = f.at(f.w * 0.38, f.d * 0.62);
  for (int k = 0; k < 28; ++k) {
    const double t = 2 * M_PI * k / 28;
    const double r = 30 * (1 + 0.18 * std::sin(3 * t + 1) + 0.1 * std::sin(5 * t));
    pl.pond.push_back(pc + V2{std::cos(t) * r * 1.3, std::sin(t) * r});
  }
  pl.parkPaths.push_back(smoothCurve(
      {f.at(0, f.d * 0.2), f.at(f.w * 0.35, f.d * 0.28), f.at(f.w * 0.7, f.d * 0.15), f.at(f.w, f.d * 0.3)}, 3));
  pl.parkPaths.push_back(smoothCurve(
      {f.at(f.w * 0.5, 0), f.at(f.w * 0.62, f.d * 0.4), f.at(f.w * 0.75, f.d * 0.75), f.at(f.w * 0.6, f.d)}, 3));
  pl.parkPaths.push_back(smoothCurve(
      {f.at(f.w * 0.62, f.d * 0.4), f.at(f.w * 0.4, f.d * 0.36), f.at(f.w * 0.1, f.d * 0.5), f.at(0, f.d * 0.8)}, 3));
  pl.buildings.push_back(make(f.box(f.w * 0.7, f.d * 0.5, f.w * 0.7 + 14, f.d * 0.5 + 14), 10, Roof::Pyramid, 1));
  for (int k = 0; k < 90; ++k) {
    const V2 p = f.at(rng.range(6, f.w - 6), rng.range(6, f.d - 6));
    // The circle keeps a margin round the pond, but the pond's longest reach is about 49, so
    // inside() is needed too.
    if (inside(pl.pond, p) || len(p - pc) < 48) continue;
    bool onPath = false;
    for (const Line& l : pl.parkPaths) onPath = onPath || lineDist(l, p) < 9;
    // The small building is tested by its diagonal: its other corners lie about 9.9 from that, so
    // 16 leaves some 6 clear.
    if (onPath || lineDist({f.at(f.w * 0.7, f.d * 0.5), f.at(f.w * 0.7 + 14, f.d * 0.5 + 14)}, p) < 16) continue;
    pl.trees.push_back({p, rng.range(5, 8), rng.chance(0.55)});
  }
}

void avenueTrees(Place& pl) {
  for (const Road& r : pl.roads) {
    if (r.kind != RoadKind::Avenue) continue;
    const double total = lineLength(r.line);
    for (double s = 8; s < total - 8; s += 15) {
      V2 p, d;
      lineAt(r.line, s, p, d);
      pl.trees.push_back({p, 4.2, true});
    }
  }
}
}  // namespace

void buildBlocks(Place& pl, uint64_t seed) {
  Rng rng(seed ^ 0xB10C5ull);
  for (const Block& b : pl.blocks) {
    switch (b.use) {
      case Use::Dense:
        denseBlock(pl, rng, b);
        break;
      case Use::Houses:
        housesBlock(pl, rng, b);
        break;
      case Use::Big:
        // Only a big block whose corner 0 lies within 30 pixels of this grid crossing gets the
        // tower.
        bigBlock(pl, rng, b, len(b.outline[0] - pl.grid.at(pl.grid.u[3], pl.grid.v[2])) < 30);
        break;
      case Use::Square:
        squareBlock(pl, b);
        break;
      case Use::Works:
        worksBlock(pl, rng, b);
        break;
      case Use::Park:
        parkBlock(pl, rng, b);
        break;
    }
  }
  avenueTrees(pl);
}

}  // namespace place
