#include "platform/dc.h"

#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VX_BLIT_AVX2 1
#endif

#include "casefiles/text_encoding.h"
#include "image/system_palette.h"
#include "mem/cpu_features.h"
#include "platform/internal.h"
#include "platform/text.h"

namespace vp = vx::platform;

namespace {

TPalette* g_realized = nullptr;

QColor Q(TColor c) { return QColor(c.r, c.g, c.b); }

// Texts are UTF-8; every character takes one cell of the fixed font.
int Cells(std::string_view s) { return static_cast<int>(vp::ToQString(s).size()); }

}  // namespace

namespace vx::platform {

std::array<vx::PaletteEntry, 256>& DevicePalette() {
  static std::array<vx::PaletteEntry, 256> device = vx::BuildDevicePalette({});
  return device;
}

void RepaintPaletteWindows(bool now) {
  static bool repainting = false;
  if (repainting) return;  // a Paint that animates must not recurse
  repainting = true;
  std::vector<TWindow*> windows = AllWindows();
  for (TWindow* w : windows) {
    if (!IsAlive(w) || w->Peer() == nullptr) continue;
    if (w->UsesDevicePalette()) {
      w->InvalidateRect(nullptr, false);
      if (now) w->UpdateWindow();
    }
  }
  repainting = false;
}

}  // namespace vx::platform

TColor SysColorBrush(int brush_value) {
  switch (brush_value - 1) {
    case COLOR_WINDOW:
      return RGB(255, 255, 255);
    case COLOR_BTNFACE:
      return RGB(192, 192, 192);
    case COLOR_GRAYTEXT:
      return RGB(128, 128, 128);
    case 0:
      return RGB(192, 192, 192);  // scroll bar
    case 1:
      return RGB(0, 128, 128);  // desktop
    case 4:
      return RGB(192, 192, 192);  // menu? light grey
    default:
      return RGB(255, 255, 255);
  }
}

// ---------------------------------------------------------------- palettes

TPalette::TPalette(std::span<const vx::PaletteEntry> entries)
    : entries_(entries.begin(), entries.end()) {}

TPalette::~TPalette() {
  if (g_realized == this) g_realized = nullptr;
}

void TPalette::SetEntries(int start, std::span<const vx::PaletteEntry> entries) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::size_t k = static_cast<std::size_t>(start) + i;
    if (start >= 0 && k < entries_.size()) entries_[k] = entries[i];
  }
}

std::array<vx::PaletteEntry, 256> GetSystemPaletteEntries() { return vp::DevicePalette(); }

int GetNearestPaletteIndex(const TPalette& palette, TColor c) {
  return vx::NearestPaletteIndex(palette.Entries(), c.r, c.g, c.b);
}

void AnimatePalette(TPalette& palette, int start, std::span<const vx::PaletteEntry> entries) {
  bool device_changed = false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    int k = start + static_cast<int>(i);
    if (k < 0 || k >= palette.Size()) continue;
    if ((palette.Entry(k).flags & vx::kPcReserved) == 0) continue;  // only reserved entries animate
    palette.SetEntries(k, std::span<const vx::PaletteEntry>(&entries[i], 1));
    if (&palette == g_realized && k < vx::kWindowPaletteEntries) {
      vx::PaletteEntry e = entries[i];
      e.flags = 0;
      vp::DevicePalette()[static_cast<std::size_t>(k + vx::kFirstWindowDevicePosition)] = e;
      device_changed = true;
    }
  }
  if (device_changed) vp::RepaintPaletteWindows(true);
}

TBitmap::TBitmap(int width, int height, const std::uint8_t* bits)
    : width_(std::max(0, width)),
      height_(std::max(0, height)),
      bits_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0) {
  if (bits != nullptr) std::copy(bits, bits + bits_.size(), bits_.begin());
}

// ---------------------------------------------------------------- DC

TDC::TDC() = default;

