// The analysis window under the offscreen platform: report texts, their
// places and colours, and row highlighting by click.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "casefiles/norms_file.h"
#include "ceph/plan_report.h"
#include "planwin.h"
#include "platform/application.h"
#include "support/temp_dir.h"

namespace {

using vx::test::TempDir;

constexpr TColor kGrey = RGB(200, 200, 200);
constexpr TColor kRed = RGB(255, 0, 0);

// One application for the whole program, as in the real one.
TApplication& App() {
  static char arg0[] = "test_plan_window";
  static char* argv[] = {arg0, nullptr};
  // Never destroyed: it lives as long as the process, like the program's.
  static TApplication* app = new TApplication("VORANTIX", 1, argv);
  return *app;
}

// Runs the test in a scratch folder holding (or not) the norms file.
class PlanWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    parent_ = App().MakeWindow(new TWindow(nullptr, "Parent"));
    ASSERT_NE(parent_, nullptr);
    plan_ = static_cast<TPlanWindow*>(App().MakeWindow(new TPlanWindow(parent_, "Analysis")));
    ASSERT_NE(plan_, nullptr);
    TWindowDC dc(*plan_);
    tm_ = dc.GetTextMetrics();
    h_ = tm_.tmHeight + tm_.tmExternalLeading + 2;
    w_ = tm_.tmAveCharWidth;
    r_ = h_ + h_ / 2 - 1;
  }
  void TearDown() override {
    delete parent_;  // takes the plan window with it
    ASSERT_EQ(chdir(old_cwd_), 0);
  }
  void WriteNorms(const std::string& text) { dir_.Write("treatpln.def", text); }

  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const auto& t : plan_->LastDrawnTexts()) out.push_back(t.text);
    return out;
  }
  const TWindow::DrawnText* Drawn(const std::string& text) const {
    for (const auto& t : plan_->LastDrawnTexts())
      if (t.text == text) return &t;
    return nullptr;
  }
  void Click(int x, int y) { plan_->SendMessage(WM_LBUTTONDOWN, 0, MAKELONG(x, y)); }
  std::string Highlights() const {
    std::string s;
    for (int k = 0; k < 16; ++k) s += plan_->RowHighlight[k] ? '1' : '0';
    return s;
  }

  // An analysis whose rows 02 and 04 are the classic worked examples; every
  // other slot valid with value 10, row 03 invalid.
  void SetExampleAnalysis() {
    KelCeph_CephAnalysis* a = kelceph_CephAnalysisCreate();
    ASSERT_NE(a, nullptr);
    for (int s = 0; s < 17; ++s) a->Slot(s) = CephMeasurement{10.0f, 1};
    a->SnFop = CephMeasurement{20.0f, 1};
    a->UpperFaceHeight = CephMeasurement{50.0f, 1};
    a->LowerFaceHeight = CephMeasurement{60.0f, 1};
    a->FhFop.Valid = 0;
    a->Wits = CephMeasurement{0.0f, 1};
    plan_->Analysis = a;
  }

  TempDir dir_;
  char old_cwd_[4096] = {};
  TWindow* parent_ = nullptr;
  TPlanWindow* plan_ = nullptr;
  TTextMetrics tm_;
  int h_ = 0, w_ = 0, r_ = 0;
};

const char* kNorms = "1 16 3 4 5 6 7 8 9 10 11 12 13 14 15 0 0 0 0 0 0 0 ";

TEST_F(PlanWindowTest, WindowAttributes) {
  EXPECT_STREQ(plan_->GetClassName(), "Vorantix:PLAN");
  TWindowClass wc;
  plan_->GetWindowClass(wc);
  EXPECT_EQ(wc.Background, 18);
  EXPECT_EQ(plan_->Attr.X, 1);
  EXPECT_EQ(plan_->Attr.Y, 50);
  EXPECT_EQ(plan_->Attr.W, 388);
  EXPECT_EQ(plan_->Attr.H, 664);
  EXPECT_TRUE(plan_->Attr.Style & vx::platform::kStyleChild);
  EXPECT_TRUE(plan_->Attr.Style & vx::platform::kStyleCaption);
  EXPECT_EQ(plan_->GetWindowText(), "Analysis");
}

TEST_F(PlanWindowTest, NoticeUntilTheFirstAnalysisAndClicksDoNothing) {
  WriteNorms(kNorms);
  plan_->Invalidate(true);
  plan_->UpdateWindow();
  ASSERT_EQ(Texts(), std::vector<std::string>{"Cephalometric Analysis Points Not Displayed"});
  const auto& t = plan_->LastDrawnTexts()[0];
  EXPECT_EQ(t.x, w_);
  EXPECT_EQ(t.y, 14 * h_);
  EXPECT_EQ(t.bk, kGrey);
  Click(10, 6 * r_);
  EXPECT_EQ(Highlights(), "0000000000000000");
}

