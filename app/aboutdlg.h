// The About box: the template's texts and the picture "\vorantix\ABOUT_VX.BMP".
#pragma once

#include "platform/dialog.h"

class TAboutDlg : public TDialog {
 public:
  TAboutDlg(TWindow* parent, const char* resource_name) : TDialog(parent, resource_name) {}

  // 101 (OK) ends the dialog with 1; every other command does nothing.
  void WMCommand(TMessage& msg) override;
  void WMPaint(TMessage& msg);
  bool Respond(TMessage& msg) override;
};
