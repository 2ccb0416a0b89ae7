/*
 * Lets the user edit the clinic's name, address and doctor, which are kept in one file under the
 * case root. The fields are filled from that file when the dialog opens, and ACCEPT writes them
 * back only after checking all three. CANCEL closes the dialog without writing.
 */
#include "clinicdlg.h"

#include <string>

#include "casefiles/clinic_file.h"
#include "message_texts.h"
#include "output_record.h"
#include "platform/drive.h"
#include "resources/case_dialog_ids.h"

namespace {

// Built from the case root, not the current directory, which changes as cases are opened.
std::string ClinicPath() { return (vx::platform::CaseRoot() / vx::kClinicFileName).string(); }

}  // namespace

TClinicDlg::TClinicDlg(TWindow* parent, const char* resource_name)
    : TDialog(parent, resource_name) {}

bool TClinicDlg::Respond(TMessage& msg) {
  static const TResponseTable<TClinicDlg> table = {
      OnMessage(WM_INITDIALOG, &TClinicDlg::WMInitDialog)};
  // The base class sees a message only when the table has not handled it.
  return table.Dispatch(*this, msg) || TDialog::Respond(msg);
}

void TClinicDlg::WMInitDialog(TMessage&) {
  const vx::Result<vx::ClinicDetails> clinic = vx::ReadClinicFile(ClinicPath());
  if (!clinic.ok()) {
    MessageBox(this,
               "The clinic details cannot be read\n" + clinic.message() +
                   "\nACCEPT replaces them with what you enter.",
               vx::msg::kClinicDetails, kWarning);
    // The fields are not filled here, and `clinic` holds no details to read after a failure.
    return;
  }
  SetDlgItemText(kClinicName, clinic->name);
  SetDlgItemText(kClinicAddress, clinic->address);
  SetDlgItemText(kClinicDoctor, clinic->doctor);
}

void TClinicDlg::WMCommand(TMessage& msg) {
  switch (msg.CommandId()) {
    case kClinicAccept:
      Accept();
      break;
    case kClinicCancel:
      EndDialog(IDCANCEL);
      break;
    default:
      break;
  }
}

void TClinicDlg::Accept() {
  const int max = static_cast<int>(vx::kClinicFieldMax) + 1;  // one more shows a value too long
  vx::ClinicDetails d{GetDlgItemText(kClinicName, max), GetDlgItemText(kClinicAddress, max),
                      GetDlgItemText(kClinicDoctor, max)};
  // What ParseClinicDetails would refuse is refused here, naming the field.
  const struct {
    const std::string& value;
    const char* label;
    int id;
  } fields[] = {{d.name, "clinic name", kClinicName},
                {d.address, "address", kClinicAddress},
                {d.doctor, "doctor", kClinicDoctor}};
  for (const auto& f : fields) {
    // Each value is parsed alone under the NAME key, whichever field it came from, so a refusal
    // points to one field. The size test also stops a value of kClinicFieldMax + 1 characters if
    // the parser accepts it.
    const vx::Result<vx::ClinicDetails> check =
        vx::ParseClinicDetails("NAME=" + f.value, vx::kClinicFileName);
    if (!check.ok() || f.value.size() > vx::kClinicFieldMax) {
      MessageBox(this,
                 std::string("The ") + f.label + " must fit on one printed line (at most " +
                     std::to_string(vx::kClinicFieldMax) +
                     " characters, fewer with accented letters)",
                 "INVALID CLINIC DETAILS", kWarning);
      SetFocusTo(f.id);
      // Stops at the first bad field; later ones are checked on the next ACCEPT.
      return;
    }
  }
  const vx::Status saved = vx::WriteClinicFile(ClinicPath(), d);
  if (!saved.ok()) {
    MessageBox(this, "Error saving clinic details... hard drive could be full\n" + saved.message(),
               "ERROR SAVING CLINIC DETAILS", kWarning);
    // The dialog stays open, so the typed values are still there for another ACCEPT.
    return;
  }
  EndDialog(IDOK);
}
