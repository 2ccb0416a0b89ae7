// Enter Analysis Points: the ANALYSES check list and the prompt of the
// point-entry dialog for the further landmarks (the entry itself is the
// image window's, img_mous.cpp and img_analysis_points.cpp).
#pragma once

#include <string>
#include <vector>

#include "casefiles/phase_analyses.h"
#include "platform/dialog.h"

namespace vx::app {

// What the point-entry dialog says while landmark `index` (kLandmarkTable)
// is awaited: its name and short name, then its description.
std::string AnalysisPointPrompt(int index);

}  // namespace vx::app

// Controls of the "AnaPts" template.
inline constexpr int kAnaPtsList = 301;
inline constexpr int kAnaPtsOk = 302;
inline constexpr int kAnaPtsCancel = 303;

// ENTER ANALYSIS POINTS: a line per analysis of `catalog`, "[x] Title" when
// checked; picking a line checks or unchecks it. OK (with at least one
// checked) ends with IDOK and `chosen` holds the checked ones' identifiers in
// catalog order; CANCEL with IDCANCEL. Enter and Escape close nothing.
class TAnalysisPointsDlg : public TDialog {
 public:
  // `chosen` starts as the analyses checked at first (identifiers).
  TAnalysisPointsDlg(TWindow* parent, const vx::AnalysisCatalog& catalog,
                     std::vector<std::string>& chosen);
  void WMCommand(TMessage& msg) override;
  bool Respond(TMessage& msg) override;
  void WMInitDialog(TMessage& msg);

 private:
  void Fill();
  const vx::AnalysisCatalog& catalog_;
  std::vector<std::string>& chosen_;
  std::vector<bool> checked_;
};
