/*
 * Asks a yes-or-no question beside a scaled preview of a photo. WMInitDialog builds the preview
 * once as opaque RGB in shown_, and WMPaint only centres and copies it, so a repaint does no
 * scaling. Without a preview, painting leaves a black frame.
 */
#include "mirrordlg.h"

#include <algorithm>

#include "platform/dc.h"

TMirrorPhotoDlg::TMirrorPhotoDlg(TWindow* parent, const char* resource_name,
                                 const vx::acquire::RgbaImage* photo)
    : TDialog(parent, resource_name), photo_(photo) {}

bool TMirrorPhotoDlg::Respond(TMessage& msg) {
  static const TResponseTable<TMirrorPhotoDlg> table = {
      OnMessage(WM_INITDIALOG, &TMirrorPhotoDlg::WMInitDialog),
      OnMessage(WM_PAINT, &TMirrorPhotoDlg::WMPaint),
  };
  return table.Dispatch(*this, msg) || TDialog::Respond(msg);
}

void TMirrorPhotoDlg::WMInitDialog(TMessage&) {
  const TRect area = GetDlgItemRect(kMirrorPicture);
  // The 2 pixels leave at least one black pixel on each side of the picture. Returning here keeps
  // shown_ empty, which WMPaint takes as no picture.
  if (photo_ == nullptr || photo_->width <= 0 || photo_->height <= 0 || area.Width() <= 2 ||
      area.Height() <= 2)
    return;
  // Nearest pixels, fitted inside the frame; transparent parts on white.
  const double d = std::min(static_cast<double>(area.Width() - 2) / photo_->width,
                            static_cast<double>(area.Height() - 2) / photo_->height);
  // A 1000 x 500 photo in a 202 x 202 area gives d = 0.2 and a 200 x 100 preview; a very narrow
  // photo still keeps one pixel.
  shown_w_ = std::max(1, static_cast<int>(photo_->width * d));
  shown_h_ = std::max(1, static_cast<int>(photo_->height * d));
  shown_.resize(static_cast<std::size_t>(shown_w_) * shown_h_ * 3);
  for (int y = 0; y < shown_h_; ++y) {
    // Clamped because rounding in y / d could otherwise pass the last row.
    const int sy = std::min(photo_->height - 1, static_cast<int>(y / d));
    for (int x = 0; x < shown_w_; ++x) {
      const int sx = std::min(photo_->width - 1, static_cast<int>(x / d));
      const std::uint8_t* p =
          photo_->rgba.data() + (static_cast<std::size_t>(sy) * photo_->width + sx) * 4;
      std::uint8_t* q = shown_.data() + (static_cast<std::size_t>(y) * shown_w_ + x) * 3;
      // Blends by alpha: black at alpha 128 gives 255 * 127 / 255 = 127.
      for (int c = 0; c < 3; ++c)
        q[c] = static_cast<std::uint8_t>((p[c] * p[3] + 255 * (255 - p[3])) / 255);
    }
  }
  InvalidateRect(nullptr, false);
}

void TMirrorPhotoDlg::WMPaint(TMessage&) {
  TPaintDC dc(*this);
  const TRect area = GetDlgItemRect(kMirrorPicture);
  dc.FillRect(area, TBrush::Solid(RGB(0, 0, 0)));
  if (shown_.empty()) return;
  dc.RgbBlt(area.left + (area.Width() - shown_w_) / 2, area.top + (area.Height() - shown_h_) / 2,
            shown_w_, shown_h_, shown_.data());
}

void TMirrorPhotoDlg::WMCommand(TMessage& msg) {
  switch (msg.CommandId()) {
    case kMirrorYes:
      EndDialog(IDYES);
      break;
    case kMirrorNo:
      EndDialog(IDNO);
      break;
    default:
      break;
  }
}
