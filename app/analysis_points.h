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
// Where landmark `index` lies, without the name the table's line starts with.
std::string LandmarkWhere(int index);

struct CaseReport;

// Print Case's choice of the analyses printed after the report (the
// "PrnAna" check list, the one on screen checked at first), appended to
// `report.further` as the analysis window would show them, deviations in
// SD. Nothing is asked without landmarks on show. False when the user
// cancelled (nothing is printed then).
bool ChooseFurtherAnalyses(TWindow* owner, CaseReport& report);

}  // namespace vx::app

// Controls of the "AnaPts" and "PrnAna" templates.
inline constexpr int kAnaPtsList = 301;
inline constexpr int kAnaPtsOk = 302;
inline constexpr int kAnaPtsCancel = 303;

// A check list of the analyses of `catalog` ("AnaPts": ENTER ANALYSIS
// POINTS; "PrnAna": the analyses Print Case adds): a line per analysis,
// "[x] Title" when checked; picking a line checks or unchecks it. OK ends
// with IDOK and `chosen` holds the checked ones' identifiers in catalog
// order (with `need_one`, only once one is checked); CANCEL with IDCANCEL.
// Enter and Escape close nothing.
class TAnalysisChoiceDlg : public TDialog {
 public:
  // `chosen` starts as the analyses checked at first (identifiers).
  TAnalysisChoiceDlg(TWindow* parent, const char* resource, const vx::AnalysisCatalog& catalog,
                     std::vector<std::string>& chosen, bool need_one);
  void WMCommand(TMessage& msg) override;
  bool Respond(TMessage& msg) override;
  void WMInitDialog(TMessage& msg);

 private:
  void Fill();
  const vx::AnalysisCatalog& catalog_;
  std::vector<std::string>& chosen_;
  std::vector<bool> checked_;
  bool need_one_;
};
