// The 16-row analysis report: row texts from an analysis record and the
// norms, and the positions at which the plan window draws them.
//
// Everything here is a pure function; reading "treatpln.def" and drawing
// are the callers' business.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "ceph/kel_ceph.h"

namespace vx {

inline constexpr int kReportRowCount = 16;
// Norms the report reads from the norms file: one per row except row 04.
inline constexpr int kReportNormCount = 15;

inline constexpr const char* kReportColumnHeader = "Ceph Point\tCase\tNorm\tDev\tDim";
inline constexpr const char* kReportRuleLine =
    "----------------------------------------------------------------------------";
inline constexpr const char* kReportTitle = "Corvane D.D.S., M.S. Analysis";
inline constexpr const char* kReportNotShownNotice = "Cephalometric Analysis Points Not Displayed";

// One report row. Rows with one measurement use `slot`/`factor`; row 04
// also uses `slot2`/`factor2` (lower face height) and takes the constant
// norm 1 instead of a number from the norms file (`takesNorm` false).
struct ReportRow {
  const char* label;    // "01) WITS", as it starts both texts
  int slot;             // analysis slot shown
  float factor;         // display factor applied to the slot's Value
  int slot2;            // second slot, -1 when none
  float factor2;        // factor of the second slot, 0 when none
  bool takesNorm;       // consumes the next number of the norms file
  const char* format;   // snprintf format of a valid row
  const char* invalid;  // text when any slot of the row is invalid
};

// The rows in report order (row 01 first).
extern const std::array<ReportRow, kReportRowCount> kReportRows;

// Text shown after a row's label when its measurement is valid but the norms
// file ran out of numbers before that row: no case value, norm or deviation
// is shown rather than one computed against a norm that does not exist.
inline constexpr const char* kReportNoNormText = "<< *** NO NORM *** >>";

// The report's rounding: adds 0.5f to a value that is not negative,
// subtracts 0.5f from a negative one, truncates toward zero to a signed
// 16-bit integer and returns it as a float. Values outside the int16 range
// saturate and NaN gives 0, so no input is undefined.
float round(float value);

// The 16 row texts, row 01 first, tab-separated for the plan window's tab
// stops (no line end). `norms` holds the numbers read from the norms file in
// order, as many as could be read (the reader stops at the first item that
// is not a number); they are consumed one per row except row 04, before the
// row's validity is looked at, so an invalid row still uses up its norm.
// A row whose slots are not all valid shows its invalid text. A valid row
// whose norm is missing (the list ran out) or not finite shows its label, a
// tab and kReportNoNormText. Case values are Value x factor in float; row 01
// then adds 0.75f when the case value is above 0, else 2.5f.
std::array<std::string, kReportRowCount> FormatReportRows(const KelCeph_CephAnalysis& analysis,
                                                          const std::vector<float>& norms);

// Text metrics of the device the report is drawn on (device units).
struct ReportTextMetrics {
  int charHeight = 0;
  int externalLeading = 0;
  int aveCharWidth = 0;
};

struct ReportPoint {
  int x = 0;
  int y = 0;
  friend bool operator==(const ReportPoint&, const ReportPoint&) = default;
};

// Where the report's pieces go, in device units of the drawing surface
// (client pixels for the screen, y down). Text positions are the top-left
// corner of the text.
struct ReportLayout {
  int lineHeight = 0;                // h = char height + external leading + 2
  int charWidth = 0;                 // w = average char width
  std::array<int, 3> tabStops = {};  // 16w, 23w, 30w
  int tabOrigin = 2;                 // tab stops are measured from this x
  int y0 = 0;                        // 400 on a printer, else 0
  int rowSpacing = 0;                // r = h + h / 2 - 1
  ReportPoint titleRule;             // rule line above the title
  ReportPoint title;
  ReportPoint headerRule;                              // rule line under the column header
  ReportPoint header;                                  // column header
  std::array<ReportPoint, kReportRowCount> rows = {};  // row 01 first
  ReportPoint notice;  // "not displayed" notice of an empty window (never offset by y0)
};

ReportLayout LayoutReport(const ReportTextMetrics& metrics, bool printer);

// Report row (0 = row 01) under a click at client y in a window whose row
// spacing is `rowSpacing` (ReportLayout::rowSpacing, screen layout): y /
// rowSpacing - 2 with integer division. Empty for clicks above row 01 or
// below row 16, and for a non-positive spacing.
std::optional<int> ReportRowAtClick(int y, int rowSpacing);

}  // namespace vx
