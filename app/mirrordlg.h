// MIRROR PHOTO: Scan Photo's question whether to mirror the photo left to
// right, asked with the photo shown as read (fitted into the picture area).
// Ends only through YES (IDYES) and NO (IDNO).
#pragma once

#include <cstdint>
#include <vector>

#include "acquire/photo_import.h"
#include "platform/dialog.h"

inline constexpr int kMirrorYes = 101;
inline constexpr int kMirrorNo = 102;
inline constexpr int kMirrorPicture = 201;

class TMirrorPhotoDlg : public TDialog {
 public:
  // `photo` (not owned) must outlive the dialog.
  TMirrorPhotoDlg(TWindow* parent, const char* resource_name, const vx::acquire::RgbaImage* photo);

  void WMInitDialog(TMessage& msg);
  void WMPaint(TMessage& msg);
  void WMCommand(TMessage& msg) override;
  bool Respond(TMessage& msg) override;

 private:
  const vx::acquire::RgbaImage* photo_;
  std::vector<std::uint8_t> shown_;  // the photo fitted, RGB
  int shown_w_ = 0, shown_h_ = 0;
};
