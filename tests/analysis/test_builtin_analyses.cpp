// The built-in definitions against values worked out by hand from the
// geometry of small landmark sets (x forward, y up, millimetres).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "analysis/evaluate.h"
#include "casefiles/phase_analyses.h"
#include "support/temp_dir.h"

namespace {

using vx::analysis::Point2;

// Angle in degrees whose tangent is opposite / adjacent. The callers pass positive lengths and put
// the sign in front themselves.
double Atan(double opposite, double adjacent) {
  return std::atan2(opposite, adjacent) * 180 / 3.14159265358979323846;
}

using Points = std::map<std::string, Point2>;

// A face: S-N and the Frankfort plane level, A straight below N (S-N-A a
// right angle), the incisors leaning forward, the occlusal plane falling
// forward.
const Points kFace = {
    {"S", {0, 0}},       {"N", {70, 0}},     {"A", {70, -50}},    {"B", {65, -90}},
    {"U1A", {75, -60}},  {"U1", {80, -70}},  {"L1A", {70, -95}},  {"L1", {78, -75}},
    {"Pog", {66, -100}}, {"OPr", {40, -70}}, {"OPf", {80, -75}},  {"Go", {10, -80}},
    {"Gn", {70, -105}},  {"Me", {62, -108}}, {"Po", {-20, -10}},  {"Or", {50, -10}},
    {"Co", {16, 22}},    {"ANS", {85, -35}}, {"Ar", {-10, -30}},  {"Ba", {-20, -30}},
    {"Pt", {20, -25}},   {"R1", {40, -40}},  {"R2", {10, -45}},   {"R3", {25, -20}},
    {"R4", {28, -75}},   {"Pm", {67, -98}},  {"Prn", {100, -30}}, {"Pog'", {85, -110}},
    {"LL", {88, -80}},   {"UL", {93, -60}},  {"Cm", {98, -38}},   {"Sn", {90, -45}},
    {"G'", {75, 20}},    {"N'", {78, 5}},
};

// Loads the catalog once for the whole suite. The tests just read it and change the landmarks
// through Measure, so their order does not matter.
class BuiltinAnalyses : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    catalog_ = new vx::AnalysisCatalog(vx::LoadAnalysisCatalog(VX_BUILTIN_ANALYSES, ""));
  }
  static void TearDownTestSuite() { delete catalog_; }

  // label -> row of analysis `id` for `points` (changed by `edits`, a point
  // at NaN removed), distances compared as they are.
  static std::map<std::string, vx::analysis::RowValue> Measure(const std::string& id,
                                                               Points edits = {},
                                                               vx::analysis::Subject who = {}) {
    // Starts from a fresh copy of kFace, so edits made for one measurement do not reach the next.
    Points points = kFace;
    for (const auto& [name, p] : edits) {
      if (std::isnan(p.x))
        points.erase(name);
      else
        points[name] = p;
    }
    // Landmarks erased above, or absent from kFace, keep their empty entry and are then reported
    // as needed by the rows that use them.
    vx::analysis::LandmarkPositions at{};
    for (const auto& [name, p] : points)
      at[static_cast<std::size_t>(*vx::FindLandmarkByShortName(name))] = p;
    const vx::LoadedAnalysis* a = catalog_->Find(id);
    EXPECT_NE(a, nullptr) << id;
    std::map<std::string, vx::analysis::RowValue> rows;
    // The failed check above does not stop this function, so an unknown analysis has to leave here
    // before the pointer is used.
    if (a == nullptr) return rows;
    // The image is given as film of unknown magnification, which makes the distance factor 1
    // whatever scale the analysis declares. The loop runs over a member of the temporary
    // Evaluation, which keeps that whole object alive until the loop ends.
    for (const auto& r : vx::analysis::Evaluate(a->definition, at, {false, 0}, who).rows)
      rows[r.def->label] = r;
    return rows;
  }

  // Compares just the labels listed in expected; further rows of the analysis are ignored. The
  // count is asserted before at(), which would throw on an absent label. A failed ASSERT leaves
  // this helper, not the test that called it.
  static void Expect(const std::map<std::string, vx::analysis::RowValue>& rows,
                     const std::map<std::string, double>& expected) {
    for (const auto& [label, value] : expected) {
      SCOPED_TRACE(label);
      ASSERT_EQ(rows.count(label), 1u);
      ASSERT_TRUE(rows.at(label).valid) << vx::analysis::InvalidReason(rows.at(label));
      EXPECT_NEAR(rows.at(label).value, value, 1e-9);
    }
  }

  static vx::AnalysisCatalog* catalog_;
};

