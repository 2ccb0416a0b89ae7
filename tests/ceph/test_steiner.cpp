/*
 * Checks the Steiner analysis in its stages: points taken from a feature record and pixels, angles
 * and distances computed from them, and rows formatted as text. The computing tests start from one
 * hand-worked landmark set, change a copy together with its expected values, and compare row by
 * row. A row that lacks a point or a direction must be marked not valid with value 0, without
 * taking unrelated rows with it. The value, name and norm lists here are indexed by the analysis's
 * own row numbers, so their order must follow it.
 */
#include <gtest/gtest.h>

#include "support/german_locale.h"

#include <clocale>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ceph/steiner.h"

namespace {

using vx::SteinerPoints;

// atan(1/3) and atan(3/4) in degrees: the angles of the 1-3 and 3-4-5
// triangles the sets below are built from.
const double kAtanThird = std::atan(1.0 / 3.0) * 57.29577951308232;  // 18.43...
const double kAtan34 = std::atan(0.75) * 57.29577951308232;          // 36.86...

// Also marks the point valid; a landmark never put stays as SteinerPoints{} leaves it, not valid.
void Put(SteinerPoints& p, int landmark, double x, double y) {
  p[static_cast<std::size_t>(landmark)] = {x, y, true};
}

// Film millimetres, y up, profile facing +x. S-N horizontal; A straight
// below N; B-N a 3-4-5 direction; every row worked out by hand below.
SteinerPoints BaseSet() {
  SteinerPoints p{};
  Put(p, vx::kSella, 0, 100);
  Put(p, vx::kNasion, 80, 100);
  Put(p, vx::kPointA, 80, 40);    // A - N = (0, -60)
  Put(p, vx::kPointB, 50, 60);    // B - N = (-30, -40)
  Put(p, vx::kPogonion, 50, 10);  // Pog - N = (-30, -90)
  Put(p, vx::kUpperIncisorApex, 80, 70);
  Put(p, vx::kUpperIncisorTip, 90, 40);  // tip - apex = (10, -30)
  Put(p, vx::kLowerIncisorApex, 70, 20);
  Put(p, vx::kLowerIncisorTip, 70, 50);  // tip - apex = (0, 30)
  Put(p, vx::kFopRear, 20, 50);
  Put(p, vx::kFopFront, 60, 20);  // front - rear = (40, -30)
  Put(p, vx::kGonion, 10, 40);
  Put(p, vx::kGnathion, 40, 10);  // Gn - Go = (30, -30)
  return p;
}

// What one row must give. When valid is false the value still counts: it has to be exactly 0,
// which kInvalid spells out.
struct Expected {
  bool valid;
  double value;
};
constexpr Expected kInvalid{false, 0};

// One entry per row in row order, since the cases overwrite entries by row number and the
// comparison walks both lists with one index.
std::vector<Expected> BaseValues() {
  return {
      {true, 90.0},                // SNA: (-80, 0) against (0, -60)
      {true, 90.0 - kAtan34},      // SNB: cos = 2400 / (80 * 50) = 0.6
      {true, kAtan34},             // ANB = SNA - SNB
      {true, kAtanThird},          // U1-NA deg: (10, -30) against (0, -60)
      {true, 10.0},                // U1-NA mm: cross((0,-60), (10,-60)) / 60
      {true, -kAtan34},            // L1-NB deg: (0, 30) turned back from (30, 40), cos 0.8
      {true, 22.0},                // L1-NB mm: cross((-30,-40), (-10,-50)) / 50
      {true, 30.0},                // Pog-NB mm: cross((-30,-40), (-30,-90)) / 50
      {true, 180.0 - kAtanThird},  // Interincisal: (-10, 30) against (0, -30)
      {true, kAtan34},             // OccPlane-SN: (40, -30) against (80, 0)
      {true, 45.0},                // GoGn-SN: (30, -30) against (80, 0)
  };
}

TEST(Steiner, HandComputedLandmarkSets) {
  struct Case {
    const char* name;
    std::function<void(SteinerPoints&)> change;
    std::function<void(std::vector<Expected>&)> expect;
  };
  using E = std::vector<Expected>;
  // Each case edits the base points and then only the rows that should differ, so a row that
  // changes unexpectedly fails as well.
  const Case cases[] = {
      {"base set", [](SteinerPoints&) {}, [](E&) {}},
      {"Gonion missing", [](SteinerPoints& p) { p[vx::kGonion].valid = false; },
       [](E& e) { e[vx::kSteinerGoGnSn] = kInvalid; }},
      {"Gnathion on Gonion", [](SteinerPoints& p) { p[vx::kGnathion] = p[vx::kGonion]; },
       [](E& e) { e[vx::kSteinerGoGnSn] = kInvalid; }},
      {"Sella on Nasion: every angle against S-N goes",
       [](SteinerPoints& p) { p[vx::kSella] = p[vx::kNasion]; },
       [](E& e) {
         // A - N and B - N still have directions here, but ANB is the difference of SNA and SNB
         // and so goes with them.
         for (int r : {vx::kSteinerSna, vx::kSteinerSnb, vx::kSteinerAnb, vx::kSteinerOccPlaneSn,
                       vx::kSteinerGoGnSn})
           e[static_cast<std::size_t>(r)] = kInvalid;
       }},
      {"Point A on Nasion: N-A has no direction",
       [](SteinerPoints& p) { p[vx::kPointA] = p[vx::kNasion]; },
       [](E& e) {
         // Interincisal stays valid: it compares the two incisor axes and does not use N-A.
         for (int r : {vx::kSteinerSna, vx::kSteinerAnb, vx::kSteinerU1NaDeg, vx::kSteinerU1NaMm})
           e[static_cast<std::size_t>(r)] = kInvalid;
       }},
      {"upper incisor tip on its apex: its axis goes, its tip still measures",
       [](SteinerPoints& p) { p[vx::kUpperIncisorApex] = p[vx::kUpperIncisorTip]; },
       [](E& e) {
         // U1-NA mm keeps its 10.0, because it needs only the tip, still at (90, 40), and the N-A
         // line.
         e[vx::kSteinerU1NaDeg] = kInvalid;
         e[vx::kSteinerInterincisal] = kInvalid;
       }},
      {"Point B not valid", [](SteinerPoints& p) { p[vx::kPointB].valid = false; },
       [](E& e) {
         // Without B there is no N-B line, so Pog-NB goes too although Pogion itself is still
         // placed; the incisor rows on N-A and Interincisal remain.
         for (int r : {vx::kSteinerSnb, vx::kSteinerAnb, vx::kSteinerL1NbDeg, vx::kSteinerL1NbMm,
                       vx::kSteinerPogNbMm})
           e[static_cast<std::size_t>(r)] = kInvalid;
       }},
      {"occlusal plane parallel to S-N, mandibular plane reversed",
       [](SteinerPoints& p) {
         // Front minus rear is (50, 0), along S-N, which gives 0. Gnathion minus Gonion is (-30,
         // 0), which gives 180 rather than 0, so the direction of a plane counts and not just its
         // slope.
         Put(p, vx::kFopRear, 20, 50);
         Put(p, vx::kFopFront, 70, 50);
         Put(p, vx::kGonion, 40, 30);
         Put(p, vx::kGnathion, 10, 30);
       },
       [](E& e) {
         e[vx::kSteinerOccPlaneSn] = {true, 0.0};
         e[vx::kSteinerGoGnSn] = {true, 180.0};
       }},
      {"an occlusal plane rising forward of S-N measures negative",
       [](SteinerPoints& p) { Put(p, vx::kFopFront, 60, 80); },  // (40, 30)
       [](E& e) {
         // The size is that of the base set's (40, -30); only the sign tells a plane rising
         // forward from one falling forward.
         e[vx::kSteinerOccPlaneSn] = {true, -kAtan34};
       }},
      {"tips behind the N-A and N-B lines measure negative",
       [](SteinerPoints& p) {
         // Tip minus N is (-5, -60), so cross((0,-60), (-5,-60)) / 60 = -300 / 60 = -5.
         Put(p, vx::kUpperIncisorTip, 75, 40);  // 5 mm behind N-A
         Put(p, vx::kLowerIncisorTip, 20, 20);  // behind N-B
       },
       [](E& e) {
         e[vx::kSteinerU1NaMm] = {true, -5.0};
         // cross((-30,-40), (-60,-80)) = 0: on the line
         e[vx::kSteinerL1NbMm] = {true, 0.0};
         // (-5, -30) turned back from (0, -60): -atan(1/6)
         e[vx::kSteinerU1NaDeg] = {true, -std::atan(1.0 / 6.0) * 57.29577951308232};
         // (-50, 0) against (30, 40): cos = -0.6, the crown pointing back
         e[vx::kSteinerL1NbDeg] = {true, -(180.0 - (90.0 - kAtan34))};
         // (5, 30) against (50, 0): cos = 250 / (30.41 * 50)
         e[vx::kSteinerInterincisal] = {
             true, std::acos(250.0 / (std::sqrt(925.0) * 50.0)) * 57.29577951308232};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SteinerPoints p = BaseSet();
    c.change(p);
    // Points and expected values are built anew for each case, so no change carries over into the
    // next.
    std::vector<Expected> want = BaseValues();
    c.expect(want);
    const vx::SteinerAnalysis got = vx::ComputeSteiner(p);
    for (int r = 0; r < vx::kSteinerRowCount; ++r) {
      const auto& g = got[static_cast<std::size_t>(r)];
      const auto& w = want[static_cast<std::size_t>(r)];
      EXPECT_EQ(g.valid, w.valid) << vx::kSteinerRows[static_cast<std::size_t>(r)].name;
      // Checked for rows that are not valid too: dividing by the length of a zero direction would
      // leave a NaN behind.
      EXPECT_TRUE(std::isfinite(g.value));
      if (w.valid) {
        EXPECT_NEAR(g.value, w.value, 1e-9) << vx::kSteinerRows[static_cast<std::size_t>(r)].name;
      } else {
        EXPECT_EQ(g.value, 0.0) << vx::kSteinerRows[static_cast<std::size_t>(r)].name;
      }
    }
  }
}

TEST(Steiner, NothingValidGivesNoRow) {
  for (const vx::SteinerValue& v : vx::ComputeSteiner(SteinerPoints{})) {
    EXPECT_FALSE(v.valid);
    EXPECT_EQ(v.value, 0.0);
  }
}

TEST(Steiner, RowNamesNormsAndUnits) {
  const char* names[] = {"SNA",          "SNB",         "ANB",      "U1-NA deg",
                         "U1-NA mm",     "L1-NB deg",   "L1-NB mm", "Pog-NB mm",
                         "Interincisal", "OccPlane-SN", "GoGn-SN"};
  // The 0 sits at Pog-NB mm, which has no fixed norm; it only keeps the later entries in place and
  // is not compared.
  const double norms[] = {82, 80, 2, 22, 4, 25, 4, 0, 131, 14, 32};
  for (int r = 0; r < vx::kSteinerRowCount; ++r) {
    const auto& spec = vx::kSteinerRows[static_cast<std::size_t>(r)];
    EXPECT_STREQ(spec.name, names[r]);
    EXPECT_EQ(spec.has_norm, r != vx::kSteinerPogNbMm) << names[r];
    if (spec.has_norm) {
      EXPECT_EQ(spec.norm, norms[r]) << names[r];
    }
    // The leading space makes \" mm\" as wide as \"deg\", so both units fill the same three
    // characters.
    EXPECT_STREQ(spec.unit, std::string(names[r]).find("mm") != std::string::npos ? " mm" : "deg")
        << names[r];
  }
}

// The feature record's whole millimetres with its own validity, but
// Gnathion and Gonion placed only when their pixels are not both 0: the
// record marks an unplaced one valid at (0, 186).
TEST(Steiner, PointsFromTheFeatureRecordTakeTheMandibularPlaneFromThePixels) {
  KelCeph_CephFeatures f{};
  // Each slot gets its own coordinates, slot 4 for instance (13, 178), so a landmark read from the
  // wrong slot shows up.
  for (int s = 0; s < vx::kFeatureSlotCount; ++s) f.Slot(s) = {1, 3 * s + 1, 186 - 2 * s};
  f.PointB.Valid = 0;
  vx::CephPointSet pixels{};
  pixels[vx::kGnathion] = {0, 0, 1};  // at the origin pixel: not placed
  // One coordinate of 0 is still a placed point; only (0, 0) counts as not placed.
  pixels[vx::kGonion] = {0, 7, 1};
  const SteinerPoints p = vx::SteinerPointsFromFeatures(f, pixels);
  for (int i = 0; i < vx::kLandmarkCount; ++i) {
    const int slot = vx::kLandmarkFeatureSlot[static_cast<std::size_t>(i)];
    // A negative slot means the landmark has no place in the feature record, so there is nothing
    // to compare.
    if (slot < 0) continue;
    const auto& sp = p[static_cast<std::size_t>(i)];
    // Validity is not looked at here: the coordinates are copied even for a point that ends up not
    // valid.
    EXPECT_EQ(sp.x, 3 * slot + 1) << i;
    EXPECT_EQ(sp.y, 186 - 2 * slot) << i;
  }
  EXPECT_TRUE(p[vx::kSella].valid);
  EXPECT_FALSE(p[vx::kPointB].valid);
  EXPECT_FALSE(p[vx::kGnathion].valid);
  EXPECT_TRUE(p[vx::kGonion].valid);

  // A placed pair whose record slots say "not valid" still counts.
  f.Gonion.Valid = 0;
  f.Gnathion.Valid = 0;
  pixels[vx::kGnathion] = {5, 0, 1};
  const SteinerPoints q = vx::SteinerPointsFromFeatures(f, pixels);
  EXPECT_TRUE(q[vx::kGnathion].valid);
  EXPECT_TRUE(q[vx::kGonion].valid);
  // Coordinates without the Valid flag (a point stepped back from) do not.
  pixels[vx::kGonion].Valid = 0;
  EXPECT_FALSE(vx::SteinerPointsFromFeatures(f, pixels)[vx::kGonion].valid);
}

TEST(Steiner, RowTextsInTheReportStyle) {
  SteinerPoints p = BaseSet();
  p[vx::kGonion].valid = false;
  auto rows = vx::FormatSteinerRows(vx::ComputeSteiner(p));
  // The columns are name, value, norm, deviation and unit, split by tabs, with numbers to one
  // decimal in five places.
  EXPECT_EQ(rows[vx::kSteinerSna], "SNA\t 90.0\t 82.0\t  8.0\tdeg");
  EXPECT_EQ(rows[vx::kSteinerSnb], "SNB\t 53.1\t 80.0\t-26.9\tdeg");
  EXPECT_EQ(rows[vx::kSteinerAnb], "ANB\t 36.9\t  2.0\t 34.9\tdeg");
  EXPECT_EQ(rows[vx::kSteinerU1NaMm], "U1-NA mm\t 10.0\t  4.0\t  6.0\t mm");
  // The norm shown is the patient's own L1-NB mm, 22.0, so the deviation is 30.0 - 22.0 = 8.0.
  EXPECT_EQ(rows[vx::kSteinerPogNbMm], "Pog-NB mm\t 30.0\t 22.0\t  8.0\t mm");
  EXPECT_EQ(rows[vx::kSteinerInterincisal], "Interincisal\t161.6\t131.0\t 30.6\tdeg");
  EXPECT_EQ(rows[vx::kSteinerGoGnSn], "GoGn-SN\t<< *** INVALID *** >>");

  // Pog-NB without L1-NB has nothing to be compared with.
  p[vx::kLowerIncisorTip].valid = false;
  rows = vx::FormatSteinerRows(vx::ComputeSteiner(p));
  EXPECT_EQ(rows[vx::kSteinerL1NbMm], "L1-NB mm\t<< *** INVALID *** >>");
  EXPECT_EQ(rows[vx::kSteinerPogNbMm], "Pog-NB mm\t 30.0\t  N/A\t  N/A\t mm");

  // A value that shows as 0.0 never shows as -0.0, and the deviation is
  // the shown value minus the norm.
  vx::SteinerAnalysis a{};
  a[vx::kSteinerU1NaMm] = {-0.04, true};
  // Shows as 82.0, so the deviation is 0.0; subtracting before rounding would give -0.04.
  a[vx::kSteinerSna] = {81.96, true};
  rows = vx::FormatSteinerRows(a);
  EXPECT_EQ(rows[vx::kSteinerU1NaMm], "U1-NA mm\t  0.0\t  4.0\t -4.0\t mm");
  EXPECT_EQ(rows[vx::kSteinerSna], "SNA\t 82.0\t 82.0\t  0.0\tdeg");
  EXPECT_EQ(vx::SteinerDeviation(a, vx::kSteinerSna), 0.0);
  EXPECT_EQ(vx::SteinerDeviation(a, vx::kSteinerU1NaMm), -4.0);
  EXPECT_FALSE(vx::SteinerDeviation(a, vx::kSteinerSnb).has_value());
  // Both Pog-NB and the L1-NB it is measured against are still unset here.
  EXPECT_FALSE(vx::SteinerDeviation(a, vx::kSteinerPogNbMm).has_value());
  a[vx::kSteinerPogNbMm] = {3.26, true};
  a[vx::kSteinerL1NbMm] = {4.04, true};
  // Unrounded, 3.26 - 4.04 = -0.78 would show as -0.8. The tolerance is there because 3.3 - 4.0 is
  // not exactly -0.7 in binary.
  EXPECT_NEAR(*vx::SteinerDeviation(a, vx::kSteinerPogNbMm), -0.7, 1e-12);  // 3.3 - 4.0
}

TEST(Steiner, RowTextsIgnoreTheUsersLocale) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // Copied at once, because a later setlocale call may overwrite the string it returned.
  const std::string saved = old ? old : "C";
  vx::test::ProvideGermanLocale();  // built with localedef when none is installed
  // A failed setlocale leaves the locale as it was, so skipping here needs no restore.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no German locale here";
  const auto rows = vx::FormatSteinerRows(vx::ComputeSteiner(BaseSet()));
  // The locale belongs to the whole process, so it is put back before the check and before other
  // tests run.
  std::setlocale(LC_NUMERIC, saved.c_str());
  // A formatter that followed the locale would write 53,1 with a decimal comma.
  EXPECT_EQ(rows[vx::kSteinerSnb], "SNB\t 53.1\t 80.0\t-26.9\tdeg");
}

}  // namespace
