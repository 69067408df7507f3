// Views made through their classes, and pixel helpers for reading pictures.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "../support/Owned.h"
#include "UIKit.h"
#include "render/Compositor.h"

template <class T>
Owned<T> makeView(CGRect frame) {
  auto* view = static_cast<T*>(T::classObject()->alloc());
  view->initWithFrame(frame);
  return Owned<T>(view);
}

struct Rgba {
  int r, g, b, a;
};

inline Rgba pixelOf(const PLImage& image, int x, int y) {
  const uint8_t* p = &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

inline ::testing::AssertionResult near(Rgba got, Rgba want, int tolerance = 2) {
  const bool ok = std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
                  std::abs(got.b - want.b) <= tolerance && std::abs(got.a - want.a) <= tolerance;
  if (ok) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got (" << got.r << "," << got.g << "," << got.b << "," << got.a << ") want ("
                                       << want.r << "," << want.g << "," << want.b << "," << want.a << ")";
}

// Where two pictures of one size differ: how many pixels, their bounding box
// and their centre of mass.
struct Difference {
  int count = 0;
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  double cx = 0, cy = 0;
};

inline Difference differenceOf(const PLImage& a, const PLImage& b) {
  Difference d;
  if (a.width != b.width || a.height != b.height) return d;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      const size_t i = (static_cast<size_t>(y) * a.width + x) * 4;
      if (std::equal(&a.rgba[i], &a.rgba[i] + 4, &b.rgba[i])) continue;
      ++d.count;
      d.x0 = std::min(d.x0, x), d.y0 = std::min(d.y0, y);
      d.x1 = std::max(d.x1, x), d.y1 = std::max(d.y1, y);
      d.cx += x, d.cy += y;
    }
  if (d.count) d.cx /= d.count, d.cy /= d.count;
  return d;
}

// A window of the usual size with one background colour, to hang views in.
class CompositorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = makeView<UIWindow>(CGRectMake(0, 0, 320, 480));
    window->setBackgroundColor(0, 0.6f, 0, 1);  // green, unlike anything the controls draw
  }
  template <class T>
  T* add(CGRect frame, UIView* parent = nullptr) {
    T* view = makeView<T>(frame).release();
    (parent ? parent : window.get())->addSubview(view);
    view->release();  // the superview holds it now
    return view;
  }
  PLImage composite(const PLStatusBar& bar = {}) { return PLComposite(window.get(), bar); }

  static constexpr Rgba kGreen{0, 153, 0, 255};
  Owned<UIWindow> window;
};
