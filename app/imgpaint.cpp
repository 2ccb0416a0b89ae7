// The image window's display: rendering the view into the display bitmap,
// zooming with the right button, and painting the bitmap and the overlay.
#include <new>

#include "display/display_mapping.h"
#include "display/display_render.h"
#include "imagewin.h"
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

TImageWindow::RenderStamp TImageWindow::CurrentStamp() const {
  return RenderStamp{ViewMode,          ZoomStep,           OriginX,
                     OriginY,           DisplaySizeWidth(), DisplaySizeHeight(),
                     ImageWidth,        ImageHeight,        ScanWidth,
                     ScanHeight,        ImageGeneration,    XRayImage.data(),
                     PhotoImage.data(), ScanImage.data(),   XRayImage.size(),
                     PhotoImage.size(), ScanImage.size()};
}

bool TImageWindow::RenderView() {
  const std::int32_t width = DisplaySizeWidth();
  const std::int32_t height = DisplaySizeHeight();
  const RenderStamp stamp = CurrentStamp();
  rendered_.reset();
  try {
    DisplayBits.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    vx::display::RenderSources sources;
    sources.xray = XRayImage.empty() ? nullptr : XRayImage.data();
    sources.photo = PhotoImage.empty() ? nullptr : PhotoImage.data();
    sources.image_width = ImageWidth;
    sources.image_height = ImageHeight;
    sources.scan = ScanImage.empty() ? nullptr : ScanImage.data();
    sources.scan_width = ScanWidth;
    sources.scan_height = ScanHeight;
    const vx::display::RenderView view{ViewMode, ZoomStep, OriginX, OriginY};
    vx::display::RenderDisplayBits(sources, view, DisplayBits.data(), width, height);
    ZoomStep = vx::display::ZoomStepAfterRender(ViewMode, ZoomStep);
  } catch (const std::bad_alloc&) {
    MessageBox(ptCaseWindow, "Unable to allocate memory for display Bitmap", "MEMORY ALLOC ERROR",
               kWarning);
    // The previous picture stays; its bits are gone with the failed buffer,
    // so keep the buffer in step with what is shown.
    if (DisplayBitmap) {
      DisplayBits = DisplayBitmap->Bits();
    } else {
      DisplayBits.clear();
    }
    return false;
  }
  rendered_ = stamp;
  return true;
}

void TImageWindow::RealizeDisplayPalette() {
  TWindowDC dc(*this);
  for (int k = 0; k < vx::kIntensityPaletteEnd; ++k)
    (*LogPalette)[static_cast<std::size_t>(k)] = DisplayPalette[static_cast<std::size_t>(k)];
  auto palette = std::make_unique<TPalette>(*LogPalette);
  dc.SelectPalette(palette.get(), false);
  dc.RealizePalette();
  Palette = std::move(palette);
}

void TImageWindow::UpdateDisplayBitmap() {
  if (!vx::display::ViewIsRenderable(ViewMode, !XRayImage.empty(), !PhotoImage.empty())) return;
  TWaitCursor wait;
  if (!RenderView()) return;
  std::unique_ptr<TBitmap> bitmap;
  try {
    bitmap = std::make_unique<TBitmap>(DisplaySizeWidth(), DisplaySizeHeight(), DisplayBits.data());
  } catch (const std::bad_alloc&) {
    MessageBox(ptCaseWindow, "Unable to allocate memory for display Bitmap", "MEMORY ALLOC ERROR",
               kWarning);
    rendered_.reset();
    if (DisplayBitmap) {
      DisplayBits = DisplayBitmap->Bits();
    } else {
      DisplayBits.clear();
    }
    return;
  }
  if (DisplayBitmap) MemoryDC->SelectBitmap(SavedBitmap);
  DisplayBitmap = std::move(bitmap);
  DisplayWidth = DisplaySizeWidth();
  DisplayHeight = DisplaySizeHeight();
  SavedBitmap = MemoryDC->SelectBitmap(DisplayBitmap.get());
  RealizeDisplayPalette();
  InvalidateRect(nullptr, false);
  UpdateWindow();
}

