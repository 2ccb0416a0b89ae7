// The image window's display: rendering the view into the display bitmap,
// zooming with the right button, and painting the bitmap and the overlay.
#include <algorithm>
#include <new>

#include "display/display_mapping.h"
#include "display/display_render.h"
#include "imagewin.h"
#include "message_texts.h"
#include "vorantix.h"

namespace {

vx::display::DisplaySize Recorded(const TImageWindow& w) { return {w.Attr.W, w.Attr.H}; }

}  // namespace

std::int32_t TImageWindow::DisplaySizeWidth() const {
  return vx::display::DisplaySizeFor(IsZoomed(), Recorded(*this)).width;
}

std::int32_t TImageWindow::DisplaySizeHeight() const {
  return vx::display::DisplaySizeFor(IsZoomed(), Recorded(*this)).height;
}

// The stamp gathers what a render depends on, so equal stamps mean the display bits can be used
// again. Pointers and sizes alone would miss pixels changed in place, hence the generation count.
// A new input to RenderView must be added here too.
TImageWindow::RenderStamp TImageWindow::CurrentStamp() const {
  const vx::display::DisplayMapping m = Mapping();
  return RenderStamp{ViewNumber(Display.ViewMode),
                     Display.ZoomStep,
                     Display.OriginX,
                     Display.OriginY,
                     m.scale_num,
                     m.scale_den,
                     DisplaySizeWidth(),
                     DisplaySizeHeight(),
                     ImageWidth,
                     ImageHeight,
                     ScanWidth,
                     ScanHeight,
                     ImageGeneration,
                     XRayImage.data(),
                     PhotoImage.data(),
                     ScanImage.data(),
                     XRayImage.size(),
                     PhotoImage.size(),
                     ScanImage.size()};
}

bool TImageWindow::RenderView() {
  const std::int32_t width = DisplaySizeWidth();
  const std::int32_t height = DisplaySizeHeight();
  // The stamp is taken before rendering because the render may change Display.ZoomStep at its end;
  // it has to describe the inputs the bits were made from.
  const RenderStamp stamp = CurrentStamp();
  // Clearing the old stamp first means that a failed render cannot leave bits that pass as
  // current.
  rendered_.reset();
  try {
    // The buffer holds one byte per display pixel. Both factors are widened first so that the
    // product is not computed in 32 bits.
    Display.DisplayBits.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                               0);
    vx::display::RenderSources sources;
    sources.xray = XRayImage.empty() ? nullptr : XRayImage.data();
    sources.photo = PhotoImage.empty() ? nullptr : PhotoImage.data();
    sources.image_width = ImageWidth;
    sources.image_height = ImageHeight;
    sources.scan = ScanImage.empty() ? nullptr : ScanImage.data();
    sources.scan_width = ScanWidth;
    sources.scan_height = ScanHeight;
    const vx::display::DisplayMapping m = Mapping();
    // A pan of the normal view (an image larger than the window) moves by
    // display pixels, two image pixels each; unpanned this is the plain step.
    const bool step_two = Display.ZoomStep == 2 && Display.ViewMode != ViewMode::kScan;
    // At step two an origin of 30 display pixels is passed as 60 image pixels. The doubled value
    // has to fit in 16 signed bits.
    const vx::display::RenderView view{
        ViewNumber(Display.ViewMode),
        Display.ZoomStep,
        static_cast<std::int16_t>(step_two ? 2 * Display.OriginX : Display.OriginX),
        static_cast<std::int16_t>(step_two ? 2 * Display.OriginY : Display.OriginY),
        m.scale_num,
        m.scale_den};
    vx::display::RenderDisplayBits(sources, view, Display.DisplayBits.data(), width, height);
    Display.ZoomStep =
        vx::display::ZoomStepAfterRender(ViewNumber(Display.ViewMode), Display.ZoomStep);
  } catch (const std::bad_alloc&) {
    MessageBox(ptCaseWindow, vx::msg::kNoDisplayBitmapMemory, vx::msg::kMemoryAllocError, kWarning);
    // The previous picture stays; its bits are gone with the failed buffer,
    // so keep the buffer in step with what is shown.
    if (Display.DisplayBitmap) {
      Display.DisplayBits = Display.DisplayBitmap->Bits();
    } else {
      Display.DisplayBits.clear();
    }
    return false;
  }
  rendered_ = stamp;
  static std::uint64_t renders = 0;
  // The counter is shared by all image windows and grows with each successful render, so two
  // renders do not get the same serial.
  render_serial_ = ++renders;
  return true;
}

