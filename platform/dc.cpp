// Drawing through a device context: text in the fixed font, lines, shapes,
// pixels, and the window and paint DCs. The palettes are dc_palette.cpp,
// the cache of line sets dc_line_cache.cpp, BitBlt dc_blit.cpp.
#include "platform/dc.h"

#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "casefiles/text_encoding.h"
#include "platform/dc_internal.h"
#include "platform/internal.h"
#include "platform/text.h"

namespace vp = vx::platform;
using vp::DrawLineInto;
using vp::Surface;

namespace {

QColor Q(TColor c) { return QColor(c.r, c.g, c.b); }

// Texts are UTF-8; every character takes one cell of the fixed font.
int Cells(std::string_view s) { return static_cast<int>(vp::ToQString(s).size()); }

// Smoothing is off so that pixels take the exact colour asked for. An image takes one active
// painter at a time, so a Painter has to go out of scope before the next is made on the same
// picture.
struct Painter {
  QPainter p;
  Painter(QImage* img, const std::optional<TRect>& clip) : p(img) {
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    if (clip) p.setClipRect(QRect(clip->left, clip->top, clip->Width(), clip->Height()));
  }
};

}  // namespace

// Null stands for no window, no peer or no picture yet, and the drawing calls then leave the
// pixels alone. They ask again on each call instead of holding on to the pointer.
QImage* vp::Surface(TWindow* w) {
  if (w == nullptr || w->Peer() == nullptr) return nullptr;
  QImage* img = &w->Peer()->picture;
  return img->isNull() ? nullptr : img;
}

// Negative sizes become 0. `bits`, when given, must hold width x height bytes; without it the
// bitmap is all zeros. bits_ is sized from the other two members, so they must stay declared ahead
// of it.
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

// A tab counts as one cell here, unlike in TabbedTextOut. Empty text has width 0 but still the
// full font height.
TSize TDC::GetTextExtent(std::string_view text) const {
  const vp::FontInfo& f = vp::WindowFont();
  return TSize{Cells(text) * f.avg, f.height};
}

// The setters and selectors hand back the value they replace, so that a caller can restore it
// afterwards.
TColor TDC::SetTextColor(TColor c) { return std::exchange(text_color_, c); }
TColor TDC::SetBkColor(TColor c) { return std::exchange(bk_color_, c); }
BkMode TDC::SetBkMode(BkMode m) { return std::exchange(bk_mode_, m); }

