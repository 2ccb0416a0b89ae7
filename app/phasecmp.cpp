/*
 * Builds the table that sets the phase on show against another one, and puts it in a modeless
 * dialog. ShowPhaseChanges drops any earlier table, fills a record shared by the whole file, then
 * makes the dialog, whose WMInitDialog reads that record back through CurrentPhaseChanges. A
 * second shared variable points to the open dialog. The two have separate lives: CLOSE ends the
 * dialog alone, while ClosePhaseChanges drops the record as well.
 */
#include "phasecmp.h"

#include <optional>

#include "analysis/evaluate.h"
#include "casefiles/norms_file.h"
#include "casefiles/phase_analyses.h"
#include "casefiles/phase_analysis.h"
#include "casefiles/phase_files.h"
#include "imagewin.h"
#include "planwin.h"
#include "platform/drive.h"
#include "vorantix.h"

namespace {

std::optional<vx::app::PhaseChanges>& Changes() {
  static std::optional<vx::app::PhaseChanges> changes;
  return changes;
}

// Returned by reference so that callers can assign it. Null while no dialog is open; each path
// that ends a dialog must clear it, or ClosePhaseChanges would use a dead pointer.
TPhaseChangesDlg*& Open() {
  static TPhaseChangesDlg* dlg = nullptr;
  return dlg;
}

std::string PhaseLabel(const std::string& stem) {
  const vx::PhaseInfo* p = vx::FindPhaseByStem(stem);
  return p != nullptr ? std::string(p->label) + " Phase" : stem;
}

// Every analysis of the catalog for both phases, row by row.
std::vector<std::string> AnalysisLines(const std::string& this_stem,
                                       const std::string& compared_stem) {
  const vx::Result<vx::PhaseInput> a = vx::ReadPhaseInput("./" + this_stem);
  const vx::Result<vx::PhaseInput> b = vx::ReadPhaseInput("./" + compared_stem);
  // A phase that cannot be read yields one line of text in place of the analyses, so the report
  // rows are still shown.
  if (!a.ok() || !b.ok()) return {"Analyses: " + (!a.ok() ? a.message() : b.message())};
  const vx::AnalysisCatalog catalog =
      vx::LoadAnalysisCatalog(vx::BuiltinAnalysesFolder("/proc/self/exe"),
                              (vx::platform::CaseRoot() / vx::kAnalysesFolderName).string());
  std::vector<std::string> lines;
  for (const vx::LoadedAnalysis& la : catalog.analyses) {
    const vx::analysis::Definition& d = la.definition;
    const vx::analysis::Evaluation ea =
        vx::analysis::Evaluate(d, a->landmarks, a->scale, a->subject);
    const vx::analysis::Evaluation eb =
        vx::analysis::Evaluate(d, b->landmarks, b->scale, b->subject);
    // Rows are paired by index below, so both evaluations must have the same number of them;
    // otherwise the analysis is left out, title included.
    if (ea.rows.size() != eb.rows.size() || ea.rows.empty()) continue;
    lines.push_back("-- " + d.title);
    for (std::size_t k = 0; k < ea.rows.size(); ++k) {
      const vx::analysis::RowValue& x = ea.rows[k];
      const vx::analysis::RowValue& y = eb.rows[k];
      if (x.def == nullptr) continue;
      const int dec = x.def->decimals;
      auto shown = [dec](const vx::analysis::RowValue& r) {
        return r.valid ? vx::analysis::FormatValue(r.value, dec) : std::string("invalid");
      };
      std::string change;
      if (x.valid && y.valid) {
        // The unrounded values are subtracted and the result formatted, so the change can differ
        // in its last digit from the difference of the two numbers shown. It stays empty when
        // either side is invalid.
        change = vx::analysis::FormatValue(x.value - y.value, dec);
        // Puts a plus on a rise: "1.5" becomes "+1.5", "-1.5" keeps its sign, and "0.0", made of
        // zeros and a point alone, stays bare.
        if (change != "0" && change.find_first_not_of("0.") != std::string::npos &&
            change.front() != '-')
          change = "+" + change;
      }
      lines.push_back(x.def->label + "\t" + shown(x) + "\t" + shown(y) + "\t" + change + "\t" +
                      vx::analysis::UnitText(x.def->unit));
    }
  }
  return lines;
}

}  // namespace

namespace vx::app {

void ShowPhaseChanges(TImageWindow& w, const std::string& compared_stem) {
  // Comes before every early return, so a failed call leaves no table of an earlier comparison
  // behind.
  ClosePhaseChanges();
  if (ptCaseWindow == nullptr || ptPlanWindow == nullptr || ptPlanWindow->Analysis == nullptr)
    return;
  const std::string this_stem =
      std::string(ptCaseWindow->PhaseFileName).substr(0, kPhaseStemLength);
  const Result<std::vector<float>> norms = ReadNormsFile(kNormsFileName);
  // The compared phase is analysed from its files, whereas this phase's report rows come from the
  // record the analysis window already holds.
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
  // Must be set before MakeWindow, since the dialog fills its list from this record.
  Changes() = PhaseChanges{PhaseLabel(this_stem), PhaseLabel(compared_stem),
                           PhaseChangeRows(*ptPlanWindow->Analysis, *compared, *norms),
                           AnalysisLines(this_stem, compared_stem)};
  auto* dlg = new TPhaseChangesDlg(w.Parent(), "PhaseCmp");
  SetWindowOwner(dlg, &w);
  Open() = dlg;
  if (w.GetApplication()->MakeWindow(dlg) == nullptr) Open() = nullptr;
}

void ClosePhaseChanges() {
  Changes().reset();
  if (TPhaseChangesDlg* dlg = Open()) {
    // Cleared before the shutdown, so that the dialog's destructor finds nothing left to clear.
    Open() = nullptr;
    dlg->ShutDownWindow(IDCANCEL);
  }
}

// The pointer is good until the next ShowPhaseChanges or ClosePhaseChanges, which both empty the
// record.
const PhaseChanges* CurrentPhaseChanges() { return Changes() ? &*Changes() : nullptr; }

}  // namespace vx::app

TPhaseChangesDlg::TPhaseChangesDlg(TWindow* parent, const char* resource_name)
    : TDialog(parent, resource_name) {}

TPhaseChangesDlg::~TPhaseChangesDlg() {
  // Compared with this first, so that a dialog destroyed late does not clear the pointer to its
  // successor.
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
  lines.insert(lines.end(), c->analysis_lines.begin(), c->analysis_lines.end());
  ListBoxAddStrings(kPhaseCmpList, lines);
}

void TPhaseChangesDlg::WMCommand(TMessage& msg) {
  // Other commands, IDOK and IDCANCEL among them, are dropped here without reaching TDialog.
  if (msg.CommandId() != kPhaseCmpClose) return;
  if (Open() == this) Open() = nullptr;  // the table stays for Print Case
  ShutDownWindow(IDOK);
}
