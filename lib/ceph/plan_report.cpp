/*
 * Turns an analysis record and a list of norms into the report's tab-separated row texts, and
 * works out where those texts are drawn and which row a click hits. The row table drives the
 * formatting: each entry names its slots, factors and formats, and the norms are consumed in table
 * order, so moving an entry also changes which norm it gets. Values are scaled, rounded to whole
 * numbers and only then subtracted and printed. The click lookup inverts the row positions of the
 * screen layout, so the two must change together.
 */
#include "ceph/plan_report.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

namespace vx {

namespace {

// A row format split at its "%N.0f" conversions. Every number the report
// prints is a whole number (a rounded value or the difference of two), and
// "%N.0f" of a whole number is its decimal digits right-aligned in N
// characters, so the rows are assembled from integers here instead of
// going through printf's floating-point conversion for each of them.
struct ParsedFormat {
  std::array<std::string, 5> literals;  // literal text before each number, then the tail
  std::array<int, 4> widths = {};
  int count = 0;
};

// Cuts a format into literals and widths. "A\t%4.0f mm" gives the literals "A\t" and " mm", width
// 4 and count 1. Anything that does not match the conversion, a lone '%' included, is kept as
// literal text, as is every conversion after the fourth, since the arrays have no room for more.
ParsedFormat Parse(const char* format) {
  ParsedFormat parsed;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p == '%' && parsed.count < 4) {
      int width = 0;
      const char* q = p + 1;
      while (*q >= '0' && *q <= '9') width = width * 10 + (*q++ - '0');
      if (q[0] == '.' && q[1] == '0' && q[2] == 'f') {
        parsed.widths[parsed.count++] = width;
        // Leaves p on the 'f'; the loop's own increment then steps past it.
        p = q + 2;
        continue;
      }
    }
    parsed.literals[parsed.count] += *p;
  }
  return parsed;
}

// The table is parsed once, on the first call, and shared afterwards. Entry k belongs to row k of
// kReportRows, so both must be indexed alike.
const std::array<ParsedFormat, kReportRowCount>& ParsedFormats() {
  static const std::array<ParsedFormat, kReportRowCount> parsed = [] {
    std::array<ParsedFormat, kReportRowCount> all;
    for (int k = 0; k < kReportRowCount; ++k) all[k] = Parse(kReportRows[k].format);
    return all;
  }();
  return parsed;
}

// Builds the digits in reverse and copies them out backwards: -12 in width 4 is stored as "21-",
// gets one space of padding and appears as " -12". The width is a minimum, so a longer number is
// never cut.
void AppendNumber(std::string& out, float value, int width) {
  char digits[16];
  int n = 0;
  long magnitude = std::labs(static_cast<long>(value));
  // The body must run once even for zero, which would otherwise print no digit.
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0.0f) digits[n++] = '-';
  for (int pad = width - n; pad > 0; --pad) out += ' ';
  while (n > 0) out += digits[--n];
}

// `values` are whole numbers within +-65535: rounded values and their differences.
std::string Format(const ParsedFormat& format, std::initializer_list<float> values) {
  // The number of values must equal the format's count, because the tail is taken from the literal
  // that follows the last value.
  std::string out;
  out.reserve(48);
  int i = 0;
  for (float v : values) {
    out += format.literals[i];
    AppendNumber(out, v, format.widths[i]);
    ++i;
  }
  out += format.literals[i];
  return out;
}

}  // namespace

