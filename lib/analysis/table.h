// An evaluated analysis as the lines of a table: group headings and rows
// with their texts, the same for the analysis window and the print-out.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/evaluate.h"

namespace vx::analysis {

struct TableLine {
  bool heading = false;  // a group's name in `label`, nothing else
  int row = -1;          // index into Evaluation::rows; -1 for a heading
  std::string label;
  std::string value;      // "82.3" at the row's decimals; empty when not valid
  std::string unit;       // UnitText
  std::string norm;       // "82.0 ± 3.5", "80.0 to 84.0"; empty without a norm
  std::string deviation;  // "+1.2" in SD; empty without a value or a norm
  std::string note;       // "needs Ar, Go" for a row that is not valid
  std::optional<double> deviation_sd;
};

// A heading before the first row of each group (rows without a group get
// none), then the row; in the definition's order.
std::vector<TableLine> TableLines(const Evaluation& evaluation);

// The norm at `decimals`: mean ± SD, or a range as its two ends.
std::string NormText(const NormValue& norm, int decimals);

// The deviation in SD, signed, to one decimal ("+1.2", "-0.4", "0.0").
std::string DeviationText(double sd);

// `text` broken at spaces into lines of at most `columns` characters
// (counted as UTF-8 characters); a longer word stands alone.
std::vector<std::string> WrapText(const std::string& text, std::size_t columns);

// The lines between landmarks that `row` is measured on, to draw over the
// X-ray: landmark pairs (kLandmarkTable indices) of the lines through two
// landmarks it uses (and those the lines it builds on use), the arms of a
// vertex angle, a distance; through the values it is computed from. Points
// built from others (a midpoint, a foot) give no line. Each pair once.
std::vector<std::pair<int, int>> RowLandmarkLines(const Definition& definition,
                                                  const MeasureDef& row);

// UTF-8 characters in `text`.
std::size_t CharacterCount(const std::string& text);

}  // namespace vx::analysis