void TImageWindow::RealizeDisplayPalette() {
  TWindowDC dc(*this);
  // Only the entries below kIntensityPaletteEnd are refreshed; those from there on in the logical
  // palette stay as they were.
  for (int k = 0; k < vx::kIntensityPaletteEnd; ++k)
    (*Display.LogPalette)[static_cast<std::size_t>(k)] =
        Display.DisplayPalette[static_cast<std::size_t>(k)];
  auto palette = std::make_unique<TPalette>(*Display.LogPalette);
  dc.SelectPalette(palette.get(), false);
  dc.RealizePalette();
  // The old palette is released only now, after the new one has been selected and realized, and
  // Display keeps the new one alive after the device context is gone.
  Display.Palette = std::move(palette);
}

void TImageWindow::UpdateDisplayBitmap() {
  // A view whose images are missing is not an error here: the method returns and the previous
  // picture stays.
  if (!vx::display::ViewIsRenderable(ViewNumber(Display.ViewMode), !XRayImage.empty(),
                                     !PhotoImage.empty()))
    return;
  TWaitCursor wait;
  if (!RenderView()) return;
  std::unique_ptr<TBitmap> bitmap;
  try {
    // The new bitmap is made while the old one still exists, so running out of memory leaves a
    // picture to show.
    bitmap = std::make_unique<TBitmap>(DisplaySizeWidth(), DisplaySizeHeight(),
                                       Display.DisplayBits.data());
  } catch (const std::bad_alloc&) {
    MessageBox(ptCaseWindow, vx::msg::kNoDisplayBitmapMemory, vx::msg::kMemoryAllocError, kWarning);
    // The render itself succeeded, but the buffer is about to go back to the old picture, so its
    // stamp no longer applies.
    rendered_.reset();
    if (Display.DisplayBitmap) {
      Display.DisplayBits = Display.DisplayBitmap->Bits();
    } else {
      Display.DisplayBits.clear();
    }
    return;
  }
  // A bitmap must not be destroyed while it is selected into a device context. The saved one is
  // therefore put back before the assignment below frees the old display bitmap.
  if (Display.DisplayBitmap) Display.MemoryDC->SelectBitmap(Display.SavedBitmap);
  Display.DisplayBitmap = std::move(bitmap);
  Display.DisplayWidth = DisplaySizeWidth();
  Display.DisplayHeight = DisplaySizeHeight();
  Display.SavedBitmap = Display.MemoryDC->SelectBitmap(Display.DisplayBitmap.get());
  RealizeDisplayPalette();
  UpdateScrollBars();
  // The background is not erased, since the blit in WMPaint covers the display area; erasing would
  // only add flicker.
  InvalidateRect(nullptr, false);
  UpdateWindow();
}

// This renders the photo into the display bits without building the window's bitmap or repainting.
// False means the caller has no photo bits to work with.
bool TImageWindow::PreparePhotoView() {
  if (PhotoImage.empty()) {
    MessageBox(this, vx::msg::kNoAlignedPhotoForPlan, vx::msg::kNoAlignedPhotoLoaded, kWarning);
    return false;
  }
  TMenu* m = GetMenu();
  m->CheckMenuItem(CM_VIEW_PHOTO, MF_CHECKED);
  m->CheckMenuItem(CM_VIEW_XRAY, MF_UNCHECKED);
  m->CheckMenuItem(CM_VIEW_MELD, MF_UNCHECKED);
  Display.ViewMode = ViewMode::kPhoto;
  if (!vx::display::ViewIsRenderable(ViewNumber(Display.ViewMode), !XRayImage.empty(),
                                     !PhotoImage.empty()))
    return false;
  TWaitCursor wait;
  // The render is skipped when the bits already come from exactly these inputs; it runs only if
  // the stamp is unset or differs.
  if (rendered_ != CurrentStamp() && !RenderView()) return false;
  RealizeDisplayPalette();
  return true;
}

