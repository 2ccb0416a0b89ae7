// CLINIC DETAILS: the clinic's name, its address line and the doctor, which
// every printed page carries at its top. Kept in "clinic.txt" of the case
// root (casefiles/clinic_file.h), so that every case prints them; saved
// atomically on ACCEPT, nothing written on CANCEL.
#pragma once

#include "platform/dialog.h"

class TClinicDlg : public TDialog {
 public:
  TClinicDlg(TWindow* parent, const char* resource_name);

  // The fields from the file; a file that cannot be read is said in a box
  // ("CLINIC DETAILS") and the fields start empty.
  void WMInitDialog(TMessage& msg);
  // ACCEPT checks and saves (a field with a control character or longer than
  // the file keeps is refused naming it; a failed save keeps the dialog
  // open and the previous file); CANCEL ends with nothing written.
  void WMCommand(TMessage& msg) override;
  bool Respond(TMessage& msg) override;

 private:
  void Accept();
};