// clang-format off
const std::array<ReportRow, kReportRowCount> kReportRows = {{
    {"01) WITS",        0, 1.125f, -1, 0.0f, true,
     "01) WITS\t%4.0f\t%4.0f\t%4.0f\t mm",        "01) WITS\t<< *** INVALID *** >>"},
    {"02) SN - FOP",    1, 0.923f, -1, 0.0f, true,
     "02) SN - FOP\t%4.0f\t%4.0f\t%4.0f\tdeg",    "02) SN - FOP\t<< *** INVALID *** >>"},
    {"03) FH - FOP",    2, 0.84f,  -1, 0.0f, true,
     "03) FH - FOP\t%4.0f\t%4.0f\t%4.0f\tdeg",    "03) FH - FOP\t<< *** INVALID *** >>"},
    {"04) UFH / LFH",   3, 0.927f,  4, 0.928f, false,
     "04) UFH / LFH\t%2.0f/%2.0f\t%4.0f\t%4.0f\tN/A", "04) UFH / LFH\t<< *** INVALID *** >>"},
    {"05) S-Na",        5, 1.0f,   -1, 0.0f, true,
     "05) S-Na\t%4.0f\t%4.0f\t%4.0f\t mm",        "05) S-Na\t<< *** INVALID *** >>"},
    {"06) Pr-Na",       6, 1.0f,   -1, 0.0f, true,
     "06) Pr-Na\t%4.0f\t%4.0f\t%4.0f\t mm",       "06) Pr-Na\t<< *** INVALID *** >>"},
    {"07) Pr-ptA",      7, 0.986f, -1, 0.0f, true,
     "07) Pr-ptA\t%4.0f\t%4.0f\t%4.0f\t mm",      "07) Pr-ptA\t<< *** INVALID *** >>"},
    {"08) Pr-ptB",      8, 0.963f, -1, 0.0f, true,
     "08) Pr-ptB\t%4.0f\t%4.0f\t%4.0f\t mm",      "08) Pr-ptB\t<< *** INVALID *** >>"},
    {"09) Na-ptA Prp", 15, 0.86f,  -1, 0.0f, true,
     "09) Na-ptA Prp\t%4.0f\t%4.0f\t%4.0f\t mm",  "09) Na-ptA Prp\t<< *** INVALID *** >>"},
    {"10) Pog-ptA Prp", 16, 0.89f, -1, 0.0f, true,
     "10) Pog-ptA Prp\t%4.0f\t%4.0f\t%4.0f\t mm", "10) Pog-ptA Prp\t<< *** INVALID *** >>"},
    {"11) LI-APo",      9, 1.005f, -1, 0.0f, true,
     "11) LI-APo\t%4.0f\t%4.0f\t%4.0f\t mm",      "11) LI-APo\t<< *** INVALID *** >>"},
    {"12) UI - LI",    10, 0.993f, -1, 0.0f, true,
     "12) UI - LI\t%4.0f\t%4.0f\t%4.0f\tdeg",     "12) UI - LI\t<< *** INVALID *** >>"},
    {"13) UI - FOP",   11, 1.017f, -1, 0.0f, true,
     "13) UI - FOP\t%4.0f\t%4.0f\t%4.0f\tdeg",    "13) UI - FOP\t<< *** INVALID *** >>"},
    {"14) LI - FOP",   12, 0.981f, -1, 0.0f, true,
     "14) LI - FOP\t%4.0f\t%4.0f\t%4.0f\tdeg",    "14) LI - FOP\t<< *** INVALID *** >>"},
    {"15) E-Plane MAX", 13, 1.0f,  -1, 0.0f, true,
     "15) E-Plane MAX\t%4.0f\t%4.0f\t%4.0f\t mm", "15) E-Plane MAX\t<< *** INVALID *** >>"},
    {"16) E-Plane MND", 14, 0.85f, -1, 0.0f, true,
     "16) E-Plane MND\t%4.0f\t%4.0f\t%4.0f\t mm", "16) E-Plane MND\t<< *** INVALID *** >>"},
}};
// clang-format on

float round(float value) {
  // Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
  const float shifted = value >= 0.0f ? value + 0.5f : value - 0.5f;
  // NaN fails both range comparisons below, so it has to be caught before the integer cast, where
  // it would be undefined behaviour.
  if (std::isnan(shifted)) return 0.0f;
  if (shifted >= 32768.0f) return 32767.0f;
  // The bound is -32769 because the cast truncates toward zero: a shifted value of -32768.9 still
  // becomes -32768.
  if (shifted <= -32769.0f) return -32768.0f;
  return static_cast<float>(static_cast<std::int16_t>(static_cast<int>(shifted)));
}

