// pelmira-icon: makes the application icon from the shipped street map: the
// town, box-filtered down to icon size, in a rounded square with a thin edge.
// The same map gives the same icon, byte for byte.
#include <cstdio>
#include <string>
#include <vector>

#include "IconImage.h"
#include "ToolOptions.h"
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

struct Command {
  bool help = false, version = false;
  std::vector<std::string> files;  // MAP and ICON
};

tool_options::CommandLine Table(Command& c) {
  using namespace tool_options;
  CommandLine line;
  line.operands = &c.files;
  line.options = {
      Flag("--help", &c.help).Stops().Help("show this text and quit"),
      Flag("--version", &c.version).Stops().Help("show the version and quit"),
  };
  return line;
}

std::string Usage() {
  Command scratch;
  return "Usage: pelmira-icon MAP.png ICON.png\n"
         "Makes the 256 x 256 application icon from the street map MAP.png.\n" +
         tool_options::HelpLines(Table(scratch), 10);
}

}  // namespace

int main(int argc, char** argv) {
  Command c;
  std::string error;
  if (!tool_options::Parse(Table(c), std::vector<std::string>(argv + 1, argv + argc), error)) {
    std::fprintf(stderr, "pelmira-icon: %s\n%s", error.c_str(), Usage().c_str());
    return 2;
  }
  if (c.help) {
    std::fputs(Usage().c_str(), stdout);
    return 0;
  }
  if (c.version) {
    std::puts("pelmira-icon " PELMIRA_VERSION);
    return 0;
  }
  if (c.files.size() != 2) {
    std::fputs(Usage().c_str(), stderr);
    return 2;
  }
  const char* mapPath = c.files[0].c_str();
  const char* iconPath = c.files[1].c_str();
  PLImage map;
  if (!PLReadPng(mapPath, map, error)) {
    std::fprintf(stderr, "pelmira-icon: %s\n", error.c_str());
    return 1;
  }
  IconSquare town = IconCentredSquare(map, kTownCentreX, kTownCentreY, kTownSide);
  if (town.side < kMinMapSide) {
    std::fprintf(stderr, "pelmira-icon: %s: the map is %d x %d; the town needs %d pixels a side, it has %d\n", mapPath,
                 map.width, map.height, kMinMapSide, town.side);
    return 1;
  }
  PLImage icon = IconApplyFrame(IconScaleSquare(map, town, kIconSize - 2 * kMargin), kFrame);
  if (!PLWritePng(iconPath, icon, error)) {
    std::fprintf(stderr, "pelmira-icon: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
