// The image window of the open case: a popup owned by the case window with
// its own menu. This holds its construction, menu and the check that a case
// is defined before any command runs.
#pragma once

#include "platform/script.h"
#include "platform/window.h"

inline constexpr const char* kImageWindowClass = "Vorantix:IMAGE";

class TImageWindow : public TWindow {
 public:
  TImageWindow(TWindow* parent, const char* title);
  ~TImageWindow() override;

  const char* GetClassName() override { return kImageWindowClass; }
  void GetWindowClass(TWindowClass& wc) override;
  // Every command first asks the case window whether a case is defined.
  void WMCommand(TMessage& msg) override;
  bool Respond(TMessage& msg) override;

  // Renders the current view again (nothing to render before a phase is
  // loaded).
  virtual void UpdateDisplayBitmap();
};
