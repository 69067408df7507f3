#include "render/Overlay.h"

#include <algorithm>
#include <cmath>

namespace {

// Sizes at full scale; a window too small for the panels draws them smaller.
constexpr int kMargin = 8;   // from the picture's edges
constexpr int kPadding = 8;  // inside a panel
constexpr int kTextSize = 12;
constexpr int kLineHeight = 16;
constexpr int kTop = 24;  // below the status bar
constexpr int kColumnGap = 10;
constexpr int kIndent = 12;  // a stacked help row's text under its name
constexpr int kHintSize = 15;
constexpr int kHintFromBottom = 64;  // above the usual row of buttons
// Scales tried in turn until the panels fit; text smaller than the last is unreadable anyway.
constexpr float kScales[] = {1.0f, 0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f};
const char* const kCloseNotice = "Click here to close.";
// Opaque: the panels lie over the label and the buttons, which must not show through.
const PLColor kHelpPanel{0, 0, 0, 255};
const PLColor kNoticePanel{120, 24, 24, 255};
const PLColor kInk{255, 255, 255, 255};
const PLColor kHeadingInk{255, 230, 150, 255};

void blend(uint8_t* p, PLColor c) {
  const unsigned a = c.a;
  p[0] = static_cast<uint8_t>((p[0] * (255 - a) + c.r * a + 127) / 255);
  p[1] = static_cast<uint8_t>((p[1] * (255 - a) + c.g * a + 127) / 255);
  p[2] = static_cast<uint8_t>((p[2] * (255 - a) + c.b * a + 127) / 255);
}

void shade(PLImage& image, PLPixelRect r, PLColor c) {
  r = {std::max(r.x0, 0), std::max(r.y0, 0), std::min(r.x1, image.width), std::min(r.y1, image.height)};
  for (int y = r.y0; y < r.y1; ++y)
    for (int x = r.x0; x < r.x1; ++x) blend(&image.rgba[(static_cast<size_t>(y) * image.width + x) * 4], c);
}

// The measures of the panels at one scale.
struct Metrics {
  int margin, padding, textSize, lineHeight, columnGap, indent;
  explicit Metrics(float s)
      : margin(std::max(2, int(std::lround(kMargin * s)))),
        padding(std::max(2, int(std::lround(kPadding * s)))),
        textSize(std::max(4, int(std::lround(kTextSize * s)))),
        lineHeight(std::max(5, int(std::lround(kLineHeight * s)))),
        columnGap(std::max(2, int(std::lround(kColumnGap * s)))),
        indent(std::max(2, int(std::lround(kIndent * s)))) {}
  int textWidth(int imageWidth) const { return imageWidth - 2 * (margin + padding); }
};

// Greedy word wrap to `width` pixels; a word longer than the width gets a
// line of its own and makes `fits` false.
std::vector<std::string> wrap(const std::string& text, int width, int size, PLFontWeight weight, bool& fits) {
  PLTextRenderer& renderer = PLSharedTextRenderer();
  std::vector<std::string> lines;
  std::string line;
  size_t i = 0;
  while (i < text.size()) {
    const size_t space = text.find(' ', i);
    const std::string word = text.substr(i, space == std::string::npos ? std::string::npos : space - i);
    i = space == std::string::npos ? text.size() : space + 1;
    const std::string longer = line.empty() ? word : line + " " + word;
    if (!line.empty() && renderer.measure(longer, size, weight).width > width) {
      lines.push_back(line);
      line = word;
    } else {
      line = longer;
    }
  }
  if (!line.empty() || lines.empty()) lines.push_back(line);
  for (const std::string& l : lines) fits = fits && renderer.measure(l, size, weight).width <= width;
  return lines;
}

struct HelpLine {
  std::string text;
  int x = 0;  // from the text's left edge
  PLFontWeight weight = PLFontWeight::Regular;
  PLColor ink = kInk;
  bool newLine = true;  // false: on the line before, as the second column
};

// The help as lines to draw. "NAME\tWHAT" rows go in two columns while the
// names take at most two fifths of the width; else each name stands on a line
// of its own with its text indented under it, so the columns never collide.
std::vector<HelpLine> helpLines(const std::string& help, int width, const Metrics& m, bool& fits) {
  PLTextRenderer& renderer = PLSharedTextRenderer();
  std::vector<std::pair<std::string, std::string>> split;
  int nameWidth = 0;
  size_t start = 0;
  while (start <= help.size()) {
    size_t end = help.find('\n', start);
    if (end == std::string::npos) end = help.size();
    const std::string line = help.substr(start, end - start);
    start = end + 1;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) {
      split.emplace_back("", line);
    } else {
      split.emplace_back(line.substr(0, tab), line.substr(tab + 1));
      nameWidth = std::max(nameWidth, renderer.measure(split.back().first, m.textSize, PLFontWeight::Bold).width);
    }
  }
  const bool columns = nameWidth <= width * 2 / 5;
  std::vector<HelpLine> lines;
  for (auto& [name, what] : split) {
    if (name.empty()) {
      for (std::string& l : wrap(what, width, m.textSize, PLFontWeight::Bold, fits))
        lines.push_back({std::move(l), 0, PLFontWeight::Bold, kHeadingInk, true});
      continue;
    }
    if (columns) {
      lines.push_back({name, 0, PLFontWeight::Bold, kInk, true});
      bool first = true;
      for (std::string& l : wrap(what, width - nameWidth - m.columnGap, m.textSize, PLFontWeight::Regular, fits)) {
        lines.push_back({std::move(l), nameWidth + m.columnGap, PLFontWeight::Regular, kInk, !first});
        first = false;
      }
    } else {
      for (std::string& l : wrap(name, width, m.textSize, PLFontWeight::Bold, fits))
        lines.push_back({std::move(l), 0, PLFontWeight::Bold, kInk, true});
      for (std::string& l : wrap(what, width - m.indent, m.textSize, PLFontWeight::Regular, fits))
        lines.push_back({std::move(l), m.indent, PLFontWeight::Regular, kInk, true});
    }
  }
  return lines;
}