std::array<std::string, kReportRowCount> FormatReportRows(const KelCeph_CephAnalysis& analysis,
                                                          const std::vector<float>& norms) {
  std::array<std::string, kReportRowCount> texts;
  std::size_t nextNorm = 0;
  for (int k = 0; k < kReportRowCount; ++k) {
    const ReportRow& row = kReportRows[k];
    const CephMeasurement& first = analysis.Slot(row.slot);
    float caseValue = first.Value * row.factor;
    // The two offsets make the row jump around zero: a Value of 4 gives 4.5 + 0.75 = 5.25, shown
    // as 5, while -4 gives -4.5 + 2.5 = -2.
    if (k == 0) caseValue = caseValue > 0.0f ? caseValue + 0.75f : caseValue + 2.5f;

    // Taken before validity is looked at: an invalid row still uses up its norm.
    float norm = 1.0f;
    bool haveNorm = true;
    if (row.takesNorm) {
      // A norm that is not finite counts as missing but is still consumed below, so later rows
      // keep their own norms.
      haveNorm = nextNorm < norms.size() && std::isfinite(norms[nextNorm]);
      if (nextNorm < norms.size()) norm = norms[nextNorm++];
    }

    bool valid = first.Valid == 1;
    if (row.slot2 >= 0) valid = valid && analysis.Slot(row.slot2).Valid == 1;
    // Invalidity is tested before the missing norm, so a row with both problems shows its invalid
    // text.
    if (!valid) {
      texts[k] = row.invalid;
      continue;
    }
    if (!haveNorm) {
      texts[k] = std::string(row.label) + "\t" + kReportNoNormText;
      continue;
    }
    if (row.slot2 >= 0) {
      const float upper = round(first.Value * row.factor);
      const float lower = round(analysis.Slot(row.slot2).Value * row.factor2);
      // In this row the deviation is the second height minus the first and does not involve the
      // norm, which is only printed.
      const float deviation = lower - upper;
      texts[k] = Format(ParsedFormats()[k], {upper, lower, round(norm), deviation});
    } else {
      const float shown = round(caseValue);
      const float shownNorm = round(norm);
      // Subtracting the rounded numbers keeps the printed columns consistent: a case of 5.4 and a
      // norm of 2.5 show 5, 3 and 2, whereas the raw difference of 2.9 would show 3.
      const float deviation = shown - shownNorm;
      texts[k] = Format(ParsedFormats()[k], {shown, shownNorm, deviation});
    }
  }
  return texts;
}

// For a character height of 16 and no leading, h is 18 and the row spacing 26. On screen row 01
// then starts at y 52 and row 16 at 442, with the title rule at 468 and the title at 486, below
// the rows.
ReportLayout LayoutReport(const ReportTextMetrics& metrics, bool printer) {
  ReportLayout l;
  const int h = metrics.charHeight + metrics.externalLeading + 2;
  const int w = metrics.aveCharWidth;
  l.lineHeight = h;
  l.charWidth = w;
  l.tabStops = {16 * w, 23 * w, 30 * w};
  l.tabOrigin = 2;
  l.y0 = printer ? 400 : 0;
  l.titleRule = {3, 26 * h + l.y0};
  l.title = {40, 27 * h + l.y0};
  l.headerRule = {3, 2 * h + l.y0 - 5};
  l.header = {w, h + l.y0 - 3};
  l.rowSpacing = h + (h / 2) - 1;
  for (int k = 1; k <= kReportRowCount; ++k) {
    // The k + 1 leaves two row spacings free at the top for the column header and its rule;
    // ReportRowAtClick subtracts the same 2.
    l.rows[k - 1] = {2, l.rowSpacing * (k + 1) + l.y0};
  }
  l.notice = {w, 14 * h};
  return l;
}

// A row's band runs from its own top to the top of the next, gap included. With a spacing of 26, y
// 52 to 77 gives row 0, y 51 gives none, and y 468 is already past the last row.
std::optional<int> ReportRowAtClick(int y, int rowSpacing) {
  if (rowSpacing <= 0) return std::nullopt;
  const int i = y / rowSpacing - 2;
  if (i < 0 || i >= kReportRowCount) return std::nullopt;
  return i;
}

}  // namespace vx
