// Compares a snapshot with its baseline, allowing the renderer's rounding:
// a pixel differs when one of its channels is off by more than a limit, and
// the pictures are alike while at most a share of the compared pixels differ.
// Masked rectangles (the controls while their drawing is still changing) are
// left out. On a difference it can write a picture that shows where.
//
//   compare_png EXPECTED ACTUAL [--max-channel N] [--max-share PERCENT]
//               [--mask X,Y,W,H]... [--mask-expected X,Y,W,H]...
//               [--expected-region X,Y,W,H] [--actual-region X,Y,W,H]
//               [--diff FILE]
//
// --mask rectangles are in the actual picture's coordinates, --mask-expected
// ones in the expected picture's; the regions (default: the whole pictures)
// are what is compared, and must be of one size.
// Exit status: 0 alike, 1 different, 2 bad arguments or unreadable files.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "image/Png.h"

namespace {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

struct Options {
  std::string expected, actual, diff;
  int maxChannel = 24;
  double maxSharePercent = 1.0;
  std::vector<Rect> masks, expectedMasks;
  std::optional<Rect> expectedRegion, actualRegion;
};

struct Verdict {
  long compared = 0, differing = 0;
  int largest = 0;
};

bool parseInt(std::string_view text, int& out) {
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && ptr == text.data() + text.size() && !text.empty();
}

bool parseRect(const std::string& text, Rect& r) {
  int v[4];
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    size_t end = i < 3 ? text.find(',', start) : text.size();
    if (end == std::string::npos || !parseInt(std::string_view(text).substr(start, end - start), v[i])) return false;
    start = end + 1;
  }
  r = {v[0], v[1], v[2], v[3]};
  return r.w > 0 && r.h > 0;
}

// Reads the command line; answers the problem or "".
std::string parseArgs(int argc, char** argv, Options& o) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    if (name.rfind("--", 0) != 0) {
      positional.push_back(name);
      continue;
    }
    if (i + 1 >= argc) return name + " needs a value";
    std::string value = argv[++i];
    Rect r;
    char* end = nullptr;
    if (name == "--max-channel") {
      if (!parseInt(value, o.maxChannel) || o.maxChannel < 0 || o.maxChannel > 255)
        return "--max-channel '" + value + "': give 0 to 255";
    } else if (name == "--max-share") {
      o.maxSharePercent = std::strtod(value.c_str(), &end);
      if (value.empty() || *end || o.maxSharePercent < 0 || o.maxSharePercent > 100)
        return "--max-share '" + value + "': give a percentage from 0 to 100";
    } else if (name == "--diff") {
      o.diff = value;
    } else if (name != "--mask" && name != "--mask-expected" && name != "--expected-region" &&
               name != "--actual-region") {
      return "unknown option '" + name + "'";
    } else if (!parseRect(value, r)) {
      return name + " '" + value + "': give X,Y,W,H in whole pixels, W and H above 0";
    } else if (name == "--mask") {
      o.masks.push_back(r);
    } else if (name == "--mask-expected") {
      o.expectedMasks.push_back(r);
    } else if (name == "--expected-region") {
      o.expectedRegion = r;
    } else {
      o.actualRegion = r;
    }
  }
  if (positional.size() != 2) return "give two pictures: EXPECTED ACTUAL";
  o.expected = positional[0];
  o.actual = positional[1];
  return "";
}

// The region of `image` to compare; answers the problem or "".
std::string regionOf(const PLImage& image, const std::optional<Rect>& asked, const std::string& path, Rect& out) {
  out = asked.value_or(Rect{0, 0, image.width, image.height});
  if (out.x < 0 || out.y < 0 || out.x + out.w > image.width || out.y + out.h > image.height)
    return path + ": the region " + std::to_string(out.x) + "," + std::to_string(out.y) + "," + std::to_string(out.w) +
           "," + std::to_string(out.h) + " lies outside the " + std::to_string(image.width) + "x" +
           std::to_string(image.height) + " picture";
  return "";
}

bool masked(const std::vector<Rect>& masks, int x, int y) {
  return std::any_of(masks.begin(), masks.end(), [&](const Rect& r) { return r.contains(x, y); });
}

