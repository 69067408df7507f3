// The window's picture, one pixel per point: views back to front in subview
// order (background colour, drawing-layer picture, button or label), then the
// status bar. Runs every frame, so it only blends rectangles and cached glyphs.
#include "render/Compositor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "UIKit.h"
#include "foundation/Limits.h"
#include "render/Text.h"

namespace {

constexpr float kButtonCornerRadius = 8.0f;
constexpr int kButtonTitleSize = 14;
constexpr int kLabelTextSize = 16;
constexpr int kStatusBarTextSize = 13;
const PLColor kButtonFill{255, 255, 255, 204};
const PLColor kButtonFillHighlighted{150, 160, 178, 230};
const PLColor kButtonOutline{70, 70, 70, 190};
const PLColor kButtonTitle{50, 50, 50, 255};
const PLColor kLabelText{255, 255, 255, 255};
const PLColor kLabelOutline{0, 0, 0, 170};

// Pixel coordinate of a point coordinate; non-finite or huge values clamp
// instead of overflowing.
int toPixel(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int>(std::lround(std::clamp(v, -1e7, 1e7)));
}

// Rectangle in window points to pixels, not yet clipped to the picture.
PLPixelRect pixelRect(double x, double y, double w, double h) {
  return {toPixel(x), toPixel(y), toPixel(x + w), toPixel(y + h)};
}

PLPixelRect clipped(PLPixelRect r, const PLImage& image) {
  return {std::max(r.x0, 0), std::max(r.y0, 0), std::min(r.x1, image.width), std::min(r.y1, image.height)};
}

bool isEmpty(const PLPixelRect& r) { return r.x0 >= r.x1 || r.y0 >= r.y1; }

uint8_t* pixelAt(PLImage& image, int x, int y) { return &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4]; }

// Source-over; the picture stays opaque where it was.
void blendPixel(uint8_t* dst, PLColor c, unsigned alpha) {
  if (alpha == 0) return;
  const auto mix = [alpha](uint8_t d, uint8_t s) {
    return static_cast<uint8_t>((d * (255 - alpha) + s * alpha + 127) / 255);
  };
  dst[0] = mix(dst[0], c.r);
  dst[1] = mix(dst[1], c.g);
  dst[2] = mix(dst[2], c.b);
  dst[3] = static_cast<uint8_t>(dst[3] + (255 - dst[3]) * alpha / 255);
}

uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

void fillRect(PLImage& image, PLPixelRect r, PLColor c) {
  r = clipped(r, image);
  if (isEmpty(r) || c.a == 0) return;
  const uint8_t bytes[4] = {c.r, c.g, c.b, 255};
  const uint32_t solid = load32(bytes);
  for (int y = r.y0; y < r.y1; ++y) {
    uint8_t* p = pixelAt(image, r.x0, y);
    for (int x = r.x0; x < r.x1; ++x, p += 4) {
      if (c.a == 255) store32(p, solid);
      else blendPixel(p, c, c.a);
    }
  }
}

PLColor colorFromFloats(const float* rgba) {
  const auto channel = [](float v) {
    return static_cast<uint8_t>(std::lround(std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) * 255.0f : 0.0f));
  };
  return {channel(rgba[0]), channel(rgba[1]), channel(rgba[2]), channel(rgba[3])};
}

// The alpha byte of an RGBA pixel read as one 32-bit word, whatever the byte order.
uint32_t alphaMask() {
  const uint8_t bytes[4] = {0, 0, 0, 255};
  return load32(bytes);
}

