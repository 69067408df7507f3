// Tracks, outlines and named markers from vector files that GDAL's own tools
// write, drawn where GDAL's rasterizer puts the same features.
#include <cpl_conv.h>
#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

#include "../support/ScratchDir.h"
#include "Overlay.h"

namespace {

// At 400 pixels for 4000 m, one pixel is 10 m square; the pixel tolerances in these tests rest on
// that.
constexpr int kSize = 400;
// The map's extent in UTM zone 32 north: 4 km a side near 49.6 N, 9 E.
constexpr double kMinX = 498000, kMinY = 5494000, kMaxX = 502000, kMaxY = 5498000;
const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The text must describe the same system as the EPSG:32632 given to the GDAL tools in Reference,
// or the two pictures would not line up. GDAL allocates the string, so it is copied before CPLFree
// releases it.
std::string utmWkt() {
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, 32632);
  char* wkt = nullptr;
  OSRExportToWkt(srs, &wkt);
  std::string out = wkt;
  CPLFree(wkt);
  OSRDestroySpatialReference(srs);
  return out;
}

// Answers the shell's status, 0 for success. The tool's own messages are discarded, so a failure
// shows only as a nonzero status.
int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

class OverlayTest : public ScratchDirTest {
 protected:
  // A GPX file with one track through the map, made with ogr2ogr from
  // longitude/latitude corners chosen inside the extent.
  std::string Track() {
    const std::string json = Write("track.geojson", R"({"type":"FeatureCollection","features":[
      {"type":"Feature","properties":{"name":"ridge walk"},"geometry":{"type":"LineString","coordinates":
      [[8.984,49.610],[8.994,49.620],[9.008,49.618],[9.016,49.630]]}}]})");
    const std::string gpx = Path("track.gpx");
    // GPX can hold a line as a route or a track. These options make ogr2ogr write a track, which
    // Reference later asks for as the layer "tracks".
    EXPECT_EQ(run("ogr2ogr -f GPX " + gpx + " " + json + " -nlt MULTILINESTRING -lco FORCE_GPX_TRACK=YES"), 0);
    return gpx;
  }

  // Where gdal_rasterize burns the same layer over the same grid, once
  // ogr2ogr has turned it into the grid's system (the rasterizer does not).
  std::vector<uint8_t> Reference(const std::string& file, const std::string& layer) {
    const std::string tif = Path("reference.tif"), utm = Path("reference.gpkg");
    EXPECT_EQ(run("ogr2ogr -f GPKG -t_srs EPSG:32632 " + utm + " " + file + " " + layer), 0);
    char te[200];
    // The same extent and size as Canvas uses, so pixel x, y means the same ground in both
    // pictures.
    std::snprintf(te, sizeof te, "-te %.0f %.0f %.0f %.0f -ts %d %d", kMinX, kMinY, kMaxX, kMaxY, kSize, kSize);
    EXPECT_EQ(run("gdal_rasterize -burn 255 -ot Byte -a_srs EPSG:32632 " + std::string(te) + " -l " + layer + " " +
                  utm + " " + tif),
              0);
    // Starts as zeros, so a failed open gives a blank mask of full size that callers can still
    // index. The checks here are EXPECT because ASSERT needs a function that returns void.
    std::vector<uint8_t> burned(size_t(kSize) * kSize);
    GDALDatasetH ds = GDALOpen(tif.c_str(), GA_ReadOnly);
    EXPECT_NE(ds, nullptr);
    if (ds) {
      EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Read, 0, 0, kSize, kSize, burned.data(), kSize, kSize,
                             GDT_Byte, 0, 0),
                CE_None);
      GDALClose(ds);
    }
    return burned;
  }

  // Fills the picture with opaque black and points the canvas at the caller's vector, which must
  // therefore outlive the canvas and not be resized before drawing ends.
  OverlayCanvas Canvas(std::vector<uint8_t>& rgba) {
    rgba.assign(size_t(kSize) * kSize * 4, 0);
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    return {rgba.data(), kSize, kSize, kMinX, kMinY, kMaxX, kMaxY};
  }
};

// True for strongly red pixels, the line or marker colour of a style left at its default. Black
// background fails, and so does an edge pixel half blended with it, at a red of about 127. The
// caller keeps x and y inside the picture.
bool isCore(const std::vector<uint8_t>& rgba, int x, int y) {
  const uint8_t* p = &rgba[(size_t(y) * kSize + size_t(x)) * 4];
  return p[0] > 150 && p[1] < 60 && p[2] < 60;
}