const uint8_t* pixel(const PLImage& image, int x, int y) { return &image.rgba[(size_t(y) * image.width + x) * 4]; }

int channelDifference(const uint8_t* a, const uint8_t* b) {
  int d = 0;
  for (int c = 0; c < 4; ++c) d = std::max(d, std::abs(int(a[c]) - int(b[c])));
  return d;
}

// Marks each compared pixel: masked ones dark blue, pixels off by more than
// the limit red, smaller differences orange, equal ones a faded grey of the
// expected picture so the scene stays recognisable.
void paint(uint8_t* out, const uint8_t* e, bool isMasked, int difference, int limit) {
  uint8_t rgba[4] = {0, 0, 0, 255};
  if (isMasked) {
    rgba[0] = 20, rgba[1] = 30, rgba[2] = 90;
  } else if (difference > limit) {
    rgba[0] = 255;
  } else if (difference > 0) {
    rgba[0] = 255, rgba[1] = 170;
  } else {
    uint8_t grey = uint8_t(160 + (e[0] * 3 + e[1] * 6 + e[2]) / 10 * 95 / 255);
    rgba[0] = rgba[1] = rgba[2] = grey;
  }
  std::copy(rgba, rgba + 4, out);
}

Verdict compare(const Options& o, const PLImage& expected, const PLImage& actual, Rect er, Rect ar, PLImage* diff) {
  Verdict v;
  for (int y = 0; y < ar.h; ++y) {
    for (int x = 0; x < ar.w; ++x) {
      const uint8_t* e = pixel(expected, er.x + x, er.y + y);
      const uint8_t* a = pixel(actual, ar.x + x, ar.y + y);
      bool isMasked = masked(o.masks, ar.x + x, ar.y + y) || masked(o.expectedMasks, er.x + x, er.y + y);
      int d = isMasked ? 0 : channelDifference(e, a);
      if (!isMasked) {
        ++v.compared;
        if (d > o.maxChannel) ++v.differing;
        v.largest = std::max(v.largest, d);
      }
      if (diff) paint(&diff->rgba[(size_t(y) * ar.w + x) * 4], e, isMasked, d, o.maxChannel);
    }
  }
  return v;
}

std::string describe(const Verdict& v, const Options& o) {
  char line[256];
  std::snprintf(
      line, sizeof line, "%.3f %% of %ld compared pixels differ by more than %d (limit %g %%); largest difference %d",
      100.0 * double(v.differing) / double(v.compared), v.compared, o.maxChannel, o.maxSharePercent, v.largest);
  return line;
}

int fail(const std::string& problem) {
  std::fprintf(stderr, "compare_png: %s\n", problem.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string problem = parseArgs(argc, argv, o);
  if (!problem.empty()) return fail(problem);
  PLImage expected, actual;
  if (!PLReadPng(o.expected, expected, problem) || !PLReadPng(o.actual, actual, problem)) return fail(problem);
  Rect er, ar;
  if (!(problem = regionOf(expected, o.expectedRegion, o.expected, er)).empty() ||
      !(problem = regionOf(actual, o.actualRegion, o.actual, ar)).empty())
    return fail(problem);
  if (er.w != ar.w || er.h != ar.h) {
    std::printf("different: the compared sizes differ: expected %dx%d, actual %dx%d\n", er.w, er.h, ar.w, ar.h);
    return 1;
  }
  PLImage diff{ar.w, ar.h, std::vector<uint8_t>(size_t(ar.w) * ar.h * 4)};
  Verdict v = compare(o, expected, actual, er, ar, o.diff.empty() ? nullptr : &diff);
  if (v.compared == 0) return fail("the masks leave no pixel to compare");
  bool alike = double(v.differing) * 100.0 <= o.maxSharePercent * double(v.compared);
  std::printf("%s: %s\n", alike ? "alike" : "different", describe(v, o).c_str());
  if (!alike && !o.diff.empty()) {
    if (!PLWritePng(o.diff, diff, problem)) return fail(problem);
    std::printf("difference picture: %s\n", o.diff.c_str());
  }
  return alike ? 0 : 1;
}
