/*
 * Draws a case report from top to bottom, with each block taking a y and handing back the y where
 * the next one starts. The first page holds the clinic lines, the patient panel, the main tables
 * and the X-ray in whatever height is left. Further tables are split over pages before the first
 * footer is drawn, because that footer states the page total. The layout code repeats heights that
 * the drawing code uses, so spacing changed in one must be changed in the other.
 */
#include "case_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace vx::app {

namespace {

using platform::PageFont;
using platform::PrintPage;

constexpr TColor kBlack = RGB(0, 0, 0);
constexpr TColor kGrey = RGB(100, 100, 100);
constexpr TColor kRule = RGB(150, 150, 150);
constexpr TColor kGrid = RGB(205, 205, 205);
constexpr TColor kPanel = RGB(238, 240, 243);
constexpr TColor kHighlight = RGB(255, 214, 214);
constexpr TColor kZebra = RGB(246, 247, 249);
constexpr TColor kBar = RGB(60, 100, 160);
constexpr TColor kBarHighlighted = RGB(200, 30, 30);
constexpr TColor kSdBand = RGB(222, 226, 232);
// The edge of a chart drawn in SD: its bars run from -3 to +3.
constexpr double kSdRange = 3;

const PageFont kTitleFont{16, true};
const PageFont kHeadFont{10, true};
const PageFont kTextFont{9.5};
const PageFont kLabelFont{8.5, false};
const PageFont kSmallFont{7.5};

// Column positions of a table, in points from the left edge.
struct Columns {
  double label = 0;
  double case_right = 150;
  double norm_right = 190;
  double dev_right = 226;
  double unit = 234;
  double chart_left = 268;
  // Table sets this from the page width before it draws.
  double chart_right = 0;
};

void RightText(PrintPage& page, double right, double y, const std::string& s, const PageFont& f,
               TColor c = kBlack) {
  page.Text(right - page.TextWidth(s, f), y, s, f, c);
}

// Centred on `centre`, but kept on the page.
void CentredText(PrintPage& page, double centre, double y, const std::string& s, const PageFont& f,
                 TColor c = kBlack) {
  const double w = page.TextWidth(s, f);
  // The inner max keeps the upper bound from going below 0 when the text is wider than the page,
  // as std::clamp needs ordered bounds. Such a text starts at the left edge.
  page.Text(std::clamp(centre - w / 2, 0.0, std::max(0.0, page.Width() - w)), y, s, f, c);
}

// Chart range: the largest deviation shown, rounded up to a multiple of 5.
double ChartRange(const std::vector<ReportTable>& tables) {
  // Tables charted in SD are left out because Table gives them kSdRange. A largest deviation of
  // 5.2 gives a range of 10, and with no bars at all the range is 5.
  double most = 0;
  for (const ReportTable& t : tables)
    if (!t.chart_in_sd)
      for (const ReportTableRow& r : t.rows)
        if (r.chart) most = std::max(most, std::fabs(*r.chart));
  return std::max(5.0, std::ceil(most / 5.0) * 5.0);
}

std::string SignedNumber(double v) {
  char text[32];
  // Whole values lose their decimal: 5 gives "+5" and 2.5 gives "+2.5". The tolerance absorbs
  // rounding noise from the multiplication that produced the value.
  if (std::fabs(v - std::round(v)) < 1e-9) {
    std::snprintf(text, sizeof text, "%+.0f", v);
  } else {
    std::snprintf(text, sizeof text, "%+.1f", v);
  }
  return text;
}

double Header(PrintPage& page, const CaseReport& r, double y) {
  page.Text(0, y, "Cephalometric Analysis Report", kTitleFont);
  RightText(page, page.Width(), y + 5, "Vorantix", kHeadFont, kGrey);
  y += page.LineHeight(kTitleFont) + 4;

  const double line = page.LineHeight(kTextFont) + 2;
  // Room for the three lines of fields written below plus 8 points of padding. A further line of
  // fields needs a larger factor here.
  const double panel = 3 * line + 8;
  page.FillRect(0, y, page.Width(), panel, kPanel);
  const double w = page.Width();
  auto field = [&](double x, double fy, const std::string& label, const std::string& value,
                   const PageFont& font = kTextFont) {
    page.Text(x, fy, label, kLabelFont, kGrey);
    page.Text(x + page.TextWidth(label, kLabelFont) + 4, fy - 0.5, value, font);
  };
  // A long name (up to 79 characters) takes the whole line, the number moves
  // down beside the phase, and the name is set smaller if it must be to stay
  // on the page: neither may print over the other.
  const double name_x = 8 + page.TextWidth("Name:", kLabelFont) + 4;
  // The number's column starts at 62 percent of the width, so the name must end 6 points before it
  // to share the line.
  const bool name_fits = page.TextWidth(r.name, kTextFont) <= w * 0.62 - name_x - 6;
  PageFont name_font = kTextFont;
  // Shrinks in half points and stops at 5. A name that fits beside the number never enters the
  // loop.
  while (!name_fits && name_font.size > 5 && page.TextWidth(r.name, name_font) > w - name_x - 8)
    name_font.size -= 0.5;
  double fy = y + 5;
  field(8, fy, "Name:", r.name, name_font);
  if (name_fits) field(w * 0.62, fy, "ID#:", r.number);
  fy += line;
  field(8, fy, "Age:", r.age_years + " yrs, " + r.age_months + " mos");
  field(w * 0.30, fy, "Sex:", r.sex);
  field(w * 0.62, fy, "X-Ray Date:", r.xray_date);
  fy += line;
  field(8, fy, "Phase:", r.phase.empty() ? std::string("none loaded") : r.phase);
  if (!name_fits) field(w * 0.62, fy, "ID#:", r.number);
  return y + panel + 10;
}

}  // namespace