void TImageWindow::ZoomInAtPoint(int x, int y) {
  const vx::display::DisplayMapping m =
      vx::display::ZoomInAtPoint(x, y, IsZoomed(), Recorded(*this));
  Display.ZoomStep = m.zoom_step;
  Display.OriginX = m.origin_x;
  Display.OriginY = m.origin_y;
  Display.ZoomLevel = vx::display::kStepOneZoomLevel;
}

void TImageWindow::ZoomOut() {
  Display.ZoomStep = vx::display::kZoomedOut.zoom_step;
  Display.OriginX = vx::display::kZoomedOut.origin_x;
  Display.OriginY = vx::display::kZoomedOut.origin_y;
  Display.ZoomLevel = vx::display::kNormalZoomLevel;
  // A drag in progress counts from the origin stored at its start, which no longer applies after
  // the reset.
  panning_ = false;
}

// The step decides first: anything but 1 is the normal level, whatever ZoomLevel holds. At step 1
// a stored normal level would contradict the step and is reported as the step-one level.
int TImageWindow::CurrentZoomLevel() const {
  if (Display.ZoomStep != 1) return vx::display::kNormalZoomLevel;
  return Display.ZoomLevel == vx::display::kNormalZoomLevel ? vx::display::kStepOneZoomLevel
                                                            : Display.ZoomLevel;
}

vx::display::DisplayMapping TImageWindow::Mapping() const {
  // This override is set only while DrawOutputOverlay draws into a picture, and it wins over the
  // zoom on screen.
  if (output_mapping_) return *output_mapping_;
  const int level = CurrentZoomLevel();
  // These two levels are plain whole steps; any other level needs the scale that MappingAtLevel
  // supplies.
  if (level == vx::display::kNormalZoomLevel || level == vx::display::kStepOneZoomLevel)
    return {Display.ZoomStep, Display.OriginX, Display.OriginY};
  return vx::display::MappingAtLevel(level, Display.OriginX, Display.OriginY);
}

// On an 800 by 600 display with bars 16 thick, an 800 by 700 image needs a vertical bar. That
// leaves only 784 columns for 800, so a horizontal bar follows, and the result is 784 by 584.
vx::display::DisplaySize TImageWindow::ViewportSize() const {
  const vx::display::DisplaySize display{DisplaySizeWidth(), DisplaySizeHeight()};
  const vx::display::DisplaySize extent =
      vx::display::ScaledImageSize(ImageWidth, ImageHeight, Mapping());
  const int t = ScrollBarThickness();
  bool h = extent.width > display.width;
  bool v = extent.height > display.height;
  // A bar takes room the other direction may then need as well.
  h = h || (v && extent.width > display.width - t);
  // One pass is enough: if this adds the vertical bar, the horizontal one is already there.
  v = v || (h && extent.height > display.height - t);
  return {display.width - (v ? t : 0), display.height - (h ? t : 0)};
}

void TImageWindow::UpdateScrollBars() {
  const bool shown = Display.ViewMode != ViewMode::kScan && ImageWidth > 0 && ImageHeight > 0;
  const vx::display::DisplaySize view = ViewportSize();
  const vx::display::DisplaySize extent =
      vx::display::ScaledImageSize(ImageWidth, ImageHeight, Mapping());
  const auto bar = [&](int which, int origin, int ext, int v) {
    // The range is widened to take in the current origin, so the thumb stays valid even when the
    // image lies partly beyond its normal limits.
    const int lo = std::min(0, origin);
    const int hi = std::max(std::max(0, ext - v), origin);
    if (!shown || hi == lo) {
      SetScrollBar(which, 0, 0, 1, 0);  // hidden
      return;
    }
    // The upper end includes the page size. For an extent of 1000 in a view of 784 the range is 0
    // to 999 with a page of 784, so the furthest position is 216, where the image's edge meets the
    // view's.
    SetScrollBar(which, lo, hi + v - 1, v, origin);
  };
  bar(SB_HORZ, Display.OriginX, extent.width, view.width);
  bar(SB_VERT, Display.OriginY, extent.height, view.height);
}