TDC::TDC(TWindow* target, std::optional<TRect> clip, bool records_paint)
    : target_(target), clip_(clip), records_(true), record_started_(records_paint) {
  if (target_ != nullptr) client_ = target_->GetClientRect();
}

TDC::~TDC() = default;

namespace {

QImage* Surface(TWindow* w) {
  if (w == nullptr || w->Peer() == nullptr) return nullptr;
  QImage* img = &w->Peer()->picture;
  return img->isNull() ? nullptr : img;
}

struct Painter {
  QPainter p;
  Painter(QImage* img, const std::optional<TRect>& clip) : p(img) {
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    if (clip) p.setClipRect(QRect(clip->left, clip->top, clip->Width(), clip->Height()));
  }
};

}  // namespace

TTextMetrics TDC::GetTextMetrics() const {
  const vp::FontInfo& f = vp::WindowFont();
  TTextMetrics m;
  m.tmHeight = f.height;
  m.tmAscent = f.ascent;
  m.tmDescent = f.descent;
  m.tmExternalLeading = f.leading;
  m.tmAveCharWidth = f.avg;
  return m;
}

TSize TDC::GetTextExtent(std::string_view text) const {
  const vp::FontInfo& f = vp::WindowFont();
  return TSize{Cells(text) * f.avg, f.height};
}

TColor TDC::SetTextColor(TColor c) { return std::exchange(text_color_, c); }
TColor TDC::SetBkColor(TColor c) { return std::exchange(bk_color_, c); }
BkMode TDC::SetBkMode(BkMode m) { return std::exchange(bk_mode_, m); }

void TDC::RecordText(int x, int y, std::string_view text) {
  if (!records_ || target_ == nullptr) return;
  if (!record_started_) {
    target_->drawn_texts_.clear();
    record_started_ = true;
  }
  target_->drawn_texts_.push_back(
      TWindow::DrawnText{x, y, vx::TextToUtf8(text), bk_color_, bk_mode_ == BkMode::kOpaque});
}

namespace {

// Draws one run of glyphs (no tabs expanded) into `img`.
void DrawRun(QImage* img, const std::optional<TRect>& clip, int x, int y, std::string_view run,
             TColor fg, TColor bk, bool opaque) {
  if (img == nullptr || run.empty()) return;
  const vp::FontInfo& f = vp::WindowFont();
  QString chars = vp::ToQString(run);
  Painter pt(img, clip);
  if (opaque) pt.p.fillRect(QRect(x, y, static_cast<int>(chars.size()) * f.avg, f.height), Q(bk));
  pt.p.setFont(f.font);
  pt.p.setPen(Q(fg));
  for (int i = 0; i < chars.size(); ++i) {
    if (chars[i].unicode() < 0x20) continue;
    pt.p.drawText(QPoint(x + i * f.avg, y + f.ascent), QString(chars[i]));
  }
}

}  // namespace

void TDC::TextOut(int x, int y, std::string_view text) {
  RecordText(x, y, text);
  DrawRun(Surface(target_), clip_, x, y, text, text_color_, bk_color_, bk_mode_ == BkMode::kOpaque);
}

TSize TDC::TabbedTextOut(int x, int y, std::string_view text, std::span<const int> tab_stops,
                         int tab_origin) {
  RecordText(x, y, text);
  const vp::FontInfo& f = vp::WindowFont();
  int default_width = 8 * f.avg;
  std::size_t stops_left = tab_stops.size();
  const int* stop = tab_stops.data();
  if (stops_left == 1) {
    default_width = tab_stops[0];
    stops_left = 0;
  }
  QImage* img = Surface(target_);
  bool opaque = bk_mode_ == BkMode::kOpaque;
  int cur = x;
  std::size_t start = 0;
  while (true) {
    std::size_t tab = text.find('\t', start);
    std::string_view run =
        text.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
    DrawRun(img, clip_, cur, y, run, text_color_, bk_color_, opaque);
    int end = cur + Cells(run) * f.avg;
    if (tab == std::string_view::npos) {
      cur = end;
      break;
    }
    while (stops_left > 0 && tab_origin + *stop <= end) {
      ++stop;
      --stops_left;
    }
    int next;
    if (stops_left > 0) {
      next = tab_origin + *stop;
    } else if (default_width > 0) {
      next = tab_origin + ((end - tab_origin) / default_width + 1) * default_width;
    } else {
      next = end;
    }
    if (opaque && img != nullptr && next > end) {
      Painter pt(img, clip_);
      pt.p.fillRect(QRect(end, y, next - end, f.height), Q(bk_color_));
    }
    cur = next;
    start = tab + 1;
  }
  return TSize{cur - x, f.height};
}

