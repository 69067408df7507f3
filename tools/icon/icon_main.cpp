// pelmira-icon: makes the application icon from the shipped street map: the
// town, box-filtered down to icon size, in a rounded square with a thin edge.
// The same map gives the same icon, byte for byte.
#include <cstdio>
#include <cstring>
#include <string>

#include "IconImage.h"
#include "image/Png.h"

namespace {

constexpr int kIconSize = 256;
// Transparent room around the shape, so it sits with other icons of its size.
constexpr int kMargin = 8;
// Where the town lies on the street map, as fractions of the map's size.
constexpr double kTownCentreX = 0.672, kTownCentreY = 0.488, kTownSide = 0.656;
// The smallest map that is not enlarged to fill the icon.
constexpr int kMinMapSide = kIconSize - 2 * kMargin;
constexpr IconFrame kFrame = {kMargin, 40.0, 2.5, {38, 58, 66, 150}};

const char kUsage[] =
    "Usage: pelmira-icon MAP.png ICON.png\n"
    "Makes the 256 x 256 application icon from the street map MAP.png.\n"
    "  --help      show this text and quit\n"
    "  --version   show the version and quit\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::puts("pelmira-icon " PELMIRA_VERSION);
    return 0;
  }
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] == '-' && argv[i][1] != '\0') {
      std::fprintf(stderr, "pelmira-icon: unknown option '%s'\n%s", argv[i], kUsage);
      return 2;
    }
  if (argc != 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  PLImage map;
  std::string error;
  if (!PLReadPng(argv[1], map, error)) {
    std::fprintf(stderr, "pelmira-icon: %s\n", error.c_str());
    return 1;
  }
  IconSquare town = IconCentredSquare(map, kTownCentreX, kTownCentreY, kTownSide);
  if (town.side < kMinMapSide) {
    std::fprintf(stderr, "pelmira-icon: %s: the map is %d x %d; the town needs %d pixels a side, it has %d\n", argv[1],
                 map.width, map.height, kMinMapSide, town.side);
    return 1;
  }
  PLImage icon = IconApplyFrame(IconScaleSquare(map, town, kIconSize - 2 * kMargin), kFrame);
  if (!PLWritePng(argv[2], icon, error)) {
    std::fprintf(stderr, "pelmira-icon: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
