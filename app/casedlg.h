// ENTER NEW CASE, EDIT CASE and LOAD CASE: the dialogs that create, change and
// open a case folder below the case root. The Case-menu commands that run
// them (TCaseWindow::NewCase, LoadCase, EditCase) are defined with them.
#pragma once

#include <string>
#include <vector>

#include "case_list.h"
#include "casefiles/case_lock.h"
#include "casefiles/patient_info.h"
#include "platform/dialog.h"

class TCaseWindow;

// Closes the open case's projection dialog, analysis window and image
// window (in that order) and clears their globals.
void CloseCaseWindows();

class TNewCaseDlg : public TDialog {
 public:
  TNewCaseDlg(TWindow* parent, const char* resource_name);

  // Reads the six fields into Patient and checks them; 1 when valid, else 0
  // after the message box that says what is wrong.
  virtual int VerifyCase();
  void WMCommand(TMessage& msg) override;

  vx::PatientRecord Patient{};
  // Receives the absolute path of the case folder once its "patinfo.dat" has
  // been written, even if the norms then failed and the dialog stayed open:
  // from then on the case exists and the caller opens it whatever the dialog
  // returns. Not owned; may be null.
  std::string* WrittenCaseFolder = nullptr;
  // Receives the lock of the case folder it writes to, unless the case window
  // holds that folder's lock already. Not owned; may be null (no locking).
  vx::CaseLock* Lock = nullptr;

 private:
  void Accept();
  // Folder (patient number) this dialog has written to, so that a second
  // ACCEPT after a failed norms file does not ask about replacing it.
  std::string written_number_;
};

class TEditCaseDlg : public TDialog {
 public:
  TEditCaseDlg(TWindow* parent, const char* resource_name);

  // As TNewCaseDlg::VerifyCase, without the patient number (which cannot change).
  virtual int VerifyCase();
  void WMInitDialog(TMessage& msg);
  void WMCommand(TMessage& msg) override;
  bool Respond(TMessage& msg) override;

  vx::PatientRecord Patient{};

 private:
  void Accept();
};

class TOpenCaseDlg : public TDialog {
 public:
  // Lists the cases of the case root. Ends with 1 once the chosen case's
  // folder is the current directory, with 2 on CANCEL (directory unchanged).
  TOpenCaseDlg(TWindow* parent, const char* resource_name);

  void WMInitDialog(TMessage& msg);
  void WMCommand(TMessage& msg) override;
  bool Respond(TMessage& msg) override;

 private:
  void OpenSelected();
  void Filter();
  // Every listed line with the folder it came from.
  std::vector<vx::app::CaseFolder> cases_;
};
