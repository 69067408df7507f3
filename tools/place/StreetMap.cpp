// The street map: flat colours, outlined streets and buildings, contour
// lines on the hill, names along the streets.
#include <algorithm>
#include <cmath>

#include "Paint.h"
#include "Text.h"

namespace place {

namespace {
struct Style {
  Rgb land = hex(0xf2efe9), farm = hex(0xeeebd2), meadow = hex(0xdcedc0), orchard = hex(0xcfe6b2);
  Rgb wood = hex(0xb5d6a4), woodEdge = hex(0x9cc48c), town = hex(0xe6e2dc), block = hex(0xdcd6cd);
  Rgb plaza = hex(0xf0ece6), yard = hex(0xe6dad8), park = hex(0xc6efc4), parkEdge = hex(0xa2d4a3);
  Rgb water = hex(0xaad3df), waterEdge = hex(0x7fb4c8), house = hex(0xd6ccc2), houseEdge = hex(0xb5a899);
  Rgb special = hex(0xc8b8a8), casing = hex(0xb9b1a6), street = hex(0xffffff), mainFill = hex(0xfbd88c);
  Rgb mainCasing = hex(0xc9a251), country = hex(0xfdfbee), track = hex(0xa88b5c), path = hex(0xfaf5ea);
  Rgb pathEdge = hex(0xc9b89a), contour = hex(0xc9a47c), tree = hex(0xa3d08f), treeEdge = hex(0x7fae6c);
  Rgb vine = hex(0xd3e8b0), bridge = hex(0x6d6a66), text = hex(0x3a3632), waterText = hex(0x3f77a0);
  Rgb areaText = hex(0x3c6b32), hillText = hex(0x8a5a32), halo = hex(0xffffff);
};
const Style kStyle;

// The picture with one scratch mask for all layers. Shapes are first drawn into m, then coloured
// into img through it. Whoever draws into m clears it first, since it still holds the last shape.
struct Canvas {
  Image img{kMapSize, kMapSize, kStyle.land};
  Mask m{kMapSize, kMapSize};
  void poly(const Poly& p, Rgb c) { m.clear(), fillPoly(m, p), paint(img, m, c); }
  void line(const Line& l, double w, Rgb c) { m.clear(), strokeLine(m, l, w), paint(img, m, c); }
};

void fields(Canvas& cv, const Place& pl) {
  for (const Field& f : pl.fields) {
    Rgb c = kStyle.farm;
    if (f.crop == Crop::Meadow || f.crop == Crop::Green) c = kStyle.meadow;
    if (f.crop == Crop::Orchard) c = kStyle.orchard;
    // Shrinking each field leaves a thin seam of land colour between neighbours.
    cv.poly(inset(f.poly, 0.6), c);
  }
}

void woods(Canvas& cv, const Place& pl) {
  for (const Poly& w : pl.woods) {
    cv.m.clear();
    fillPoly(cv.m, w);
    // x and y pick one pixel in every second 9 by 9 cell, in a checkerboard: (4, 4) and (22, 4)
    // are marked, (13, 4) is not.
    paintWith(cv.img, cv.m, [&](int x, int y, Rgb) {
      // Sparse tree marks on the green, like a printed map's wood.
      const bool mark = ((x / 9 + y / 9) % 2 == 0) && (x % 9 == 4) && (y % 9 == 4);
      return mark ? kStyle.woodEdge : kStyle.wood;
    });
  }
}

// Tints the pixels already there, so the ground fills must come first. Only the left 460 columns
// are scanned; hill ground beyond them would stay unshaded and without contours.
void hill(Canvas& cv, const Place& pl) {
  const Terrain& t = pl.hill;
  for (int y = 0; y < kMapSize; ++y)
    for (int x = 0; x < 460; ++x) {
      const V2 p{x + 0.5, y + 0.5};
      const double h = t.height(p);
      if (h <= 0) continue;
      Rgb& px = cv.img.at(x, y);
      px = px * static_cast<float>(std::clamp(0.97 + 0.03 * hillShade(t, p, 2), 0.93, 1.02));
      // Height counted in contour steps of 10 units, and how many steps the ground climbs per
      // pixel.
      const double f = h / 10, gf = len(t.gradient(p)) / 10;
      const double k = std::round(f);
      // Level 0 is the hill's foot and gets no line; level ground would divide by zero below.
      if (k < 1 || gf <= 0) continue;
      // Steps to the nearest contour divided by steps per pixel give a distance in pixels, so
      // lines keep their width on steep and gentle slopes alike. With h = 49.8 and a slope of 0.5,
      // f is 4.98 and gf 0.05, so dist is 0.4; level 5 is a wide line, and a is 0.75 + 0.5 - 0.4 =
      // 0.85.
      const double dist = std::abs(f - k) / gf;
      const double w = static_cast<int>(k) % 5 == 0 ? 1.5 : 0.9;
      const float a = static_cast<float>(std::clamp(w / 2 + 0.5 - dist, 0.0, 1.0));
      px = mix(px, kStyle.contour, a);
    }
}

void town(Canvas& cv, const Place& pl) {
  cv.poly(pl.townGround, kStyle.town);
  for (const Block& b : pl.blocks) {
    Rgb c = kStyle.block;
    if (b.use == Use::Square) c = kStyle.plaza;
    if (b.use == Use::Park) c = kStyle.park;
    if (b.use == Use::Works) c = kStyle.yard;
    cv.poly(b.outline, c);
  }
  // The blocks include the park too, so this covers its plain fill; the inset fill then leaves a
  // rim 1.2 wide.
  cv.poly(pl.park, kStyle.parkEdge);
  cv.poly(inset(pl.park, 1.2), kStyle.park);
  for (const Poly& y : pl.yards) cv.poly(y, kStyle.yard);
  cv.poly(pl.vineyard, kStyle.vine);
  cv.poly(pl.summit, kStyle.meadow);
}

void water(Canvas& cv, const Place& pl) {
  for (int y = 0; y < kMapSize; ++y)
    for (int x = 0; x < kMapSize; ++x) {
      const double d = pl.water.at({x + 0.5, y + 0.5});
      // d is the distance to the bank, negative in the water. At d = 0 the pixel is pure edge
      // colour, at -0.7 half water, from -1.2 on all water; past 1.2 nothing changes.
      if (d > 1.5) continue;
      Rgb& px = cv.img.at(x, y);
      px = mix(px, kStyle.waterEdge, static_cast<float>(std::clamp(1.2 - d, 0.0, 1.0)));
      px = mix(px, kStyle.water, static_cast<float>(std::clamp(-0.2 - d, 0.0, 1.0)));
    }
  cv.poly(pl.pond, kStyle.waterEdge);
  cv.poly(inset(pl.pond, 1.1), kStyle.water);
}

void dashed(Canvas& cv, const Line& l, double w, Rgb c) {
  const double total = lineLength(l);
  for (double s = 0; s < total; s += 9) {
    V2 a, b, d;
    lineAt(l, s, a, d);
    lineAt(l, std::min(total, s + 5.5), b, d);
    cv.line({a, b}, w, c);
  }
}

void roadLayer(Canvas& cv, const Place& pl, bool casing) {
  for (const Road& r : pl.roads) {
    switch (r.kind) {
      case RoadKind::Track:
        if (!casing) dashed(cv, r.line, 1.5, kStyle.track);
        break;
      case RoadKind::Path:
        if (casing) cv.line(r.line, r.width * 0.6 + 1.6, kStyle.pathEdge);
        else cv.line(r.line, r.width * 0.6, kStyle.path);
        break;
      case RoadKind::Main:
        cv.line(r.line, casing ? r.width + 2.4 : r.width, casing ? kStyle.mainCasing : kStyle.mainFill);
        break;
      case RoadKind::Country:
        cv.line(r.line, casing ? r.width + 2 : r.width, casing ? kStyle.casing : kStyle.country);
        break;
      default:
        cv.line(r.line, casing ? r.width + 2 : r.width, casing ? kStyle.casing : kStyle.street);
        if (!casing && r.kind == RoadKind::Avenue) cv.line(r.line, 4, kStyle.tree);
        break;
    }
  }
}

void roads(Canvas& cv, const Place& pl) {
  for (const Line& l : pl.parkPaths) cv.line(l, 4.4, kStyle.pathEdge);
  for (const Line& l : pl.parkPaths) cv.line(l, 2.8, kStyle.path);
  // All casings go down before any fill, so streets open into each other at crossings. The bridge
  // goes between: it hides the road's casing and, being 5 units wider than the fill, shows 2.5 on
  // each side.
  roadLayer(cv, pl, true);
  cv.poly(pl.bridge, kStyle.bridge);
  roadLayer(cv, pl, false);
}

void buildings(Canvas& cv, const Place& pl) {
  for (const Building& b : pl.buildings) {
    const bool special = b.roof == Roof::Pyramid || b.height > 33;
    cv.poly(b.foot, kStyle.houseEdge);
    cv.poly(inset(b.foot, 1.0), special ? kStyle.special : kStyle.house);
  }
}

void trees(Canvas& cv, const Place& pl) {
  for (const Tree& t : pl.trees) {
    const bool inTown = inside(pl.townGround, t.p) || inside(pl.park, t.p);
    if (!t.solid && !inTown) continue;
    cv.m.clear();
    fillCircle(cv.m, t.p, t.r * 0.75);
    paint(cv.img, cv.m, kStyle.treeEdge);
    cv.m.clear();
    fillCircle(cv.m, t.p, t.r * 0.75 - 0.9);
    paint(cv.img, cv.m, kStyle.tree);
  }
}

void labels(Canvas& cv, const Place& pl, Font& plain, Font& italic, Font& bold) {
  Mask halo(kMapSize, kMapSize);
  for (const Label& l : pl.labels) {
    Font& f = l.style == LabelStyle::Water ? italic : l.style == LabelStyle::Area ? bold : plain;
    Rgb ink = kStyle.text;
    if (l.style == LabelStyle::Water) ink = kStyle.waterText;
    if (l.style == LabelStyle::Area) ink = l.text.find("Hill") != std::string::npos ? kStyle.hillText : kStyle.areaText;
    cv.m.clear();
    halo.clear();
    f.drawAlong(cv.m, l.text, l.path, l.size);
    // The halo is a widened copy of the letters, painted under them so they stand out from the
    // lines they cross; water names go without.
    if (l.style != LabelStyle::Water) {
      dilate(cv.m, halo, l.style == LabelStyle::Area ? 2 : 1);
      paint(cv.img, halo, kStyle.halo, l.style == LabelStyle::Area ? 0.75f : 0.9f);
    }
    paint(cv.img, cv.m, ink);
  }
}
}  // namespace

// Opens all three fonts before painting, so on failure out is untouched and error holds the
// message. The layers then go back to front, each painting over those before it.
bool paintStreetMap(const Place& pl, const std::string& fontDir, Image& out, std::string& error) {
  Font plain, italic, bold;
  if (!plain.open(fontDir + "/DejaVuSans.ttf", error) || !italic.open(fontDir + "/DejaVuSans-Oblique.ttf", error) ||
      !bold.open(fontDir + "/DejaVuSans-Bold.ttf", error))
    return false;
  Canvas cv;
  fields(cv, pl);
  woods(cv, pl);
  town(cv, pl);
  hill(cv, pl);
  water(cv, pl);
  roads(cv, pl);
  buildings(cv, pl);
  trees(cv, pl);
  labels(cv, pl, plain, italic, bold);
  out = std::move(cv.img);
  return true;
}

}  // namespace place
