// PLACE CEPHALOMETRIC POINT: the modeless dialog that names the landmark the
// user is to place next. Its buttons only post to the image window, which
// does all the work and is the only one that closes the dialog.
#pragma once

#include "platform/dialog.h"

// Controls of the "PlacePt" / "PlacePtF" templates.
inline constexpr int kPlanAcceptPoint = 151;  // "PlacePt" only
inline constexpr int kPlanAbort = 152;
inline constexpr int kPlanPreviousPoint = 153;
inline constexpr int kPlanPointName = 154;   // the awaited landmark's name
inline constexpr int kPlanPointWhere = 155;  // a line saying where it lies

class TNewPlanDlg : public TDialog {
 public:
  // `resource_name` is "PlacePtF" with fast entry on, else "PlacePt". Shown
  // with GetApplication()->MakeWindow; the image window keeps the pointer in
  // PlanDlg, which the destructor clears if it still names this dialog.
  TNewPlanDlg(TWindow* parent, const char* resource_name);
  ~TNewPlanDlg() override;

  // Whether `dlg` is a dialog of this class that has not been destroyed yet
  // (its parent, the case window, may destroy it before the image window).
  static bool Exists(const TNewPlanDlg* dlg);

  // 151, 152, 153 post 400, 401, 402 (both parameters 0) to the top-level
  // window of class "Vorantix:IMAGE". Everything else, Enter's and Escape's
  // commands included, is taken and ignored.
  void WMCommand(TMessage& msg) override;
};
