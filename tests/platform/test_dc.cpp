// Text, lines, rectangles, palettes and indexed bitmaps of the device context.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "image/palette_entry.h"
#include "platform/dc.h"
#include "platform/internal.h"
#include "platform_fixture.h"

namespace vx::test {
namespace {

constexpr TColor kWhite = RGB(255, 255, 255);
constexpr TColor kBlack = RGB(0, 0, 0);
constexpr TColor kRed = RGB(255, 0, 0);

TEST(DcText, FixedFontHasOneAdvanceForEveryCharacter) {
  CanvasWindow w;
  ASSERT_TRUE(w.Create());
  TWindowDC dc(w);
  TTextMetrics tm = dc.GetTextMetrics();
  EXPECT_GT(tm.tmAveCharWidth, 4);
  EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
  EXPECT_GE(tm.tmExternalLeading, 0);
  EXPECT_EQ(dc.GetTextExtent("iiii").cx, 4 * tm.tmAveCharWidth);
  EXPECT_EQ(dc.GetTextExtent("WWWW").cx, 4 * tm.tmAveCharWidth);
}

TEST(DcText, TabbedTextGoesToTheNextStopPastTheTextThenEveryEightCharacters) {
  CanvasWindow w(700, 40);
  ASSERT_TRUE(w.Create());
  TWindowDC dc(w);
  const int cw = dc.GetTextMetrics().tmAveCharWidth;
  const std::vector<int> stops = {16 * cw, 23 * cw, 30 * cw};
  struct Case {
    const char* text;
    int extent;  // from x = 2, origin 2
  } cases[] = {
      {"02) SN - FOP", 12 * cw},
      {"02) SN - FOP\t  18", 16 * cw + 4 * cw},
      {"02) SN - FOP\t  18\t  16\t   2", 30 * cw + 4 * cw},
      // A tab past the last stop: the next multiple of 8 characters from the origin.
      {"02) SN - FOP\t  18\t  16\t   2\tdeg", 40 * cw + 3 * cw},
      // Text reaching a stop exactly skips to the following one.
      {"0123456789ABCDEF\tx", 23 * cw + cw},
      {"\t\tx", 23 * cw + cw},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dc.TabbedTextOut(2, 0, c.text, stops, 2).cx, c.extent) << c.text;
  }
  // One stop: stops repeat at that distance.
  const std::vector<int> one = {5 * cw};
  EXPECT_EQ(dc.TabbedTextOut(2, 0, "abcdef\tx", one, 2).cx, 10 * cw + cw);
}

TEST(DcText, OpaqueTabbedTextFillsTheTabGapsAndIsRecorded) {
  CanvasWindow w(400, 40);
  ASSERT_TRUE(w.Create());
  TWindowDC dc(w);
  const TTextMetrics tm = dc.GetTextMetrics();
  const int cw = tm.tmAveCharWidth;
  dc.FillRect(TRect{0, 0, 400, 40}, TBrush::Solid(kWhite));
  dc.SetBkColor(kRed);
  const std::vector<int> stops = {10 * cw};
  dc.TabbedTextOut(0, 5, "ab\tc", std::vector<int>{10 * cw, 20 * cw}, 0);
  // The gap from the end of "ab" to the stop is background, top to bottom of the cell.
  EXPECT_EQ(dc.GetPixel(5 * cw, 5), kRed);
  EXPECT_EQ(dc.GetPixel(10 * cw - 1, 5 + tm.tmHeight - 1), kRed);
  EXPECT_EQ(dc.GetPixel(10 * cw, 5), kRed);    // top-left of "c"'s cell
  EXPECT_EQ(dc.GetPixel(10 * cw, 4), kWhite);  // above the cell
  EXPECT_EQ(dc.GetPixel(12 * cw, 5), kWhite);  // behind the text

  dc.SetBkMode(BkMode::kTransparent);
  dc.TabbedTextOut(0, 25, "\tz", stops, 0);
  EXPECT_EQ(dc.GetPixel(5 * cw, 25), kWhite);

  ASSERT_EQ(w.LastDrawnTexts().size(), 2u);
  EXPECT_EQ(w.LastDrawnTexts()[0].text, "ab\tc");
  EXPECT_EQ(w.LastDrawnTexts()[0].x, 0);
  EXPECT_EQ(w.LastDrawnTexts()[0].y, 5);
  EXPECT_EQ(w.LastDrawnTexts()[0].bk, kRed);
  EXPECT_FALSE(w.LastDrawnTexts()[1].opaque);
}

TEST(DcText, APaintReplacesTheRecordedTexts) {
  CanvasWindow w;
  w.on_paint = [](TDC& dc, bool, TRect&) {
    dc.TextOut(1, 2, "one");
    dc.TextOut(3, 4, "two");
  };
  ASSERT_TRUE(w.Create());
  {
    TWindowDC dc(w);
    dc.TextOut(0, 0, "before");
  }
  w.Invalidate(false);
  w.UpdateWindow();
  ASSERT_EQ(w.LastDrawnTexts().size(), 2u);
  EXPECT_EQ(w.LastDrawnTexts()[1].text, "two");
  {
    TWindowDC dc(w);  // a DC that draws no text keeps the paint's texts
    dc.SetPixel(0, 0, kRed);
  }
  EXPECT_EQ(w.LastDrawnTexts().size(), 2u);
}

TEST(DcLines, TheEndPixelOfALineIsNotDrawn) {
  CanvasWindow w(40, 40);
  ASSERT_TRUE(w.Create());
  TWindowDC dc(w);
  struct Case {
    TPoint from, to, last_drawn;
  } cases[] = {
      {{2, 3}, {12, 3}, {11, 3}},
      {{12, 5}, {2, 5}, {3, 5}},
      {{4, 2}, {4, 20}, {4, 19}},
      {{5, 5}, {15, 15}, {14, 14}},
  };
  for (const Case& c : cases) {
    dc.FillRect(TRect{0, 0, 40, 40}, TBrush::Solid(kWhite));
    dc.MoveTo(c.from.x, c.from.y);
    dc.LineTo(c.to.x, c.to.y);
    EXPECT_EQ(dc.GetPixel(c.from.x, c.from.y), kBlack);
    EXPECT_EQ(dc.GetPixel(c.last_drawn.x, c.last_drawn.y), kBlack);
    EXPECT_EQ(dc.GetPixel(c.to.x, c.to.y), kWhite) << c.to.x << "," << c.to.y;
    EXPECT_EQ(dc.GetCurrentPosition(), c.to);
  }
  // A polyline leaves out only its last point; a polygon closes itself.
  dc.FillRect(TRect{0, 0, 40, 40}, TBrush::Solid(kWhite));
  const std::vector<TPoint> pts = {{2, 2}, {10, 2}, {10, 10}};
  dc.Polyline(pts);
  EXPECT_EQ(dc.GetPixel(10, 2), kBlack);
  EXPECT_EQ(dc.GetPixel(10, 9), kBlack);
  EXPECT_EQ(dc.GetPixel(10, 10), kWhite);
  dc.SelectBrush(TBrush::Null());
  dc.Polygon(pts);
  EXPECT_EQ(dc.GetPixel(10, 10), kBlack);
  EXPECT_EQ(dc.GetPixel(6, 6), kBlack);  // on the closing edge back to (2, 2)
}

// A line set drawn through DrawLines, the first time and again unchanged
// (when its pixels are put back rather than stroked), onto a different
// background each time, sets exactly the pixels that drawing it line by line
// sets: in a window's picture and in paints clipped to an invalid rectangle,
// on pictures of two sizes.
TEST(DcLines, ALineSetDrawnAgainGivesTheLineByLinePixels) {
  const TColor first_free = RGB(1, 0, 0),
               second_free = RGB(2, 0, 0);  // a stencil key would be these
  const std::vector<std::vector<TLine>> sets = {
      // Crossing wide lines: the later one covers the earlier where they meet.
      {{5, 5, 60, 40, TPen::Solid(2, kRed)},
       {5, 40, 60, 5, TPen::Solid(2, RGB(0, 0, 255))},
       {30, 2, 30, 45, TPen::Solid(3, RGB(0, 200, 0))},
       {10, 20, 11, 20, TPen::Solid(5, RGB(9, 9, 9))}},
      // Thin and wide, a null pen, a dot, lines leaving the picture on every side.
      {{-10, 3, 80, 9, TPen::Solid(1, kBlack)},
       {3, -8, 12, 70, TPen::Solid(2, first_free)},
       {20, 20, 50, 30, TPen::Null()},
       {40, 12, 40, 12, TPen::Solid(2, second_free)},
       {70, 44, 50, 60, TPen::Solid(4, RGB(255, 255, 0))},
       {0, 0, 0, 0, TPen::Solid(1, kWhite)}},
      // Markers as the image window draws them: short crosses of width 2.
      {{15, 25, 25, 25, TPen::Solid(2, kRed)},
       {20, 20, 20, 30, TPen::Solid(2, kRed)},
       {45, 10, 55, 10, TPen::Solid(2, kRed)},
       {50, 5, 50, 15, TPen::Solid(2, kRed)}},
  };
  const std::optional<TRect> clips[] = {std::nullopt, TRect{8, 6, 41, 33}, TRect{30, 0, 64, 48}};
  for (const TSize size : {TSize{64, 48}, TSize{71, 50}}) {
    CanvasWindow sets_win(size.cx, size.cy), plain_win(size.cx, size.cy);
    const std::vector<TLine>* drawn = nullptr;
    bool by_line = false;
    auto draw = [&](TDC& dc) {
      if (drawn == nullptr) return;  // the first paint, of the whole window
      dc.SelectPen(TPen::Solid(1, RGB(7, 7, 7)));
      if (!by_line) {
        dc.DrawLines(*drawn);
      } else {
        const TPen pen = dc.SelectPen(TPen::Null());
        for (const TLine& l : *drawn) {
          dc.SelectPen(l.pen);
          dc.MoveTo(l.x1, l.y1);
          dc.LineTo(l.x2, l.y2);
        }
        dc.SelectPen(pen);
      }
      EXPECT_EQ(dc.GetCurrentPosition(), (TPoint{drawn->back().x2, drawn->back().y2}));
      EXPECT_EQ(dc.SelectPen(TPen::Null()), TPen::Solid(1, RGB(7, 7, 7)));
    };
    sets_win.on_paint = [&](TDC& dc, bool, TRect&) { draw(dc); };
    plain_win.on_paint = sets_win.on_paint;
    ASSERT_TRUE(sets_win.Create());
    ASSERT_TRUE(plain_win.Create());
    vx::platform::RunIdle();
    for (const auto& clip : clips) {
      for (const auto& set : sets) {
        for (int round = 0; round < 3; ++round) {
          for (CanvasWindow* w : {&sets_win, &plain_win}) {
            QImage& picture = w->Peer()->picture;
            for (int y = 0; y < picture.height(); ++y)
              for (int x = 0; x < picture.width(); ++x)
                reinterpret_cast<QRgb*>(picture.scanLine(y))[x] =
                    (x + y + round) % 5 == 0 ? qRgb(1, 0, 0) : qRgb(x * 3 + round * 50, y * 5, 99);
            drawn = &set;
            by_line = w == &plain_win;
            if (clip) {
              w->InvalidateRect(&*clip, false);
              w->UpdateWindow();
            } else {
              TWindowDC dc(*w);
              draw(dc);
            }
          }
          ASSERT_EQ(sets_win.Peer()->picture, plain_win.Peer()->picture)
              << "set " << (&set - sets.data()) << " round " << round << " clip "
              << (clip ? clip->left : -1) << " size " << size.cx;
        }
      }
    }
  }
}

TEST(DcShapes, RectangleOutlinesInsideItsRightAndBottomEdges) {
  CanvasWindow w(20, 20);
  ASSERT_TRUE(w.Create());
  TWindowDC dc(w);
  dc.FillRect(TRect{0, 0, 20, 20}, TBrush::Solid(kWhite));
  dc.SelectPen(TPen::Solid(1, kRed));
  dc.SelectBrush(TBrush::Solid(RGB(0, 0, 255)));
  dc.Rectangle(2, 3, 8, 9);
  EXPECT_EQ(dc.GetPixel(2, 3), kRed);
  EXPECT_EQ(dc.GetPixel(7, 8), kRed);
  EXPECT_EQ(dc.GetPixel(8, 8), kWhite);
  EXPECT_EQ(dc.GetPixel(7, 9), kWhite);
  EXPECT_EQ(dc.GetPixel(4, 5), RGB(0, 0, 255));
}

std::vector<vx::PaletteEntry> Ramp(int n, std::uint8_t flags) {
  std::vector<vx::PaletteEntry> e;
  for (int k = 0; k < n; ++k)
    e.push_back(vx::PaletteEntry{static_cast<std::uint8_t>(k), 100, 200, flags});
  return e;
}

TEST(DcPalette, ForegroundRealizePlacesEntriesAtTenAndKeepsTheStaticColours) {
  CanvasWindow w;
  ASSERT_TRUE(w.Create());
  TWindowDC dc(w);
  auto before = GetSystemPaletteEntries();
  TPalette pal(Ramp(256, vx::kPcReserved));

  dc.SelectPalette(&pal, true);  // background: nothing moves
  EXPECT_EQ(dc.RealizePalette(), 0);
  EXPECT_EQ(GetSystemPaletteEntries(), before);

  dc.SelectPalette(&pal, false);
  EXPECT_EQ(dc.RealizePalette(), 236);
  auto device = GetSystemPaletteEntries();
  for (int k = 0; k < 236; ++k) {
    ASSERT_EQ(device[static_cast<std::size_t>(k + 10)].red, k) << k;
    EXPECT_EQ(device[static_cast<std::size_t>(k + 10)].green, 100);
  }
  EXPECT_EQ(device[0], (vx::PaletteEntry{0, 0, 0, 0}));
  EXPECT_EQ(device[7], (vx::PaletteEntry{192, 192, 192, 0}));
  EXPECT_EQ(device[249], (vx::PaletteEntry{255, 0, 0, 0}));
  EXPECT_EQ(device[255], (vx::PaletteEntry{255, 255, 255, 0}));
  EXPECT_EQ(GetNearestPaletteIndex(pal, RGB(40, 101, 199)), 40);
}

TEST(DcPalette, AnimationRecoloursBlittedPixelsAtOnceWithoutRebuildingTheBitmap) {
  const std::uint8_t bits[] = {10, 11, 0, 255, 7, 12};
  TBitmap bitmap(3, 2, bits);
  CanvasWindow w(8, 8);
  std::vector<vx::PaletteEntry> entries = {
      {1, 2, 3, vx::kPcReserved}, {4, 5, 6, vx::kPcReserved}, {9, 9, 9, 0}};
  TPalette pal(entries);
  w.on_paint = [&](TDC& dc, bool, TRect&) {
    TMemoryDC memory(dc);
    memory.SelectBitmap(&bitmap);
    dc.BitBlt(0, 0, 3, 2, memory, 0, 0);
  };
  ASSERT_TRUE(w.Create());
  {
    TWindowDC dc(w);
    dc.SelectPalette(&pal, false);
    dc.RealizePalette();
  }
  w.Invalidate(false);
  w.UpdateWindow();
  TWindowDC dc(w);
  EXPECT_EQ(dc.GetPixel(0, 0), RGB(1, 2, 3));
  EXPECT_EQ(dc.GetPixel(1, 0), RGB(4, 5, 6));
  EXPECT_EQ(dc.GetPixel(2, 0), RGB(0, 0, 0));        // static black
  EXPECT_EQ(dc.GetPixel(0, 1), RGB(255, 255, 255));  // static white
  EXPECT_EQ(dc.GetPixel(1, 1), RGB(192, 192, 192));  // static light grey
  EXPECT_EQ(dc.GetPixel(2, 1), RGB(9, 9, 9));
  EXPECT_EQ(dc.GetPixel(3, 0), RGB(255, 255, 255));  // outside the blit: erased background

  const int paints = w.paints;
  const std::vector<vx::PaletteEntry> next = {
      {50, 60, 70, vx::kPcReserved}, {80, 90, 100, vx::kPcReserved}, {11, 11, 11, 0}};
  AnimatePalette(pal, 0, next);
  EXPECT_EQ(w.paints, paints + 1);
  EXPECT_EQ(dc.GetPixel(0, 0), RGB(50, 60, 70));
  EXPECT_EQ(dc.GetPixel(1, 0), RGB(80, 90, 100));
  // Entry 2 is not reserved: it does not animate.
  EXPECT_EQ(dc.GetPixel(2, 1), RGB(9, 9, 9));
  EXPECT_EQ(pal.Entry(2).red, 9);
  EXPECT_EQ(GetSystemPaletteEntries()[10], (vx::PaletteEntry{50, 60, 70, 0}));

  // A palette that is not realized changes only its own entries.
  TPalette other(entries);
  AnimatePalette(other, 0, next);
  EXPECT_EQ(other.Entry(0).red, 50);
  EXPECT_EQ(w.paints, paints + 1);
}

// The blit as a plain reading: every pixel tested against the bitmap, the
// picture and the clip on its own.
void PlainBitBlt(QImage& img, const TBitmap& bmp, const std::optional<TRect>& clip, int x, int y,
                 int w, int h, int sx, int sy) {
  const auto& device = vx::platform::DevicePalette();
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      int bx = sx + i, by = sy + j, dx = x + i, dy = y + j;
      if (bx < 0 || bx >= bmp.Width() || by < 0 || by >= bmp.Height()) continue;
      if (dx < 0 || dx >= img.width() || dy < 0 || dy >= img.height()) continue;
      if (clip && (dx < clip->left || dx >= clip->right || dy < clip->top || dy >= clip->bottom))
        continue;
      const auto& e = device[bmp.Bits()[static_cast<std::size_t>(by * bmp.Width() + bx)]];
      reinterpret_cast<QRgb*>(img.scanLine(dy))[dx] = qRgb(e.red, e.green, e.blue);
    }
  }
}