double DrawClinicHeader(PrintPage& page, const ClinicDetails& clinic, double y) {
  // Without clinic details nothing is drawn and y comes back unchanged, so the report starts at
  // the top.
  if (clinic.empty()) return y;
  const PageFont name_font{11, true};
  const PageFont doctor_font{9.5, true};
  // A long name and doctor share the line; the doctor keeps his whole text.
  const double doctor_w = page.TextWidth(clinic.doctor, doctor_font);
  PageFont fitted = name_font;
  // The doctor's width is taken off first, with a gap of 12 points only when there is a doctor to
  // keep clear of.
  while (fitted.size > 6 &&
         page.TextWidth(clinic.name, fitted) > page.Width() - doctor_w - (doctor_w > 0 ? 12 : 0))
    fitted.size -= 0.5;
  page.Text(0, y, clinic.name, fitted);
  RightText(page, page.Width(), y + 1.5, clinic.doctor, doctor_font);
  // Advances by the full 11-point font even when the name was shrunk, so the block's height does
  // not depend on the name's length. DrawCaseReport counts on that for `clinic_height`.
  y += page.LineHeight(name_font) + 1;
  if (!clinic.address.empty()) {
    PageFont address_font = kLabelFont;
    while (address_font.size > 5 && page.TextWidth(clinic.address, address_font) > page.Width())
      address_font.size -= 0.5;
    page.Text(0, y, clinic.address, address_font, kGrey);
    y += page.LineHeight(kLabelFont) + 1;
  }
  page.Line(0, y + 2, page.Width(), y + 2, 0.6, kRule);
  return y + 8;
}

void DrawScaleBar(PrintPage& page, double x, double y, double w, double h, int pixels_wide,
                  double mm_per_pixel, bool film_scale) {
  // Written as a negated comparison so that NaN is turned away together with zero and negative
  // scales.
  if (!(mm_per_pixel > 0) || pixels_wide <= 0) return;
  // Ten millimetres in image pixels, times the points each pixel takes on paper. At 0.1 mm per
  // pixel, an image 2000 pixels wide drawn 500 points wide gives 100 * 0.25 = 25 points.
  const double length = 10.0 / mm_per_pixel * (w / pixels_wide);
  const std::string label = film_scale ? "10 mm (film scale)" : "10 mm";
  const double label_w = page.TextWidth(label, kSmallFont);
  const double pad = 3;
  const double box_w = std::max(length, label_w) + 2 * pad;
  const double box_h = page.LineHeight(kSmallFont) + 4 + 2 * pad;
  // The bar is left out rather than cover too much of the picture: its box may take at most 90
  // percent of the width and half of the height.
  if (!std::isfinite(length) || box_w > w * 0.9 || box_h > h * 0.5) return;
  const double bx = x + 6, by = y + h - 6 - box_h;
  page.FillRect(bx, by, box_w, box_h, RGB(255, 255, 255));
  page.Text(bx + pad, by + pad, label, kSmallFont);
  // The bar: black, 2 points thick, with ticks at its ends.
  const double bar_y = by + box_h - pad - 2;
  page.FillRect(bx + pad, bar_y, length, 2, kBlack);
  page.FillRect(bx + pad, bar_y - 2, 0.6, 4, kBlack);
  page.FillRect(bx + pad + length - 0.6, bar_y - 2, 0.6, 4, kBlack);
}

