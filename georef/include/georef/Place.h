// Where on Earth a bundle is: its place.json. The bundle tool writes it; the
// viewer and the tour tool read it. A bundle without one shows no coordinates.
//
// Model-file axes, as the model files are written: x east, y up, z south.
#pragma once
#include <string>
#include <vector>

struct PlaceTrack {
  std::string name;           // the track's own name, "" when it has none
  std::string file;           // the overlay file it came from
  std::vector<float> points;  // x y z triples in model-file axes, on the ground
};

struct Place {
  std::string crsWkt;               // the coordinate system of the sources (WKT)
  std::string crsName;              // its short name, for people
  double centreX = 0, centreY = 0;  // that system's coordinates of the model's x = 0, z = 0
  double unitsX = 1, unitsY = 1;    // model units per coordinate unit along x (east) and y (north)
  double metresPerUnit = 1;         // metres on the ground per model unit
  double exaggeration = 1;          // heights are drawn this many times taller
  double lowestHeight = 0;          // the height (metres) at the model's y = 0
  std::string heightUnit = "metre";
  bool geographic = false;           // the system's coordinates are longitude and latitude
  std::vector<std::string> sources;  // the input files' names, as given
  std::vector<PlaceTrack> tracks;
};

// The system's coordinates and the height in metres of a model-file point.
struct PlacePoint {
  double x = 0, y = 0, height = 0;
};
PlacePoint PlaceFromModel(const Place& place, double mx, double my, double mz);
// The model-file x and z of system coordinates (y: the model's ground, 0).
void PlaceToModel(const Place& place, double x, double y, double& mx, double& mz);

// Writes place.json at `path` through a temporary file and a rename.
bool WritePlace(const Place& place, const std::string& path, std::string& error);
// Reads place.json; false with a one-line `error` naming the file and what is wrong.
bool ReadPlace(const std::string& path, Place& place, std::string& error);

// Turns the system's coordinates into longitude and latitude (degrees, WGS 84).
class PlaceLonLat {
 public:
  explicit PlaceLonLat(const Place& place);
  ~PlaceLonLat();
  PlaceLonLat(const PlaceLonLat&) = delete;
  PlaceLonLat& operator=(const PlaceLonLat&) = delete;
  bool valid() const { return transform_ != nullptr; }
  bool toLonLat(double x, double y, double& lon, double& lat) const;

 private:
  [[maybe_unused]] void* context_ = nullptr;
  [[maybe_unused]] void* transform_ = nullptr;
};