vx::AnalysisCatalog* BuiltinAnalyses::catalog_ = nullptr;

// As the x of an edit this removes the landmark. Measure looks for it with isnan, since NaN
// compares unequal even to itself.
constexpr double kGone = NAN;
// N-B runs 5 back over 90 down, so a horizontal offset from it shrinks by 90 / 90.14, about 0.998,
// when measured at a right angle to the line.
const double kNbPerpendicular = 90 / std::hypot(5.0, 90.0);  // horizontal -> across N-B

TEST_F(BuiltinAnalyses, AllLoadWithoutProblems) {
  // The message after << is evaluated just when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(catalog_->problems.empty()) << catalog_->problems.front();
  for (const char* id :
       {"steiner", "downs", "tweed", "mcnamara", "wits", "jarabak", "ricketts", "soft-tissue"})
    EXPECT_NE(catalog_->Find(id), nullptr) << id;
}

// Works the rows from kFace by hand. N-A is vertical at x = 70, so U1 at 80 is 10 in front of it.
// N-B has reached x = 70 - 75 * 5 / 90, about 65.83, at the height of L1, so L1 at 78 is about
// 12.17 ahead horizontally, and kNbPerpendicular turns that into the distance from the line. The
// Holdaway row is the L1 distance minus the Pog distance.
TEST_F(BuiltinAnalyses, SteinerIsSignedOnBothSidesOfItsReferenceLines) {
  const double nb = Atan(5, 90);  // N-B leans back from the vertical
  const auto base = Measure("steiner");
  Expect(base, {
                   {"SNA", 90},
                   {"SNB", 90 - nb},
                   {"ANB", nb},
                   {"U1-NA deg", Atan(5, 10)},
                   {"U1-NA mm", 10},
                   {"L1-NB deg", Atan(8, 20) - nb},
                   {"L1-NB mm", (78 - (70 - 75 * 5 / 90.0)) * kNbPerpendicular},
                   {"Pog-NB mm", (66 - (70 - 100 * 5 / 90.0)) * kNbPerpendicular},
                   {"Interincisal", 180 - Atan(5, 10) - Atan(8, 20)},
                   {"OccPlane-SN", Atan(5, 40)},
                   {"GoGn-SN", Atan(25, 60)},
                   {"Holdaway L1-Pog", (78 - 66 - 25 * 5 / 90.0) * kNbPerpendicular},
               });
  // The incisors, ANB and the interincisal angle close the triangle.
  EXPECT_NEAR(base.at("U1-NA deg").value + base.at("L1-NB deg").value + base.at("ANB").value +
                  base.at("Interincisal").value,
              180, 1e-9);
  // A crown tipped back behind its line, the occlusal plane rising; the
  // triangle still closes.
  const auto u1_back = Measure("steiner", {{"U1", {68, -80}}, {"OPf", {80, -65}}});
  // The upper incisor now runs from (75, -60) to (68, -80), 7 back over 20 down, so both its angle
  // and its distance change sign, and the interincisal angle opens by the same tilt.
  Expect(u1_back, {
                      {"U1-NA deg", -Atan(7, 20)},
                      {"U1-NA mm", -2},
                      {"Interincisal", 180 + Atan(7, 20) - Atan(8, 20)},
                      {"OccPlane-SN", -Atan(5, 40)},
                  });
  const auto l1_back = Measure("steiner", {{"L1", {64, -75}}});
  // From (70, -95) to (64, -75) the lower incisor leans 6 back over 20 up. The lean of N-B is
  // subtracted as before, which makes the angle still more negative: about -16.7 - 3.2 = -19.9.
  Expect(l1_back, {
                      {"L1-NB deg", -Atan(6, 20) - nb},
                      {"L1-NB mm", (64 - (70 - 75 * 5 / 90.0)) * kNbPerpendicular},
                      {"Interincisal", 180 - Atan(5, 10) + Atan(6, 20)},
                  });
  for (const auto* rows : {&u1_back, &l1_back})
    EXPECT_NEAR(rows->at("U1-NA deg").value + rows->at("L1-NB deg").value + rows->at("ANB").value +
                    rows->at("Interincisal").value,
                180, 1e-9);
  // The rows and their order as the steiner table has always had them.
  std::vector<std::string> labels;
  for (const auto* r : vx::analysis::Rows(catalog_->Find("steiner")->definition))
    labels.push_back(r->label);
  EXPECT_EQ(labels, (std::vector<std::string>{"SNA", "SNB", "ANB", "U1-NA deg", "U1-NA mm",
                                              "L1-NB deg", "L1-NB mm", "Pog-NB mm", "Interincisal",
                                              "OccPlane-SN", "GoGn-SN", "Holdaway L1-Pog"}));
  // Removing two landmarks must spoil just the rows built on them. The Holdaway row names Pog
  // through the distance it is derived from, while L1-NB mm uses neither landmark and stays valid.
  const auto missing = Measure("steiner", {{"Go", {kGone, 0}}, {"Pog", {kGone, 0}}});
  EXPECT_EQ(vx::analysis::InvalidReason(missing.at("GoGn-SN")), "needs Go");
  EXPECT_EQ(vx::analysis::InvalidReason(missing.at("Pog-NB mm")), "needs Pog");
  EXPECT_EQ(vx::analysis::InvalidReason(missing.at("Holdaway L1-Pog")), "needs Pog");
  EXPECT_TRUE(missing.at("L1-NB mm").valid);
  // With the crown on the apex the incisor has no direction. The row is invalid, yet its list of
  // missing landmarks is empty, which tells this case from an unplaced point.
  const auto degenerate = Measure("steiner", {{"U1", kFace.at("U1A")}});
  EXPECT_FALSE(degenerate.at("U1-NA deg").valid);
  EXPECT_TRUE(degenerate.at("U1-NA deg").missing.empty());
  EXPECT_NEAR(*base.at("SNA").deviation, (90 - 82) / 3.5, 1e-12);
}