TEST_F(PlanWindowTest, ReportTextsPlacesAndRows) {
  WriteNorms(kNorms);
  SetExampleAnalysis();
  plan_->Invalidate(true);
  plan_->UpdateWindow();
  const auto& drawn = plan_->LastDrawnTexts();
  ASSERT_EQ(drawn.size(), 4u + 16u) << ::testing::PrintToString(Texts());

  const std::string rule(76, '-');
  EXPECT_EQ(drawn[0].text, rule);
  EXPECT_EQ(drawn[0].x, 3);
  EXPECT_EQ(drawn[0].y, 26 * h_);
  EXPECT_EQ(drawn[1].text, "Corvane D.D.S., M.S. Analysis");
  EXPECT_EQ(drawn[1].x, 40);
  EXPECT_EQ(drawn[1].y, 27 * h_);
  EXPECT_EQ(drawn[2].text, rule);
  EXPECT_EQ(drawn[2].y, 2 * h_ - 5);
  EXPECT_EQ(drawn[3].text, "Ceph Point\tCase\tNorm\tDev\tDim");
  EXPECT_EQ(drawn[3].x, w_);
  EXPECT_EQ(drawn[3].y, h_ - 3);

  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(drawn[4 + k].x, 2) << k;
    EXPECT_EQ(drawn[4 + k].y, r_ * (k + 2)) << k;
    EXPECT_EQ(drawn[4 + k].bk, kGrey) << k;
    EXPECT_TRUE(drawn[4 + k].opaque) << k;
  }
  EXPECT_EQ(drawn[4].text, "01) WITS\t   3\t   1\t   2\t mm");
  EXPECT_EQ(drawn[5].text, "02) SN - FOP\t  18\t  16\t   2\tdeg");
  EXPECT_EQ(drawn[6].text, "03) FH - FOP\t<< *** INVALID *** >>");
  EXPECT_EQ(drawn[7].text, "04) UFH / LFH\t46/56\t   1\t  10\tN/A");
  // Row 05 takes the fourth number: row 03's norm was consumed although invalid.
  EXPECT_EQ(drawn[8].text, "05) S-Na\t  10\t   4\t   6\t mm");
}

// Spacing r: row k (1-based) is drawn at r * (k + 1); a click in the band
// [r * (k + 1), r * (k + 2)) toggles it and redraws at once, without a paint.
TEST_F(PlanWindowTest, ClicksToggleRowsAndRedrawDirectly) {
  WriteNorms(kNorms);
  SetExampleAnalysis();
  plan_->Invalidate(true);
  plan_->UpdateWindow();
  ASSERT_FALSE(plan_->NeedsPaint());

  const std::string row05 = "05) S-Na\t  10\t   4\t   6\t mm";
  Click(100, 6 * r_);
  EXPECT_EQ(Highlights(), "0000100000000000");
  EXPECT_FALSE(plan_->NeedsPaint());
  ASSERT_NE(Drawn(row05), nullptr) << ::testing::PrintToString(Texts());
  EXPECT_EQ(Drawn(row05)->bk, kRed);
  for (const auto& t : plan_->LastDrawnTexts()) {
    if (t.text != row05) {
      EXPECT_EQ(t.bk, kGrey) << t.text;
    }
  }

  Click(5, 7 * r_ - 1);  // last pixel of the same band
  EXPECT_EQ(Highlights(), "0000000000000000");
  EXPECT_EQ(Drawn(row05)->bk, kGrey);

  Click(5, 2 * r_);       // first pixel of row 01
  Click(5, 18 * r_ - 1);  // last pixel of row 16
  EXPECT_EQ(Highlights(), "1000000000000001");
  for (int y : {0, 2 * r_ - 1, 18 * r_, 30 * r_}) Click(5, y);  // outside the rows
  EXPECT_EQ(Highlights(), "1000000000000001");
}

TEST_F(PlanWindowTest, ComputePlanClearsHighlightsAndRepaints) {
  WriteNorms(kNorms);
  SetExampleAnalysis();
  plan_->RowHighlight[3] = 1;
  plan_->RowHighlight[20] = 1;

  KelCeph_CephFeatures* f = kelceph_CephFeaturesCreate();
  ASSERT_NE(f, nullptr);
  for (int s = 0; s < 20; ++s) f->Slot(s) = CephFeaturePoint{1, 10 * s + 3, 7 * (s % 5) + 40};
  plan_->ComputePlan(f);
  EXPECT_TRUE(plan_->NeedsPaint());
  for (kel_boolean flag : plan_->RowHighlight) EXPECT_EQ(flag, 0);

  KelCeph_CephAnalysis* expected = kelceph_CephAnalysisCreate();
  kelceph_CephFeaturesToAnalysis(f, expected);
  for (int s = 0; s < 17; ++s) {
    EXPECT_EQ(plan_->Analysis->Slot(s).Valid, expected->Slot(s).Valid) << s;
    if (expected->Slot(s).Valid) {
      EXPECT_EQ(plan_->Analysis->Slot(s).Value, expected->Slot(s).Value) << s;
    }
  }
  plan_->UpdateWindow();
  const auto rows = vx::FormatReportRows(*expected, vx::ParseNormsText(kNorms));
  const auto texts = Texts();
  ASSERT_EQ(texts.size(), 20u);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(texts[4 + k], rows[k]) << k;
  kelceph_CephAnalysisDelete(expected);
  kelceph_CephFeaturesDelete(f);
}