// The layer's picture scaled into `dest` with nearest sampling. An opaque
// layer's alpha is ignored, as the platform's compositing does. This is most
// of the compositor's work, so the opaque paths move whole pixels.
void drawPicture(PLImage& image, PLPixelRect dest, const PLImage& src, bool opaque) {
  const PLPixelRect r = clipped(dest, image);
  if (isEmpty(r)) return;
  const bool valid =
      src.width > 0 && src.height > 0 && src.rgba.size() >= static_cast<size_t>(src.width) * src.height * 4;
  if (!valid) {
    fillRect(image, r, {0, 0, 0, 255});
    return;
  }
  const long dw = dest.x1 - dest.x0, dh = dest.y1 - dest.y0;
  const bool sameSize = dw == src.width && dh == src.height;
  // Kept between frames: the compositor allocates nothing once warmed up.
  static std::vector<int> sourceColumn;
  sourceColumn.resize(static_cast<size_t>(r.x1 - r.x0));
  for (int x = r.x0; x < r.x1; ++x)
    sourceColumn[x - r.x0] = static_cast<int>(((x - dest.x0) * 2L + 1) * src.width / (2 * dw));
  const uint32_t opaqueAlpha = alphaMask();
  for (int y = r.y0; y < r.y1; ++y) {
    const long sy = ((y - dest.y0) * 2L + 1) * src.height / (2 * dh);
    const uint8_t* row = &src.rgba[static_cast<size_t>(sy) * src.width * 4];
    uint8_t* p = pixelAt(image, r.x0, y);
    const int n = r.x1 - r.x0;
    if (opaque && sameSize) {
      const uint8_t* s = row + static_cast<size_t>(r.x0 - dest.x0) * 4;
      for (int i = 0; i < n; ++i) store32(p + 4 * i, load32(s + 4 * i) | opaqueAlpha);
    } else if (opaque) {
      for (int i = 0; i < n; ++i)
        store32(p + 4 * i, load32(row + 4 * static_cast<size_t>(sourceColumn[i])) | opaqueAlpha);
    } else {
      for (int i = 0; i < n; ++i) {
        const uint8_t* s = row + 4 * static_cast<size_t>(sourceColumn[i]);
        if (s[3] == 255) store32(p + 4 * i, load32(s));
        else blendPixel(p + 4 * i, {s[0], s[1], s[2], 255}, s[3]);
      }
    }
  }
}

// Signed distance from (px, py) to the edge of a rounded rectangle; negative inside.
float roundedRectDistance(float px, float py, float cx, float cy, float hx, float hy, float radius) {
  const float qx = std::fabs(px - cx) - (hx - radius);
  const float qy = std::fabs(py - cy) - (hy - radius);
  const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
  return outside + std::min(std::max(qx, qy), 0.0f) - radius;
}

// Anti-aliased rounded rectangle with a one-pixel outline.
void drawRoundedRect(PLImage& image, PLPixelRect rect, float radius, PLColor fill, PLColor outline) {
  const PLPixelRect r = clipped(rect, image);
  if (isEmpty(r)) return;
  const float hx = (rect.x1 - rect.x0) / 2.0f, hy = (rect.y1 - rect.y0) / 2.0f;
  const float cx = rect.x0 + hx, cy = rect.y0 + hy;
  radius = std::min({radius, hx, hy});
  for (int y = r.y0; y < r.y1; ++y) {
    uint8_t* p = pixelAt(image, r.x0, y);
    for (int x = r.x0; x < r.x1; ++x, p += 4) {
      const float d = roundedRectDistance(x + 0.5f, y + 0.5f, cx, cy, hx, hy, radius);
      const float shape = std::clamp(0.5f - d, 0.0f, 1.0f);   // inside the outer edge
      const float inner = std::clamp(-0.5f - d, 0.0f, 1.0f);  // inside the outline
      blendPixel(p, fill, static_cast<unsigned>(inner * fill.a + 0.5f));
      blendPixel(p, outline, static_cast<unsigned>((shape - inner) * outline.a + 0.5f));
    }
  }
}

// Baseline that centres the face's line box vertically in [y0, y1).
int centredBaseline(const PLTextMetrics& m, int y0, int y1) { return (y0 + y1 + m.ascent - m.descent) / 2; }

void drawButton(PLImage& image, UIButton* button, PLPixelRect rect) {
  drawRoundedRect(image, rect, kButtonCornerRadius, button->isHighlighted() ? kButtonFillHighlighted : kButtonFill,
                  kButtonOutline);
  const std::string title = button->currentTitle();
  if (title.empty()) return;
  PLTextRenderer& text = PLSharedTextRenderer();
  const PLTextMetrics m = text.measure(title, kButtonTitleSize, PLFontWeight::Bold);
  const int x = (rect.x0 + rect.x1 - m.width) / 2;
  text.draw(image, title, x, centredBaseline(m, rect.y0, rect.y1), kButtonTitleSize, PLFontWeight::Bold, kButtonTitle,
            {rect.x0 + 1, rect.y0 + 1, rect.x1 - 1, rect.y1 - 1});
}

