#include "render/Overlay.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMargin = 8;   // from the picture's edges
constexpr int kPadding = 8;  // inside a panel
constexpr int kTextSize = 12;
constexpr int kLineHeight = 16;
constexpr int kTop = 24;  // below the status bar
constexpr int kColumnGap = 10;
constexpr int kHintSize = 15;
constexpr int kHintFromBottom = 64;  // above the usual row of buttons
const char* const kCloseNotice = "Click here to close.";
const PLColor kHelpPanel{0, 0, 0, 200};
const PLColor kNoticePanel{120, 24, 24, 225};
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

// Greedy word wrap to `width` pixels; a word longer than the width gets a line of its own.
std::vector<std::string> wrap(const std::string& text, int width, PLFontWeight weight) {
  PLTextRenderer& renderer = PLSharedTextRenderer();
  std::vector<std::string> lines;
  std::string line;
  size_t i = 0;
  while (i < text.size()) {
    const size_t space = text.find(' ', i);
    const std::string word = text.substr(i, space == std::string::npos ? std::string::npos : space - i);
    i = space == std::string::npos ? text.size() : space + 1;
    const std::string longer = line.empty() ? word : line + " " + word;
    if (!line.empty() && renderer.measure(longer, kTextSize, weight).width > width) {
      lines.push_back(line);
      line = word;
    } else {
      line = longer;
    }
  }
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}

struct HelpRow {
  std::string name;
  std::vector<std::string> what;  // wrapped
  bool heading = false;
};

std::vector<HelpRow> helpRows(const std::string& help, int width, int& nameWidth) {
  PLTextRenderer& renderer = PLSharedTextRenderer();
  std::vector<std::pair<std::string, std::string>> split;
  size_t start = 0;
  nameWidth = 0;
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
      nameWidth = std::max(nameWidth, renderer.measure(split.back().first, kTextSize, PLFontWeight::Bold).width);
    }
  }
  nameWidth = std::min(nameWidth, width / 2);
  std::vector<HelpRow> rows;
  for (auto& [name, what] : split) {
    HelpRow row;
    row.heading = name.empty();
    row.name = name;
    row.what = row.heading ? wrap(what, width, PLFontWeight::Bold)
                           : wrap(what, width - nameWidth - kColumnGap, PLFontWeight::Regular);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<std::string> noticeLines(const PLOverlay& overlay, int width) {
  std::vector<std::string> lines;
  for (const std::string& notice : overlay.notices)
    for (std::string& line : wrap(notice, width, PLFontWeight::Regular)) lines.push_back(std::move(line));
  lines.push_back(kCloseNotice);
  return lines;
}

void drawHelp(PLImage& image, const std::string& help, int top) {
  const int textWidth = image.width - 2 * (kMargin + kPadding);
  if (textWidth <= 0) return;
  int nameWidth = 0;
  const std::vector<HelpRow> rows = helpRows(help, textWidth, nameWidth);
  int lineCount = 0;
  for (const HelpRow& row : rows) lineCount += static_cast<int>(row.what.size());
  const PLPixelRect panel{kMargin, top, image.width - kMargin, top + 2 * kPadding + lineCount * kLineHeight};
  shade(image, panel, kHelpPanel);
  PLTextRenderer& renderer = PLSharedTextRenderer();
  const PLPixelRect clip{panel.x0, panel.y0, panel.x1, std::min(panel.y1, image.height)};
  int baseline = top + kPadding + kLineHeight - 4;
  const int x = kMargin + kPadding;
  for (const HelpRow& row : rows) {
    if (!row.heading) renderer.draw(image, row.name, x, baseline, kTextSize, PLFontWeight::Bold, kInk, clip);
    for (const std::string& line : row.what) {
      if (row.heading) renderer.draw(image, line, x, baseline, kTextSize, PLFontWeight::Bold, kHeadingInk, clip);
      else
        renderer.draw(image, line, x + nameWidth + kColumnGap, baseline, kTextSize, PLFontWeight::Regular, kInk, clip);
      baseline += kLineHeight;
    }
  }
}

void drawNotices(PLImage& image, const PLOverlay& overlay) {
  const PLPixelRect box = PLNoticeRect(image.width, image.height, overlay);
  shade(image, box, kNoticePanel);
  const std::vector<std::string> lines = noticeLines(overlay, image.width - 2 * (kMargin + kPadding));
  int baseline = box.y0 + kPadding + kLineHeight - 4;
  for (size_t i = 0; i < lines.size(); ++i, baseline += kLineHeight)
    PLSharedTextRenderer().draw(image, lines[i], kMargin + kPadding, baseline, kTextSize,
                                i + 1 == lines.size() ? PLFontWeight::Bold : PLFontWeight::Regular, kInk, box);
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
  if (overlay.notices.empty() || width <= 2 * (kMargin + kPadding)) return {};
  const int lines = static_cast<int>(noticeLines(overlay, width - 2 * (kMargin + kPadding)).size());
  return {kMargin, kTop, width - kMargin, std::min(kTop + 2 * kPadding + lines * kLineHeight, height)};
}

void PLDrawOverlay(PLImage& image, const PLOverlay& overlay) {
  if (image.width <= 0 || image.height <= 0 || overlay.empty()) return;
  int helpTop = kTop;
  if (!overlay.notices.empty()) {
    drawNotices(image, overlay);
    helpTop = PLNoticeRect(image.width, image.height, overlay).y1 + kMargin;
  }
  if (!overlay.help.empty()) drawHelp(image, overlay.help, helpTop);
  if (!overlay.hint.empty() && overlay.hintOpacity > 0) drawHint(image, overlay.hint, overlay.hintOpacity);
}
