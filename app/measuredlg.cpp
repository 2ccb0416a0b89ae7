/*
 * Fills a list box with the image window's measurements and copies the same lines to the clipboard
 * on request. The dialog keeps no copy of them: opening and COPY each ask ptImageWindow afresh,
 * and both do nothing without an image window. ShowMeasurements replaces the whole list, so it can
 * be called again on an open dialog.
 */
#include "measuredlg.h"

#include "imagewin.h"
#include "platform/clipboard.h"
#include "vorantix.h"

TMeasureListDlg::TMeasureListDlg(TWindow* parent, const char* resource_name)
    : TDialog(parent, resource_name) {}

TMeasureListDlg::~TMeasureListDlg() {
  // Cleared only while it still names this dialog, so that the pointer to a newer one survives.
  if (ptImageWindow != nullptr && ptImageWindow->MeasureDlg == this)
    ptImageWindow->MeasureDlg = nullptr;
}

bool TMeasureListDlg::Respond(TMessage& msg) {
  static const TResponseTable<TMeasureListDlg> table = {
      OnMessage(WM_INITDIALOG, &TMeasureListDlg::WMInitDialog),
  };
  return table.Dispatch(*this, msg) || TDialog::Respond(msg);
}

void TMeasureListDlg::WMInitDialog(TMessage&) {
  if (ptImageWindow != nullptr)
    ShowMeasurements(vx::display::MeasureScaleLine(ptImageWindow->MeasurementScale()),
                     ptImageWindow->MeasurementLines());
}

void TMeasureListDlg::ShowMeasurements(const std::string& scale,
                                       const std::vector<std::string>& lines) {
  SetDlgItemText(kMeasureScaleLine, scale);
  ListBoxReset(kMeasureList);
  ListBoxAddStrings(kMeasureList, lines);
}

void TMeasureListDlg::WMCommand(TMessage& msg) {
  switch (msg.CommandId()) {
    case kMeasureCopy: {
      if (ptImageWindow == nullptr) return;
      std::string text = vx::display::MeasureScaleLine(ptImageWindow->MeasurementScale()) + "\n";
      for (const std::string& line : ptImageWindow->MeasurementLines()) text += line + "\n";
      vx::platform::SetClipboardText(text);
      return;
    }
    case kMeasureClose:
      // Dropped before the shutdown, so that the image window no longer reaches a closing dialog.
      if (ptImageWindow != nullptr && ptImageWindow->MeasureDlg == this)
        ptImageWindow->MeasureDlg = nullptr;
      ShutDownWindow();
      return;
    default:
      return;
  }
}
