// The image window's Measure menu: distances and angles clicked on the image,
// drawn with their values and listed (the members live in imagewin.h).
#include <algorithm>
#include <string>

#include "casefiles/calibration_file.h"
#include "casefiles/phase_files.h"
#include "display/display_render.h"
#include "image/draw_buffer.h"
#include "image/system_palette.h"
#include "imagewin.h"
#include "measuredlg.h"
#include "mem/atomic_file.h"
#include "message_texts.h"
#include "platform/clipboard.h"
#include "vorantix.h"

namespace {

// Collects distances and angles clicked on the image, then lists them and draws them on the window
// or into a picture for file printing. StartMeasurement opens Measure.MeasureInProgress,
// MeasureClick adds points until it is complete and moves it to Measure.Measurements, and
// MeasureMove records the pointer for the guide line. The click and move handlers use the
// measurement in progress without testing it, so their caller must know that one exists. List
// lines and labels share measure_scale_, which ResetMeasurements derives from the image size and
// the calibration.
TColor ToColor(const vx::display::OverlayColour& c) { return RGB(c.red, c.green, c.blue); }

constexpr TColor kLabelBackground{0, 0, 0};

}  // namespace

vx::display::MeasureScale TImageWindow::MeasurementScale() const { return measure_scale_; }

void TImageWindow::ResetMeasurements() {
  Measure.Measurements.clear();
  Measure.MeasureInProgress.reset();
  // Set first with no calibration, so every path that finds no usable file ends with this scale.
  // The last member is true for the film convention and false for a measured calibration.
  measure_scale_ = {vx::ImageMillimetresPerPixelX(nullptr, ImageWidth),
                    vx::ImageMillimetresPerPixelY(nullptr, ImageHeight), true};
  if (ptCaseWindow != nullptr && ImageWidth > 0 && ImageHeight > 0) {
    const std::string name = ptCaseWindow->PhaseFile(vx::kCalibrationSuffix);
    if (!name.empty() && vx::RegularFileExists(name)) {
      // A calibration that cannot be read leaves the film convention, which
      // the list and every label then name.
      const vx::Result<vx::Calibration> cal = vx::ReadCalibrationFile(name);
      // A file that itself declares the film convention also keeps the scale set above.
      if (cal.ok() && !cal->film()) {
        measure_scale_ = {vx::ImageMillimetresPerPixelX(&*cal, ImageWidth),
                          vx::ImageMillimetresPerPixelY(&*cal, ImageHeight), false};
      }
    }
  }
  // Runs last so that an open list shows both the emptied measurements and the new scale.
  UpdateMeasureDlg();
}

std::vector<std::string> TImageWindow::MeasurementLines() const {
  std::vector<std::string> lines;
  // List numbers start at 1, hence the i + 1.
  for (std::size_t i = 0; i < Measure.Measurements.size(); ++i)
    lines.push_back(
        vx::display::MeasurementListLine(i + 1, Measure.Measurements[i], measure_scale_));
  return lines;
}

void TImageWindow::UpdateMeasureDlg() {
  if (MeasureDlg != nullptr)
    MeasureDlg->ShowMeasurements(vx::display::MeasureScaleLine(measure_scale_), MeasurementLines());
}

void TImageWindow::StartMeasurement(vx::display::MeasureKind kind) {
  if (XRayImage.empty()) {
    MessageBox(this, "An X-Ray must be displayed before measuring", vx::msg::kNoXRayDisplayed,
               kWarning);
    return;
  }
  if (ZoomRefused()) {
    MessageBox(this,
               "Measuring is not available during a projection,\na photo alignment or on "
               "the scanned photo",
               "MEASURE NOT AVAILABLE", kWarning);
    return;
  }
  // An unfinished measurement is discarded here, while the finished ones stay.
  Measure.MeasureInProgress = vx::display::Measurement{kind, {}};
  // Forgets the pointer position of an earlier measurement, so no guide is drawn to it before the
  // mouse moves again.
  measure_pointer_.reset();
  InvalidateAndUpdate();
}

void TImageWindow::MeasureDistance() { StartMeasurement(vx::display::MeasureKind::kDistance); }
void TImageWindow::MeasureAngle() { StartMeasurement(vx::display::MeasureKind::kAngle); }
void TImageWindow::MeasureLineAngle() { StartMeasurement(vx::display::MeasureKind::kLineAngle); }

void TImageWindow::ClearMeasurements() {
  Measure.Measurements.clear();
  Measure.MeasureInProgress.reset();
  UpdateMeasureDlg();
  InvalidateAndUpdate();
}

void TImageWindow::ListMeasurements() {
  if (MeasureDlg != nullptr) {
    SetActiveWindow(MeasureDlg);
    return;
  }
  MeasureDlg = new TMeasureListDlg(this, "Measures");
  // Without this reset a failed window would leave a pointer that the next call would try to
  // activate and UpdateMeasureDlg would write to.
  if (GetApplication()->MakeWindow(MeasureDlg) == nullptr) MeasureDlg = nullptr;
}

