// The satellite view: textured ground, water, streets with cars, shadows,
// trees and shaded roofs.
#include "SatelliteParts.h"

namespace place {

Image paintSatellite(const Place& pl, uint64_t seed) {
  sat::Canvas c(pl, seed ^ 0x5A7E11ull);
  sat::ground(c);
  sat::roads(c);
  sat::water(c);
  sat::shadows(c);
  sat::trees(c);
  sat::relief(c);
  sat::buildings(c);
  return std::move(c.img);
}

}  // namespace place
