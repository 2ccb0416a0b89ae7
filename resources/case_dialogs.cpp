// Dialogs that create, edit and open a case, and the phase selection.
#include "case_dialog_ids.h"
#include "resource_tables.h"

namespace vx::resources {
namespace {

using namespace platform;

constexpr std::uint32_t kDialogFrame = kStylePopup | kStyleCaption | kStyleModalFrame;
// Edits without auto-scroll: the text a user can type is what fits the width,
// which keeps patinfo.dat's fields to sizes the reader takes back whole.
constexpr std::uint32_t kEditStyle = kStyleBorder | kStyleTabStop;
constexpr std::uint32_t kButtonStyle = kStyleTabStop;

ControlTemplate Label(const char* text, int x, int y, int cx, int cy, std::uint32_t style = 0) {
  return ControlTemplate{-1, ControlKind::kLabel, text, x, y, cx, cy, style};
}
ControlTemplate Edit(int id, int x, int y, int cx, int cy, std::uint32_t extra = 0) {
  return ControlTemplate{id, ControlKind::kEdit, "", x, y, cx, cy, kEditStyle | extra};
}
ControlTemplate Button(int id, const char* text, int x, int y, int cx, int cy) {
  return ControlTemplate{id, ControlKind::kPushButton, text, x, y, cx, cy, kButtonStyle};
}
ControlTemplate DefaultButton(int id, const char* text, int x, int y, int cx, int cy) {
  return ControlTemplate{id, ControlKind::kDefaultPushButton, text, x, y, cx, cy, kButtonStyle};
}
ControlTemplate Radio(int id, const char* text, int x, int y) {
  // Not automatic: TSelectDlg checks and unchecks them itself. Enabled only for
  // phases whose files exist. Each fills its column, so the phase number at
  // the end of a label stays visible.
  const int width = x < 80 ? 74 : 69;
  return ControlTemplate{id, ControlKind::kRadioButton,     text, x, y, width,
                         12, kStyleDisabled | kStyleTabStop};
}

// The patient fields shared by ENTER NEW CASE and EDIT CASE. In EDIT CASE the
// patient number names the case folder and cannot change.
std::vector<ControlTemplate> PatientFields(bool number_locked) {
  const std::uint32_t locked = number_locked ? (kStyleReadOnly | kStyleDisabled) : 0;
  return {
      Label("Name:", 7, 8, 22, 8),
      // Name and date scroll: ACCEPT checks them whole (a name longer than the
      // file keeps is refused, not cut at the box's edge).
      Edit(kCaseName, 34, 6, 124, 12, kStyleAutoHScroll),
      Label("ID #", 41, 29, 14, 8, number_locked ? std::uint32_t{kStyleDisabled} : 0u),
      Edit(kCasePatientNumber, 64, 26, 31, 12, locked),
      Label("Sex:", 41, 49, 14, 8),
      Edit(kCaseSex, 64, 46, 12, 12),
      Label("'M' or 'F'", 85, 48, 29, 8),
      Label("Age:", 39, 75, 16, 8),
      Edit(kCaseAgeYears, 64, 66, 16, 12),
      Label("Years", 85, 68, 21, 8),
      Edit(kCaseAgeMonths, 64, 81, 16, 12),
      Label("Months", 85, 84, 29, 8),
      Label("X-Ray Date:", 19, 103, 39, 9),
      Edit(kCaseXRayDate, 64, 101, 43, 12, kStyleAutoHScroll),
      Label("mm/dd/yy", 116, 103, 33, 8),
  };
}

std::vector<DialogTemplate> BuildDialogs() {
  std::vector<DialogTemplate> dialogs;
  // Positions of these dialogs are not fixed by anything else: they are
  // centred on the case window's client area of the 1024 x 768 layout (the
  // phase selection on the image window, its owner) for base units of 10 x 20.
  {
    std::vector<ControlTemplate> c = PatientFields(false);
    c.push_back(DefaultButton(kCaseAccept, "ACCEPT", 25, 130, 50, 14));
    c.push_back(Button(kCaseCancel, "CANCEL", 100, 130, 47, 14));
    dialogs.push_back(
        DialogTemplate{"CASENEW", "ENTER NEW CASE", 121, 69, 169, 150, kDialogFrame, std::move(c)});
  }
  {
    std::vector<ControlTemplate> c = PatientFields(true);
    c.push_back(Button(kCaseNotes, "Notes...", 49, 129, 72, 14));
    c.push_back(DefaultButton(kCaseAccept, "ACCEPT", 24, 160, 50, 14));
    c.push_back(Button(kCaseCancel, "CANCEL", 97, 160, 51, 14));
    dialogs.push_back(
        DialogTemplate{"CaseEdit", "EDIT CASE", 121, 55, 169, 179, kDialogFrame, std::move(c)});
  }
  dialogs.push_back(
      DialogTemplate{"CaseLoad",
                     "LOAD CASE",
                     122,
                     82,
                     167,
                     124,
                     kDialogFrame,
                     {
                         Label("Find:", 8, 8, 20, 8),
                         Edit(kCaseLoadFilter, 30, 6, 130, 12, kStyleAutoHScroll | kStyleNotify),
                         Label("Patient #                                 Name", 8, 22, 101, 8),
                         ControlTemplate{kCaseLoadList, ControlKind::kListBox, "", 7, 32, 153, 66,
                                         kStyleBorder | kStyleSort | kStyleNotify |
                                             kStyleUseTabStops | kStyleVScroll | kStyleTabStop},
                         Button(kCaseLoadOk, "OK", 22, 105, 49, 14),
                         Button(kCaseLoadCancel, "CANCEL", 95, 105, 50, 14),
                     }});
  // The practice's lines printed at the top of every page; shared by all cases.
  dialogs.push_back(DialogTemplate{"ClinicDet",
                                   "CLINIC DETAILS",
                                   96,
                                   80,
                                   220,
                                   100,
                                   kDialogFrame,
                                   {
                                       Label("Clinic name:", 7, 10, 44, 8),
                                       Edit(kClinicName, 54, 8, 158, 12, kStyleAutoHScroll),
                                       Label("Address:", 7, 30, 44, 8),
                                       Edit(kClinicAddress, 54, 28, 158, 12, kStyleAutoHScroll),
                                       Label("Doctor:", 7, 50, 44, 8),
                                       Edit(kClinicDoctor, 54, 48, 158, 12, kStyleAutoHScroll),
                                       DefaultButton(kClinicAccept, "ACCEPT", 50, 76, 50, 14),
                                       Button(kClinicCancel, "CANCEL", 120, 76, 50, 14),
                                   }});
  dialogs.push_back(DialogTemplate{"PhaseSel",
                                   "SELECT  TREATMENT  PHASE",
                                   53,
                                   66,
                                   150,
                                   121,
                                   kDialogFrame | kStyleSystemModal,
                                   {
                                       Button(kPhaseSelOk, "OK", 15, 101, 50, 14),
                                       Button(kPhaseSelCancel, "CANCEL", 85, 101, 50, 14),
                                       Radio(kPhaseSelPreTreatment, "Pre-Treatment", 5, 7),
                                       Radio(kPhaseSelIntermediate1, "Intermediate # 1", 5, 25),
                                       Radio(kPhaseSelIntermediate2, "Intermediate # 2", 5, 43),
                                       Radio(kPhaseSelIntermediate3, "Intermediate # 3", 5, 61),
                                       Radio(kPhaseSelIntermediate4, "Intermediate # 4", 5, 79),
                                       Radio(kPhaseSelIntermediate5, "Intermediate # 5", 80, 7),
                                       Radio(kPhaseSelIntermediate6, "Intermediate # 6", 80, 25),
                                       Radio(kPhaseSelIntermediate7, "Intermediate # 7", 80, 43),
                                       Radio(kPhaseSelIntermediate8, "Intermediate # 8", 80, 61),
                                       Radio(kPhaseSelFinal, "Final", 80, 79),
                                   }});
  return dialogs;
}

}  // namespace

const std::vector<DialogTemplate>& CaseDialogTables() {
  static const std::vector<DialogTemplate> dialogs = BuildDialogs();
  return dialogs;
}

}  // namespace vx::resources