TPen TDC::SelectPen(const TPen& pen) { return std::exchange(pen_, pen); }
TBrush TDC::SelectBrush(const TBrush& brush) { return std::exchange(brush_, brush); }

void TDC::MoveTo(int x, int y) { pos_ = TPoint{x, y}; }

namespace {

bool InClip(const std::optional<TRect>& clip, int x, int y) {
  return !clip || (x >= clip->left && x < clip->right && y >= clip->top && y < clip->bottom);
}

void PutPixel(QImage* img, const std::optional<TRect>& clip, int x, int y, TColor c) {
  if (img == nullptr || x < 0 || y < 0 || x >= img->width() || y >= img->height() ||
      !InClip(clip, x, y))
    return;
  reinterpret_cast<QRgb*>(img->scanLine(y))[x] = qRgb(c.r, c.g, c.b);
}

// Bresenham from (x0, y0) towards (x1, y1); the end point is left out.
void ThinLine(QImage* img, const std::optional<TRect>& clip, int x0, int y0, int x1, int y1,
              TColor c) {
  int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  int x = x0, y = y0;
  while (!(x == x1 && y == y1)) {
    PutPixel(img, clip, x, y, c);
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

void WideLine(QImage* img, const std::optional<TRect>& clip, int x0, int y0, int x1, int y1,
              const TPen& pen) {
  if (img == nullptr) return;
  Painter pt(img, clip);
  QPen qp(Q(pen.color));
  qp.setWidth(pen.width);
  qp.setCapStyle(Qt::RoundCap);
  qp.setJoinStyle(Qt::RoundJoin);
  pt.p.setPen(qp);
  pt.p.drawLine(x0, y0, x1, y1);
}

}  // namespace

namespace {

// One stroke as LineTo draws it.
void DrawLineInto(QImage* img, const std::optional<TRect>& clip, int x0, int y0, int x1, int y1,
                  const TPen& pen) {
  if (pen.null) return;
  if (pen.width <= 1) {
    ThinLine(img, clip, x0, y0, x1, y1, pen.color);
  } else {
    WideLine(img, clip, x0, y0, x1, y1, pen);
  }
}

// The pixels a line set sets, as rows of runs of one colour.
struct StampRun {
  int y, x, n;
  QRgb colour;
};

// A line set drawn lately: after its first drawing only the set is kept (a
// set that changes at every paint costs no more than before); drawn again,
// what it sets is recorded and put back from then on.
struct LineSetMemo {
  std::vector<TLine> lines;
  std::optional<TRect> clip;
  QSize size;
  QImage::Format format;
  bool recorded = false;
  std::vector<StampRun> runs;
};

constexpr std::size_t kLineSetMemos = 8;

std::vector<LineSetMemo>& LineSetMemos() {
  static std::vector<LineSetMemo> memos;
  return memos;
}

// Draws the set onto a picture of `like`'s size and format filled with a
// colour none of its pens has, and reads back every pixel that differs: with
// opaque pens and no smoothing a stroke leaves exactly its pen's colour.
std::vector<StampRun> RecordLineSet(const QImage& like, const std::optional<TRect>& clip,
                                    std::span<const TLine> lines) {
  std::vector<QRgb> pens;
  for (const TLine& l : lines)
    if (!l.pen.null) pens.push_back(qRgb(l.pen.color.r, l.pen.color.g, l.pen.color.b));
  std::sort(pens.begin(), pens.end());
  QRgb key = 0;
  for (std::uint32_t k = 1;; ++k) {
    key = qRgb(static_cast<int>(k & 0xFF), static_cast<int>((k >> 8) & 0xFF),
               static_cast<int>((k >> 16) & 0xFF));
    if (!std::binary_search(pens.begin(), pens.end(), key)) break;
  }
  QImage scratch(like.size(), like.format());
  scratch.setDevicePixelRatio(like.devicePixelRatio());
  scratch.fill(key);
  // Only where some stroke can reach: its ends, widened by well over half
  // the pen and a round cap.
  int left = scratch.width(), top = scratch.height(), right = 0, bottom = 0;
  for (const TLine& l : lines) {
    if (l.pen.null) continue;
    DrawLineInto(&scratch, clip, l.x1, l.y1, l.x2, l.y2, l.pen);
    const int reach = std::max(l.pen.width, 1) + 4;
    left = std::min({left, l.x1 - reach, l.x2 - reach});
    top = std::min({top, l.y1 - reach, l.y2 - reach});
    right = std::max({right, l.x1 + reach + 1, l.x2 + reach + 1});
    bottom = std::max({bottom, l.y1 + reach + 1, l.y2 + reach + 1});
  }
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, scratch.width());
  bottom = std::min(bottom, scratch.height());
  std::vector<StampRun> runs;
  for (int y = top; y < bottom; ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(scratch.constScanLine(y));
    for (int x = left; x < right;) {
      if (row[x] == key) {
        ++x;
        continue;
      }
      const QRgb c = row[x];
      int end = x + 1;
      while (end < right && row[end] == c) ++end;
      runs.push_back(StampRun{y, x, end - x, c});
      x = end;
    }
  }
  return runs;
}

void Stamp(QImage* img, const std::vector<StampRun>& runs) {
  if (runs.empty()) return;
  std::uint8_t* bits = img->bits();  // detached once, not once a run
  const qsizetype stride = img->bytesPerLine();
  for (const StampRun& r : runs) {
    QRgb* out = reinterpret_cast<QRgb*>(bits + r.y * stride) + r.x;
    for (int k = 0; k < r.n; ++k) out[k] = r.colour;
  }
}

}  // namespace

void TDC::LineTo(int x, int y) {
  DrawLineInto(Surface(target_), clip_, pos_.x, pos_.y, x, y, pen_);
  pos_ = TPoint{x, y};
}

void TDC::DrawLines(std::span<const TLine> lines) {
  if (lines.empty()) return;
  pos_ = TPoint{lines.back().x2, lines.back().y2};
  QImage* img = Surface(target_);
  if (img == nullptr) return;
  std::vector<LineSetMemo>& memos = LineSetMemos();
  auto same = [&](const LineSetMemo& m) {
    return m.size == img->size() && m.format == img->format() && m.clip == clip_ &&
           std::equal(m.lines.begin(), m.lines.end(), lines.begin(), lines.end());
  };
  const auto hit = std::find_if(memos.begin(), memos.end(), same);
  if (hit == memos.end()) {
    for (const TLine& l : lines) DrawLineInto(img, clip_, l.x1, l.y1, l.x2, l.y2, l.pen);
    memos.insert(
        memos.begin(),
        LineSetMemo{{lines.begin(), lines.end()}, clip_, img->size(), img->format(), false, {}});
    if (memos.size() > kLineSetMemos) memos.pop_back();
    return;
  }
  std::rotate(memos.begin(), hit, hit + 1);  // the latest first
  LineSetMemo& memo = memos.front();
  if (!memo.recorded) {
    memo.runs = RecordLineSet(*img, clip_, lines);
    memo.recorded = true;
  }
  Stamp(img, memo.runs);
}

void TDC::Polyline(std::span<const TPoint> points) {
  if (points.empty()) return;
  TPoint saved = pos_;
  MoveTo(points[0].x, points[0].y);
  for (std::size_t i = 1; i < points.size(); ++i) LineTo(points[i].x, points[i].y);
  pos_ = saved;  // Polyline leaves the current position alone
}

void TDC::Polygon(std::span<const TPoint> points) {
  QImage* img = Surface(target_);
  if (img == nullptr || points.size() < 2) return;
  QPolygon poly;
  for (const TPoint& p : points) poly << QPoint(p.x, p.y);
  if (!brush_.null) {
    Painter pt(img, clip_);
    pt.p.setPen(Qt::NoPen);
    pt.p.setBrush(Q(brush_.color));
    pt.p.drawPolygon(poly, Qt::OddEvenFill);
  }
  if (pen_.null) return;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const TPoint& a = points[i];
    const TPoint& b = points[(i + 1) % points.size()];
    if (pen_.width <= 1) {
      ThinLine(img, clip_, a.x, a.y, b.x, b.y, pen_.color);
    } else {
      WideLine(img, clip_, a.x, a.y, b.x, b.y, pen_);
    }
  }
}