bool TImageWindow::PreparePhotoView() {
  if (PhotoImage.empty()) {
    MessageBox(this, "No Aligned Photo Available for this Plan", "NO ALIGNED PHOTO LOADED",
               kWarning);
    return false;
  }
  TMenu* m = GetMenu();
  m->CheckMenuItem(CM_VIEW_PHOTO, MF_CHECKED);
  m->CheckMenuItem(CM_VIEW_XRAY, MF_UNCHECKED);
  m->CheckMenuItem(CM_VIEW_MELD, MF_UNCHECKED);
  ViewMode = 1;
  if (!vx::display::ViewIsRenderable(ViewMode, !XRayImage.empty(), !PhotoImage.empty()))
    return false;
  TWaitCursor wait;
  if (rendered_ != CurrentStamp() && !RenderView()) return false;
  RealizeDisplayPalette();
  return true;
}

void TImageWindow::ZoomInAtPoint(int x, int y) {
  const vx::display::DisplayMapping m =
      vx::display::ZoomInAtPoint(x, y, IsZoomed(), Recorded(*this));
  ZoomStep = m.zoom_step;
  OriginX = m.origin_x;
  OriginY = m.origin_y;
}

void TImageWindow::ZoomOut() {
  ZoomStep = vx::display::kZoomedOut.zoom_step;
  OriginX = vx::display::kZoomedOut.origin_x;
  OriginY = vx::display::kZoomedOut.origin_y;
}

bool TImageWindow::ZoomRefused() const {
  return (ptCaseWindow != nullptr && ptCaseWindow->ptWarpDlg != nullptr) || AlignDlg != nullptr ||
         ViewMode == vx::display::kViewScan;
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
  ZoomAndRender(ZoomStep != 1, msg.LPLo(), msg.LPHi());
}

void TImageWindow::WMMouseWheel(TMessage& msg) {
  if (ZoomRefused()) return;
  // Fine-grained wheels and touchpads report fractions of a notch.
  wheel_travel_ += static_cast<std::int16_t>((msg.wParam >> 16) & 0xFFFF);
  if (wheel_travel_ > -WHEEL_DELTA && wheel_travel_ < WHEEL_DELTA) return;
  const bool away = wheel_travel_ > 0;
  wheel_travel_ = 0;
  const bool zoomed = ZoomStep == 1;
  if (away == zoomed) return;  // already at that end of the two zoom levels
  ZoomAndRender(away, msg.LPLo(), msg.LPHi());
}

void TImageWindow::WMPaint(TMessage&) {
  TPaintDC dc(*this);
  if (DisplayBitmap) dc.BitBlt(0, 0, DisplaySizeWidth(), DisplaySizeHeight(), *MemoryDC, 0, 0);
  TMenu* m = GetMenu();
  if (m == nullptr || !m->IsChecked(CM_TOGGLE_MARKINGS)) return;
  DrawCephMarkers(dc, 1.0f);
  if (SuggestionWalk) DrawSuggestedMarkers(dc, 1.0f);
  if (m->IsChecked(CM_SHOW_LANDMARK_NAMES)) DrawCephNames(dc, 1.0f);
  if (m->IsChecked(CM_PHASE_COMPARISON)) {
    DrawCephVectors(dc, 1.0f);
  } else if (FopLineShown != 0) {
    const TPen old = dc.SelectPen(TPen::Solid(2, RGB(255, 0, 0)));
    dc.MoveTo(FopLineStartX, FopLineStartY);
    dc.LineTo(FopLineEndX, FopLineEndY);
    dc.SelectPen(old);
  } else if (CephAnalysisComputed != 0) {
    DrawPlanLines(dc, 1.0f);
  }
}