// Tries `hit` on the square of pixels around x, y and stops at the first success. Reach 1 gives up
// to 9 positions, but only 4 in a corner, because those outside the picture are skipped and `hit`
// can index without checking.
bool near(const std::vector<uint8_t>& mask, int x, int y, int reach, const std::function<bool(int, int)>& hit) {
  for (int dy = -reach; dy <= reach; ++dy)
    for (int dx = -reach; dx <= reach; ++dx) {
      const int sx = x + dx, sy = y + dy;
      if (sx >= 0 && sy >= 0 && sx < kSize && sy < kSize && hit(sx, sy)) return true;
    }
  (void)mask;
  return false;
}

TEST_F(OverlayTest, ATrackIsDrawnWhereGdalRasterizesIt) {
  OverlayFeatures track;
  std::string error;
  ASSERT_TRUE(ReadOverlay(Track(), utmWkt(), "", track, error)) << error;
  ASSERT_EQ(track.tracks.size(), 1u);
  EXPECT_EQ(track.trackNames[0], "ridge walk");
  std::vector<uint8_t> rgba;
  OverlayCanvas canvas = Canvas(rgba);
  OverlayStyle style;
  style.width = 3;
  DrawOverlays(canvas, {track}, {style}, kFont);

  // Track() above has already written this GPX file into the scratch directory, so both pictures
  // come from the same file.
  const std::vector<uint8_t> burned = Reference(Path("track.gpx"), "tracks");
  int burnedCount = 0, missed = 0, core = 0, stray = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      if (burned[size_t(y) * kSize + size_t(x)]) {
        ++burnedCount;
        if (!near(burned, x, y, 1, [&](int sx, int sy) { return isCore(rgba, sx, sy); })) ++missed;
      }
      if (isCore(rgba, x, y)) {
        ++core;
        if (!near(burned, x, y, 2, [&](int sx, int sy) { return burned[size_t(sy) * kSize + size_t(sx)] != 0; }))
          ++stray;
      }
    }
  // Two blank pictures would pass both zero checks below, so more than 200 burned pixels are
  // required first.
  EXPECT_GT(burnedCount, kSize / 2);  // the track crosses most of the map
  EXPECT_EQ(missed, 0) << "pixels GDAL burns that the drawn track misses";
  EXPECT_EQ(stray, 0) << "drawn track pixels farther than 2 pixels from GDAL's";
  EXPECT_GT(core, burnedCount);  // 3 pixels wide
}

TEST_F(OverlayTest, OutlinesAndNamedPointsFromGeoJsonInAnotherSystem) {
  // Web Mercator coordinates for the same place, as a GeoJSON file declares them.
  const std::string json = Write("places.geojson", R"({"type":"FeatureCollection",
    "crs":{"type":"name","properties":{"name":"EPSG:3857"}},"features":[
    {"type":"Feature","properties":{"name":"Mill","kind":"old mill"},"geometry":{"type":"Point","coordinates":[1000200,6379600]}},
    {"type":"Feature","properties":{"name":"Lake"},"geometry":{"type":"Polygon","coordinates":
      [[[999500,6378500],[1000500,6378500],[1000500,6379200],[999500,6379200],[999500,6378500]]]}}]})");
  OverlayFeatures places;
  std::string error;
  // The third argument picks the property that names a marker. Mill has both a name and a kind, so
  // getting "old mill" shows that "kind" was used.
  ASSERT_TRUE(ReadOverlay(json, utmWkt(), "kind", places, error)) << error;
  ASSERT_EQ(places.markers.size(), 1u);
  EXPECT_EQ(places.markers[0].name, "old mill");
  EXPECT_EQ(places.lines.size(), 1u);  // the lake's ring
  EXPECT_TRUE(places.tracks.empty());  // outlines are not tracks

  std::vector<uint8_t> rgba;
  OverlayCanvas canvas = Canvas(rgba);
  DrawOverlays(canvas, {places}, {OverlayStyle()}, kFont);
  // The file gives its layer no name, so GDAL calls it after the file, "places". The point lies
  // 400 Mercator units north of the lake, about 26 pixels here, so the lake's burned area cannot
  // stand in for it.
  const std::vector<uint8_t> burned = Reference(json, "places");
  // The marker's centre lies on the pixel GDAL burns for the point.
  const double px = (places.markers[0].at.x - kMinX) / (kMaxX - kMinX) * kSize;
  // Rows count down from the north edge, so y is subtracted from kMaxY: a northing of 5496000
  // gives row 200.
  const double py = (kMaxY - places.markers[0].at.y) / (kMaxY - kMinY) * kSize;
  // Stops the test here if the marker is off the map, since the lines below use px and py as
  // indexes.
  ASSERT_TRUE(px > 0 && py > 0 && px < kSize && py < kSize);
  EXPECT_TRUE(burned[size_t(py) * kSize + size_t(px)]);
  EXPECT_TRUE(isCore(rgba, int(px), int(py)));
  // The label's dark text lies beside it.
  int dark = 0;
  // Searches 40 rows, starting 4 pixels right of the centre to pass over the marker's middle. Only
  // the right edge is clipped, so the marker has to lie at least 20 pixels from the top and
  // bottom.
  for (int y = int(py) - 20; y < int(py) + 20; ++y)
    for (int x = int(px) + 4; x < std::min(kSize, int(px) + 120); ++x) {
      const uint8_t* p = &rgba[(size_t(y) * kSize + size_t(x)) * 4];
      // Pure black is the canvas background and is not counted; only dark pixels that something
      // has painted are.
      dark += p[0] < 40 && p[1] < 40 && p[2] < 40 && (p[0] | p[1] | p[2]) != 0;
    }
  EXPECT_GT(dark, 10);
}

