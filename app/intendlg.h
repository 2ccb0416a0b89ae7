// IMAGE INTENSITY CONTROLS: the modeless dialog with six vertical bars that
// set the gain, brightness and limit of the X-ray and of the photo live. It
// keeps no settings of its own: they are members of the image window
// (reached through ptImageWindow), and every change recolours that window's
// palette without touching the picture.
//
// The same file defines the image window's palette and settings-file members
// (UpdateImagePaletteBasedOnIntensi, LoadIntensityControls,
// SaveIntensityControls), declared in imagewin.h. Loading settings also
// refreshes an open dialog, so its bars step on from the values in force.
#pragma once

#include "platform/dialog.h"
#include "platform/script.h"

// Control ids of the "Intnsity" template.
inline constexpr int kIntensityDone = 101;
inline constexpr int kIntensityReset = 102;
inline constexpr int kXRayScaleBar = 110;   // X-ray bars 110-112, value boxes 115-117
inline constexpr int kPhotoScaleBar = 120;  // photo bars 120-122, value boxes 125-127
inline constexpr int kValueBoxOffset = 5;   // value box id = bar id + 5

class TIntensityDlg : public TDialog {
 public:
  // Modeless, shown with GetApplication()->MakeWindow; the image window keeps
  // the pointer in IntensityDlg, which the destructor clears.
  TIntensityDlg(TWindow* parent, const char* resource_name);
  ~TIntensityDlg() override;

  // Shows the six settings of ptImageWindow in the value boxes (unsigned
  // 16-bit decimal) and puts each bar at its maximum minus the value (a bar
  // keeps positions inside its range: a limit of 256 shows at the top).
  virtual void InitIntensityDlg();

  void WMInitDialog(TMessage& msg);
  // wParam: SB_ code; lParam: low word the thumb position, high word the bar.
  // Line steps move by 1, page steps by 10, thumb codes go to the carried
  // position; Home (SB_TOP) puts the thumb at the top (largest value) and End
  // (SB_BOTTOM) at the bottom (smallest value). X-ray bars only act when the
  // image window's view is not the aligned photo, photo bars only when it is
  // not the X-ray. Always recolours the palette afterwards.
  void WMVScroll(TMessage& msg);
  // DONE (101) saves the settings file and closes; RESET (102) restores
  // 100/0/256 for both images without saving. Every other command is taken
  // and ignored.
  void WMCommand(TMessage& msg) override;
  bool Respond(TMessage& msg) override;

 private:
  // `intensity.values`: the six value box texts; `intensity.bars`: the six bar
  // positions (both in the order 110-112, 120-122).
  vx::platform::StateProvider state_;
};