// Light text with a dark one-pixel outline, so it reads over any map.
void drawOutlinedText(PLImage& image, const std::string& s, int x, int baseline, int size, PLPixelRect clip) {
  PLTextRenderer& text = PLSharedTextRenderer();
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (dx || dy) text.draw(image, s, x + dx, baseline + dy, size, PLFontWeight::Bold, kLabelOutline, clip);
  text.draw(image, s, x, baseline, size, PLFontWeight::Bold, kLabelText, clip);
}

void drawLabel(PLImage& image, UILabel* label, PLPixelRect rect) {
  if (label->text().empty()) return;
  const PLTextMetrics m = PLSharedTextRenderer().measure(label->text(), kLabelTextSize, PLFontWeight::Bold);
  drawOutlinedText(image, label->text(), rect.x0 + 1, centredBaseline(m, rect.y0, rect.y1), kLabelTextSize,
                   {rect.x0 - 1, rect.y0 - 1, rect.x1 + 1, rect.y1 + 1});
}

void drawView(PLImage& image, UIView* view, double originX, double originY) {
  if (view->isHidden()) return;
  const CGRect frame = view->frame();
  const PLPixelRect rect = pixelRect(originX, originY, frame.size.width, frame.size.height);
  fillRect(image, rect, colorFromFloats(view->backgroundColor()));
  if (auto* layer = dynamic_cast<CAEAGLLayer*>(view->layer()))
    drawPicture(image, rect, layer->presentedPicture(), layer->isOpaque());
  if (auto* button = dynamic_cast<UIButton*>(view)) drawButton(image, button, rect);
  else if (auto* label = dynamic_cast<UILabel*>(view)) drawLabel(image, label, rect);
  for (UIView* child : view->subviews()) {
    if (!child) continue;
    const CGPoint o = child->frame().origin;
    drawView(image, child, originX + o.x, originY + o.y);
  }
}

void drawStatusBar(PLImage& image, const PLStatusBar& bar) {
  const bool light = bar.style == UIStatusBarStyleDefault;
  const PLColor background = bar.style == UIStatusBarStyleBlackTranslucent ? PLColor{0, 0, 0, 128}
                             : light                                       ? PLColor{212, 212, 212, 255}
                                                                           : PLColor{0, 0, 0, 255};
  const PLPixelRect strip{0, 0, image.width, kPLStatusBarHeight};
  fillRect(image, strip, background);
  if (bar.timeText.empty()) return;
  // Dark text on the light bar: white would not read there.
  const PLColor ink = light ? PLColor{20, 20, 20, 255} : PLColor{255, 255, 255, 255};
  PLTextRenderer& text = PLSharedTextRenderer();
  const PLTextMetrics m = text.measure(bar.timeText, kStatusBarTextSize, PLFontWeight::Bold);
  text.draw(image, bar.timeText, (image.width - m.width) / 2, centredBaseline(m, 0, kPLStatusBarHeight),
            kStatusBarTextSize, PLFontWeight::Bold, ink, strip);
}

int pictureSide(CGFloat points) { return std::clamp(toPixel(points), 0, kPLMaxPictureSide); }

}  // namespace

PLImage PLComposite(UIWindow* window, const PLStatusBar& bar) {
  PLImage image;
  PLCompositeInto(window, bar, image);
  return image;
}

void PLCompositeInto(UIWindow* window, const PLStatusBar& bar, PLImage& image) {
  if (!window) {
    image = PLImage{};
    return;
  }
  image.width = pictureSide(window->frame().size.width);
  image.height = pictureSide(window->frame().size.height);
  // Opaque black: what shows where no view draws.
  image.rgba.resize(static_cast<size_t>(image.width) * image.height * 4);
  const uint32_t black = alphaMask();
  for (size_t i = 0; i < image.rgba.size(); i += 4) store32(&image.rgba[i], black);
  drawView(image, window, 0, 0);
  if (bar.shown) drawStatusBar(image, bar);
}