// Notes the texts drawn on the window. The first text of a window DC drops the list left by
// earlier drawing and later ones add to it; a paint DC counts as started, because its constructor
// empties the list itself. Neither the clip nor a missing picture matters here, so a text can be
// listed without having changed a pixel.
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
  // The background of the whole run is laid down before any glyph; filled cell by cell, it would
  // cut off glyph parts that reach into the next cell.
  if (opaque) pt.p.fillRect(QRect(x, y, static_cast<int>(chars.size()) * f.avg, f.height), Q(bk));
  pt.p.setFont(f.font);
  pt.p.setPen(Q(fg));
  // Characters are placed one at a time so that they keep to the grid Cells and GetTextExtent
  // count in, whatever the font's own advances and kerning.
  for (int i = 0; i < chars.size(); ++i) {
    if (chars[i].unicode() < 0x20) continue;
    // `y` is the top of the cell, while drawText wants the baseline.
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
  // Without stops, tabs go to multiples of eight cells from tab_origin. With 8-pixel cells and x
  // and tab_origin 0, "ab\tc" ends its first run at 16, puts "c" at 64 and returns a width of 72.
  int default_width = 8 * f.avg;
  std::size_t stops_left = tab_stops.size();
  const int* stop = tab_stops.data();
  // A single stop is taken as the distance between repeating stops, not as one position.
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
    // A stop at or before the end of the run is used up: with stops 40 and 100, a run ending at 40
    // goes on at 100. Testing stops_left first keeps `stop` from being read past the last one.
    while (stops_left > 0 && tab_origin + *stop <= end) {
      ++stop;
      --stops_left;
    }
    int next;
    if (stops_left > 0) {
      next = tab_origin + *stop;
    } else if (default_width > 0) {
      // The + 1 moves on even from an exact stop: with a width of 64, an end at 64 leads to 128.
      next = tab_origin + ((end - tab_origin) / default_width + 1) * default_width;
    } else {
      next = end;
    }
    // DrawRun fills just the cells of its run, so in opaque mode the gap up to the stop needs its
    // own fill or old pixels would show through.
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

// The bounds are tested before scanLine, which must not be asked for a row outside the image. The
// cast relies on a picture of 32 bits per pixel.
void PutPixel(QImage* img, const std::optional<TRect>& clip, int x, int y, TColor c) {
  if (img == nullptr || x < 0 || y < 0 || x >= img->width() || y >= img->height() ||
      !InClip(clip, x, y))
    return;
  reinterpret_cast<QRgb*>(img->scanLine(y))[x] = qRgb(c.r, c.g, c.b);
}

// Bresenham from (x0, y0) towards (x1, y1); the end point is left out.
void ThinLine(QImage* img, const std::optional<TRect>& clip, int x0, int y0, int x1, int y1,
              TColor c) {
  // dy is held negative, so err weighs both axes in one sum. From (0, 0) to (3, 1) err starts at 2
  // and the pixels set are (0, 0), (1, 0) and (2, 1). A line whose ends coincide sets none.
  int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  int x = x0, y = y0;
  while (!(x == x1 && y == y1)) {
    PutPixel(img, clip, x, y, c);
    // Taken once, before err changes, so that both tests judge the same state and a step may go
    // diagonally.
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

// Unlike ThinLine, this covers the end point too, and the round caps reach beyond both ends.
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

void vp::DrawLineInto(QImage* img, const std::optional<TRect>& clip, int x0, int y0, int x1, int y1,
                      const TPen& pen) {
  if (pen.null) return;
  if (pen.width <= 1) {
    ThinLine(img, clip, x0, y0, x1, y1, pen.color);
  } else {
    WideLine(img, clip, x0, y0, x1, y1, pen);
  }
}

// The position moves on even when the pen is null or there is no picture. A thin line omits its
// end pixel, which the next LineTo sets as its start.
void TDC::LineTo(int x, int y) {
  DrawLineInto(Surface(target_), clip_, pos_.x, pos_.y, x, y, pen_);
  pos_ = TPoint{x, y};
}

void TDC::Polyline(std::span<const TPoint> points) {
  if (points.empty()) return;
  TPoint saved = pos_;
  MoveTo(points[0].x, points[0].y);
  for (std::size_t i = 1; i < points.size(); ++i) LineTo(points[i].x, points[i].y);
  pos_ = saved;  // Polyline leaves the current position alone
}

// Two points have no area but still get an outline, drawn there and back.
void TDC::Polygon(std::span<const TPoint> points) {
  QImage* img = Surface(target_);
  if (img == nullptr || points.size() < 2) return;
  QPolygon poly;
  for (const TPoint& p : points) poly << QPoint(p.x, p.y);
  // The braces end the fill's painter before WideLine opens another on the same image. The outline
  // comes second so that the fill does not cover it.
  if (!brush_.null) {
    Painter pt(img, clip_);
    pt.p.setPen(Qt::NoPen);
    pt.p.setBrush(Q(brush_.color));
    pt.p.drawPolygon(poly, Qt::OddEvenFill);
  }
  if (pen_.null) return;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const TPoint& a = points[i];
    // The modulo closes the figure: with three points, the last edge runs from point 2 to point 0.
    // So the end pixel a thin edge omits is set by the edge after it.
    const TPoint& b = points[(i + 1) % points.size()];
    if (pen_.width <= 1) {
      ThinLine(img, clip_, a.x, a.y, b.x, b.y, pen_.color);
    } else {
      WideLine(img, clip_, a.x, a.y, b.x, b.y, pen_);
    }
  }
}

// The right and bottom edges lie outside the shape: (0, 0, 10, 5) covers columns 0 to 9 and rows 0
// to 4. An empty or reversed rectangle draws nothing.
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
    // drawRect puts its far lines at left + width and top + height, so one less brings them onto
    // the last column and row inside.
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

// The clip is not applied to reading; a point outside the picture yields a default TColor.
TColor TDC::GetPixel(int x, int y) const {
  QImage* img = Surface(target_);
  if (img == nullptr || x < 0 || y < 0 || x >= img->width() || y >= img->height()) return TColor{};
  QRgb v = reinterpret_cast<const QRgb*>(img->constScanLine(y))[x];
  return RGB(qRed(v), qGreen(v), qBlue(v));
}

TBitmap* TMemoryDC::SelectBitmap(TBitmap* bitmap) { return std::exchange(bitmap_, bitmap); }

// ---------------------------------------------------------------- window and paint DCs

TWindowDC::TWindowDC(TWindow& window) : TDC(&window, std::nullopt, false) {}

// Drawing has changed just the peer's picture, so the peer is refreshed once at the end instead of
// after every call. It is looked up again because the window may have lost it meanwhile.
TWindowDC::~TWindowDC() {
  if (target_ != nullptr && target_->Peer() != nullptr) target_->Peer()->Refresh();
}

TPaintDC::TPaintDC(TWindow& window) : TDC(&window, std::nullopt, true) {
  vp::WindowPeer* peer = window.Peer();
  if (peer != nullptr) {
    QRect r = peer->invalid;
    // QRect::right() is the last column inside, while TRect's right lies one past it: left 10 and
    // width 5 give 15, not 14.
    rect_ = TRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    erase_ = peer->erase;
    // The invalid area is cleared at the start and not in the destructor, so an area marked while
    // painting is not wiped out with this one.
    peer->invalid = QRect();
    peer->erase = false;
  }
  // Set before the erase and any drawing, so that both stay within the area taken over above.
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