void TDC::Rectangle(int left, int top, int right, int bottom) {
  QImage* img = Surface(target_);
  if (img == nullptr || right <= left || bottom <= top) return;
  if (!brush_.null) {
    Painter pt(img, clip_);
    pt.p.fillRect(QRect(left, top, right - left, bottom - top), Q(brush_.color));
  }
  if (pen_.null) return;
  if (pen_.width <= 1) {
    for (int x = left; x < right; ++x) {
      PutPixel(img, clip_, x, top, pen_.color);
      PutPixel(img, clip_, x, bottom - 1, pen_.color);
    }
    for (int y = top; y < bottom; ++y) {
      PutPixel(img, clip_, left, y, pen_.color);
      PutPixel(img, clip_, right - 1, y, pen_.color);
    }
  } else {
    Painter pt(img, clip_);
    QPen qp(Q(pen_.color));
    qp.setWidth(pen_.width);
    qp.setJoinStyle(Qt::MiterJoin);
    pt.p.setPen(qp);
    pt.p.setBrush(Qt::NoBrush);
    pt.p.drawRect(QRect(left, top, right - left - 1, bottom - top - 1));
  }
}

void TDC::FillRect(const TRect& r, const TBrush& brush) {
  QImage* img = Surface(target_);
  if (img == nullptr || brush.null || r.Empty()) return;
  Painter pt(img, clip_);
  pt.p.fillRect(QRect(r.left, r.top, r.Width(), r.Height()), Q(brush.color));
}

