// The analysis window: owns the analysis record on display, draws the
// 16-row report against the norms of "treatpln.def" in the current directory,
// or the Steiner table while the image window's "Steiner Analysis" is
// checked, and highlights rows the user clicks.
#pragma once

#include <cstdint>

#include <optional>
#include <vector>

#include "casefiles/phase_analyses.h"
#include "ceph/kel_ceph.h"
#include "ceph/steiner.h"
#include "mem/kel_mem.h"
#include "platform/script.h"
#include "platform/window.h"

inline constexpr const char* kPlanWindowClass = "Vorantix:PLAN";
inline constexpr int kRowHighlightCount = 23;  // only the first 16 are rows

// Draws the report into `dc`: rule lines, column header and title always;
// the 16 rows only when "treatpln.def" (current directory) can be read.
// Positions in device units of `dc` (client pixels for a window). `analysis`
// must not be null; `highlight` holds kRowHighlightCount flags, nonzero =
// row drawn on red. `printer` nonzero moves everything 400 units down and
// leaves the colours of `dc` alone. Returns 1 when the rows were drawn, 0
// when the norms file cannot be read.
std::int16_t DrawPlanText(TDC& dc, const KelCeph_CephAnalysis* analysis,
                          const kel_boolean* highlight, std::int16_t printer);

// Draws the Steiner table into `dc` in the report's places and colours: rule
// lines, the column header, the Steiner title and the 11 rows (row 01's place
// first). `highlight` holds vx::kSteinerRowCount flags. `printer` as for
// DrawPlanText. Needs no file; returns 1.
std::int16_t DrawSteinerText(TDC& dc, const vx::SteinerAnalysis& steiner,
                             const kel_boolean* highlight, std::int16_t printer);

// Draws `evaluation` of `definition` into `dc` in the report's colours: the
// column header, a line per group heading and row (label, value and unit,
// norm, deviation in SD and a bar with the +-1 SD band shaded; what a row
// needs instead of its value), then the title, the scale the distances are
// in and where the norms come from. `highlight` holds a flag per row of the
// evaluation. Screen only (client pixels).
void DrawAnalysisText(TDC& dc, const vx::analysis::Definition& definition,
                      const vx::analysis::Evaluation& evaluation,
                      const std::vector<kel_boolean>& highlight);

// The row of `evaluation` under client y as DrawAnalysisText lays it out in
// `dc`; none on a heading, above the first or below the last row.
std::optional<int> AnalysisRowAtClick(TDC& dc, const vx::analysis::Evaluation& evaluation, int y);

// The analysis a print-out shows, handed to it rather than read back out of
// the analysis window: the 16-row record, the Steiner table and their rows'
// highlights. A null `analysis` while no analysis is computed.
struct PrintedAnalysis {
  const KelCeph_CephAnalysis* analysis = nullptr;
  const kel_boolean* highlight = nullptr;  // kRowHighlightCount flags
  const vx::SteinerAnalysis* steiner = nullptr;
  const kel_boolean* steiner_highlight = nullptr;  // vx::kSteinerRowCount flags
};

class TPlanWindow : public TWindow {
 public:
  // A visible child with a caption at (1, 50), 388 x 664, in the parent's
  // client area. No analysis until the first ComputePlan.
  TPlanWindow(TWindow* parent, const char* title);
  ~TPlanWindow() override;

  kel_boolean RowHighlight[kRowHighlightCount] = {};
  KelCeph_CephAnalysis* Analysis = nullptr;  // owned
  // The Steiner table of the same landmarks, and its rows' highlights.
  vx::SteinerAnalysis Steiner{};
  kel_boolean SteinerHighlight[vx::kSteinerRowCount] = {};

  // The analyses of definition files: built in, and the case root's
  // "analyses" folder (LoadAnalyses); the one on show, -1 for the 16-row
  // report; what they are computed from (none until the image window gives
  // it) and the shown one's values and row highlights.
  vx::AnalysisCatalog Catalog;
  int ShownAnalysis = -1;
  std::optional<vx::PhaseInput> AnalysisInput;
  vx::analysis::Evaluation ShownEvaluation;
  std::vector<kel_boolean> AnalysisHighlight;

  // Reads the catalog anew (the shown analysis kept when it is still there,
  // else the report), tells the definitions that could not be read (each
  // problem once in a run) and has the image window list them.
  void LoadAnalyses();
  // The landmarks, scale and patient of the phase on show (the image window
  // after every computation); the shown analysis evaluated, its highlights
  // cleared, repainted.
  void SetAnalysisInput(const vx::PhaseInput& input);
  // Shows analysis `index` of the catalog, or the report for -1.
  void ShowAnalysis(int index);
  // The analysis on show; null for the report.
  const vx::LoadedAnalysis* Shown() const;
  // The lines between landmarks (kLandmarkTable indices) the highlighted
  // rows of the analysis on show are measured on; none for the report and
  // while the Steiner table covers it.
  std::vector<std::pair<int, int>> HighlightedLandmarkLines() const;

  const char* GetClassName() override { return kPlanWindowClass; }
  void GetWindowClass(TWindowClass& wc) override;
  void Paint(TDC& dc, bool erase, TRect& rect) override;
  bool Respond(TMessage& msg) override;

  // Computes the analysis of `features` (film millimetres, not owned), clears
  // every highlight and repaints the whole window.
  virtual void ComputePlan(KelCeph_CephFeatures* features);
  // Shows `steiner` as the Steiner table (the image window computes it in
  // double from the landmark pixels after ComputePlan); clears its
  // highlights and repaints.
  void ShowSteiner(const vx::SteinerAnalysis& steiner);
  // No analysis on show (a phase without saved landmarks, no X-ray): the
  // window draws its frame only, and repaints.
  void ClearAnalysis();
  // The image window's "Steiner Analysis" check: the table is shown instead
  // of the report (once there is an analysis).
  bool SteinerShown() const;
  // Left click at client (LPLo, LPHi): toggles the highlight of the row under
  // it and redraws the report (or the Steiner table) at once, without
  // invalidating.
  void WMLButtonDown(TMessage& msg);

 private:
  vx::platform::StateProvider state_;
};
