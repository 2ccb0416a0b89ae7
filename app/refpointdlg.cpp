/*
 * Scales a grey crop of a film to the dialog's picture control and paints it with a red cross on
 * its marked point. Show builds the bitmap and the cross position, and WMPaint draws from these
 * two alone, so the picture is not needed after Show returns. The destructor clears the image
 * window's pointer to this dialog, but leaves it if it already names another one.
 */
#include "refpointdlg.h"

#include <algorithm>
#include <cmath>

#include "imagewin.h"
#include "vorantix.h"

TRefPointDlg::TRefPointDlg(TWindow* parent) : TDialog(parent, "RefPoint") {}

TRefPointDlg::~TRefPointDlg() {
  // The case window may destroy the inset together with the image window.
  if (ptImageWindow != nullptr && ptImageWindow->RefDlg == this) ptImageWindow->RefDlg = nullptr;
}

bool TRefPointDlg::Respond(TMessage& msg) {
  static const TResponseTable<TRefPointDlg> table = {
      OnMessage(WM_PAINT, &TRefPointDlg::WMPaint),
  };
  return table.Dispatch(*this, msg) || TDialog::Respond(msg);
}

// Enter and Escape must not close it: it goes with the point-entry dialog.
void TRefPointDlg::WMCommand(TMessage&) {}

void TRefPointDlg::Show(const vx::suggest::LandmarkPicture& picture) {
  // Dropped first, so that an empty picture leaves no bitmap and WMPaint stops after the black
  // fill.
  bitmap_.reset();
  if (picture.size > 0) {
    // Scaled to the picture control; X-ray level v is device index v + 10.
    const TRect area = GetDlgItemRect(kRefPointPicture);
    // Two pixels less than the shorter side, for a black edge of one pixel; at least 1, so the
    // divisions by `side` are defined.
    const int side = std::max(1, std::min(area.Width(), area.Height()) - 2);
    std::vector<std::uint8_t> bits(static_cast<std::size_t>(side) * side);
    for (int y = 0; y < side; ++y) {
      const int sy = std::min(picture.size - 1, y * picture.size / side);
      for (int x = 0; x < side; ++x) {
        const int sx = std::min(picture.size - 1, x * picture.size / side);
        bits[static_cast<std::size_t>(y) * side + x] = static_cast<std::uint8_t>(
            std::min<int>(63, picture.pixels[static_cast<std::size_t>(sy) * picture.size + sx]) +
            10);
      }
    }
    bitmap_ = std::make_unique<TBitmap>(side, side, bits.data());
    // The half puts the cross on the middle of the source pixel: x = 50 in a crop of 100 scaled to
    // 200 gives 101.
    mark_x_ = (picture.x + 0.5) * side / picture.size;
    mark_y_ = (picture.y + 0.5) * side / picture.size;
  }
  InvalidateRect(nullptr, false);
}

void TRefPointDlg::WMPaint(TMessage&) {
  TPaintDC dc(*this);
  const TRect area = GetDlgItemRect(kRefPointPicture);
  dc.FillRect(area, TBrush::Solid(RGB(0, 0, 0)));
  if (!bitmap_) return;
  const int left = area.left + 1, top = area.top + 1;
  TMemoryDC memory(dc);
  memory.SelectBitmap(bitmap_.get());
  dc.BitBlt(left, top, bitmap_->Width(), bitmap_->Height(), memory, 0, 0);
  memory.SelectBitmap(nullptr);
  const int cx = left + static_cast<int>(std::lround(mark_x_));
  const int cy = top + static_cast<int>(std::lround(mark_y_));
  const TPen old = dc.SelectPen(TPen::Solid(2, RGB(255, 0, 0)));
  dc.MoveTo(cx - 5, cy);
  dc.LineTo(cx + 6, cy);
  dc.MoveTo(cx, cy - 5);
  dc.LineTo(cx, cy + 6);
  dc.SelectPen(old);
}