// N-Pog leans back by atan(4 / 100), about 2.3 degrees, and A-B by atan(5 / 40), about 7.1, so the
// A-B plane comes to about -4.8. For U1 to A-Pog, that line is at x = 70 - 4 * 20 / 50 = 68.4 at
// the height of U1, which puts the crown 11.6 in front before the correction to a right angle.
TEST_F(BuiltinAnalyses, Downs) {
  const double npog = Atan(4, 100);  // Pog 4 mm behind N, 100 below
  Expect(Measure("downs"),
         {
             {"Facial angle", 90 - npog},
             {"Angle of convexity", Atan(4, 50)},
             {"A-B plane", npog - Atan(5, 40)},
             {"Mandibular plane", Atan(28, 52)},
             {"Y-axis", Atan(105, 70)},
             {"Cant of occlusal plane", Atan(5, 40)},
             {"Interincisal", 180 - Atan(5, 10) - Atan(8, 20)},
             {"L1 to occlusal plane", Atan(8, 20) - Atan(5, 40)},
             {"L1 to mandibular plane", Atan(8, 20) - Atan(28, 52)},
             {"U1 to A-Pog", (80 - (70 - 4 * 20 / 50.0)) * 50 / std::hypot(4.0, 50.0)},
         });
  // Pog ahead of A: a concave face, the A-B plane positive.
  Expect(Measure("downs", {{"Pog", {76, -100}}, {"B", {75, -90}}}),
         {{"Angle of convexity", -Atan(6, 50)}, {"A-B plane", Atan(5, 40) - Atan(6, 100)}});
}

// The three angles add up to 180: with kFace they are about 28.3, 68.2 and 83.5. A definition that
// measured one of them from the wrong end of its line would break that sum.
TEST_F(BuiltinAnalyses, TweedClosesItsTriangleAndMeetsARightAngle) {
  const double fma = Atan(28, 52);
  Expect(Measure("tweed"),
         {{"FMA", fma}, {"FMIA", 90 - Atan(8, 20)}, {"IMPA", 180 - fma - (90 - Atan(8, 20))}});
  // The lower incisor square to the mandibular plane.
  const auto square = Measure("tweed", {{"L1", {70 + 28 * 0.4, -95 + 52 * 0.4}}});
  Expect(square, {{"IMPA", 90}, {"FMIA", 90 - fma}});
  EXPECT_NEAR(*square.at("IMPA").deviation, 0, 1e-12);  // the middle of 85 .. 95
  EXPECT_EQ(vx::analysis::InvalidReason(Measure("tweed", {{"Or", {kGone, 0}}}).at("FMIA")),
            "needs Or");
}