int lineCount(const std::vector<HelpLine>& lines) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const HelpLine& l) { return l.newLine; }));
}

std::vector<std::string> noticeLines(const PLOverlay& overlay, int width, const Metrics& m, bool& fits) {
  std::vector<std::string> lines;
  for (const std::string& notice : overlay.notices)
    for (std::string& line : wrap(notice, width, m.textSize, PLFontWeight::Regular, fits))
      lines.push_back(std::move(line));
  for (std::string& line : wrap(kCloseNotice, width, m.textSize, PLFontWeight::Bold, fits))
    lines.push_back(std::move(line));
  return lines;
}

// Where everything goes: the first scale at which the notices and the help
// fit the picture, else the smallest.
struct Placed {
  Metrics m{1};
  std::vector<std::string> notices;
  int closeLines = 1;
  PLPixelRect noticeBox{};
  std::vector<HelpLine> help;
  PLPixelRect helpBox{};
};

Placed place(int width, int height, const PLOverlay& overlay) {
  Placed p;
  for (float scale : kScales) {
    p = Placed{};
    p.m = Metrics(scale);
    const int textWidth = p.m.textWidth(width);
    if (textWidth <= 0) continue;
    bool fits = true;
    int top = std::min(kTop, height / 4);
    if (!overlay.notices.empty()) {
      p.notices = noticeLines(overlay, textWidth, p.m, fits);
      bool ignored = true;
      p.closeLines = static_cast<int>(wrap(kCloseNotice, textWidth, p.m.textSize, PLFontWeight::Bold, ignored).size());
      const int bottom = top + 2 * p.m.padding + static_cast<int>(p.notices.size()) * p.m.lineHeight;
      p.noticeBox = {p.m.margin, top, width - p.m.margin, bottom};
      top = bottom + p.m.margin;
    }
    if (!overlay.help.empty()) {
      p.help = helpLines(overlay.help, textWidth, p.m, fits);
      p.helpBox = {p.m.margin, top, width - p.m.margin, top + 2 * p.m.padding + lineCount(p.help) * p.m.lineHeight};
      top = p.helpBox.y1;
    }
    if (fits && top <= height) break;
  }
  return p;
}

