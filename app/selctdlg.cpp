/*
 * Lets the user pick a treatment phase and writes the matching file name into the caller's buffer.
 * A mode number selects a table row that decides which phase buttons are enabled, whether they are
 * counted and which suffix the result gets. WMInitDialog enables the buttons, WMCommand remembers
 * the stem of the last phase clicked, and OK joins stem and suffix.
 */
#include "selctdlg.h"

#include <cstring>

#include "casefiles/phase_files.h"
#include "mem/atomic_file.h"
#include "resources/case_dialog_ids.h"

namespace {

// The mode number is the index into this table, so the order of the rows matters.
constexpr TSelectMode kModes[] = {
    {nullptr, vx::kXRaySuffix, true, false},                           // 0
    {vx::kXRaySuffix, vx::kXRaySuffix, false, true},                   // 1
    {nullptr, vx::kAlignedPhotoSuffix, true, false},                   // 2
    {vx::kAlignedPhotoSuffix, vx::kAlignedPhotoSuffix, false, false},  // 3
    {vx::kScannedPhotoSuffix, vx::kScannedPhotoSuffix, false, false},  // 4
};

}  // namespace

TSelectDlg::TSelectDlg(TWindow* parent, const char* resource_name, char* result,
                       std::uint8_t select_mode, std::uint8_t* phase_count)
    : TDialog(parent, resource_name),
      result_(result),
      SelectMode(select_mode),
      PhaseCount(phase_count) {
  if (PhaseCount != nullptr) *PhaseCount = 0;
}

const TSelectMode* TSelectDlg::Mode(std::uint8_t select_mode) {
  // Mode 4 is the last row; mode 5 and above give null, which leaves the phase buttons as the
  // template has them and makes OK refuse.
  return select_mode < std::size(kModes) ? &kModes[select_mode] : nullptr;
}

bool TSelectDlg::Respond(TMessage& msg) {
  static const TResponseTable<TSelectDlg> table = {
      OnMessage(WM_INITDIALOG, &TSelectDlg::WMInitDialog)};
  return table.Dispatch(*this, msg) || TDialog::Respond(msg);
}

void TSelectDlg::WMInitDialog(TMessage&) {
  selection_ = vx::kNoPhaseFileName;
  const TSelectMode* mode = Mode(SelectMode);
  if (mode == nullptr) return;
  for (const vx::PhaseInfo& phase : vx::kPhases) {
    bool offered = mode->offers_all;
    if (!offered)
      offered = vx::RegularFileExists(vx::PhaseFileName(phase.stem, mode->required_suffix));
    if (!offered) continue;
    EnableDlgItem(phase.button_id, true);
    if (mode->counts && PhaseCount != nullptr) ++*PhaseCount;
  }
}

// Takes every command itself, so Enter and Escape close nothing.
void TSelectDlg::WMCommand(TMessage& msg) {
  const int id = msg.CommandId();
  // The loop relies on the phase buttons having consecutive ids from first to last.
  for (int button = kPhaseSelPreTreatment; button <= kPhaseSelFinal; ++button)
    CheckDlgButton(button, false);

  if (const vx::PhaseInfo* phase = vx::FindPhaseByButton(id)) {
    CheckDlgButton(id, true);
    selection_ = phase->stem;
    return;
  }
  if (id == kPhaseSelOk) {
    const TSelectMode* mode = Mode(SelectMode);
    if (selection_ == vx::kNoPhaseFileName || mode == nullptr) {
      MessageBox(this, "Please select a treatment phase before pressing OK", "NO PHASE SELECTED",
                 kWarning);
      return;
    }
    const std::string name = vx::PhaseFileName(selection_, mode->result_suffix);
    // The extra byte copies the terminating zero, so the buffer must hold the name plus one
    // character.
    if (result_ != nullptr) std::memcpy(result_, name.c_str(), name.size() + 1);
    EndDialog(IDOK);
    return;
  }
  if (id == kPhaseSelCancel) EndDialog(IDCANCEL);
}
