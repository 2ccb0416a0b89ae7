/*
 * Compares two phases by formatting both into report rows, splitting those into columns and
 * parsing the case texts back into integers, so a change is the difference of the numbers shown
 * rather than of the underlying measurements. A row showing a note in either phase stays in the
 * table with no change.
 */
#include "ceph/phase_changes.h"

#include <charconv>

#include "ceph/plan_report.h"
#include "ceph/report_columns.h"

namespace vx {

namespace {

// The whole numbers of a case text: one, or two for "46/56".
std::vector<int> Numbers(const std::string& text) {
  std::vector<int> out;
  std::size_t at = 0;
  // The bound includes text.size() so that an empty text or a trailing slash yields an empty
  // piece, which rejects the whole text.
  while (at <= text.size()) {
    const std::size_t end = std::min(text.find('/', at), text.size());
    int v = 0;
    while (at < end && text[at] == ' ') ++at;
    const char* first = text.data() + at;
    const char* last = text.data() + end;
    auto r = std::from_chars(first, last, v);
    if (first == last || r.ec != std::errc() || r.ptr != last) return {};
    out.push_back(v);
    at = end + 1;
  }
  return out;
}

std::string Signed(int v) { return v > 0 ? "+" + std::to_string(v) : std::to_string(v); }

}  // namespace

std::vector<PhaseChangeRow> PhaseChangeRows(const KelCeph_CephAnalysis& this_phase,
                                            const KelCeph_CephAnalysis& compared,
                                            const std::vector<float>& norms) {
  const auto a = FormatReportRows(this_phase, norms);
  const auto b = FormatReportRows(compared, norms);
  std::vector<PhaseChangeRow> rows;
  for (int k = 0; k < kReportRowCount; ++k) {
    const ReportRowColumns ca = SplitReportRow(a[static_cast<std::size_t>(k)]);
    const ReportRowColumns cb = SplitReportRow(b[static_cast<std::size_t>(k)]);
    PhaseChangeRow row;
    row.label = ca.label;
    row.this_phase = ca.note.empty() ? ca.case_text : ca.note;
    row.other_phase = cb.note.empty() ? cb.case_text : cb.note;
    row.unit = !ca.unit.empty() ? ca.unit : cb.unit;
    const std::vector<int> x = ca.note.empty() ? Numbers(ca.case_text) : std::vector<int>{};
    const std::vector<int> y = cb.note.empty() ? Numbers(cb.case_text) : std::vector<int>{};
    // Parts are subtracted pairwise only when both phases parsed to equally many: 46/56 against
    // 47/53 gives -1/+3, and change_value stays empty for two parts.
    if (!x.empty() && x.size() == y.size()) {
      for (std::size_t i = 0; i < x.size(); ++i) row.change += (i ? "/" : "") + Signed(x[i] - y[i]);
      if (x.size() == 1) row.change_value = x[0] - y[0];
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace vx
