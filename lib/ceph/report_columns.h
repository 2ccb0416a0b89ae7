// The report rows split into their columns for a printed table, and the
// deviation each row shows, for the deviation chart.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vx {

struct ReportRowColumns {
  std::string label;      // "01) WITS"
  std::string case_text;  // "  -3" as formatted (trimmed), or "46/56" for row 04
  std::string norm;
  std::string deviation;
  std::string unit;  // "mm", "deg", "N/A"
  // A row that shows no values ("<< *** INVALID *** >>", "<< *** NO NORM *** >>").
  std::string note;
  // The deviation as a number, when the row shows one.
  std::optional<int> deviation_value;
};

// Splits a row text of FormatReportRows at its tabs: label, case, norm,
// deviation, unit; a row of two fields is a label and a note. Fields are
// trimmed of spaces.
ReportRowColumns SplitReportRow(std::string_view row);

}  // namespace vx
