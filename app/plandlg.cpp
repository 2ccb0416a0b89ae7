/*
 * Turns three button commands into messages posted to the image window, and keeps a list of the
 * live dialogs of this class. The constructor enters each dialog in the list and the destructor
 * removes it, so Exists can test a possibly stale pointer by comparing addresses, without reading
 * through it.
 */
#include "plandlg.h"

#include <algorithm>
#include <vector>

#include "imagewin.h"
#include "vorantix.h"

namespace {

std::vector<const TNewPlanDlg*>& Live() {
  static std::vector<const TNewPlanDlg*> live;
  return live;
}

}  // namespace

TNewPlanDlg::TNewPlanDlg(TWindow* parent, const char* resource_name)
    : TDialog(parent, resource_name) {
  Live().push_back(this);
}

bool TNewPlanDlg::Exists(const TNewPlanDlg* dlg) {
  return dlg != nullptr && std::find(Live().begin(), Live().end(), dlg) != Live().end();
}

TNewPlanDlg::~TNewPlanDlg() {
  Live().erase(std::remove(Live().begin(), Live().end(), this), Live().end());
  // The case window may destroy the dialog together with the image window.
  if (ptImageWindow != nullptr && ptImageWindow->PlanDlg == this) ptImageWindow->PlanDlg = nullptr;
}

void TNewPlanDlg::WMCommand(TMessage& msg) {
  unsigned message = 0;
  switch (msg.CommandId()) {
    case kPlanAcceptPoint:
      message = WM_PLAN_ACCEPT_POINT;
      break;
    case kPlanAbort:
      message = WM_PLAN_ABORT;
      break;
    case kPlanPreviousPoint:
      message = WM_PLAN_PREVIOUS_POINT;
      break;
    default:
      return;
  }
  // Posting returns before the image window handles the message, so a dialog closed in response is
  // not destroyed inside its own handler.
  if (TWindow* image = FindWindow(kImageWindowClass)) PostMessage(image, message, 0, 0);
}
