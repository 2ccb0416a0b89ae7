// The printed case report: a portrait page with the patient header, the
// phase, one or more analysis tables with a deviation chart beside their
// rows, the phase's X-ray with its overlay, its scale and a footer; then
// pages with the further analyses chosen.
//
// The page is built from plain content so that another analysis adds its
// table by appending a ReportTable; the layout shares the height left among
// the tables and the X-ray.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "casefiles/clinic_file.h"
#include "platform/print.h"

namespace vx::app {

struct ReportTableRow {
  std::string label;
  std::string case_value;
  std::string norm;
  std::string deviation;
  std::string unit;
  std::string note;             // shown across the value columns instead of them
  std::optional<double> chart;  // deviation drawn as a bar; none = no bar
  std::string chart_note;       // said in the chart instead of a bar
  bool highlighted = false;     // marked on screen by the user
  bool heading = false;         // a group's name in `label`, nothing else
};

struct ReportTable {
  std::string title;  // "Corvane D.D.S., M.S. Analysis"
  std::vector<ReportTableRow> rows;
  std::string message;  // shown instead of rows when there are none
  // Column heads, for a table whose columns are not the report's.
  std::string case_head = "Case", norm_head = "Norm", dev_head = "Dev";
  std::string chart_head = "Deviation from norm (Dev, in the row's unit)";
  // Deviations in SD: the chart spans -3 .. +3 SD with the +-1 SD band
  // shaded, instead of the range in the rows' units the page's tables share
  // (chart_head says so).
  bool chart_in_sd = false;
  std::vector<std::string> notes;  // under the table: the scale, the norms' source
};

struct CaseReport {
  std::string name, number, age_years, age_months, sex, xray_date;
  std::string phase;          // "Pre-Treatment Phase"; empty when none is loaded
  std::string no_phase_note;  // why the page holds the header only
  std::vector<ReportTable> tables;
  // Printed on the pages after the first, as many as they need; a table
  // longer than a page goes on over the next.
  std::vector<ReportTable> further;
  platform::RgbPicture xray;  // with markers and lines; empty = none
  double xray_aspect = 0;     // true width / height; 0 = that of its pixels
  std::string calibration;    // ImageSpacingSummary line of the picture's pixels
  // Millimetres across one pixel of `xray` for its 10 mm scale bar; 0 = no bar.
  double xray_mm_per_pixel = 0;
  bool film_scale = false;  // the bar measures film-scale millimetres
  ClinicDetails clinic;     // printed above everything when not empty
  std::string printed;      // date and time printed
  std::string version;
};

// Draws the report on `page` (points, y down).
void DrawCaseReport(platform::PrintPage& page, const CaseReport& report);

// The practice's lines at the top of a page from `y`: the clinic's name and
// the doctor on one line, the address under them, a rule. Returns the y
// below; nothing drawn (y returned) for empty details.
double DrawClinicHeader(platform::PrintPage& page, const ClinicDetails& clinic, double y);

// A 10 mm bar in the bottom-left corner of a picture drawn at (x, y, w, h)
// whose `pixels_wide` pixels are `mm_per_pixel` mm each, with its label
// ("10 mm", or "10 mm (film scale)"). Nothing when the bar would not fit.
void DrawScaleBar(platform::PrintPage& page, double x, double y, double w, double h,
                  int pixels_wide, double mm_per_pixel, bool film_scale);

}  // namespace vx::app