void TDC::SetPixel(int x, int y, TColor c) { PutPixel(Surface(target_), clip_, x, y, c); }

TColor TDC::GetPixel(int x, int y) const {
  QImage* img = Surface(target_);
  if (img == nullptr || x < 0 || y < 0 || x >= img->width() || y >= img->height()) return TColor{};
  QRgb v = reinterpret_cast<const QRgb*>(img->constScanLine(y))[x];
  return RGB(qRed(v), qGreen(v), qBlue(v));
}

TPalette* TDC::SelectPalette(TPalette* palette, bool force_background) {
  TPalette* previous = palette_;
  palette_ = palette;
  palette_background_ = force_background;
  return previous;
}

int TDC::RealizePalette() {
  if (palette_ == nullptr || palette_background_) return 0;
  auto& device = vp::DevicePalette();
  int n = std::min(palette_->Size(), vx::kWindowPaletteEntries);
  bool changed = false;
  for (int k = 0; k < n; ++k) {
    vx::PaletteEntry e = palette_->Entry(k);
    e.flags = 0;
    auto& slot = device[static_cast<std::size_t>(k + vx::kFirstWindowDevicePosition)];
    changed = changed || !(slot == e);
    slot = e;
  }
  g_realized = palette_;
  // Windows showing device indices change colour at their next paint, as
  // they would on an 8-bit display when another palette takes the device.
  if (changed) vp::RepaintPaletteWindows(false);
  return n;
}

