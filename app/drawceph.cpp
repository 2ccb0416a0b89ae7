// The overlay of the image window: landmark crosses, comparison vectors and
// analysis lines, on the window or into a pixel buffer.
#include "drawceph.h"

#include <array>

#include "display/display_mapping.h"
#include "display/overlay_geometry.h"
#include "image/draw_buffer.h"
#include "image/system_palette.h"
#include "imagewin.h"
#include "planwin.h"
#include "vorantix.h"

namespace {

using vx::display::OverlaySegment;

TColor ToColor(const vx::display::OverlayColour& c) { return RGB(c.red, c.green, c.blue); }

vx::ColourRef ToColourRef(const vx::display::OverlayColour& c) {
  return vx::MakeColourRef(c.red, c.green, c.blue);
}

// One pen per colour run, as each drawing routine selects its own pen.
// As one set: the overlay is the same at most repaints (a new projection, a
// toggle, a palette change), and the set is then put back rather than stroked.
void DrawSegments(TDC& dc, const std::vector<OverlaySegment>& segments) {
  std::vector<TLine> lines;
  lines.reserve(segments.size());
  for (const OverlaySegment& s : segments)
    lines.push_back(TLine{s.x1, s.y1, s.x2, s.y2, TPen::Solid(s.pen_width, ToColor(s.colour))});
  dc.DrawLines(lines);
}

// The overlay's values index the 20 static colours (device positions 0-9 and
// 246-255), which every output colour table holds at 236-255. The device's
// first 20 entries would be 10 static colours and 10 of the window's greys
// once its palette is realized, turning red into dark red.
void DrawSegmentsIntoBuffer(std::uint8_t* buffer, int width, int height,
                            const std::vector<OverlaySegment>& segments) {
  for (const OverlaySegment& s : segments)
    vx::draw_line(buffer, width, height, s.x1, s.y1, s.x2, s.y2, ToColourRef(s.colour),
                  vx::kSystemStaticColours);
}

}  // namespace

void DrawLine(TDC& dc, long x1, long y1, long x2, long y2, long originX, long originY, long step,
              std::uint32_t colour, float scale) {
  const vx::display::DisplayMapping m{static_cast<std::int16_t>(step),
                                      static_cast<std::int16_t>(originX),
                                      static_cast<std::int16_t>(originY)};
  const auto a = vx::display::ImageToClientScaled(static_cast<std::int32_t>(x1),
                                                  static_cast<std::int32_t>(y1), m, scale);
  const auto b = vx::display::ImageToClientScaled(static_cast<std::int32_t>(x2),
                                                  static_cast<std::int32_t>(y2), m, scale);
  const TPen old =
      dc.SelectPen(TPen::Solid(vx::display::kOverlayPenWidth,
                               RGB(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF)));
  dc.MoveTo(a.x, a.y);
  dc.LineTo(b.x, b.y);
  dc.SelectPen(old);
}

namespace {

vx::display::OverlayView ViewOf(const TImageWindow& w, float scale) {
  return vx::display::OverlayView{w.Mapping(), scale};
}

}  // namespace

void TImageWindow::DrawCephMarkers(TDC& dc, float scale) {
  const bool edit = GetMenu() != nullptr && GetMenu()->IsChecked(CM_EDIT_CEPH_POINTS);
  std::vector<OverlaySegment> segments =
      vx::display::CephMarkerSegments(CephPoints[0], ViewOf(*this, scale), Entry.EditPoint, edit);
  const std::vector<OverlaySegment> extra =
      vx::display::ExtraMarkerSegments(ExtraPoints, ViewOf(*this, scale), Entry.EditPoint, edit);
  segments.insert(segments.end(), extra.begin(), extra.end());
  DrawSegments(dc, segments);
}

void TImageWindow::DrawSuggestedMarkers(TDC& dc, float scale) {
  DrawSegments(
      dc, vx::display::SuggestedMarkerSegments(CephPoints[0], Entry.Suggested, Entry.SuggestedCheck,
                                               Entry.CurrentPoint, ViewOf(*this, scale)));
}

void TImageWindow::DrawCephNames(TDC& dc, float scale) {
  const int height = dc.GetTextMetrics().tmHeight;
  const BkMode old_mode = dc.SetBkMode(BkMode::kTransparent);
  const TColor old_colour = dc.GetTextColor();
  std::vector<vx::display::OverlayLabel> labels =
      vx::display::CephMarkerLabels(CephPoints[0], ViewOf(*this, scale), height);
  const std::vector<vx::display::OverlayLabel> extra =
      vx::display::ExtraMarkerLabels(ExtraPoints, ViewOf(*this, scale), height);
  labels.insert(labels.end(), extra.begin(), extra.end());
  for (const vx::display::OverlayLabel& l : labels) {
    dc.SetTextColor(ToColor(l.colour));
    dc.TextOut(l.x, l.y, l.text);
  }
  dc.SetTextColor(old_colour);
  dc.SetBkMode(old_mode);
}

