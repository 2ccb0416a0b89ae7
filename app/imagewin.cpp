#include "imagewin.h"

#include "vorantix.h"

TImageWindow::TImageWindow(TWindow* parent, const char* title)
    : TWindow(parent, title), state_([](const vx::platform::StatePut&) {}) {
  Attr.X = 388;
  Attr.Y = 104;
  Attr.W = 636;
  Attr.H = 664;
  Attr.Style = vx::platform::kStylePopup | vx::platform::kStyleVisible | vx::platform::kStyleCaption;
  if (ptCaseWindow != nullptr && ptCaseWindow->ImageMaximizeBox) Attr.Style |= vx::platform::kStyleMaximizeBox;
}

TImageWindow::~TImageWindow() {
  if (ptImageWindow == this) ptImageWindow = nullptr;
}

void TImageWindow::GetWindowClass(TWindowClass& wc) {
  TWindow::GetWindowClass(wc);
  wc.MenuName = "ImageWinMenu";
  wc.Background = COLOR_GRAYTEXT + 1;
}

bool TImageWindow::Respond(TMessage& msg) { return TWindow::Respond(msg); }

void TImageWindow::WMCommand(TMessage& msg) {
  if (ptCaseWindow == nullptr || !ptCaseWindow->CaseDefined()) {
    MessageBox(Parent(),
               "Please load a case or save a new case with a valid\npatient number before attempting any other actions",
               "NO CASE DEFINED", MB_OK | MB_ICONEXCLAMATION | MB_SYSTEMMODAL);
    return;
  }
  TWindow::WMCommand(msg);
}

void TImageWindow::UpdateDisplayBitmap() {}