namespace {

#if defined(VX_BLIT_AVX2)
// Sixteen pixels a step, each colour loaded straight into its lane (an
// insert from memory) rather than through a register and a shuffle: 2.6
// instructions a pixel instead of 4.75, and a little faster. Returns how many
// pixels it did; the rest are the caller's. The picture is written with
// streaming stores, as the baseline does.
__attribute__((target("avx2"), always_inline)) inline __m128i FourColours(const int* table,
                                                                          const std::uint8_t* p) {
  __m128i v = _mm_cvtsi32_si128(table[p[0]]);
  v = _mm_insert_epi32(v, table[p[1]], 1);
  v = _mm_insert_epi32(v, table[p[2]], 2);
  return _mm_insert_epi32(v, table[p[3]], 3);
}

__attribute__((target("avx2"))) std::int64_t RowThroughPaletteWide(const std::uint8_t* row,
                                                                   QRgb* out, std::int64_t n,
                                                                   const QRgb* lut) {
  std::int64_t i = 0;
  for (; i < n && (reinterpret_cast<std::uintptr_t>(out + i) & 15) != 0; ++i) out[i] = lut[row[i]];
  const int* table = reinterpret_cast<const int*>(lut);
  for (; i + 16 <= n; i += 16) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(out + i), FourColours(table, row + i));
    _mm_stream_si128(reinterpret_cast<__m128i*>(out + i + 4), FourColours(table, row + i + 4));
    _mm_stream_si128(reinterpret_cast<__m128i*>(out + i + 8), FourColours(table, row + i + 8));
    _mm_stream_si128(reinterpret_cast<__m128i*>(out + i + 12), FourColours(table, row + i + 12));
  }
  for (; i + 4 <= n; i += 4)
    _mm_stream_si128(reinterpret_cast<__m128i*>(out + i), FourColours(table, row + i));
  return i;
}
#endif

}  // namespace

void TDC::RgbBlt(int x, int y, int w, int h, const std::uint8_t* rgb) {
  QImage* img = Surface(target_);
  if (img == nullptr || rgb == nullptr || w <= 0 || h <= 0) return;
  std::int64_t j0 = std::max<std::int64_t>(0, -std::int64_t{y});
  std::int64_t j1 = std::min<std::int64_t>(h, std::int64_t{img->height()} - y);
  std::int64_t i0 = std::max<std::int64_t>(0, -std::int64_t{x});
  std::int64_t i1 = std::min<std::int64_t>(w, std::int64_t{img->width()} - x);
  if (clip_) {
    j0 = std::max(j0, std::int64_t{clip_->top} - y);
    j1 = std::min(j1, std::int64_t{clip_->bottom} - y);
    i0 = std::max(i0, std::int64_t{clip_->left} - x);
    i1 = std::min(i1, std::int64_t{clip_->right} - x);
  }
  for (std::int64_t j = j0; j < j1; ++j) {
    QRgb* out = reinterpret_cast<QRgb*>(img->scanLine(static_cast<int>(y + j))) + x;
    const std::uint8_t* in = rgb + (static_cast<std::size_t>(j) * w) * 3;
    for (std::int64_t i = i0; i < i1; ++i) out[i] = qRgb(in[3 * i], in[3 * i + 1], in[3 * i + 2]);
  }
}

