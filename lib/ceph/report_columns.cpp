/*
 * Splits a tab-separated report row into trimmed columns and reads the deviation as an integer
 * where it is one.
 */
#include "ceph/report_columns.h"

#include <charconv>
#include <vector>

namespace vx {

namespace {

// Strips spaces only; a field of nothing but spaces becomes empty.
std::string Trim(std::string_view s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(' ');
  return std::string(s.substr(first, last - first + 1));
}

}  // namespace

ReportRowColumns SplitReportRow(std::string_view row) {
  std::vector<std::string> fields;
  for (std::size_t start = 0;;) {
    const std::size_t tab = row.find('\t', start);
    fields.push_back(Trim(
        row.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start)));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  ReportRowColumns c;
  c.label = fields[0];
  // A row without all five columns, such as an invalid one, keeps just its label and the text
  // after it.
  if (fields.size() < 5) {
    if (fields.size() > 1) c.note = fields[1];
    return c;
  }
  c.case_text = fields[1];
  c.norm = fields[2];
  c.deviation = fields[3];
  c.unit = fields[4];
  int v = 0;
  const char* b = c.deviation.data();
  const char* e = b + c.deviation.size();
  const auto [p, ec] = std::from_chars(b, e, v);
  // The whole field must be a number; a partly numeric or empty one leaves deviation_value
  // untouched.
  if (ec == std::errc() && p == e) c.deviation_value = v;
  return c;
}

}  // namespace vx