void TImageWindow::PanTo(int x, int y) {
  const vx::display::DisplaySize view = ViewportSize();
  const vx::display::DisplaySize extent =
      vx::display::ScaledImageSize(ImageWidth, ImageHeight, Mapping());
  const auto nx = static_cast<std::int16_t>(
      vx::display::ClampPanOrigin(x, Display.OriginX, extent.width, view.width));
  const auto ny = static_cast<std::int16_t>(
      vx::display::ClampPanOrigin(y, Display.OriginY, extent.height, view.height));
  // Pushing against the edge leaves the origin as it was, and the costly render is skipped.
  if (nx == Display.OriginX && ny == Display.OriginY) return;
  Display.OriginX = nx;
  Display.OriginY = ny;
  UpdateDisplayBitmap();
}

void TImageWindow::WMMButtonDown(TMessage& msg) {
  if (ZoomRefused()) return;
  panning_ = true;
  pan_start_x_ = msg.LPLo();
  pan_start_y_ = msg.LPHi();
  // Button position and origin are stored together, so a drag can be worked out from its start
  // instead of adding up small moves.
  pan_origin_x_ = Display.OriginX;
  pan_origin_y_ = Display.OriginY;
}

void TImageWindow::WMMButtonUp(TMessage&) { panning_ = false; }

void TImageWindow::WMKeyDown(TMessage& msg) {
  if (ZoomRefused()) return;
  if (msg.wParam == VK_HOME) {
    // Home at the normal level with no pan would change nothing, so no render is made.
    if (CurrentZoomLevel() == vx::display::kNormalZoomLevel && Display.OriginX == 0 &&
        Display.OriginY == 0)
      return;
    ZoomAndRender(false, 0, 0);
    return;
  }
  const vx::display::DisplaySize view = ViewportSize();
  // A key press moves by an eighth of the visible area, 98 pixels in a view of 784, and by at
  // least one pixel in a very small window.
  const int sx = std::max(1, view.width / 8), sy = std::max(1, view.height / 8);
  switch (msg.wParam) {
    case VK_LEFT:
      PanTo(Display.OriginX - sx, Display.OriginY);
      break;
    case VK_RIGHT:
      PanTo(Display.OriginX + sx, Display.OriginY);
      break;
    case VK_UP:
      PanTo(Display.OriginX, Display.OriginY - sy);
      break;
    case VK_DOWN:
      PanTo(Display.OriginX, Display.OriginY + sy);
      break;
    default:
      break;
  }
}

void TImageWindow::WMHScroll(TMessage& msg) {
  if (ZoomRefused()) return;
  // The message carries the new position itself rather than a step, in the same units as the
  // origin.
  PanTo(msg.LPLo(), Display.OriginY);
}

void TImageWindow::WMVScroll(TMessage& msg) {
  if (ZoomRefused()) return;
  // The position is in the low word here as well, although the movement is vertical.
  PanTo(Display.OriginX, msg.LPLo());
}

// Panning by button, key or scroll bar is refused under the same conditions as zooming: an open
// projection, an open alignment dialog, or the scan view.
bool TImageWindow::ZoomRefused() const {
  return (ptCaseWindow != nullptr && ptCaseWindow->ptWarpDlg != nullptr) || AlignDlg != nullptr ||
         Display.ViewMode == ViewMode::kScan;
}

void TImageWindow::ZoomAndRender(bool zoom_in, int x, int y) {
  if (zoom_in) {
    ZoomInAtPoint(x, y);
  } else {
    ZoomOut();
  }
  UpdateDisplayBitmap();
  ReactivatePlanDlg();
}

void TImageWindow::WMRButtonDown(TMessage& msg) {
  if (ZoomRefused()) return;
  // The right button toggles. Each enlarged wheel level also uses step 1, so from any of them a
  // click returns to the normal view.
  ZoomAndRender(Display.ZoomStep != 1, msg.LPLo(), msg.LPHi());
}