namespace {

// Serves the choice of row height on the first page. A table without rows counts as one line, for
// its message, and notes are not counted.
double TableHeight(const ReportTable& t, double row_height, double head) {
  const std::size_t lines = t.rows.empty() ? 1 : t.rows.size();
  return head * 2 + row_height * static_cast<double>(lines) + 14;
}

// `text` broken at spaces into lines no wider than the page.
std::vector<std::string> PageLines(PrintPage& page, const std::string& text, const PageFont& f) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    const std::string longer = line.empty() ? word : line + " " + word;
    // The test for an empty line lets a word wider than the page stand on a line of its own
    // instead of pushing an empty line before it.
    if (!line.empty() && page.TextWidth(longer, f) > page.Width()) {
      lines.push_back(line);
      line = word;
    } else {
      line = longer;
    }
    start = end + 1;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Wraps with the same function and font as Table, so the height reserved agrees with the lines
// drawn.
double NotesHeight(PrintPage& page, const ReportTable& t) {
  double h = 0;
  for (const std::string& n : t.notes)
    h += page.LineHeight(kSmallFont) * static_cast<double>(PageLines(page, n, kSmallFont).size());
  return h;
}

// Draws one table and returns the y below it. `range` is the deviation at which a bar reaches full
// length; a table charted in SD replaces it with kSdRange.
double Table(PrintPage& page, const ReportTable& t, double y, double row_height, double range) {
  Columns c;
  if (t.chart_in_sd) {
    // Norms as mean and SD are wider than a number.
    range = kSdRange;
    c.norm_right = 218;
    c.dev_right = 248;
    c.unit = 255;
    c.chart_left = 285;
  }
  c.chart_right = page.Width();
  const double head = page.LineHeight(kHeadFont) + 2;
  page.Text(0, y, t.title, kHeadFont);
  y += head;
  const double text_dy = (row_height - page.LineHeight(kTextFont)) / 2;
  page.Text(c.label, y, "Ceph Point", kLabelFont, kGrey);
  RightText(page, c.case_right, y, t.case_head, kLabelFont, kGrey);
  RightText(page, c.norm_right, y, t.norm_head, kLabelFont, kGrey);
  RightText(page, c.dev_right, y, t.dev_head, kLabelFont, kGrey);
  page.Text(c.unit, y, "Dim", kLabelFont, kGrey);
  const double mid = (c.chart_left + c.chart_right) / 2;
  // Length of a bar at full range, kept 6 points short of the chart's edges. `mid` is the zero
  // line.
  const double half = (c.chart_right - c.chart_left) / 2 - 6;
  CentredText(page, mid, y, t.chart_head, kLabelFont, kGrey);
  y += head;
  page.Line(0, y - 2, page.Width(), y - 2, 0.6, kRule);

  // The message takes the place of the rows, and the chart, its scale and the notes are skipped.
  if (t.rows.empty()) {
    page.Text(c.label, y + text_dy, t.message, kTextFont);
    return y + row_height + 8;
  }
  const double top = y;
  const double bottom = y + row_height * static_cast<double>(t.rows.size());
  bool odd = false;
  std::vector<std::pair<double, std::string>> notes;  // y, text
  for (const ReportTableRow& row : t.rows) {
    if (row.highlighted) {
      page.FillRect(0, y, page.Width(), row_height, kHighlight);
    } else if (odd) {
      page.FillRect(0, y, page.Width(), row_height, kZebra);
    }
    odd = !odd;
    const double ty = y + text_dy;
    if (row.heading) {
      page.Text(c.label, ty, row.label, kHeadFont);
      // The `continue` bypasses the advance at the end of the loop, so a heading has to move y
      // itself.
      y += row_height;
      continue;
    }
    // Marks one SD either side of zero: with `half` at 120 the band reaches 40 points each way. It
    // comes after the row's shading and before the bar, so that it covers the one and lies under
    // the other.
    if (t.chart_in_sd)
      page.FillRect(mid - half / kSdRange, y, 2 * half / kSdRange, row_height, kSdBand);
    page.Text(c.label, ty, row.label, kTextFont);
    // A note replaces the case value, norm, deviation and unit, but the row can still have a bar.
    if (!row.note.empty()) {
      page.Text(c.case_right - 36, ty, row.note, kTextFont, kGrey);
    } else {
      RightText(page, c.case_right, ty, row.case_value, kTextFont);
      RightText(page, c.norm_right, ty, row.norm, kTextFont);
      RightText(page, c.dev_right, ty, row.deviation, kTextFont);
      page.Text(c.unit, ty, row.unit, kTextFont, kGrey);
    }
    if (row.chart) {
      // Values beyond the range are drawn at full length. With a range of 10 and `half` at 120, a
      // deviation of -4 gives v = -0.4, a bar 48 points long that starts 48 points left of the
      // zero line.
      const double v = std::clamp(*row.chart / range, -1.0, 1.0);
      const double bar_h = row_height * 0.55;
      const double by = y + (row_height - bar_h) / 2;
      // The bar begins at the smaller x, so its width stays positive for negative deviations too.
      const double x0 = std::min(mid, mid + v * half);
      page.FillRect(x0, by, std::fabs(v * half), bar_h, row.highlighted ? kBarHighlighted : kBar);
    } else if (!row.chart_note.empty()) {
      // Kept back until the grid is drawn, since the grid lines would otherwise cross the text.
      notes.push_back({ty + 0.8, row.chart_note});
    }
    y += row_height;
  }
  // Grid at the half and full range behind nothing but the row bands, the
  // zero line over it.
  for (double f : {-1.0, -0.5, 0.5, 1.0})
    page.Line(mid + f * half, top, mid + f * half, bottom, 0.4, kGrid);
  page.Line(mid, top, mid, bottom, 0.9, kBlack);
  // Notes over the grid, on a band of their own so that no line runs through.
  for (const auto& [ny, text] : notes) {
    const double w = page.TextWidth(text, kSmallFont);
    page.FillRect(mid + 2, ny - 0.5, w + 4, page.LineHeight(kSmallFont) + 1, RGB(255, 255, 255));
    page.Text(mid + 4, ny, text, kSmallFont, kGrey);
  }
  page.Line(0, bottom + 1, page.Width(), bottom + 1, 0.6, kRule);
  // Zero is spelled out because SignedNumber would print "+0". With a range of 5 the labels read
  // -5, -2.5, 0, +2.5 and +5.
  for (double f : {-1.0, -0.5, 0.0, 0.5, 1.0})
    CentredText(page, mid + f * half, bottom + 3,
                f == 0 ? std::string("0") : SignedNumber(f * range), kSmallFont, kGrey);
  bool any_highlight = false;
  for (const ReportTableRow& row : t.rows) any_highlight = any_highlight || row.highlighted;
  if (any_highlight)
    page.Text(0, bottom + 3, "Shaded rows were highlighted on screen.", kSmallFont, kGrey);
  if (t.notes.empty()) return bottom + 3 + page.LineHeight(kSmallFont) + 8;
  // Notes start closer to the scale line than the next table would, and the final gap of 6 makes
  // up the difference.
  y = bottom + 3 + page.LineHeight(kSmallFont) + 2;
  for (const std::string& n : t.notes) {
    for (const std::string& line : PageLines(page, n, kSmallFont)) {
      page.Text(0, y, line, kSmallFont, kGrey);
      y += page.LineHeight(kSmallFont);
    }
  }
  return y + 6;
}

double FurtherHeader(PrintPage& page, const CaseReport& r, double y) {
  page.Text(0, y, "Cephalometric Analysis Report", kHeadFont);
  RightText(page, page.Width(), y, r.name + "   ID# " + r.number + "   " + r.phase, kLabelFont,
            kGrey);
  // Together with the gap returned below this adds the line height and 10 points, the same sum
  // DrawCaseReport uses for `further_top`.
  y += page.LineHeight(kHeadFont) + 2;
  page.Line(0, y, page.Width(), y, 0.6, kRule);
  return y + 8;
}

void Footer(PrintPage& page, const CaseReport& r, double bottom, int number, int pages) {
  page.Line(0, bottom + 2, page.Width(), bottom + 2, 0.5, kRule);
  page.Text(0, bottom + 5, "Printed " + r.printed + " by Vorantix " + r.version, kSmallFont, kGrey);
  RightText(
      page, page.Width(), bottom + 5,
      "Patient " + r.number + " - page " + std::to_string(number) + " of " + std::to_string(pages),
      kSmallFont, kGrey);
}

// The further tables laid out on pages: each page a list of tables (parts
// of one when it is longer than a page, the rest titled as continued).
std::vector<std::vector<ReportTable>> FurtherPages(PrintPage& page, const CaseReport& r, double top,
                                                   double bottom, double row_height) {
  std::vector<std::vector<ReportTable>> pages;
  if (r.further.empty()) return pages;
  const double head = page.LineHeight(kHeadFont) + 2;
  const double tail = page.LineHeight(kSmallFont) + 10;
  pages.emplace_back();
  double y = top;
  for (const ReportTable& whole : r.further) {
    // `rest` is what has not been placed yet. Each pass puts it down whole, moves on to a new
    // page, or cuts rows off its front.
    ReportTable rest = whole;
    while (true) {
      // Height of everything but the rows. Beside the headings, the small line and the notes it
      // sets aside 24 points where Table uses 11, so a table counted as fitting ends above the
      // footer.
      const double fixed = head * 2 + 14 + tail + NotesHeight(page, rest);
      const double room = bottom - y - fixed;
      // The comparison also keeps a negative room from being cast to an unsigned number.
      const std::size_t fit = room > row_height ? static_cast<std::size_t>(room / row_height) : 0;
      const std::size_t need = std::max<std::size_t>(1, rest.rows.size());
      if (fit >= need) {
        y += fixed + row_height * static_cast<double>(need);
        pages.back().push_back(rest);
        break;
      }
      // A few rows left here: the table starts on the next page.
      if (fit < 4 && y > top) {
        // Taken only when the page already holds something. On a fresh page y equals `top`, and
        // the table is cut there instead of asking for new pages without end.
        pages.emplace_back();
        y = top;
        continue;
      }
      ReportTable part = rest;
      // A fit of 0 still moves one row, so that `rest` shrinks before the next page is tried.
      const auto cut = static_cast<std::ptrdiff_t>(std::max<std::size_t>(1, fit));
      part.rows.assign(rest.rows.begin(), rest.rows.begin() + cut);
      // The notes stay with `rest` and are printed under the last part.
      part.notes.clear();
      pages.back().push_back(part);
      rest.rows.erase(rest.rows.begin(), rest.rows.begin() + cut);
      // Built from the title of `whole`, so a third part does not say "(continued)" twice. With 60
      // rows and room for 50, the first part takes 50 and the continued one 10.
      rest.title = whole.title + " (continued)";
      pages.emplace_back();
      y = top;
    }
  }
  return pages;
}

}  // namespace