// Without the norms file only the frame of the report is drawn, and a click
// still toggles and redraws without any message.
TEST_F(PlanWindowTest, MissingNormsDrawsFrameOnly) {
  SetExampleAnalysis();
  {
    TWindowDC dc(*plan_);
    EXPECT_EQ(DrawPlanText(dc, plan_->Analysis, plan_->RowHighlight, 0), 0);
  }
  EXPECT_EQ(Texts(),
            (std::vector<std::string>{std::string(76, '-'), "Corvane D.D.S., M.S. Analysis",
                                      std::string(76, '-'), "Ceph Point\tCase\tNorm\tDev\tDim"}));
  Click(5, 3 * r_);
  EXPECT_EQ(Highlights(), "0100000000000000");
  EXPECT_EQ(Texts().size(), 4u);
}

TEST_F(PlanWindowTest, PrinterOffsetLeavesColours) {
  WriteNorms(kNorms);
  SetExampleAnalysis();
  TWindowDC dc(*plan_);
  dc.SetBkColor(RGB(1, 2, 3));
  EXPECT_EQ(DrawPlanText(dc, plan_->Analysis, plan_->RowHighlight, 1), 1);
  const auto& drawn = plan_->LastDrawnTexts();
  ASSERT_EQ(drawn.size(), 20u);
  EXPECT_EQ(drawn[0].y, 26 * h_ + 400);
  EXPECT_EQ(drawn[3].y, h_ - 3 + 400);
  EXPECT_EQ(drawn[4].y, 2 * r_ + 400);
  EXPECT_EQ(drawn[4].bk, RGB(1, 2, 3));
}

// The Steiner table needs no norms file; the printer flag moves it down and
// leaves the colours; a computation clears the table's highlights only.
TEST_F(PlanWindowTest, SteinerTableDrawsWithoutNormsAndComputesFromThePixels) {
  vx::SteinerAnalysis steiner{};
  steiner[vx::kSteinerSna] = {81.96, true};
  kel_boolean lit[vx::kSteinerRowCount] = {};
  lit[vx::kSteinerGoGnSn] = 1;
  {
    TWindowDC dc(*plan_);
    dc.SetBkColor(RGB(1, 2, 3));
    EXPECT_EQ(DrawSteinerText(dc, steiner, lit, 1), 1);
  }
  const auto& drawn = plan_->LastDrawnTexts();
  ASSERT_EQ(drawn.size(), 4u + 11u) << ::testing::PrintToString(Texts());
  EXPECT_EQ(drawn[1].text, "Steiner Analysis");
  EXPECT_EQ(drawn[1].y, 27 * h_ + 400);
  EXPECT_EQ(drawn[4].text, "SNA\t 82.0\t 82.0\t  0.0\tdeg");
  EXPECT_EQ(drawn[4].y, 2 * r_ + 400);
  EXPECT_EQ(drawn[4].bk, RGB(1, 2, 3));
  EXPECT_EQ(drawn[14].text, "GoGn-SN\t<< *** INVALID *** >>");
  EXPECT_EQ(drawn[14].bk, kRed);

  KelCeph_CephFeatures f{};
  for (int s = 0; s < 20; ++s) f.Slot(s) = CephFeaturePoint{1, 10 * s + 3, 7 * (s % 5) + 40};
  vx::CephPointSet pixels{};
  pixels[vx::kGnathion] = {30, 40, 1};
  plan_->SteinerHighlight[2] = 1;
  plan_->RowHighlight[2] = 1;
  plan_->ShowSteiner(vx::ComputeSteiner(vx::SteinerPointsFromFeatures(f, pixels)));
  EXPECT_TRUE(plan_->NeedsPaint());
  for (kel_boolean flag : plan_->SteinerHighlight) EXPECT_EQ(flag, 0);
  EXPECT_EQ(plan_->RowHighlight[2], 1);
  // Gonion at pixel (0, 0) is not placed, whatever its feature slot says.
  EXPECT_FALSE(plan_->Steiner[vx::kSteinerGoGnSn].valid);
  EXPECT_TRUE(plan_->Steiner[vx::kSteinerSna].valid);
  // Without the image window there is no check mark: the report is shown.
  EXPECT_FALSE(plan_->SteinerShown());
}

}  // namespace