void drawHelp(PLImage& image, const Placed& p) {
  shade(image, p.helpBox, kHelpPanel);
  PLTextRenderer& renderer = PLSharedTextRenderer();
  const PLPixelRect clip{p.helpBox.x0, p.helpBox.y0, p.helpBox.x1, std::min(p.helpBox.y1, image.height)};
  const int x = p.m.margin + p.m.padding;
  int baseline = p.helpBox.y0 + p.m.padding + p.m.lineHeight - p.m.lineHeight / 4;
  bool first = true;
  for (const HelpLine& line : p.help) {
    if (line.newLine && !first) baseline += p.m.lineHeight;
    first = false;
    renderer.draw(image, line.text, x + line.x, baseline, p.m.textSize, line.weight, line.ink, clip);
  }
}

void drawNotices(PLImage& image, const Placed& p) {
  shade(image, p.noticeBox, kNoticePanel);
  int baseline = p.noticeBox.y0 + p.m.padding + p.m.lineHeight - p.m.lineHeight / 4;
  const size_t firstClose = p.notices.size() - static_cast<size_t>(p.closeLines);
  for (size_t i = 0; i < p.notices.size(); ++i, baseline += p.m.lineHeight)
    PLSharedTextRenderer().draw(image, p.notices[i], p.m.margin + p.m.padding, baseline, p.m.textSize,
                                i >= firstClose ? PLFontWeight::Bold : PLFontWeight::Regular, kInk, p.noticeBox);
}

void drawHint(PLImage& image, const std::string& hint, float opacity) {
  PLTextRenderer& renderer = PLSharedTextRenderer();
  const PLTextMetrics m = renderer.measure(hint, kHintSize, PLFontWeight::Bold);
  const auto alpha = static_cast<uint8_t>(std::lround(std::clamp(opacity, 0.0f, 1.0f) * 255));
  const int x = (image.width - m.width) / 2, baseline = image.height - kHintFromBottom;
  const PLPixelRect clip{0, 0, image.width, image.height};
  shade(image, {x - kPadding, baseline - m.ascent - 4, x + m.width + kPadding, baseline + m.descent + 4},
        {0, 0, 0, static_cast<uint8_t>(alpha * 3 / 4)});
  renderer.draw(image, hint, x, baseline, kHintSize, PLFontWeight::Bold, {255, 255, 255, alpha}, clip);
}

}  // namespace

PLPixelRect PLNoticeRect(int width, int height, const PLOverlay& overlay) {
  if (overlay.notices.empty() || width <= 0 || height <= 0) return {};
  const PLPixelRect box = place(width, height, overlay).noticeBox;
  return {box.x0, box.y0, box.x1, std::min(box.y1, height)};
}

void PLDrawOverlay(PLImage& image, const PLOverlay& overlay) {
  if (image.width <= 0 || image.height <= 0 || overlay.empty()) return;
  PLDrawPlaceMarks(image, overlay.marks);
  const Placed p = place(image.width, image.height, overlay);
  if (p.m.textWidth(image.width) > 0) {  // else too narrow for any panel
    if (!overlay.notices.empty()) drawNotices(image, p);
    if (!overlay.help.empty()) drawHelp(image, p);
  }
  if (!overlay.hint.empty() && overlay.hintOpacity > 0) drawHint(image, overlay.hint, overlay.hintOpacity);
}