void DrawCaseReport(PrintPage& page, const CaseReport& r) {
  // The clinic lines are drawn first, as the argument, and the y they return is where the header
  // starts.
  double y = Header(page, r, DrawClinicHeader(page, r.clinic, 0));
  const double footer = page.LineHeight(kSmallFont) + 8;
  // Shared by the first page and the further ones: content ends here and the footer is drawn below
  // it.
  const double bottom = page.Height() - footer;

  // Without a phase the note stands in for the tables and the X-ray. The layout of further pages
  // and the footer still follow.
  if (r.phase.empty()) {
    // Broken into lines at spaces: the note is longer than the page is wide.
    std::string line;
    std::size_t start = 0;
    while (start < r.no_phase_note.size()) {
      std::size_t end = r.no_phase_note.find(' ', start);
      if (end == std::string::npos) end = r.no_phase_note.size();
      const std::string word = r.no_phase_note.substr(start, end - start);
      const std::string longer = line.empty() ? word : line + " " + word;
      if (!line.empty() && page.TextWidth(longer, kTextFont) > page.Width()) {
        page.Text(0, y, line, kTextFont);
        y += page.LineHeight(kTextFont);
        line = word;
      } else {
        line = longer;
      }
      start = end + 1;
    }
    if (!line.empty()) page.Text(0, y, line, kTextFont);
  } else {
    const double head = page.LineHeight(kHeadFont) + 2;
    // Rows get 13 points when the X-ray keeps at least 260; extra tables make
    // them closer, never below 9.
    double row_height = 13;
    // Measured anew for each row height tried below. With 60 rows in total, a step of half a point
    // frees 30 points for the picture.
    auto tables_height = [&](double rh) {
      double h = 0;
      for (const ReportTable& t : r.tables) h += TableHeight(t, rh, head);
      return h;
    };
    while (row_height > 9 && bottom - y - tables_height(row_height) < 260) row_height -= 0.5;
    // One range for the page, so bars of equal length mean equal deviations in the tables not
    // charted in SD.
    const double range = ChartRange(r.tables);
    for (const ReportTable& t : r.tables) y = Table(page, t, y, row_height, range);

    const double caption = page.LineHeight(kLabelFont) + 6;
    // What remains for the picture once its caption and the gap above it are set aside. At 40
    // points or less only the scale line is printed.
    const double room_h = bottom - y - caption - 4;
    if (!r.xray.empty() && room_h > 40) {
      // A given aspect wins over the pixel counts, which are right only for square pixels.
      const double aspect =
          r.xray_aspect > 0 ? r.xray_aspect : static_cast<double>(r.xray.width) / r.xray.height;
      double w = page.Width();
      double h = w / aspect;
      // Full width is tried first, then the height limits it. At 500 points wide and an aspect of
      // 0.8 the picture would be 625 high; with 300 points of room it becomes 240 by 300.
      if (h > room_h) {
        h = room_h;
        w = h * aspect;
      }
      const double x = (page.Width() - w) / 2;
      page.Picture(x, y, w, h, r.xray);
      page.FrameRect(x, y, w, h, 0.5, kRule);
      DrawScaleBar(page, x, y, w, h, r.xray.width, r.xray_mm_per_pixel, r.film_scale);
      y += h + 4;
      const std::string caption = "X-ray, " + std::to_string(r.xray.width) + " x " +
                                  std::to_string(r.xray.height) +
                                  " pixels. Scale: " + r.calibration;
      // The caption starts at the picture's left edge and moves left only as far as it must to end
      // on the page.
      const double caption_x =
          std::clamp(x, 0.0, std::max(0.0, page.Width() - page.TextWidth(caption, kLabelFont)));
      page.Text(caption_x, y, caption, kLabelFont, kGrey);
    } else {
      page.Text(0, y, "Scale: " + r.calibration, kLabelFont, kGrey);
    }
  }

  // The further pages are laid out first: the footer counts them.
  // The clinic's lines head these pages too.
  double clinic_height = 0;
  // Repeats the advances of DrawClinicHeader without drawing, because the page breaks must be
  // known before those pages exist.
  if (!r.clinic.empty()) {
    clinic_height = page.LineHeight(PageFont{11, true}) + 1 + 8;
    if (!r.clinic.address.empty()) clinic_height += page.LineHeight(kLabelFont) + 1;
  }
  const double further_top = clinic_height + page.LineHeight(kHeadFont) + 10;
  // The row height of 13 must equal the one given to Table in the loop below, or the rows counted
  // per page would not match those drawn.
  const auto further = FurtherPages(page, r, further_top, bottom, 13);
  const int pages = 1 + static_cast<int>(further.size());
  // Has to come before the first NewPage, while the first page is still the current one.
  Footer(page, r, bottom, 1, pages);
  for (std::size_t p = 0; p < further.size(); ++p) {
    page.NewPage();
    double fy = FurtherHeader(page, r, DrawClinicHeader(page, r.clinic, 0));
    for (const ReportTable& t : further[p]) fy = Table(page, t, fy, 13, kSdRange);
    // Index 0 is the second sheet, hence the 2.
    Footer(page, r, bottom, static_cast<int>(p) + 2, pages);
  }
}

}  // namespace vx::app
