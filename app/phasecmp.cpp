#include "phasecmp.h"

#include <optional>

#include "casefiles/norms_file.h"
#include "casefiles/phase_analysis.h"
#include "casefiles/phase_files.h"
#include "imagewin.h"
#include "planwin.h"
#include "vorantix.h"

namespace {

std::optional<vx::app::PhaseChanges>& Changes() {
  static std::optional<vx::app::PhaseChanges> changes;
  return changes;
}

TPhaseChangesDlg*& Open() {
  static TPhaseChangesDlg* dlg = nullptr;
  return dlg;
}

std::string PhaseLabel(const std::string& stem) {
  const vx::PhaseInfo* p = vx::FindPhaseByStem(stem);
  return p != nullptr ? std::string(p->label) + " Phase" : stem;
}

}  // namespace

namespace vx::app {

void ShowPhaseChanges(TImageWindow& w, const std::string& compared_stem) {
  ClosePhaseChanges();
  if (ptCaseWindow == nullptr || ptPlanWindow == nullptr || ptPlanWindow->Analysis == nullptr)
    return;
  const std::string this_stem =
      std::string(ptCaseWindow->PhaseFileName).substr(0, kPhaseStemLength);
  const Result<std::vector<float>> norms = ReadNormsFile(kNormsFileName);
  const Result<KelCeph_CephAnalysis> compared = AnalysePhaseFiles(
      PhaseFileName(compared_stem, kXRaySuffix), PhaseFileName(compared_stem, kPointsSuffix));
  if (!norms.ok() || !compared.ok()) {
    MessageBox(&w,
               "The table of changes cannot be made\n" +
                   (!norms.ok() ? std::string(kNormsFileName) + ": " + norms.message()
                                : compared.message()),
               "PHASE COMPARISON", kWarning);
    return;
  }
  Changes() = PhaseChanges{PhaseLabel(this_stem), PhaseLabel(compared_stem),
                           PhaseChangeRows(*ptPlanWindow->Analysis, *compared, *norms)};
  auto* dlg = new TPhaseChangesDlg(w.Parent(), "PhaseCmp");
  SetWindowOwner(dlg, &w);
  Open() = dlg;
  if (w.GetApplication()->MakeWindow(dlg) == nullptr) Open() = nullptr;
}

void ClosePhaseChanges() {
  Changes().reset();
  if (TPhaseChangesDlg* dlg = Open()) {
    Open() = nullptr;
    dlg->ShutDownWindow(IDCANCEL);
  }
}

const PhaseChanges* CurrentPhaseChanges() { return Changes() ? &*Changes() : nullptr; }

}  // namespace vx::app

TPhaseChangesDlg::TPhaseChangesDlg(TWindow* parent, const char* resource_name)
    : TDialog(parent, resource_name) {}

TPhaseChangesDlg::~TPhaseChangesDlg() {
  if (Open() == this) Open() = nullptr;
}

bool TPhaseChangesDlg::Respond(TMessage& msg) {
  static const TResponseTable<TPhaseChangesDlg> table = {
      OnMessage(WM_INITDIALOG, &TPhaseChangesDlg::WMInitDialog)};
  return table.Dispatch(*this, msg) || TDialog::Respond(msg);
}

void TPhaseChangesDlg::WMInitDialog(TMessage&) {
  const vx::app::PhaseChanges* c = vx::app::CurrentPhaseChanges();
  if (c == nullptr) return;
  SetDlgItemText(kPhaseCmpPhases, "This: " + c->this_label + "\nCompared: " + c->compared_label);
  std::vector<std::string> lines;
  for (const vx::PhaseChangeRow& r : c->rows)
    lines.push_back(r.label + "\t" + r.this_phase + "\t" + r.other_phase + "\t" + r.change + "\t" +
                    r.unit);
  ListBoxAddStrings(kPhaseCmpList, lines);
}

void TPhaseChangesDlg::WMCommand(TMessage& msg) {
  if (msg.CommandId() != kPhaseCmpClose) return;
  if (Open() == this) Open() = nullptr;  // the table stays for Print Case
  ShutDownWindow(IDOK);
}
