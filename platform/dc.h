// Device contexts: text in the program's one fixed font, pens, brushes,
// lines, polygons, rectangles, 8-bit bitmaps and palettes.
//
// Every window keeps a persistent client-sized picture; a window DC (GetDC)
// and a paint DC (TWindow::Paint, TPaintDC) draw straight into it, so what is
// drawn without invalidating stays on screen and `dump window` saves exactly
// what was drawn. All coordinates are client pixels of the target window,
// x to the right, y down; right and bottom edges of rectangles are exclusive.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/palette_entry.h"
#include "platform/messages.h"

class TWindow;

struct TTextMetrics {
  int tmHeight = 0;  // ascent + descent, pixels
  int tmAscent = 0;
  int tmDescent = 0;
  int tmExternalLeading = 0;  // extra space the font suggests between lines
  int tmAveCharWidth = 0;     // every glyph of the fixed font has this advance
};

// Solid pen; width in pixels (0 counts as 1). kNull draws no outline.
struct TPen {
  int width = 1;
  TColor color{};
  bool null = false;
  static TPen Solid(int width, TColor color) { return TPen{width, color, false}; }
  static TPen Null() { return TPen{1, {}, true}; }
  friend bool operator==(const TPen&, const TPen&) = default;
};

// One line of a set drawn at once (TDC::DrawLines): from (x1, y1) to
// (x2, y2) with `pen`.
struct TLine {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  TPen pen;
  friend bool operator==(const TLine&, const TLine&) = default;
};

// Solid brush; kNull leaves interiors unfilled.
struct TBrush {
  TColor color{255, 255, 255};
  bool null = false;
  static TBrush Solid(TColor color) { return TBrush{color, false}; }
  static TBrush Null() { return TBrush{{}, true}; }
};

enum class BkMode { kOpaque, kTransparent };

// A logical palette (the 0x300 version of the classic record): up to 256
// entries of red, green, blue and flags. Entries flagged vx::kPcReserved may
// be animated.
class TPalette {
 public:
  explicit TPalette(std::span<const vx::PaletteEntry> entries);
  ~TPalette();  // a realized palette leaves the device as it is
  TPalette(const TPalette&) = delete;
  TPalette& operator=(const TPalette&) = delete;
  int Size() const { return static_cast<int>(entries_.size()); }
  const vx::PaletteEntry& Entry(int i) const { return entries_.at(static_cast<std::size_t>(i)); }
  std::span<const vx::PaletteEntry> Entries() const { return entries_; }
  // Changes logical entries without touching the device (SetPaletteEntries).
  void SetEntries(int start, std::span<const vx::PaletteEntry> entries);

 private:
  std::vector<vx::PaletteEntry> entries_;
};

// The 256-entry device palette of the (emulated) 8-bit display. It starts as
// the standard system palette; realizing a logical palette in the foreground
// puts its entries 0-235 at device positions 10-245.
std::array<vx::PaletteEntry, 256> GetSystemPaletteEntries();
// Entry of `palette` nearest to (r, g, b): smallest squared distance, lowest
// index among equals.
int GetNearestPaletteIndex(const TPalette& palette, TColor color);
// Changes entries start..start+n-1 of `palette`; entries flagged reserved are
// recoloured on the device at once when `palette` is the realized one, and
// every window showing device-indexed pixels is repainted (its Paint runs
// again; bitmaps themselves are not rebuilt). Entries without the reserved
// flag only change in the logical palette.
void AnimatePalette(TPalette& palette, int start, std::span<const vx::PaletteEntry> entries);

// An 8-bit device bitmap: one byte per pixel, a device palette index, rows
// top first without padding. Blitting shows each byte in the colour of that
// device position at the time of the blit (and again after animation).
class TBitmap {
 public:
  // Copies width * height bytes from `bits` (null: all zero).
  TBitmap(int width, int height, const std::uint8_t* bits);
  int Width() const { return width_; }
  int Height() const { return height_; }
  const std::vector<std::uint8_t>& Bits() const { return bits_; }
  std::vector<std::uint8_t>& Bits() { return bits_; }

 private:
  int width_;
  int height_;
  std::vector<std::uint8_t> bits_;
};

class TMemoryDC;

// A drawing context. Copyable state (colours, pen, brush, current position,
// selected palette); the drawing target is a window's picture. Defaults:
// black text on an opaque white background, black 1-pixel pen, white brush.
class TDC {
 public:
  virtual ~TDC();
  TDC(const TDC&) = delete;
  TDC& operator=(const TDC&) = delete;

  TTextMetrics GetTextMetrics() const;
  // Width and height of `text` in the fixed font (tabs count as one glyph).
  TSize GetTextExtent(std::string_view text) const;

  TColor SetTextColor(TColor c);
  TColor SetBkColor(TColor c);
  BkMode SetBkMode(BkMode m);
  TColor GetTextColor() const { return text_color_; }
  TColor GetBkColor() const { return bk_color_; }