// Co at (16, 22) and A at (70, -50) are 54 and 72 apart, a distance of exactly 90. That lands on
// an entry of the midface table, so the norms looked up for the adult need no interpolation.
// Frankfort is level, which makes the perpendicular through N the vertical x = 70: A lies on it
// and Pog 4 behind.
TEST_F(BuiltinAnalyses, McNamaraNormsBySexAgeAndTheMidfaceTable) {
  const double co_gn = std::hypot(54.0, 127.0);
  const auto adult_f = Measure("mcnamara", {}, {'f', 30});
  Expect(adult_f, {
                      {"A to N-perp", 0},
                      {"Pog to N-perp", -4},
                      {"Co-A", 90},
                      {"Co-Gn", co_gn},
                      {"Maxillomandibular difference", co_gn - 90},
                      {"Lower anterior face height", std::hypot(23.0, 73.0)},
                      {"U1 to A-vertical", 10},
                      {"L1 to A-Pog", 10 * 50 / std::hypot(4.0, 50.0)},
                  });
  EXPECT_EQ(adult_f.at("A to N-perp").norm->mean, 0.4);
  EXPECT_EQ(adult_f.at("Co-A").norm->mean, 91.0);
  // Midface 90 mm: the table's own lines.
  EXPECT_EQ(adult_f.at("Lower anterior face height").norm->mean, 63.5);
  EXPECT_EQ(adult_f.at("Co-Gn").norm->mean, 114.5);
  // Moving A forward by 2 changes two things at once: its distance from the perpendicular through
  // N, and Co-A, the length by which the table is entered.
  const auto child = Measure("mcnamara", {{"A", {72, -50}}}, {'m', 10});
  EXPECT_NEAR(child.at("A to N-perp").value, 2, 1e-12);
  // The norm is given as a range, so the mean is its middle.
  EXPECT_TRUE(child.at("Pog to N-perp").norm->range);
  EXPECT_EQ(child.at("Pog to N-perp").norm->mean, -7);
  EXPECT_EQ(child.at("Co-A").norm->mean, 99.8);
  // Co-A = hypot(56, 72) = 91.21...: between the table's 90 and 95 lines.
  const double co_a = std::hypot(56.0, 72.0);
  // Co-A is about 1.21 past the entry at 90, a share of 0.243 of the step of 5, so the expected
  // mean is about 63.5 + 0.243 * 3.5 = 64.35.
  EXPECT_NEAR(child.at("Lower anterior face height").norm->mean,
              63.5 + (co_a - 90) / 5 * (67 - 63.5), 1e-12);
  // The face height is measured from ANS to Me, so its value survives without Co; just the norm is
  // lost.
  const auto no_co = Measure("mcnamara", {{"Co", {kGone, 0}}});
  EXPECT_FALSE(no_co.at("Lower anterior face height").norm);  // no midface length to look up
  EXPECT_TRUE(no_co.at("Lower anterior face height").valid);
  EXPECT_EQ(vx::analysis::InvalidReason(no_co.at("Maxillomandibular difference")), "needs Co");
}

// The row projects A and B on the occlusal plane, which runs (40, -5). From B to A is (5, 40), and
// 5 * 40 - 40 * 5 = 0, so both fall on the same spot.
TEST_F(BuiltinAnalyses, WitsBySex) {
  const auto level = Measure("wits");
  Expect(level, {{"AO-BO", 0}});  // A-B square to the occlusal plane
  // With B 5 further back, B to A is (10, 40): the projection is (400 - 200) / 40.31, about 4.96,
  // positive because A is ahead.
  const auto male = Measure("wits", {{"B", {60, -90}}}, {'m', 20});
  Expect(male, {{"AO-BO", (10 * 40 - 40 * 5) / std::hypot(40.0, 5.0)}});
  EXPECT_EQ(male.at("AO-BO").norm->mean, -1);
  EXPECT_EQ(Measure("wits", {}, {'f', 20}).at("AO-BO").norm->mean, 0);
  EXPECT_FALSE(level.at("AO-BO").norm);  // sex unknown: no norm
}

