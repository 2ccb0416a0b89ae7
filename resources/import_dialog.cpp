// The X-RAY IMPORT dialog of the Scanner menu: the source's preview with the
// field at the left, spacing, ruler and turning at the right; and Scan
// Photo's MIRROR PHOTO question beside the photo.
#include "resource_tables.h"

namespace vx::resources {
namespace {

using namespace platform;

ControlTemplate Control(int id, ControlKind kind, const char* text, int x, int y, int cx, int cy,
                        std::uint32_t style = 0) {
  return ControlTemplate{id, kind, text, x, y, cx, cy, style};
}

std::vector<DialogTemplate> BuildDialogs() {
  constexpr std::uint32_t kModal =
      kStylePopup | kStyleVisible | kStyleCaption | kStyleModalFrame | kStyleSystemModal;
  constexpr int kX = 212;  // the right column
  return {
      DialogTemplate{
          "XRayImport",
          "X-RAY IMPORT",
          -150,
          -30,
          360,
          232,
          kModal,
          {
              // The preview: the dialog paints it and takes its clicks.
              Control(201, ControlKind::kPicture, "", 5, 5, 200, 220, kStyleBorder),
              Control(-1, ControlKind::kLabel, "Source:", kX, 5, 140, 8),
              Control(202, ControlKind::kLabel, "", kX, 14, 140, 18, kStyleMultiLine),
              Control(-1, ControlKind::kLabel, "Pixel spacing (mm per pixel):", kX, 36, 140, 8),
              Control(203, ControlKind::kEdit, "", kX, 46, 80, 12,
                      kStyleBorder | kStyleTabStop | kStyleAutoHScroll | kStyleNotify),
              Control(204, ControlKind::kLabel, "", kX, 60, 140, 18, kStyleMultiLine),
              Control(205, ControlKind::kPushButton, "RULER", kX, 84, 50, 14, kStyleTabStop),
              Control(-1, ControlKind::kLabel, "Length (mm):", kX + 56, 87, 48, 8),
              Control(207, ControlKind::kEdit, "100", kX + 106, 84, 34, 12,
                      kStyleBorder | kStyleTabStop),
              Control(208, ControlKind::kCheckBox, "Flip horizontally", kX, 104, 140, 10,
                      kStyleTabStop),
              Control(209, ControlKind::kPushButton, "Rotate 90\u00b0 left", kX, 120, 68, 14,
                      kStyleTabStop),
              Control(210, ControlKind::kPushButton, "Rotate 90\u00b0 right", kX + 72, 120, 68, 14,
                      kStyleTabStop),
              Control(211, ControlKind::kCheckBox, "Film scale", kX, 140, 140, 10, kStyleTabStop),
              Control(212, ControlKind::kFramedLabel, "", kX, 154, 140, 24, kStyleMultiLine),
              // What the field leaves out of the radiograph, side by side.
              Control(213, ControlKind::kLabel, "", kX, 181, 140, 26, kStyleMultiLine),
              Control(101, ControlKind::kPushButton, "OK", kX, 210, 60, 14, kStyleTabStop),
              Control(102, ControlKind::kPushButton, "CANCEL", kX + 80, 210, 60, 14, kStyleTabStop),
          }},
      // Scan Photo's question, asked with the photo in sight.
      DialogTemplate{
          "MirrorPho",
          "MIRROR PHOTO",
          -100,
          0,
          260,
          176,
          kModal,
          {
              Control(201, ControlKind::kPicture, "", 5, 5, 150, 166, kStyleBorder),
              Control(202, ControlKind::kLabel,
                      "The analysis expects the face to the right.\n\nMirror the photo left to "
                      "right ?",
                      162, 10, 92, 60, kStyleMultiLine),
              Control(101, ControlKind::kPushButton, "YES", 162, 136, 40, 14, kStyleTabStop),
              Control(102, ControlKind::kPushButton, "NO", 212, 136, 40, 14, kStyleTabStop),
          }}};
}

}  // namespace

const std::vector<platform::DialogTemplate>& ImportDialogTables() {
  static const std::vector<platform::DialogTemplate> dialogs = BuildDialogs();
  return dialogs;
}

}  // namespace vx::resources
