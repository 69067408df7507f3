// The bundle's images: a raster laid onto the terrain's ground, and a shaded
// relief of the terrain coloured by height.
#pragma once
#include <string>

#include "DemTerrain.h"

// An image opened and checked against the terrain, ready to be warped.
struct GroundImage {
  std::string path;
  Dataset file;    // as opened
  Dataset source;  // the bands to show, as 8-bit RGB or RGBA, when the file's are not
  GDALDatasetH bands() const { return source ? source.get() : file.get(); }
  bool georeferenced = false;
  bool assumeDemSrs = false;  // geo-referenced without a coordinate system: the DEM's
  int naturalSize = 0;        // pixels of the image across the terrain's longer side
  bool coversAll = false;     // opaque over the whole terrain: nothing to lay over the neutral colour
};

// Opens the image and checks that it can be placed on the terrain: its
// coordinate system relates to the DEM's and it overlaps the DEM's extent.
bool OpenGroundImage(const std::string& path, const DemSource& dem, GroundImage& image, std::string& error);

// A power of two from 64 to 4096 at least as fine as the image.
int TextureSizeFor(const GroundImage& image);

// Warps the image into the DEM's system over its extent as a size x size PNG.
bool WriteGroundImage(const GroundImage& image, const DemSource& dem, int size, const std::string& png,
                      std::string& error);

// Shaded relief (hillshade blended into colours by height) of the DEM over its
// extent, size x size, as a PNG.
bool WriteShadedRelief(const DemSource& dem, double exaggerate, int size, const std::string& png, std::string& error);
