// Control ids of the case dialogs: the templates (case_dialogs.cpp) and the
// dialog classes (app/casedlg.cpp, app/selctdlg.cpp) share them.
#pragma once

// ENTER NEW CASE ("CASENEW") and EDIT CASE ("CaseEdit").
enum CaseDlgId : int {
  kCaseAccept = 101,
  kCaseCancel = 102,
  kCaseName = 103,
  kCasePatientNumber = 104,
  kCaseSex = 105,
  kCaseAgeYears = 106,
  kCaseAgeMonths = 107,
  kCaseXRayDate = 108,
  kCaseNotes = 109,  // EDIT CASE only
};

// LOAD CASE ("CaseLoad").
enum CaseLoadDlgId : int {
  kCaseLoadOk = 101,
  kCaseLoadCancel = 102,
  kCaseLoadList = 103,
  kCaseLoadFilter = 104,  // narrows the list as it is typed into
};

// SELECT  TREATMENT  PHASE ("PhaseSel"); the phase buttons are in the order
// of the phase table (vx::kPhases, whose button_id they are).
enum PhaseSelDlgId : int {
  kPhaseSelOk = 101,
  kPhaseSelCancel = 102,
  kPhaseSelPreTreatment = 103,
  kPhaseSelIntermediate1 = 104,
  kPhaseSelIntermediate2 = 105,
  kPhaseSelIntermediate3 = 106,
  kPhaseSelIntermediate4 = 107,
  kPhaseSelIntermediate5 = 108,
  kPhaseSelIntermediate6 = 109,
  kPhaseSelIntermediate7 = 110,
  kPhaseSelIntermediate8 = 111,
  kPhaseSelFinal = 112,
};

// CLINIC DETAILS ("ClinicDet").
enum ClinicDlgId : int {
  kClinicAccept = 101,
  kClinicCancel = 102,
  kClinicName = 103,
  kClinicAddress = 104,
  kClinicDoctor = 105,
};