  // Draws `text` with its top-left cell corner at (x, y); with an opaque
  // background the text's cells are filled with the background colour first.
  void TextOut(int x, int y, std::string_view text);
  // As TextOut, expanding tabs: a tab moves to the first stop, measured from
  // `tab_origin`, that lies beyond the end of the text before it; past the last
  // stop, stops repeat every 8 average character widths from the origin (and
  // with exactly one stop, every that many pixels). With an opaque background
  // the gaps a tab skips are filled too. Returns the extent drawn.
  TSize TabbedTextOut(int x, int y, std::string_view text, std::span<const int> tab_stops,
                      int tab_origin);

  TPen SelectPen(const TPen& pen);  // returns the previous pen
  TBrush SelectBrush(const TBrush& brush);

  void MoveTo(int x, int y);
  TPoint GetCurrentPosition() const { return pos_; }
  // Line from the current position to (x, y), not drawing (x, y) itself for
  // 1-pixel pens; the current position becomes (x, y).
  void LineTo(int x, int y);
  // Connected lines; the last point is not drawn (as LineTo).
  void Polyline(std::span<const TPoint> points);
  // The lines in order, each as MoveTo(x1, y1), LineTo(x2, y2) with its own
  // pen would draw it; the selected pen stays, the current position ends at
  // the last line's end. Every pen colour is opaque, so a set covers the same
  // pixels with the same colours whatever lies beneath: a set drawn again
  // unchanged, through the same clip onto a picture of the same size, puts
  // back the pixels it set before instead of stroking every line anew.
  void DrawLines(std::span<const TLine> lines);
  // Closed polygon, interior filled with the brush (alternate rule), outline
  // with the pen.
  void Polygon(std::span<const TPoint> points);
  // Outline with the pen inside (left, top)-(right-1, bottom-1), interior with
  // the brush.
  void Rectangle(int left, int top, int right, int bottom);
  void FillRect(const TRect& r, const TBrush& brush);
  void SetPixel(int x, int y, TColor c);
  TColor GetPixel(int x, int y) const;

  // Palettes. SelectPalette returns the previously selected one (may be null).
  // RealizePalette: in the foreground the selected palette's entries 0-235
  // take device positions 10-245 (the device palette changes and windows with
  // device-indexed pixels are repainted); in the background nothing moves.
  // Returns the number of entries placed.
  TPalette* SelectPalette(TPalette* palette, bool force_background);
  int RealizePalette();

  // Copies a w x h block from `src` (its selected bitmap at sx, sy) to (x, y)
  // of this context, showing device indices in the current device colours.
  void BitBlt(int x, int y, int w, int h, const TMemoryDC& src, int sx, int sy);
  // A colour picture of w x h pixels (three bytes each, red, green, blue, top
  // row first) copied with its top-left at (x, y), as it is: no palette.
  void RgbBlt(int x, int y, int w, int h, const std::uint8_t* rgb);

 protected:
  TDC(TWindow* target, std::optional<TRect> clip, bool records_paint);
  TDC();  // no target (memory DC)

  friend class TMemoryDC;
  struct Impl;
  TWindow* target_ = nullptr;
  std::optional<TRect> clip_;
  bool records_ = false;
  bool record_started_ = false;
  TRect client_{};  // target's client rectangle when the DC was made
  TColor text_color_{0, 0, 0};
  TColor bk_color_{255, 255, 255};
  BkMode bk_mode_ = BkMode::kOpaque;
  TPen pen_{};
  TBrush brush_{};
  TPoint pos_{};
  TPalette* palette_ = nullptr;
  bool palette_background_ = false;

  void RecordText(int x, int y, std::string_view text);
};

// The context of a window outside painting (GetDC/ReleaseDC): draws into the
// window's picture at once; the screen shows it at the next refresh.
class TWindowDC : public TDC {
 public:
  explicit TWindowDC(TWindow& window);
  ~TWindowDC() override;
};

// The context of one paint (BeginPaint/EndPaint): clipped to the area that
// was invalid; erases that area with the class brush first when the
// invalidation asked for it. Ending the paint validates the window.
class TPaintDC : public TDC {
 public:
  explicit TPaintDC(TWindow& window);
  ~TPaintDC() override;
  const TRect& PaintRect() const { return rect_; }
  bool Erase() const { return erase_; }

 private:
  TRect rect_;
  bool erase_ = false;
};

// A memory context holding one 8-bit bitmap for BitBlt. It draws nothing
// itself.
class TMemoryDC : public TDC {
 public:
  TMemoryDC() : TDC() {}
  explicit TMemoryDC(const TDC&) : TDC() {}
  // Returns the previously selected bitmap (null at first). Not owned.
  TBitmap* SelectBitmap(TBitmap* bitmap);
  TBitmap* Bitmap() const { return bitmap_; }

 private:
  TBitmap* bitmap_ = nullptr;
};
