// One application object per test program (it owns the Qt application) and
// a plain window to draw into.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/application.h"
#include "platform/window.h"

namespace vx::test {

inline TApplication& TestApplication() {
  static char arg0[] = "platform_test";
  static char* argv[] = {arg0, nullptr};
  static TApplication app("TEST", 1, argv);
  return app;
}

// A visible popup of the given client size whose Paint runs a callback.
class CanvasWindow : public TWindow {
 public:
  explicit CanvasWindow(int w = 64, int h = 48) : TWindow(nullptr, "canvas") {
    TestApplication();
    Attr.Style = vx::platform::kStylePopup | vx::platform::kStyleVisible;
    Attr.W = w;
    Attr.H = h;
  }
  std::function<void(TDC&, bool, TRect&)> on_paint;
  int paints = 0;
  void Paint(TDC& dc, bool erase, TRect& rect) override {
    ++paints;
    if (on_paint) on_paint(dc, erase, rect);
  }
};

inline bool SameColor(TColor a, TColor b) { return a == b; }

}  // namespace vx::test