namespace {

// A phase comparison shows the compared phase's tracing with the vectors on top.
std::vector<vx::display::OverlaySegment> ComparisonSegments(const vx::CephPointSet& set0,
                                                            const vx::CephPointSet& set1,
                                                            const vx::display::OverlayView& view) {
  std::vector<vx::display::OverlaySegment> out = vx::display::ComparisonTracingSegments(set1, view);
  const auto vectors = vx::display::CephVectorSegments(set0, set1, view);
  out.insert(out.end(), vectors.begin(), vectors.end());
  return out;
}

}  // namespace

void TImageWindow::DrawCephVectors(TDC& dc, float scale) {
  DrawSegments(dc, ComparisonSegments(CephPoints[0], CephPoints[1], ViewOf(*this, scale)));
}

namespace {

// Yellow and wider than the analysis lines: white comes out yellow through
// the window's palette, and the other static colours are lines' already.
constexpr vx::display::OverlayColour kHighlightedRowColour = vx::display::kOverlayYellow;
constexpr int kHighlightedRowPenWidth = vx::display::kOverlayPenWidth + 1;

// The lines of the rows highlighted in the analysis window, over the rest.
std::vector<OverlaySegment> HighlightedRowSegments(TImageWindow& w, float scale) {
  std::vector<OverlaySegment> out;
  if (ptPlanWindow == nullptr) return out;
  const vx::display::OverlayView view = ViewOf(w, scale);
  for (const auto& [a, b] : ptPlanWindow->HighlightedLandmarkLines()) {
    const vx::CephMarkPoint& p = w.LandmarkAt(a);
    const vx::CephMarkPoint& q = w.LandmarkAt(b);
    if (p.Valid == 0 || q.Valid == 0) continue;
    const auto c1 = vx::display::ImageToClientScaled(p.X, p.Y, view.mapping, view.scale);
    const auto c2 = vx::display::ImageToClientScaled(q.X, q.Y, view.mapping, view.scale);
    out.push_back(
        {c1.x, c1.y, c2.x, c2.y, vx::display::kOverlayYellow, vx::display::kOverlayPenWidth});
  }
  return out;
}

}  // namespace

void TImageWindow::DrawPlanLines(TDC& dc, float scale) {
  std::vector<OverlaySegment> segments =
      vx::display::PlanLineSegments(CephPoints[0], ViewOf(*this, scale));
  const std::vector<OverlaySegment> lit = HighlightedRowSegments(*this, scale);
  segments.insert(segments.end(), lit.begin(), lit.end());
  DrawSegments(dc, segments);
}

void TImageWindow::EraseMarkerRect(int index) {
  const vx::display::ClientRect r = vx::display::MarkerEraseRect(CephPoints[0], index, Mapping());
  const TRect rect{r.left, r.top, r.right, r.bottom};
  InvalidateRect(&rect, false);
}

void TImageWindow::DrawCephMarkersForFilePrint(std::uint8_t* buffer, int width, int height,
                                               float scale) {
  DrawSegmentsIntoBuffer(
      buffer, width, height,
      vx::display::CephMarkerSegmentsForFilePrint(CephPoints[0], ViewOf(*this, scale)));
  DrawSegmentsIntoBuffer(
      buffer, width, height,
      vx::display::ExtraMarkerSegments(ExtraPoints, ViewOf(*this, scale), -1, false,
                                       vx::display::kFilePrintMarkerHalfSize));
}

void TImageWindow::DrawPlanLinesForFilePrint(std::uint8_t* buffer, int width, int height,
                                             float scale) {
  DrawSegmentsIntoBuffer(buffer, width, height,
                         vx::display::PlanLineSegments(CephPoints[0], ViewOf(*this, scale)));
  DrawSegmentsIntoBuffer(buffer, width, height, HighlightedRowSegments(*this, scale));
}

void TImageWindow::DrawCephVectorsForFilePrint(std::uint8_t* buffer, int width, int height,
                                               float scale) {
  DrawSegmentsIntoBuffer(buffer, width, height,
                         ComparisonSegments(CephPoints[0], CephPoints[1], ViewOf(*this, scale)));
}