void TImageWindow::MeasureClick(int x, int y) {
  // Points are kept in image coordinates, so a measurement stays on its spot when the view is
  // zoomed or scrolled.
  const vx::display::ImagePoint p = vx::display::ClientToImage(x, y, Mapping());
  Measure.MeasureInProgress->points.push_back(p);
  if (Measure.MeasureInProgress->complete()) {
    // Copied into the list before the reset below destroys it. The list window is refreshed only
    // now because it shows finished measurements alone.
    Measure.Measurements.push_back(*Measure.MeasureInProgress);
    Measure.MeasureInProgress.reset();
    UpdateMeasureDlg();
  }
  InvalidateAndUpdate();
}

void TImageWindow::MeasureMove(int x, int y) {
  measure_pointer_ = vx::display::ClientPoint{x, y};
  // Until a first point is placed the move is only recorded, which spares a repaint for every
  // mouse message.
  if (!Measure.MeasureInProgress->points.empty()) InvalidateAndUpdate();
}

void TImageWindow::DrawMeasurements(TDC& dc) {
  if (Display.ViewMode == ViewMode::kScan) return;
  const vx::display::OverlayView view{Mapping(), 1.0f};
  std::vector<TLine> lines;
  const auto add = [&](const vx::display::Measurement& m) {
    for (const vx::display::OverlaySegment& s : vx::display::MeasurementSegments(m, view))
      lines.push_back(TLine{s.x1, s.y1, s.x2, s.y2, TPen::Solid(s.pen_width, ToColor(s.colour))});
  };
  for (const vx::display::Measurement& m : Measure.Measurements) add(m);
  if (Measure.MeasureInProgress) {
    add(*Measure.MeasureInProgress);
    if (measure_pointer_) {
      // The guide may be absent for the current state, in which case only the segments already
      // fixed are drawn.
      if (const auto g =
              vx::display::MeasurementGuide(*Measure.MeasureInProgress, *measure_pointer_, view))
        lines.push_back(
            TLine{g->x1, g->y1, g->x2, g->y2, TPen::Solid(g->pen_width, ToColor(g->colour))});
    }
  }
  // Leaves before any DC setting is touched, so there is nothing to restore on this path.
  if (lines.empty()) return;
  dc.DrawLines(lines);
  // The colours and the background mode are the caller's, so the old values are kept and put back
  // after the labels.
  const TColor old_text = dc.SetTextColor(ToColor(vx::display::kMeasureColour));
  const TColor old_bk = dc.SetBkColor(kLabelBackground);
  const BkMode old_mode = dc.SetBkMode(BkMode::kOpaque);
  // Only finished measurements get a label; the one in progress has lines alone.
  for (const vx::display::Measurement& m : Measure.Measurements) {
    vx::display::ClientPoint at = vx::display::MeasurementLabelAt(m, view);
    const std::string label = vx::display::MeasurementLabel(m, measure_scale_);
    // Kept inside the window: left of the point when the right has no room.
    const int width = dc.GetTextExtent(label).cx;
    // In a window 800 wide, a label 60 wide at x 760 would end at 820, so it moves to 760 - 60 -
    // 16 = 684. The lower limit of 0 keeps the start of a long label visible.
    if (at.x + width > DisplaySizeWidth()) at.x = std::max(0, at.x - width - 16);
    dc.TextOut(at.x, at.y, label);
  }
  dc.SetBkMode(old_mode);
  dc.SetBkColor(old_bk);
  dc.SetTextColor(old_text);
}

void TImageWindow::DrawMeasurementsForFilePrint(vx::OutputPicture& picture,
                                                const vx::display::DisplayMapping& mapping) {
  // Uses the mapping passed in and not the window's own, since the segments and labels must land
  // in the picture's coordinates.
  const vx::display::OverlayView view{mapping, 1.0f};
  // The picture holds palette indices, one byte per pixel, so both colours are first turned into
  // index values.
  const std::uint8_t white = vx::OverlayColourValue(
      vx::MakeColourRef(vx::display::kMeasureColour.red, vx::display::kMeasureColour.green,
                        vx::display::kMeasureColour.blue),
      vx::kSystemStaticColours);
  const std::uint8_t black =
      vx::OverlayColourValue(vx::MakeColourRef(0, 0, 0), vx::kSystemStaticColours);
  std::uint8_t* bits = picture.indices.data();
  // A measurement still in progress is not printed.
  for (const vx::display::Measurement& m : Measure.Measurements) {
    for (const vx::display::OverlaySegment& s : vx::display::MeasurementSegments(m, view))
      vx::draw_line_value(bits, picture.width, picture.height, s.x1, s.y1, s.x2, s.y2, white);
    const vx::display::ClientPoint at = vx::display::MeasurementLabelAt(m, view);
    vx::platform::DrawTextIntoIndexed(bits, picture.width, picture.height, at.x + 4, at.y + 4,
                                      vx::display::MeasurementLabel(m, measure_scale_), white,
                                      black);
  }
}
