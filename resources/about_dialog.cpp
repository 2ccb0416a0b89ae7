// The About box. Its picture is drawn by the dialog itself over the area
// reserved here (the bitmap goes to client pixel (20, 112)).
#include "resource_tables.h"

namespace vx::resources {
namespace {

using namespace platform;

ControlTemplate Text(const char* text, int x, int y, int cx, int cy) {
  return ControlTemplate{-1, ControlKind::kLabel, text, x, y, cx, cy, 0};
}
ControlTemplate Centered(const char* text, int x, int y, int cx, int cy) {
  return ControlTemplate{-1, ControlKind::kCenteredLabel, text, x, y, cx, cy, 0};
}

std::vector<DialogTemplate> BuildDialogs() {
  // The three text blocks fill the right half, clear of the picture (client
  // pixels 20 to 349, x 140 in dialog units).
  constexpr int kRight = 142;
  constexpr int kWidth = 110;
  return {DialogTemplate{
      "About_VX",
      "About Vorantix (tm)",
      79,
      50,
      255,
      188,
      kStylePopup | kStyleCaption | kStyleModalFrame,
      {
          Centered("Vorantix for Windows 3.x \xE2\x80\x94 Release 1.0", 4, 5, 247, 10),
          Centered("Copyright (c) Vorantix. All rights reserved.", 4, 17, 247, 8),
          Centered("Cephalometric Analysis Program with Image Processing", 4, 28, 247, 8),
          ControlTemplate{-1, ControlKind::kPicture, "", 10, 56, 115, 108, 0},
          Text("Clinical Contributors:", kRight, 46, kWidth, 8),
          Text("Vorantix clinical panel", kRight, 55, kWidth, 8),
          Text("Orthodontic test clinics", kRight, 63, kWidth, 8),
          Text("Software Authors:", kRight, 78, kWidth, 8),
          Text("Vorantix development team", kRight, 87, kWidth, 8),
          Text("Imaging and analysis group", kRight, 95, kWidth, 8),
          Text("Contact:", kRight, 110, kWidth, 8),
          Text("Vorantix Customer Support", kRight, 119, kWidth, 8),
          Text("100 Example Street, Suite 1", kRight, 127, kWidth, 8),
          Text("Anytown, ST 00000", kRight, 135, kWidth, 8),
          Text("Phone: (555) 010-0100", kRight, 146, kWidth, 8),
          Text("Fax:   (555) 010-0101", kRight, 154, kWidth, 8),
          ControlTemplate{101, ControlKind::kPushButton, "OK", 33, 170, 75, 14, kStyleTabStop},
      }}};
}

}  // namespace

const std::vector<DialogTemplate>& AboutDialogTables() {
  static const std::vector<DialogTemplate> dialogs = BuildDialogs();
  return dialogs;
}

}  // namespace vx::resources
