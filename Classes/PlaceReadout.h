// The bundle's place on Earth (its place.json) as the view reports it: what
// lies under a point, and distances between two, in words and as JSON.
#pragma once
#include <memory>
#include <string>

#include "georef/Place.h"

class PlaceReadout {
 public:
  // The readout of the bundle in `folder`, read once; null when the bundle
  // has no place.json (a broken one is named in one log line, once).
  static const PlaceReadout* forBundle(const std::string& folder);

  // A point of the model in the viewer's axes (x east, y north, z up).
  PlacePoint placeOf(const double viewer[3]) const;
  // {"hit":true,"lon":…,"lat":…,"x":…,"y":…,"height":…}
  std::string pointJson(const double viewer[3]) const;
  // "49.61234° N, 8.98765° E · 498844 E, 5495270 N · 312 m"
  std::string pointLine(const double viewer[3]) const;
  // Metres between two points: along the ground, straight, and the rise.
  struct Span {
    double ground = 0, straight = 0, rise = 0;
  };
  Span span(const double a[3], const double b[3]) const;
  std::string spanJson(const Span& s) const;
  std::string spanLine(const Span& s) const;
  // Metres between two points seen from above.
  double planMetres(const double a[3], const double b[3]) const;
  // The true bearing of the grid's north at a point, degrees clockwise from
  // true north (0 for a system of longitude and latitude).
  double gridNorthBearing(const double viewer[3]) const;

  explicit PlaceReadout(Place place);

 private:
  Place place_;
  std::unique_ptr<PlaceLonLat> lonLat_;
};