TEST_F(OverlayTest, LabelsThatWouldOverlapAreLeftOutAndCounted) {
  // Filled by hand in map coordinates, without ReadOverlay. Markers 2 m apart span 8 m in all,
  // less than one pixel.
  OverlayFeatures crowd;
  crowd.file = "crowd";
  // Five markers a few metres apart: their labels cannot all find room.
  for (int i = 0; i < 5; ++i) crowd.markers.push_back({{500000.0 + i * 2, 5496000.0}, "Place " + std::to_string(i)});
  std::vector<uint8_t> rgba;
  OverlayCanvas canvas = Canvas(rgba);
  const OverlayLabelCount count = DrawOverlays(canvas, {crowd}, {OverlayStyle()}, kFont);
  // Each marker must be counted once, as placed or left out. How the five split depends on the
  // font, so only one of each is required.
  EXPECT_EQ(count.placed + count.leftOut, 5);
  EXPECT_GE(count.placed, 1);
  EXPECT_GE(count.leftOut, 1);
}

TEST_F(OverlayTest, FilesThatAreNotDrawableVectorsAreRefusedInOneLine) {
  const std::string fifo = Path("pipe.gpx");
  // Opening a pipe that nobody writes to would block, so the refusal has to come before any
  // attempt to read it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path, says;
  };
  // No a.zip is ever made, so its message must come from the form of the path and not from a
  // failed lookup. The picture shows that a .gpx ending is not enough.
  const std::vector<Case> cases = {
      {Path("missing.gpx"), "no such file"},
      {fifo, "not a regular file"},
      {Write("picture.gpx", "\x89PNG\r\n\x1a\n not really"), "not a vector file"},
      {Write("empty.geojson", R"({"type":"FeatureCollection","features":[]})"), "holds no lines, outlines or points"},
      {"/vsizip/" + Path("a.zip") + "/t.gpx", "names a driver or a virtual file system"},
      {"MEM:::DATAPOINTER=0x1000", "names a driver or a virtual file system"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    OverlayFeatures out;
    std::string error;
    EXPECT_FALSE(ReadOverlay(c.path, utmWkt(), "", out, error));
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

TEST(OverlayStyle, ColourAndWidthAreReadOrRefused) {
  struct Case {
    const char* text;
    bool ok;
    uint8_t r, g, b;
    float width;
  };
  // Without a comma the width stays 3. A width of 5.5 is accepted while 0 and 65 are refused, as
  // are trailing letters and an empty width. The numbers in refused rows are placeholders that are
  // not compared.
  const std::vector<Case> cases = {
      {"#1040ff", true, 0x10, 0x40, 0xff, 3}, {"#1040FF,5.5", true, 0x10, 0x40, 0xff, 5.5f},
      {"1040ff", false, 0, 0, 0, 0},          {"#1040f", false, 0, 0, 0, 0},
      {"#1040fg", false, 0, 0, 0, 0},         {"#1040ff,0", false, 0, 0, 0, 0},
      {"#1040ff,65", false, 0, 0, 0, 0},      {"#1040ff,3px", false, 0, 0, 0, 0},
      {"#1040ff,", false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    OverlayStyle s;
    std::string error;
    EXPECT_EQ(ParseOverlayStyle(c.text, s, error), c.ok) << error;
    // After a refusal only the answer matters; what the style then holds is not checked.
    if (!c.ok) continue;
    EXPECT_EQ(s.r, c.r);
    EXPECT_EQ(s.g, c.g);
    EXPECT_EQ(s.b, c.b);
    EXPECT_FLOAT_EQ(s.width, c.width);
  }
}

}  // namespace