struct Blit {
  int x, y, w, h, sx, sy;
};

// Every blit of a random bitmap of `bw` x `bh` into a picture of `ww` x `wh`,
// direct and through a paint clipped to each of `clips`, gives the plain
// reading's pixels exactly.
void ExpectBlitsGiveThePlainReading(int bw, int bh, int ww, int wh, const std::vector<Blit>& blits,
                                    const std::vector<std::optional<TRect>>& clips) {
  std::mt19937 rng(5);
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(bw) * bh);
  for (auto& b : bits) b = static_cast<std::uint8_t>(rng());
  TBitmap bitmap(bw, bh, bits.data());
  TBitmap* selected = &bitmap;
  Blit now{};
  CanvasWindow win(ww, wh);
  win.on_paint = [&](TDC& dc, bool, TRect&) {
    TMemoryDC memory(dc);
    memory.SelectBitmap(selected);
    dc.BitBlt(now.x, now.y, now.w, now.h, memory, now.sx, now.sy);
  };
  ASSERT_TRUE(win.Create());
  std::vector<vx::PaletteEntry> colours;
  for (int k = 0; k < 236; ++k)
    colours.push_back(vx::PaletteEntry{static_cast<std::uint8_t>(k),
                                       static_cast<std::uint8_t>(255 - k),
                                       static_cast<std::uint8_t>(k * 3), 0});
  TPalette pal(colours);
  {
    TWindowDC dc(win);
    dc.SelectPalette(&pal, false);
    ASSERT_EQ(dc.RealizePalette(), 236);  // every pixel value has its own colour
  }
  vx::platform::RunIdle();  // the first paint, of the whole window
  for (const auto& clip : clips) {
    for (const Blit& b : blits) {
      QImage& picture = win.Peer()->picture;
      for (int yy = 0; yy < picture.height(); ++yy)
        for (int xx = 0; xx < picture.width(); ++xx)
          reinterpret_cast<QRgb*>(picture.scanLine(yy))[xx] = qRgb(xx * 5, yy * 7, 99);
      QImage want = picture.copy();
      now = b;
      const TRect all{0, 0, picture.width(), picture.height()};
      ASSERT_FALSE(win.NeedsPaint());
      if (clip) {
        win.InvalidateRect(&*clip, false);
        win.UpdateWindow();
      } else {
        TWindowDC dc(win);
        TMemoryDC memory(dc);
        memory.SelectBitmap(selected);
        dc.BitBlt(b.x, b.y, b.w, b.h, memory, b.sx, b.sy);
      }
      // A paint clips to the part of its invalid rectangle inside the window.
      std::optional<TRect> effective = clip;
      if (clip)
        effective = TRect{std::max(clip->left, all.left), std::max(clip->top, all.top),
                          std::min(clip->right, all.right), std::min(clip->bottom, all.bottom)};
      PlainBitBlt(want, bitmap, effective, b.x, b.y, b.w, b.h, b.sx, b.sy);
      ASSERT_EQ(win.Peer()->picture, want)
          << b.x << ' ' << b.y << ' ' << b.w << ' ' << b.h << ' ' << b.sx << ' ' << b.sy << " clip "
          << (clip ? clip->left : -1) << ' ' << (clip ? clip->top : -1);
    }
  }
}