// Each angle is split at the horizontal through its vertex into parts read off the coordinates. In
// the sum the parts at S and Ar cancel, which leaves 360 plus the slope of Go-Me, about 388.3; a
// wrong arm in one of the three angles would upset this.
TEST_F(BuiltinAnalyses, Jarabak) {
  const double saddle = 180 - Atan(30, 10);
  const double articular = Atan(30, 10) + Atan(50, 20);
  const double gonial = (180 - Atan(50, 20)) + Atan(28, 52);
  Expect(Measure("jarabak"),
         {
             {"Saddle angle N-S-Ar", saddle},
             {"Articular angle S-Ar-Go", articular},
             {"Gonial angle Ar-Go-Me", gonial},
             {"Sum of the angles", saddle + articular + gonial},
             {"S-Go / N-Me", 100 * std::hypot(10.0, 80.0) / std::hypot(8.0, 108.0)},
         });
  // Ar is part of the three angles that are added, yet the reason names it once.
  EXPECT_EQ(
      vx::analysis::InvalidReason(Measure("jarabak", {{"Ar", {kGone, 0}}}).at("Sum of the angles")),
      "needs Ar");
}

// Xi takes its x from the middle of R1 and R2, (40 + 10) / 2 = 25, and its y from the middle of R3
// and R4, (-20 - 75) / 2 = -47.5. The facial axis is the difference of two directions counted
// counterclockwise from +x: Pt to Gn at about 302.0 and N to Ba at about 198.4, which gives 103.6.
TEST_F(BuiltinAnalyses, RickettsWithXiFromTheRamusPoints) {
  const double npog = Atan(4, 100);
  const auto r = Measure("ricketts", {}, {'m', 10});
  Expect(r, {
                {"Facial axis", (360 - Atan(80, 50)) - (180 + Atan(30, 90))},
                {"Facial depth", 90 - npog},
                {"Mandibular plane", Atan(28, 52)},
                {"Convexity A to N-Pog", 2 * 100 / std::hypot(4.0, 100.0)},
                // Xi = (25, -47.5), the middle of the ramus rectangle.
                {"Lower face height ANS-Xi-Pm", Atan(12.5, 60) + Atan(50.5, 42)},
                {"U1 to A-Pog", (80 - (70 - 4 * 20 / 50.0)) * 50 / std::hypot(4.0, 50.0)},
                {"L1 to A-Pog", 10 * 50 / std::hypot(4.0, 50.0)},
                {"Lower lip to E-plane", -210 / std::hypot(15.0, 80.0)},
            });
  // The same row has a norm that depends on age: 87 for the boy of 10, 90 for the man of 30.
  EXPECT_EQ(r.at("Facial depth").norm->mean, 87);
  EXPECT_EQ(Measure("ricketts", {}, {'m', 30}).at("Facial depth").norm->mean, 90);
  // Gn on the perpendicular to Ba-N through Pt: a right angle.
  Expect(Measure("ricketts", {{"Gn", {20 + 30, -25 - 90}}}), {{"Facial axis", 90}});
  // Xi is a constructed point, so the reason names the ramus point that has to be placed and not
  // Xi.
  EXPECT_EQ(vx::analysis::InvalidReason(
                Measure("ricketts", {{"R3", {kGone, 0}}}).at("Lower face height ANS-Xi-Pm")),
            "needs R3");
}

// Angles at Sn are sums of the slopes of their two arms: Cm lies (8, 7) and UL (3, -15) away,
// about 41.2 + 78.7 = 119.9. For the lips, the cross product of the E-plane, (15, 80) from Pog' to
// Prn, with the offset of the lip from Pog' is divided by the length of the line: UL gives 8 * 80
// - 50 * 15 = -110.
TEST_F(BuiltinAnalyses, SoftTissue) {
  Expect(Measure("soft-tissue"), {
                                     {"Nasolabial angle", Atan(7, 8) + Atan(15, 3)},
                                     {"H angle", Atan(7, 115) + Atan(8, 50)},
                                     {"Facial convexity G'-Sn-Pog'", Atan(15, 65) + Atan(5, 65)},
                                     {"Upper lip to E-plane", -110 / std::hypot(15.0, 80.0)},
                                     {"Lower lip to E-plane", -210 / std::hypot(15.0, 80.0)},
                                 });
  // A lip in front of the E-plane is positive.
  Expect(Measure("soft-tissue", {{"LL", {98, -80}}}),
         {{"Lower lip to E-plane", (-15 * -50 - -80 * -2) / std::hypot(15.0, 80.0)}});
}

