// place.json: written and read back exactly, refused in one line when it is
// not one, and turned into longitude/latitude as GDAL's own tool does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "../support/ScratchDir.h"
#include "georef/Place.h"

namespace {

// Takes one UTM place through the code that handles it: written to a scratch directory and read
// back, mapped to model space and back, converted to longitude and latitude beside gdaltransform,
// and damaged in ways the reader must refuse. The tests share the place that utmPlace builds,
// whose scale of 4000 m to a unit lets the expected values be worked by hand. The damaged texts
// are cut from a file WritePlace has just made, so that test also depends on how the writer spells
// its numbers.
const char* kUtm32 =
    R"(PROJCS["WGS 84 / UTM zone 32N",GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563]],)"
    R"(PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"],)"
    R"(PARAMETER["latitude_of_origin",0],PARAMETER["central_meridian",9],PARAMETER["scale_factor",0.9996],)"
    R"(PARAMETER["false_easting",500000],PARAMETER["false_northing",0],UNIT["metre",1],AUTHORITY["EPSG","32632"]])";

Place utmPlace() {
  Place p;
  p.crsWkt = kUtm32;
  p.crsName = "WGS 84 / UTM zone 32N";
  p.centreX = 500000.25;
  p.centreY = 5496000.125;
  // 1/4000 has no exact binary form, so the equality check after the round trip holds only if the
  // writer keeps enough digits.
  p.unitsX = p.unitsY = 1.0 / 4000;  // 4 km across one unit
  p.metresPerUnit = 4000;
  p.exaggeration = 2;
  p.lowestHeight = 212.5;
  p.sources = {"dem.tif", "ortho.tif"};
  // Two points of three floats each. Widened to double, 0.3f is 0.30000001192092896, the spelling
  // the refusal test looks for in the written file.
  p.tracks.push_back({"ridge walk", "hike.gpx", {-0.25f, 0.01f, 0.3f, 0.1f, 0.02f, -0.2f}});
  return p;
}

using PlaceTest = ScratchDirTest;

TEST_F(PlaceTest, WhatIsWrittenIsReadBackExactly) {
  const Place p = utmPlace();
  std::string error;
  ASSERT_TRUE(WritePlace(p, Path("place.json"), error)) << error;
  Place q;
  ASSERT_TRUE(ReadPlace(Path("place.json"), q, error)) << error;
  EXPECT_EQ(q.crsWkt, p.crsWkt);
  EXPECT_EQ(q.centreX, p.centreX);
  EXPECT_EQ(q.centreY, p.centreY);
  EXPECT_EQ(q.unitsX, p.unitsX);
  EXPECT_EQ(q.metresPerUnit, p.metresPerUnit);
  EXPECT_EQ(q.exaggeration, p.exaggeration);
  EXPECT_EQ(q.lowestHeight, p.lowestHeight);
  EXPECT_EQ(q.sources, p.sources);
  ASSERT_EQ(q.tracks.size(), 1u);
  EXPECT_EQ(q.tracks[0].points, p.tracks[0].points);
  // The .part name must not be left behind once the write has succeeded.
  EXPECT_FALSE(std::ifstream(Path("place.json.part")).good());
}

TEST_F(PlaceTest, ModelPointsAndCoordinatesAreEachOthersInverse) {
  const Place p = utmPlace();
  // The model's centre is the place's centre, at its lowest height.
  PlacePoint c = PlaceFromModel(p, 0, 0, 0);
  EXPECT_DOUBLE_EQ(c.x, p.centreX);
  EXPECT_DOUBLE_EQ(c.y, p.centreY);
  EXPECT_DOUBLE_EQ(c.height, p.lowestHeight);
  // Half a unit east and north (z south is negative), 0.05 up at 2x: 100 m.
  PlacePoint q = PlaceFromModel(p, 0.5, 0.05, -0.5);
  // 0.5 of a unit times 4000 m is 2000 m; the height is 0.05 times 4000, divided by the
  // exaggeration of 2, so 100 m.
  EXPECT_DOUBLE_EQ(q.x, p.centreX + 2000);
  EXPECT_DOUBLE_EQ(q.y, p.centreY + 2000);
  EXPECT_DOUBLE_EQ(q.height, p.lowestHeight + 100);
  double mx = 0, mz = 0;
  PlaceToModel(p, q.x, q.y, mx, mz);
  EXPECT_DOUBLE_EQ(mx, 0.5);
  EXPECT_DOUBLE_EQ(mz, -0.5);
}

TEST_F(PlaceTest, LongitudeAndLatitudeAreGdalsOwn) {
  const Place p = utmPlace();
  PlaceLonLat ll(p);
  ASSERT_TRUE(ll.valid());
  struct Point {
    double x, y;
  };
  // The first point lies on the central meridian, where the easting equals the false easting; the
  // others lie west and east of it.
  for (Point pt : std::vector<Point>{{500000, 5496000}, {498844.077677701, 5495270.30882418}, {612345.5, 5301234.25}}) {
    char command[200];
    std::snprintf(command, sizeof command,
                  "echo '%.9f %.9f' | gdaltransform -s_srs EPSG:32632 -t_srs EPSG:4326 -output_xy", pt.x, pt.y);
    std::FILE* pipe = popen(command, "r");
    ASSERT_NE(pipe, nullptr);
    double glon = 0, glat = 0;
    const int got = std::fscanf(pipe, "%lf %lf", &glon, &glat);
    pclose(pipe);
    // If the tool cannot run, no numbers are read and the test stops here instead of comparing
    // with the zeros set above.
    ASSERT_EQ(got, 2);
    double lon = 0, lat = 0;
    ASSERT_TRUE(ll.toLonLat(pt.x, pt.y, lon, lat));
    // 1e-8 of a degree is about a millimetre on the ground.
    EXPECT_NEAR(lon, glon, 1e-8);
    EXPECT_NEAR(lat, glat, 1e-8);
  }
}

TEST_F(PlaceTest, FilesThatAreNotPlacesAreRefusedInOneLine) {
  std::string good;
  {
    std::string error;
    ASSERT_TRUE(WritePlace(utmPlace(), Path("good.json"), error));
    std::ifstream in(Path("good.json"));
    good.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Swaps the first match in a copy of the good text. A spelling that is not found fails the test,
  // since the unchanged text would be a valid place.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    const size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? s : s.replace(at, from.size(), to);
  };
  struct Case {
    std::string name, bytes, says;
  };
  const std::vector<Case> cases = {
      {"empty.json", "", "not a JSON object"},
      {"list.json", "[1,2]", "not a JSON object"},
      {"nocrs.json", R"({"model":{}})", "crs is missing"},
      {"zero.json", replaced("\"metresPerUnit\": 4000.0", "\"metresPerUnit\": 0"), "finite and positive"},
      {"text.json", replaced("\"metresPerUnit\": 4000.0", "\"metresPerUnit\": \"far\""),
       "model.metresPerUnit is not of the right kind"},
      {"track.json", replaced("0.30000001192092896", "0.3, 7"), "not x y z triples"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Place p;
    std::string error;
    EXPECT_FALSE(ReadPlace(Write(c.name, c.bytes), p, error));
    EXPECT_NE(error.find(c.name), std::string::npos) << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
  Place p;
  std::string error;
  // The scratch directory itself stands in for a path that exists but is no file.
  EXPECT_FALSE(ReadPlace(dir_.string(), p, error));
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

}  // namespace
