// PHOTO ALIGNMENT: the modeless dialog that names the soft-tissue point the
// user is to click next on the scanned photo, steps back to a previous point
// and ends the alignment with ALIGN or CANCEL. The clicks themselves arrive
// in the image window (img_mous.cpp), which reads and advances CurrentPoint.
#pragma once

#include <cstdint>

#include "platform/dialog.h"

// Controls of the "AlignPho" template.
inline constexpr int kAlignAlign = 161;
inline constexpr int kAlignCancel = 162;
inline constexpr int kAlignPreviousPoint = 163;
inline constexpr int kAlignPointName = 164;  // the awaited point's name

// Appended to the awaited point's name once all four points are placed.
inline constexpr const char* kAlignReadyAppendix = "\n\nor ALIGN Photograph";
inline constexpr int kAlignPointCount = 4;

class TNewTransDlg : public TDialog {
 public:
  // Modeless on "AlignPho", shown with GetApplication()->MakeWindow; the
  // image window keeps the pointer in AlignDlg, which the destructor clears
  // if it still names this dialog.
  TNewTransDlg(TWindow* parent, const char* resource_name);
  ~TNewTransDlg() override;

  // Whether `dlg` is a dialog of this class not destroyed yet (its parent,
  // the case window, may destroy it before the image window).
  static bool Exists(const TNewTransDlg* dlg);

  // "Tip of Nose", "Sub-Nasale", "Soft Tissue Pogonion", "Ear Canal".
  char PointNames[kAlignPointCount][256] = {};
  std::int16_t CurrentPoint = 0;  // 0-3: the point the next click sets

  // Name of point 0 into 164.
  void WMInitDialog(TMessage& msg);
  // 163 steps CurrentPoint back (0 -> 3) and shows that name without the
  // appendix; 161 aligns (refused until all four points are valid: the
  // dialog stays open) and 162 drops the points; both then show the melded
  // view and end the dialog. Every other command is taken and ignored.
  void WMCommand(TMessage& msg) override;
  bool Respond(TMessage& msg) override;

 private:
  void Finish(int result);
};