void TDC::BitBlt(int x, int y, int w, int h, const TMemoryDC& src, int sx, int sy) {
  QImage* img = Surface(target_);
  const TBitmap* bmp = src.Bitmap();
  if (img == nullptr || bmp == nullptr) return;
  target_->MarkUsesDevicePalette();
  QRgb lut[256];
  const auto& device = vp::DevicePalette();
  for (int i = 0; i < 256; ++i) lut[i] = qRgb(device[i].red, device[i].green, device[i].blue);
  // The visible part is one rectangle: offsets i, j within the blit that are
  // inside the bitmap, the picture and the clip. 64-bit bounds keep far-off
  // coordinates from wrapping.
  auto from = [](std::int64_t a, std::int64_t b, std::int64_t c) { return std::max({a, b, c}); };
  auto to = [](std::int64_t a, std::int64_t b, std::int64_t c) { return std::min({a, b, c}); };
  std::int64_t j0 = from(0, -std::int64_t{sy}, -std::int64_t{y});
  std::int64_t j1 = to(h, std::int64_t{bmp->Height()} - sy, std::int64_t{img->height()} - y);
  std::int64_t i0 = from(0, -std::int64_t{sx}, -std::int64_t{x});
  std::int64_t i1 = to(w, std::int64_t{bmp->Width()} - sx, std::int64_t{img->width()} - x);
  if (clip_) {
    j0 = std::max(j0, std::int64_t{clip_->top} - y);
    j1 = std::min(j1, std::int64_t{clip_->bottom} - y);
    i0 = std::max(i0, std::int64_t{clip_->left} - x);
    i1 = std::min(i1, std::int64_t{clip_->right} - x);
  }
  if (j0 >= j1 || i0 >= i1) return;
  const std::size_t stride = static_cast<std::size_t>(bmp->Width());
  std::uint8_t* picture = img->bits();  // detached once, not once a row
  const qsizetype picture_stride = img->bytesPerLine();
  const std::int64_t n = i1 - i0;
#if defined(VX_BLIT_AVX2)
  const bool wide = vx::HasAvx2();
#endif
  for (std::int64_t j = j0; j < j1; ++j) {
    const std::uint8_t* row = bmp->Bits().data() + static_cast<std::size_t>(sy + j) * stride +
                              static_cast<std::size_t>(sx + i0);
    QRgb* out = reinterpret_cast<QRgb*>(picture + (y + j) * picture_stride) + (x + i0);
    std::int64_t i = 0;
#if defined(VX_BLIT_AVX2)
    if (wide) i = RowThroughPaletteWide(row, out, n, lut);
#endif
#if defined(__SSE2__)
    // Streaming stores: the picture is written, not read, so its lines need
    // not be fetched into the cache first.
    for (; i < n && (reinterpret_cast<std::uintptr_t>(out + i) & 15) != 0; ++i)
      out[i] = lut[row[i]];
    for (; i + 4 <= n; i += 4) {
      const __m128i v =
          _mm_setr_epi32(static_cast<int>(lut[row[i]]), static_cast<int>(lut[row[i + 1]]),
                         static_cast<int>(lut[row[i + 2]]), static_cast<int>(lut[row[i + 3]]));
      _mm_stream_si128(reinterpret_cast<__m128i*>(out + i), v);
    }
#endif
    for (; i < n; ++i) out[i] = lut[row[i]];
  }
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

TBitmap* TMemoryDC::SelectBitmap(TBitmap* bitmap) { return std::exchange(bitmap_, bitmap); }

// ---------------------------------------------------------------- window and paint DCs

TWindowDC::TWindowDC(TWindow& window) : TDC(&window, std::nullopt, false) {}

TWindowDC::~TWindowDC() {
  if (target_ != nullptr && target_->Peer() != nullptr) target_->Peer()->Refresh();
}

TPaintDC::TPaintDC(TWindow& window) : TDC(&window, std::nullopt, true) {
  vp::WindowPeer* peer = window.Peer();
  if (peer != nullptr) {
    QRect r = peer->invalid;
    rect_ = TRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    erase_ = peer->erase;
    peer->invalid = QRect();
    peer->erase = false;
  }
  clip_ = rect_;
  window.drawn_texts_.clear();
  if (erase_ && peer != nullptr && !peer->picture.isNull()) {
    Painter pt(&peer->picture, clip_);
    pt.p.fillRect(QRect(rect_.left, rect_.top, rect_.Width(), rect_.Height()), Q(peer->background));
  }
}

TPaintDC::~TPaintDC() {
  if (target_ != nullptr && target_->Peer() != nullptr) target_->Peer()->Refresh();
}