TEST_F(BuiltinAnalyses, TheLandmarksToPlaceForAChoiceOfAnalyses) {
  vx::analysis::LandmarkPositions none{};
  const auto* tweed = &catalog_->Find("tweed")->definition;
  const auto* ricketts = &catalog_->Find("ricketts")->definition;
  // With nothing placed, the list is the full set of landmarks that the six-point analysis uses,
  // in landmark order and not in the order of its rows.
  EXPECT_EQ(vx::analysis::LandmarksToPlace({tweed}, none),
            (std::vector<int>{vx::kPorion, vx::kOrbitale, vx::kLowerIncisorTip,
                              vx::kLowerIncisorApex, vx::kMenton, vx::kGonion}));
  // Only what is not placed yet, each once, the further ones in anatomical
  // order; the ramus points for Xi, not Xi.
  vx::analysis::LandmarkPositions some{};
  // Places the landmarks with an index below kLandmarkCount. What the call can still return are
  // those with higher indices, so tweed adds nothing and the list comes from ricketts alone.
  for (int i = 0; i < vx::kLandmarkCount; ++i) some[static_cast<std::size_t>(i)] = Point2{1, 1};
  EXPECT_EQ(
      vx::analysis::LandmarksToPlace({tweed, ricketts, tweed}, some),
      (std::vector<int>{vx::kAnteriorNasalSpine, vx::kPterygoidPoint, vx::kBasion, vx::kRamusR1,
                        vx::kRamusR2, vx::kRamusR3, vx::kRamusR4, vx::kProtuberanceMenti}));
  EXPECT_TRUE(vx::analysis::LandmarksToPlace({}, none).empty());
}

TEST(AnalysisCatalog, AClinicFileOverridesByIdentifierAddsAndABadOneIsReported) {
  vx::test::TempDir root;
  root.Write("analyses/my_steiner.txt",
             "analysis steiner\ntitle Our Steiner\nrow SNA = vertex S N A\nnorm SNA 84 2\n");
  root.Write("analyses/extra.txt", "analysis ours\ntitle Ours\nrow X = vertex S N Ar\n");
  root.Write("analyses/broken.txt", "analysis broken\ntitle B\nrow X = vertex S N Q\n");
  root.Write("analyses/again.txt", "analysis ours\ntitle Ours again\nrow X = vertex S N A\n");
  root.Write("analyses/notes.md", "not a definition");
  const vx::AnalysisCatalog c = vx::LoadAnalysisCatalog(VX_BUILTIN_ANALYSES, root.File("analyses"));
  const vx::LoadedAnalysis* steiner = c.Find("steiner");
  ASSERT_NE(steiner, nullptr);
  // The clinic flag and the title together show that the entry was exchanged and not merely kept.
  EXPECT_TRUE(steiner->clinic);
  EXPECT_EQ(steiner->definition.title, "Our Steiner");
  // Still in the built-in one's place (after downs, jarabak, mcnamara, ricketts, soft-tissue).
  EXPECT_EQ(c.analyses[5].definition.id, "steiner");
  ASSERT_NE(c.Find("ours"), nullptr);
  // Files are read by name: again.txt is the first of the two.
  EXPECT_EQ(c.Find("ours")->definition.title, "Ours again");
  EXPECT_NE(c.Find("downs"), nullptr);
  EXPECT_EQ(c.Find("broken"), nullptr);
  // Two problems for five files: notes.md is passed over without a report, and replacing a
  // built-in analysis is not a clash. A clash is between two clinic files, where the one read
  // later, extra.txt, is dropped and reported with the name of the one that was kept.
  ASSERT_EQ(c.problems.size(), 2u);
  EXPECT_EQ(c.problems[0], root.File("analyses/broken.txt") + ": line 3: unknown landmark \"Q\"");
  EXPECT_EQ(c.problems[1], root.File("analyses/extra.txt") +
                               ": analysis \"ours\" is defined twice (also in " +
                               root.File("analyses/again.txt") + ")");
}

}  // namespace
