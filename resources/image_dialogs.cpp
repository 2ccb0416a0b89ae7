// Modeless dialogs of the image window: point entry, intensity, photo alignment.
#include "resource_tables.h"

namespace vx::resources {
namespace {

using namespace platform;

// Describes dialogs as plain data, without creating a window or handling a button press. Small
// helpers each fill in one ControlTemplate, BuildDialogs groups these into named DialogTemplates,
// and ImageDialogTables builds the vector on its first call and returns that same one afterwards.
// Control ids are the link to the code that runs a dialog, so changing an id here needs the same
// change there. This frame style includes kStyleVisible; AnaPts and PrnAna spell out the other
// three flags without it, as the case dialogs do.
constexpr std::uint32_t kModelessFrame =
    kStylePopup | kStyleVisible | kStyleCaption | kStyleModalFrame;

// Takes an id first because some labels are filled in at run time, such as 154 and 155 in PlacePt.
// Fixed captions pass -1, which many controls share, so -1 cannot be used to pick out a single
// control.
ControlTemplate Label(int id, const char* text, int x, int y, int cx, int cy,
                      std::uint32_t style = 0) {
  // The style goes through as given, with no tab stop added. Labels meant to hold more than one
  // line need kStyleMultiLine from the caller and a height to match: 154 in PlaceAna is 32 units
  // high, room for four rows of the 8 units used for single-line labels.
  return ControlTemplate{id, ControlKind::kLabel, text, x, y, cx, cy, style};
}
// The text is centred within cx, so x and cx together decide where it appears. "Max" at x 66 with
// width 16 has its centre at 74, in the gap between the left bars, which end at 58, and the right
// ones, which start at 89.
ControlTemplate Centered(int id, const char* text, int x, int y, int cx, int cy,
                         std::uint32_t style = 0) {
  // The style parameter is what lets ValueBox add a border to an otherwise ordinary centred label.
  return ControlTemplate{id, ControlKind::kCenteredLabel, text, x, y, cx, cy, style};
}
// Makes an ordinary push button, never the default one. The OK buttons of AnaPts and PrnAna are
// therefore written out as ControlTemplate entries with kDefaultPushButton.
ControlTemplate Button(int id, const char* text, int x, int y, int cx, int cy,
                       std::uint32_t style = 0) {
  // The tab stop is combined with the caller's style, so a caller can add flags but not drop it.
  // Save in ProjDent passes kStyleDisabled and ends up with both flags; it stays greyed until the
  // dialog's code enables it.
  return ControlTemplate{id, ControlKind::kPushButton, text, x, y, cx, cy, kStyleTabStop | style};
}
// Only the four movement fields of ProjDent use this: 117 and 123 in mm, 120 and 126 in degrees.
// The height is fixed at 12, so placing a field two units above its 8-unit label lines up their
// centres: 64 + 6 and 66 + 4 both give 70.
ControlTemplate Edit(int id, int x, int y, int cx) {
  // Starting with "0.0" makes a field show zero movement before any code has written to it.
  // ProjMand needs its fields blank at first and so uses its own lambda instead of this helper.
  return ControlTemplate{id, ControlKind::kEdit, "0.0", x, y, cx, 12, kStyleBorder | kStyleTabStop};
}
// Status line of the projection dialogs, inside a black frame.
constexpr int kProjectionStatus = 102;
// Only x varies, so the six bars of Intnsity line up, covering y 49 to 129 above the captions at
// 136. A caption is centred on its bar: bar 110 at x 10 has its centre at 14, as does "Scale" at x
// 4 with width 20. Move both together.
ControlTemplate Bar(int id, int x) {
  // A template has no place for a scroll range, and a ControlPeer starts at 0 to 100 with position
  // 0. Since position is maximum minus value, a value of 30 on that range belongs at position 70,
  // nearer the bottom.
  return ControlTemplate{id, ControlKind::kVScrollBar, "", x, 49, 8, 80, 0};
}
// Shows the number for the bar above it, whose id is five lower: 115 sits under bar 110, and 127
// under 122. Keep that pairing when adding or moving a bar. The text starts empty, so the box is
// blank until the dialog's code fills it.
ControlTemplate ValueBox(int id, int x) { return Centered(id, "", x, 151, 18, 10, kStyleBorder); }

// Ids have a meaning only within their dialog: 101 is DONE in Intnsity but CLOSE in PhaseCmp.
// Related dialogs do agree on them. The point-entry templates use 151 to 154 alike, AnaPts and
// PrnAna share 301 to 303, and the projection dialogs share 101 to 106, 127 and 128. Renumbering
// one member of such a group means changing its siblings too.
std::vector<DialogTemplate> BuildDialogs() {
  // The vector may move its elements as it grows, so do not keep a pointer or reference to an
  // entry while later ones are still being added.
  std::vector<DialogTemplate> dialogs;
  // The measurements of the image window: 171 lists them (number, kind,
  // value, points, by tabs), 172 copies the list to the clipboard.
  dialogs.push_back(DialogTemplate{
      "Measures",
      "MEASUREMENTS",
      4,
      560,
      212,
      96,
      kModelessFrame,
      {
          Label(170, "", 6, 4, 200, 8),
          ControlTemplate{171, ControlKind::kListBox, "", 6, 14, 200, 58,
                          kStyleBorder | kStyleVScroll | kStyleUseTabStops | kStyleTabStop},
          Button(172, "COPY", 40, 76, 60, 14),
          Button(173, "CLOSE", 112, 76, 60, 14),
      }});
  // Control 154 receives the name of the landmark awaited next, 155 a line
  // saying where it lies.
  dialogs.push_back(DialogTemplate{"PlacePt",
                                   "PLACE CEPHALOMETRIC POINT",
                                   10,
                                   698,
                                   124,
                                   107,
                                   kModelessFrame,
                                   {
                                       Label(-1, "Enter Cephalometric Point:", 6, 4, 112, 8),
                                       Centered(154, "", 6, 14, 112, 10),
                                       Button(151, "ACCEPT POINT", 12, 28, 100, 14),
                                       Button(152, "ABORT CURRENT PLAN", 12, 45, 100, 14),
                                       Button(153, "PREVIOUS POINT", 12, 62, 100, 14),
                                       Label(155, "", 6, 80, 112, 24, kStyleMultiLine),
                                   }});
  // Fast entry: a click accepts the point, so there is no ACCEPT POINT.
  dialogs.push_back(DialogTemplate{"PlacePtF",
                                   "PLACE CEPHALOMETRIC POINT",
                                   12,
                                   700,
                                   116,
                                   103,
                                   kModelessFrame,
                                   {
                                       Label(-1, "Enter Cephalometric Point:", 6, 4, 104, 8),
                                       Centered(154, "", 6, 14, 104, 10),
                                       Button(152, "ABORT CURRENT PLAN", 8, 32, 100, 14),
                                       Button(153, "PREVIOUS POINT", 8, 53, 100, 14),
                                       Label(155, "", 6, 72, 104, 28, kStyleMultiLine),
                                   }});
  // The further landmarks of the analyses: 154 holds the name and a line of
  // description, so it is wider and wraps.
  dialogs.push_back(DialogTemplate{"PlaceAna",
                                   "PLACE CEPHALOMETRIC POINT",
                                   10,
                                   680,
                                   200,
                                   99,
                                   kModelessFrame,
                                   {
                                       Label(-1, "Enter Cephalometric Point:", 6, 4, 188, 8),
                                       Label(154, "", 6, 14, 188, 32, kStyleMultiLine),
                                       Button(151, "ACCEPT POINT", 50, 48, 100, 14),
                                       Button(152, "ABORT CURRENT PLAN", 50, 64, 100, 14),
                                       Button(153, "PREVIOUS POINT", 50, 80, 100, 14),
                                   }});
  dialogs.push_back(DialogTemplate{"PlaceAnaF",
                                   "PLACE CEPHALOMETRIC POINT",
                                   10,
                                   690,
                                   200,
                                   84,
                                   kModelessFrame,
                                   {
                                       Label(-1, "Enter Cephalometric Point:", 6, 4, 188, 8),
                                       Label(154, "", 6, 14, 188, 32, kStyleMultiLine),
                                       Button(152, "ABORT CURRENT PLAN", 50, 49, 100, 14),
                                       Button(153, "PREVIOUS POINT", 50, 66, 100, 14),
                                   }});
  // Picking a line of 301 checks or unchecks that analysis.
  dialogs.push_back(DialogTemplate{
      "AnaPts",
      "ENTER ANALYSIS POINTS",
      120,
      80,
      170,
      150,
      kStylePopup | kStyleCaption | kStyleModalFrame,
      {
          Label(-1, "Analyses to enter the points of:", 7, 6, 156, 8),
          ControlTemplate{301, ControlKind::kListBox, "", 7, 17, 156, 106,
                          kStyleBorder | kStyleNotify | kStyleVScroll | kStyleTabStop},
          ControlTemplate{302, ControlKind::kDefaultPushButton, "OK", 22, 130, 50, 14,
                          kStyleTabStop},
          Button(303, "CANCEL", 98, 130, 50, 14),
      }});
  // The same list for Print Case.
  dialogs.push_back(DialogTemplate{
      "PrnAna",
      "PRINT CASE",
      120,
      80,
      170,
      150,
      kStylePopup | kStyleCaption | kStyleModalFrame,
      {
          Label(-1, "Analyses to print with the report:", 7, 6, 156, 8),
          ControlTemplate{301, ControlKind::kListBox, "", 7, 17, 156, 106,
                          kStyleBorder | kStyleNotify | kStyleVScroll | kStyleTabStop},
          ControlTemplate{302, ControlKind::kDefaultPushButton, "OK", 22, 130, 50, 14,
                          kStyleTabStop},
          Button(303, "CANCEL", 98, 130, 50, 14),
      }});
  // Beside the point-entry box: the awaited landmark on the most similar
  // traced case (control 157, drawn by the dialog).
  dialogs.push_back(DialogTemplate{
      "RefPoint",
      "REFERENCE",
      138,
      698,
      84,
      81,
      kModelessFrame,
      {
          ControlTemplate{157, ControlKind::kPicture, "", 4, 4, 76, 73, kStyleBorder},
      }});
  // Bar position = maximum - value, so "Max" sits at the top of each bar.
  dialogs.push_back(DialogTemplate{"Intnsity",
                                   "IMAGE INTENSITY CONTROLS",
                                   -251,
                                   90,
                                   149,
                                   167,
                                   kModelessFrame,
                                   {
                                       Button(102, "RESET", 4, 3, 30, 11),
                                       Button(101, "DONE", 41, 3, 31, 11),
                                       Label(-1, "X-RAY", 24, 29, 22, 8),
                                       Label(-1, "PHOTO", 101, 29, 25, 8),
                                       Centered(-1, "Max", 66, 54, 16, 8),
                                       Centered(-1, "Min", 66, 116, 16, 8),
                                       Bar(110, 10),
                                       Bar(111, 30),
                                       Bar(112, 50),
                                       Bar(120, 89),
                                       Bar(121, 109),
                                       Bar(122, 129),
                                       Centered(-1, "Scale", 4, 136, 20, 8),
                                       Centered(-1, "Offset", 24, 136, 20, 8),
                                       Centered(-1, "Limit", 44, 136, 20, 8),
                                       Centered(-1, "Scale", 83, 136, 20, 8),
                                       Centered(-1, "Offset", 103, 136, 20, 8),
                                       Centered(-1, "Limit", 123, 136, 20, 8),
                                       ValueBox(115, 2),
                                       ValueBox(116, 25),
                                       ValueBox(117, 49),
                                       ValueBox(125, 81),
                                       ValueBox(126, 104),
                                       ValueBox(127, 128),
                                   }});
  // Control 164 names the alignment point awaited next; long names wrap. The
  // dialog sits at the lower left, over the analysis window, clear of the photo.
  dialogs.push_back(DialogTemplate{"AlignPho",
                                   "PHOTO ALIGNMENT",
                                   8,
                                   185,
                                   98,
                                   101,
                                   kModelessFrame,
                                   {
                                       Label(-1, "Enter Alignment Point:", 9, 5, 81, 8),
                                       Label(164, "", 9, 21, 79, 28, kStyleMultiLine),
                                       Button(163, "PREVIOUS POINT", 9, 56, 78, 15),
                                       Button(161, "ALIGN", 10, 79, 33, 14),
                                       Button(162, "CANCEL", 54, 79, 33, 14),
                                   }});
  // The table of a phase comparison, over the analysis window: each report
  // row for both phases and the change. CLOSE hides the table only.
  dialogs.push_back(DialogTemplate{
      "PhaseCmp",
      "PHASE COMPARISON",
      4,
      60,
      150,
      196,
      kModelessFrame,
      {
          Label(102, "", 5, 4, 140, 18, kStyleMultiLine),
          Label(-1, "Ceph Point        This  Compared  Change", 5, 24, 140, 8),
          ControlTemplate{103, ControlKind::kListBox, "", 5, 34, 140, 138,
                          kStyleBorder | kStyleUseTabStops | kStyleVScroll | kStyleTabStop},
          Button(101, "CLOSE", 50, 176, 50, 14),
      }});
  // Dental projection: the shared projection buttons down the left, the
  // incisor movements to the right. Captioned, no system menu: Done is the
  // only way out. The fields only display values.
  dialogs.push_back(DialogTemplate{
      "ProjDent",
      "DENTAL PROJECTION",
      8,
      120,
      196,
      188,
      kModelessFrame,
      {
          ControlTemplate{kProjectionStatus, ControlKind::kFramedLabel, "", 6, 6, 184, 34,
                          kStyleMultiLine},
          Button(101, "Done", 6, 46, 64, 14),
          Button(103, "Toggle ORIG / PROJ", 6, 64, 64, 14, kStyleDisabled),
          Button(104, "Project", 6, 82, 64, 14),
          Button(105, "Load", 6, 100, 64, 14),
          Button(106, "Save", 6, 118, 64, 14, kStyleDisabled),
          Button(127, "Film Print", 6, 136, 64, 14, kStyleDisabled),
          Button(128, "File Print", 6, 154, 64, 14, kStyleDisabled),
          ControlTemplate{-1, ControlKind::kGroupBox, "Upper Incisor", 78, 44, 112, 68, 0},
          Label(-1, "Translation:", 84, 54, 60, 8),
          Button(115, "<-", 84, 64, 16, 12),
          Button(116, "->", 102, 64, 16, 12),
          Edit(117, 122, 64, 34),
          Label(-1, "mm", 160, 66, 24, 8),
          Label(-1, "Rotation:", 84, 80, 60, 8),
          Button(118, "<-", 84, 90, 16, 12),
          Button(119, "->", 102, 90, 16, 12),
          Edit(120, 122, 90, 34),
          Label(-1, "deg", 160, 92, 24, 8),
          ControlTemplate{-1, ControlKind::kGroupBox, "Lower Incisor", 78, 114, 112, 68, 0},
          Label(-1, "Translation:", 84, 124, 60, 8),
          Button(121, "<-", 84, 134, 16, 12),
          Button(122, "->", 102, 134, 16, 12),
          Edit(123, 122, 134, 34),
          Label(-1, "mm", 160, 136, 24, 8),
          Label(-1, "Rotation:", 84, 150, 60, 8),
          Button(124, "<-", 84, 160, 16, 12),
          Button(125, "->", 102, 160, 16, 12),
          Edit(126, 122, 160, 34),
          Label(-1, "deg", 160, 162, 24, 8),
      }});
  // Mandibular projection: the shared buttons down the left, the projection
  // line and the rectangle's translation to the right. Project waits for the
  // rectangle; the fields stay empty until it is placed.
  auto shown = [](int id, int x, int y) {
    // Same size and style as Edit, but with empty text, so that no number is shown before there is
    // a rectangle to measure. Used for X, Y and Magnitude, ids 112 to 114.
    return ControlTemplate{id, ControlKind::kEdit, "", x, y, 34, 12, kStyleBorder | kStyleTabStop};
  };
  // At the start only Done, Load and Projection Line can be pressed; the dialog's code has to
  // enable the others as their conditions are met. Project starts enabled in ProjDent but not
  // here. The shared buttons keep the same ids and positions in both dialogs, 18 units apart from
  // y 46 to 154. The ids of their own controls do not overlap: 109 to 114 here, 115 to 126 there.
  dialogs.push_back(DialogTemplate{
      "ProjMand",
      "MANDIBULAR PROJECTION",
      8,
      120,
      196,
      176,
      kModelessFrame,
      {
          ControlTemplate{kProjectionStatus, ControlKind::kFramedLabel, "", 6, 6, 184, 34,
                          kStyleMultiLine},
          Button(101, "Done", 6, 46, 64, 14),
          Button(103, "Toggle ORIG / PROJ", 6, 64, 64, 14, kStyleDisabled),
          Button(104, "Project", 6, 82, 64, 14, kStyleDisabled),
          Button(105, "Load", 6, 100, 64, 14),
          Button(106, "Save", 6, 118, 64, 14, kStyleDisabled),
          Button(127, "Film Print", 6, 136, 64, 14, kStyleDisabled),
          Button(128, "File Print", 6, 154, 64, 14, kStyleDisabled),
          Button(109, "Projection Line", 84, 46, 100, 14),
          ControlTemplate{-1, ControlKind::kGroupBox, "Mandible", 78, 66, 112, 104, 0},
          Label(-1, "Translation:", 84, 78, 60, 8),
          Button(110, "<-", 84, 90, 16, 12, kStyleDisabled),
          Button(111, "->", 102, 90, 16, 12, kStyleDisabled),
          Label(-1, "X:", 84, 112, 36, 8),
          shown(112, 122, 110),
          Label(-1, "mm", 160, 112, 24, 8),
          Label(-1, "Y:", 84, 130, 36, 8),
          shown(113, 122, 128),
          Label(-1, "mm", 160, 130, 24, 8),
          Label(-1, "Magnitude:", 84, 148, 38, 8),
          shown(114, 122, 146),
          Label(-1, "mm", 160, 148, 24, 8),
      }});
  // The first field of each entry must stay unique. Four point-entry templates have the same
  // title, so only names such as PlacePt and PlacePtF tell them apart.
  return dialogs;
}

}  // namespace

// The only function here visible to other source files. The helpers sit in an unnamed namespace,
// so case_dialogs.cpp can have its own Label and BuildDialogs, with different parameters, without
// a clash at link time.
const std::vector<DialogTemplate>& ImageDialogTables() {
  // Built on the first call rather than at program start, and C++ guarantees that this happens
  // once even if threads call together. If building throws, the next call tries again.
  static const std::vector<DialogTemplate> dialogs = BuildDialogs();
  // Every call returns the same vector, and being const it does not change, so references to its
  // entries stay valid until static objects are destroyed at exit.
  return dialogs;
}

}  // namespace vx::resources
