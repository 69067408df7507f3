// The two map images of the place: a photographic view from above and a
// clean street map, both 1024 x 1024 in the same frame as the models.
#pragma once
#include <string>

#include "Place.h"
#include "Raster.h"

namespace place {

Image paintSatellite(const Place& pl, uint64_t seed);
// `fontDir` holds the label fonts; answers false with a reason if missing.
bool paintStreetMap(const Place& pl, const std::string& fontDir, Image& out, std::string& error);

// Helpers both painters share.
Poly inset(const Poly& p, double d);
// Light from the north-west, 1 on flat ground.
double hillShade(const Terrain& t, V2 p, double exaggerate);
// Pixel rectangle that covers a polygon, clipped to the map.
struct Box {
  int x0, y0, x1, y1;
};
Box bounds(const Poly& p, double margin);

}  // namespace place
