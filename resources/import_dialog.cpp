// The X-RAY IMPORT dialog of the Scanner menu: the source's preview with the
// field at the left, spacing, ruler and turning at the right; and Scan
// Photo's MIRROR PHOTO question beside the photo; RETRIEVE FROM PACS and
// CHOOSE PACS.
#include "resource_tables.h"

namespace vx::resources {
namespace {

using namespace platform;

// Adds no style of its own, so each call states every bit it needs; a button passed without
// kStyleTabStop would have no tab stop.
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
      // Scanner > Retrieve from PACS: the query filled from the open case,
      // the studies found, and the retrieve's progress.
      DialogTemplate{
          "PacsRetrieve",
          "RETRIEVE FROM PACS",
          -100,
          20,
          300,
          200,
          kModal,
          {
              Control(-1, ControlKind::kLabel, "PACS:", 5, 6, 30, 8),
              Control(201, ControlKind::kLabel, "", 40, 6, 255, 8),
              Control(-1, ControlKind::kLabel, "Patient ID:", 5, 22, 50, 8),
              Control(202, ControlKind::kEdit, "", 60, 20, 70, 12,
                      kStyleBorder | kStyleTabStop | kStyleAutoHScroll),
              Control(-1, ControlKind::kLabel, "Name:", 140, 22, 30, 8),
              Control(203, ControlKind::kEdit, "", 175, 20, 120, 12,
                      kStyleBorder | kStyleTabStop | kStyleAutoHScroll),
              Control(-1, ControlKind::kLabel, "Studies from:", 5, 38, 52, 8),
              Control(204, ControlKind::kEdit, "", 60, 36, 50, 12,
                      kStyleBorder | kStyleTabStop | kStyleAutoHScroll),
              Control(-1, ControlKind::kLabel, "to:", 115, 38, 12, 8),
              Control(205, ControlKind::kEdit, "", 130, 36, 50, 12,
                      kStyleBorder | kStyleTabStop | kStyleAutoHScroll),
              Control(-1, ControlKind::kLabel, "mm/dd/yyyy", 185, 38, 50, 8),
              Control(103, ControlKind::kPushButton, "FIND", 245, 35, 50, 14, kStyleTabStop),
              Control(
                  206, ControlKind::kListBox, "", 5, 54, 290, 88,
                  kStyleBorder | kStyleTabStop | kStyleNotify | kStyleUseTabStops | kStyleVScroll),
              Control(207, ControlKind::kProgressBar, "", 5, 146, 290, 10),
              Control(208, ControlKind::kLabel, "", 5, 160, 290, 16, kStyleMultiLine),
              Control(101, ControlKind::kPushButton, "RETRIEVE", 5, 181, 60, 14, kStyleTabStop),
              Control(102, ControlKind::kPushButton, "CANCEL", 235, 181, 60, 14, kStyleTabStop),
          }},
      // Which of the peers file's PACS a retrieve or a send goes to, when
      // it lists several; a double click on a line is OK.
      DialogTemplate{
          "PacsPeer",
          "CHOOSE PACS",
          120,
          80,
          200,
          110,
          kModal,
          {
              Control(-1, ControlKind::kLabel, "PACS to use:", 7, 6, 186, 8),
              Control(211, ControlKind::kListBox, "", 7, 17, 186, 66,
                      kStyleBorder | kStyleNotify | kStyleVScroll | kStyleTabStop),
              Control(212, ControlKind::kDefaultPushButton, "OK", 37, 90, 50, 14, kStyleTabStop),
              Control(213, ControlKind::kPushButton, "CANCEL", 113, 90, 50, 14, kStyleTabStop),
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
  // Built once, on the first call; later calls return the same vector.
  static const std::vector<platform::DialogTemplate> dialogs = BuildDialogs();
  return dialogs;
}

}  // namespace vx::resources
