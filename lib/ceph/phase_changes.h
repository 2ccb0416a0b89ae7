// The table of a phase comparison: each row of the 16-row report as this
// phase and the compared phase show it, and the change between them, in the
// report's own whole numbers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ceph/kel_ceph.h"

namespace vx {

struct PhaseChangeRow {
  std::string label;        // "01) WITS"
  std::string this_phase;   // the row's case value ("-3", "46/56"), or its note
  std::string other_phase;  // the same of the compared phase
  std::string
      change;  // this minus compared, signed ("+2", "0", "-1/+3"); empty when either has no value
  std::string unit;                 // "mm", "deg", "N/A"
  std::optional<int> change_value;  // for a chart; none for row 04 and rows without values
};

// The 16 rows, row 01 first, from the two analyses read against the same
// norms (FormatReportRows for each).
std::vector<PhaseChangeRow> PhaseChangeRows(const KelCeph_CephAnalysis& this_phase,
                                            const KelCeph_CephAnalysis& compared,
                                            const std::vector<float>& norms);

}  // namespace vx