void TImageWindow::WMMouseWheel(TMessage& msg) {
  if (ZoomRefused()) return;
  // Fine-grained wheels and touchpads report fractions of a notch.
  wheel_travel_ += static_cast<std::int16_t>((msg.wParam >> 16) & 0xFFFF);
  if (wheel_travel_ > -WHEEL_DELTA && wheel_travel_ < WHEEL_DELTA) return;
  const bool away = wheel_travel_ > 0;
  // The remainder is dropped. With a notch of 120, three reports of 50 reach 150 and change one
  // level, and the extra 30 does not count towards the next.
  wheel_travel_ = 0;
  const int from = CurrentZoomLevel();
  const int to = from + (away ? 1 : -1);
  const vx::display::DisplaySize display{DisplaySizeWidth(), DisplaySizeHeight()};
  if (to < 0 || to >= vx::display::kZoomLevelCount) return;
  if (!vx::display::LevelFits(to, ImageWidth, ImageHeight, display)) return;
  // The normal level has its own step and a zero origin, so it goes through ZoomOut instead of the
  // code below, which sets step 1.
  if (to == vx::display::kNormalZoomLevel) {
    ZoomAndRender(false, 0, 0);
    return;
  }
  // The point under the cursor is found with the old mapping, so this must run before the step,
  // level and origin change.
  const vx::display::ClientPoint origin = vx::display::OriginForZoomAt(
      Mapping(), to, {msg.LPLo(), msg.LPHi()}, ImageWidth, ImageHeight, display);
  // CurrentZoomLevel ignores the stored level unless the step is 1, so both have to be set.
  Display.ZoomStep = 1;
  Display.ZoomLevel = to;
  Display.OriginX = static_cast<std::int16_t>(origin.x);
  Display.OriginY = static_cast<std::int16_t>(origin.y);
  // Held on the image with the scroll bars the level shows.
  const vx::display::DisplaySize view = ViewportSize();
  const vx::display::DisplaySize extent =
      vx::display::ScaledImageSize(ImageWidth, ImageHeight, Mapping());
  // With an extent of 1000 and a view of 784 the origin is held between 0 and 216; an image
  // smaller than the view gets 0.
  Display.OriginX = static_cast<std::int16_t>(
      std::clamp<int>(Display.OriginX, 0, std::max(0, extent.width - view.width)));
  Display.OriginY = static_cast<std::int16_t>(
      std::clamp<int>(Display.OriginY, 0, std::max(0, extent.height - view.height)));
  UpdateDisplayBitmap();
  ReactivatePlanDlg();
}

void TImageWindow::WMPaint(TMessage&) {
  TPaintDC dc(*this);
  if (Display.DisplayBitmap)
    dc.BitBlt(0, 0, DisplaySizeWidth(), DisplaySizeHeight(), *Display.MemoryDC, 0, 0);
  TMenu* m = GetMenu();
  if (m != nullptr && m->IsChecked(CM_TOGGLE_MARKINGS)) PaintMarkings(dc);
  // Measurements do not depend on the markings tick, and they are drawn last, on top of the
  // picture and the tracing.
  DrawMeasurements(dc);
}

// The menu is used here without a test, so a caller must have made sure there is one, as WMPaint
// does.
void TImageWindow::PaintMarkings(TDC& dc) {
  TMenu* m = GetMenu();
  DrawCephMarkers(dc, 1.0f);
  if (Entry.SuggestionWalk) DrawSuggestedMarkers(dc, 1.0f);
  if (m->IsChecked(CM_SHOW_LANDMARK_NAMES)) DrawCephNames(dc, 1.0f);
  // At most one of the three is drawn: comparison vectors first, then the line being entered, then
  // the plan lines of a computed analysis.
  if (m->IsChecked(CM_PHASE_COMPARISON)) {
    DrawCephVectors(dc, 1.0f);
  } else if (Entry.FopLineShown != 0) {
    const TPen old = dc.SelectPen(TPen::Solid(2, RGB(255, 0, 0)));
    dc.MoveTo(Entry.FopLineStartX, Entry.FopLineStartY);
    dc.LineTo(Entry.FopLineEndX, Entry.FopLineEndY);
    // The former pen goes back so that later drawing on this device context does not come out red.
    dc.SelectPen(old);
  } else if (CephAnalysisComputed != 0) {
    DrawPlanLines(dc, 1.0f);
  }
}
