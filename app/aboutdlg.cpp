#include "aboutdlg.h"

#include <memory>
#include <string>

#include "platform/drive.h"
#include "platform/kel_bmp_dc.h"

bool TAboutDlg::Respond(TMessage& msg) {
  static const TResponseTable<TAboutDlg> table = {OnMessage(WM_PAINT, &TAboutDlg::WMPaint)};
  return table.Dispatch(*this, msg) || TDialog::Respond(msg);
}

void TAboutDlg::WMCommand(TMessage& msg) {
  if (msg.CommandId() == 101) EndDialog(1);
}

void TAboutDlg::WMPaint(TMessage&) {
  // The controls draw themselves on this platform, so there is no default
  // paint to run first; one paint context covers the whole invalid area.
  TPaintDC dc(*this);
  const std::string path = (vx::platform::CaseRoot() / "ABOUT_VX.BMP").string();
  std::unique_ptr<TPalette> palette;
  std::unique_ptr<TBitmap> bitmap = kel_load_BMP(dc, palette, path.c_str());
  if (!bitmap) return;  // the box shows without its picture
  TMemoryDC memory(dc);
  memory.SelectBitmap(bitmap.get());
  TPalette* previous = dc.SelectPalette(palette.get(), false);
  dc.RealizePalette();
  dc.BitBlt(20, 112, 330, 339, memory, 0, 0);
  dc.SelectPalette(previous, false);
  memory.SelectBitmap(nullptr);
}
