// The printed report's layout on a recording page: everything on the page,
// rows in order, the X-ray below the tables in its aspect, and room made
// when more tables join the analysis.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "case_report.h"

namespace vx::app {
namespace {

struct Drawn {
  double x, y, w, h;
  std::string text;  // empty for pictures and rectangles
  int page = 1;
};

// A page of A4's printable size whose fonts are 0.55 em wide per letter.
class RecordingPage final : public platform::PrintPage {
 public:
  std::vector<Drawn> texts, pictures, fills;
  double Width() const override { return 527; }
  double Height() const override { return 774; }
  void Text(double x, double y, std::string_view t, const platform::PageFont& f, TColor) override {
    texts.push_back({x, y, TextWidth(t, f), LineHeight(f), std::string(t), pages});
  }
  double TextWidth(std::string_view t, const platform::PageFont& f) const override {
    return 0.55 * f.size * static_cast<double>(t.size());
  }
  double LineHeight(const platform::PageFont& f) const override { return 1.17 * f.size; }
  void Line(double, double, double, double, double, TColor) override {}
  void FillRect(double x, double y, double w, double h, TColor) override {
    fills.push_back({x, y, w, h, ""});
  }
  void FrameRect(double, double, double, double, double, TColor) override {}
  void Picture(double x, double y, double w, double h, const platform::RgbPicture&) override {
    pictures.push_back({x, y, w, h, ""});
  }
  int pages = 1;
  void NewPage() override { ++pages; }
  const Drawn* Find(const std::string& t) const {
    for (const Drawn& d : texts)
      if (d.text == t) return &d;
    return nullptr;
  }
};

ReportTable Table(const std::string& title, int rows) {
  ReportTable t;
  t.title = title;
  for (int k = 0; k < rows; ++k) {
    ReportTableRow r;
    r.label = title + " row " + std::to_string(k + 1);
    r.case_value = "10";
    r.norm = "8";
    r.deviation = "2";
    r.unit = "mm";
    r.chart = k - 5;
    r.highlighted = k == 3;
    t.rows.push_back(r);
  }
  return t;
}

CaseReport Report(int tables) {
  CaseReport r;
  r.name = "Jane Doe";
  r.number = "1042";
  r.phase = "Pre-Treatment Phase";
  for (int k = 0; k < tables; ++k) r.tables.push_back(Table("T" + std::to_string(k), 16));
  r.xray.width = 800;
  r.xray.height = 880;
  r.xray.rgb.assign(800 * 880 * 3, 0);
  r.calibration = "film scale: distances assume a 7.345-inch film";
  return r;
}

void ExpectOnPage(const RecordingPage& page) {
  for (const Drawn& d : page.texts) {
    EXPECT_GE(d.x, -0.01) << d.text;
    EXPECT_LE(d.x + d.w, page.Width() + 0.01) << d.text;
    EXPECT_GE(d.y, -0.01) << d.text;
    EXPECT_LE(d.y + d.h, page.Height() + 0.01) << d.text;
  }
  for (const Drawn& p : page.pictures) {
    EXPECT_GE(p.x, -0.01);
    EXPECT_LE(p.x + p.w, page.Width() + 0.01);
    EXPECT_LE(p.y + p.h, page.Height() + 0.01);
  }
}

TEST(CaseReport, TablesThenTheXRayInItsAspectAllOnThePage) {
  for (int tables : {1, 2, 3}) {
    RecordingPage page;
    DrawCaseReport(page, Report(tables));
    ExpectOnPage(page);
    double last_row_bottom = 0;
    for (int t = 0; t < tables; ++t) {
      double y = -1;
      for (int k = 1; k <= 16; ++k) {
        const Drawn* row = page.Find("T" + std::to_string(t) + " row " + std::to_string(k));
        ASSERT_NE(row, nullptr) << tables << " tables, table " << t << " row " << k;
        EXPECT_GT(row->y, y) << "rows in order";
        y = row->y;
        last_row_bottom = std::max(last_row_bottom, row->y + row->h);
      }
    }
    ASSERT_EQ(page.pictures.size(), 1u) << tables;
    const Drawn& x = page.pictures[0];
    EXPECT_GT(x.y, last_row_bottom) << tables;
    EXPECT_NEAR(x.w / x.h, 800.0 / 880.0, 1e-6);
    // Up to two full tables (the analysis and one more) leave the X-ray a
    // useful size; more only have to fit.
    if (tables <= 2) {
      EXPECT_GT(x.h, 230) << tables << " tables leave the X-ray too little room";
    }
    const Drawn* footer = page.Find("Patient 1042 - page 1 of 1");
    ASSERT_NE(footer, nullptr);
    EXPECT_GT(footer->y, x.y + x.h);
  }
}

// Further analyses go on the pages after the first; one longer than a page
// goes on over the next ones, titled as continued, its notes after its last
// row; every page says its number of how many.
TEST(CaseReport, FurtherTablesFlowOverAsManyPagesAsTheyNeed) {
  RecordingPage page;
  CaseReport r = Report(1);
  ReportTable shorter = Table("Short", 10);
  shorter.chart_in_sd = true;
  shorter.chart_head = "Deviation from norm (Dev, in SD)";
  ReportTable longer = Table("Long", 120);
  longer.chart_in_sd = true;
  longer.chart_head = shorter.chart_head;
  longer.notes = {"Distances as they are", "Norms: somewhere"};
  r.further = {shorter, longer};
  r.clinic.name = "Riverside Orthodontics";
  r.clinic.address = "12 Quay Street";
  DrawCaseReport(page, r);
  ExpectOnPage(page);
  ASSERT_GE(page.pages, 4);
  for (int n = 1; n <= page.pages; ++n) {
    const std::string footer =
        "Patient 1042 - page " + std::to_string(n) + " of " + std::to_string(page.pages);
    const Drawn* f = page.Find(footer);
    ASSERT_NE(f, nullptr) << footer;
    EXPECT_EQ(f->page, n);
  }
  EXPECT_EQ(page.Find("T0 row 1")->page, 1);
  EXPECT_EQ(page.Find("Short row 1")->page, 2);
  std::pair<int, double> at{0, 0};
  for (int k = 1; k <= 120; ++k) {
    const Drawn* row = page.Find("Long row " + std::to_string(k));
    ASSERT_NE(row, nullptr) << k;
    EXPECT_GT(std::make_pair(row->page, row->y), at) << "rows in order, row " << k;
    at = {row->page, row->y};
  }
  const Drawn* note = page.Find("Norms: somewhere");
  ASSERT_NE(note, nullptr);
  EXPECT_GT(std::make_pair(note->page, note->y), at);
  int continued = 0;
  for (const Drawn& d : page.texts) continued += d.text == "Long (continued)" ? 1 : 0;
  EXPECT_EQ(continued, page.Find("Long row 120")->page - page.Find("Long row 1")->page);
  int clinic = 0;
  for (const Drawn& d : page.texts) clinic += d.text == "Riverside Orthodontics" ? 1 : 0;
  EXPECT_EQ(clinic, page.pages);
  // The page 1 chart's range is in the rows' units; the further ones span 3 SD.
  bool three_sd = false;
  for (const Drawn& d : page.texts) three_sd = three_sd || (d.page > 1 && d.text == "+3");
  EXPECT_TRUE(three_sd);
}

TEST(CaseReport, AMeasuredAspectAndNoPhase) {
  {
    RecordingPage page;
    CaseReport r = Report(1);
    r.xray_aspect = 2.0;
    DrawCaseReport(page, r);
    ASSERT_EQ(page.pictures.size(), 1u);
    EXPECT_NEAR(page.pictures[0].w / page.pictures[0].h, 2.0, 1e-6);
  }
  {
    RecordingPage page;
    CaseReport r = Report(1);
    r.phase.clear();
    r.no_phase_note = "No treatment phase is loaded";
    DrawCaseReport(page, r);
    EXPECT_TRUE(page.pictures.empty());
    EXPECT_NE(page.Find("No treatment phase is loaded"), nullptr);
    EXPECT_EQ(page.Find("T0 row 1"), nullptr);
    EXPECT_NE(page.Find("none loaded"), nullptr);
  }
  {
    // The longest name a case may hold neither runs off the page nor
    // prints over the patient number.
    RecordingPage page;
    CaseReport r = Report(1);
    r.name = std::string(79, 'W');
    r.number = "4242";
    DrawCaseReport(page, r);
    ExpectOnPage(page);
    const Drawn* name = page.Find(r.name);
    const Drawn* number = page.Find("4242");
    ASSERT_NE(name, nullptr);
    ASSERT_NE(number, nullptr);
    const bool apart = number->y >= name->y + name->h || number->x >= name->x + name->w;
    EXPECT_TRUE(apart) << number->x << "," << number->y;
  }
  {
    // A note wider than the page goes on as many lines as it needs.
    RecordingPage page;
    CaseReport r = Report(1);
    r.phase.clear();
    std::string words;
    for (int k = 0; k < 60; ++k) words += (k ? " word" : "word") + std::to_string(k);
    r.no_phase_note = words;
    DrawCaseReport(page, r);
    ExpectOnPage(page);
    std::string shown;
    for (const Drawn& d : page.texts)
      if (d.text.rfind("word", 0) == 0) shown += (shown.empty() ? "" : " ") + d.text;
    EXPECT_EQ(shown, words);
  }
}

// The bar is 10 mm of the picture's pixels at the size the X-ray is drawn,
// inside its bottom-left corner, and says which millimetres it measures.
TEST(CaseReport, ScaleBarIsTenMillimetresOfThePrintedPixels) {
  for (const bool film : {false, true}) {
    RecordingPage page;
    CaseReport r = Report(1);
    r.xray_mm_per_pixel = 0.2;  // 50 pixels make 10 mm
    r.film_scale = film;
    DrawCaseReport(page, r);
    ASSERT_EQ(page.pictures.size(), 1u);
    const Drawn& x = page.pictures[0];
    const Drawn* bar = nullptr;
    for (const Drawn& f : page.fills)
      if (f.h == 2) bar = &f;
    ASSERT_NE(bar, nullptr) << film;
    EXPECT_NEAR(bar->w, 50 * x.w / 800, 1e-9);
    EXPECT_GT(bar->x, x.x);
    EXPECT_LT(bar->y + bar->h, x.y + x.h);
    EXPECT_GT(bar->y, x.y + x.h / 2);
    const Drawn* label = page.Find(film ? "10 mm (film scale)" : "10 mm");
    ASSERT_NE(label, nullptr) << film;
    EXPECT_LT(label->y, bar->y);
  }
  RecordingPage none;
  DrawCaseReport(none, Report(1));  // no spacing known: no bar
  EXPECT_EQ(none.Find("10 mm"), nullptr);
}

// The practice's lines come first, the report under them, all on the page.
TEST(CaseReport, ClinicDetailsHeadThePage) {
  RecordingPage page;
  CaseReport r = Report(2);
  r.clinic = {std::string(110, 'N'), "12 Quay Street", "Dr. A. Example"};
  DrawCaseReport(page, r);
  ExpectOnPage(page);
  const Drawn* name = page.Find(r.clinic.name);
  const Drawn* doctor = page.Find("Dr. A. Example");
  const Drawn* address = page.Find("12 Quay Street");
  const Drawn* title = page.Find("Cephalometric Analysis Report");
  ASSERT_TRUE(name && doctor && address && title);
  EXPECT_EQ(name->y, 0);
  EXPECT_LE(name->x + name->w, doctor->x);  // a long name leaves the doctor whole
  EXPECT_GT(address->y, name->y);
  EXPECT_GT(title->y, address->y + address->h);
  RecordingPage bare;
  DrawCaseReport(bare, Report(2));
  EXPECT_EQ(bare.Find("Cephalometric Analysis Report")->y, 0);
}

}  // namespace
}  // namespace vx::app