// Blits that start and end inside, before and beyond the bitmap, the picture
// and a paint's clip give the plain reading's pixels exactly.
TEST(DcBitmap, BlitEqualsThePlainReadingAtEveryEdge) {
  ExpectBlitsGiveThePlainReading(
      37, 23, 48, 36,
      {{0, 0, 37, 23, 0, 0},
       {5, 3, 37, 23, 0, 0},
       {-4, -6, 60, 40, 0, 0},
       {10, 8, 30, 30, -7, -3},
       {2, 1, 50, 50, 20, 15},
       {45, 30, 20, 20, 0, 0},
       {0, 0, 37, 23, 37, 0},
       {0, 0, -5, 10, 0, 0},
       {3, 3, 1, 1, 36, 22},
       {-1000, 0, 1020, 20, 1000, 0},
       {30, 20, 100, 100, -100, -100}},
      {std::nullopt, TRect{4, 2, 29, 17}, TRect{0, 0, 64, 48}, TRect{30, 18, 60, 50}});
}

// Rows long enough for the wide path (16 pixels a step) many times over,
// starting at every alignment of the picture and ending with every kind of
// remainder, give the same pixels.
TEST(DcBitmap, LongRowsEqualThePlainReading) {
  std::vector<Blit> blits;
  for (int x : {0, 1, 3, 7, 16, 17})
    for (int w : {64, 65, 127, 128, 150, 211, 300}) blits.push_back({x, x % 5, w, 20, x % 3, 2});
  blits.push_back({-40, 0, 400, 29, 0, 0});
  ExpectBlitsGiveThePlainReading(211, 29, 300, 40, blits,
                                 {std::nullopt, TRect{5, 2, 290, 30}, TRect{64, 0, 200, 40}});
}

}  // namespace
}  // namespace vx::test
