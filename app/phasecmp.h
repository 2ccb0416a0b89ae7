// PHASE COMPARISON: the table shown while Phase Comparison is on, each row
// of the 16-row report for this phase and the compared one and the change
// (this minus compared), read from the two phases' files against the case's
// norms. Modeless, over the analysis window; CLOSE hides the table, the
// comparison stays. Print Case prints the same rows.
#pragma once

#include <string>
#include <vector>

#include "ceph/phase_changes.h"
#include "platform/dialog.h"

class TImageWindow;

inline constexpr int kPhaseCmpClose = 101;
inline constexpr int kPhaseCmpPhases = 102;
inline constexpr int kPhaseCmpList = 103;

namespace vx::app {

struct PhaseChanges {
  std::string this_label;      // "Pre-Treatment Phase"
  std::string compared_label;  // "Final Phase"
  std::vector<PhaseChangeRow> rows;
  // The analyses of definition files the same way, in double precision from
  // the landmark pixels: a title line per analysis, then its rows
  // ("LABEL\tTHIS\tCOMPARED\tCHANGE\tUNIT"); shown under the report's rows.
  std::vector<std::string> analysis_lines;
};

// Computes the table for the phase on show in `w` against the phase
// `compared_stem` and opens it (replacing one open); a file that cannot be
// read is said in a box ("PHASE COMPARISON") and no table is kept.
void ShowPhaseChanges(TImageWindow& w, const std::string& compared_stem);
// The comparison ended (or its phase left the window): the table goes.
void ClosePhaseChanges();
// The table of the comparison on, or null.
const PhaseChanges* CurrentPhaseChanges();

}  // namespace vx::app

class TPhaseChangesDlg : public TDialog {
 public:
  TPhaseChangesDlg(TWindow* parent, const char* resource_name);
  ~TPhaseChangesDlg() override;
  void WMInitDialog(TMessage& msg);
  void WMCommand(TMessage& msg) override;
  bool Respond(TMessage& msg) override;
};
