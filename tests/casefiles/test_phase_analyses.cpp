/*
 * Checks the step from a case folder's files to the input of an analysis: the patient record
 * becomes a sex and an age, and landmarks in pixels become positions in millimetres. The first two
 * tests pass values in directly. The last one builds a folder up file by file and reads the phase
 * again after each stage, so it also shows which files may be absent.
 */
#include "casefiles/phase_analyses.h"

#include <gtest/gtest.h>

#include <cmath>

#include "casefiles/case_fixture.h"
#include "casefiles/points_file.h"
#include "support/temp_dir.h"

namespace {

using vx::test::TempDir;

TEST(PhaseAnalyses, TheSubjectOfAPatientRecord) {
  // Months count as twelfths, so 12 years and 3 months give 12.25. Unreadable months are dropped
  // and leave 9.0, but unreadable years leave no age at all. An unknown sex becomes 0 without
  // affecting the age.
  const struct {
    const char* years;
    const char* months;
    const char* sex;
    char want_sex;
    std::optional<double> want_age;
  } cases[] = {
      {"12", "3", "f", 'f', 12.25}, {"12", "3", "F", 'f', 12.25}, {"30", "0", "M", 'm', 30.0},
      {"9", "x", "m", 'm', 9.0},    {"adult", "0", "f", 'f', {}}, {"14", "6", "?", 0, 14.5},
  };
  for (const auto& c : cases) {
    vx::PatientRecord r;
    vx::SetPatientField(r.AgeYears, c.years);
    vx::SetPatientField(r.AgeMonths, c.months);
    vx::SetPatientField(r.Sex, c.sex);
    const vx::analysis::Subject s = vx::SubjectOf(r);
    EXPECT_EQ(s.sex, c.want_sex) << c.sex;
    EXPECT_EQ(s.age_years, c.want_age) << c.years << " " << c.months;
  }
}

TEST(PhaseAnalyses, LandmarksInMillimetresYUpAndOnlyThosePlaced) {
  vx::CephPointSet points{};
  points[vx::kSella] = {100, 412, 1};
  points[vx::kGonion] = {0, 0, 1};  // (0, 0) is no mandibular point
  vx::ExtraPointSet extra{};
  extra[vx::kArticulare - vx::kLandmarkCount] = {50, 312, 1};
  vx::Calibration cal;
  cal.spacing.source = vx::SpacingSource::kTyped;
  cal.spacing.x_mm = cal.spacing.y_mm = 0.2;
  const auto at = vx::LandmarkPositionsOf(points, extra, &cal, vx::PhaseImageHeader{512, 512});
  ASSERT_TRUE(at[vx::kSella]);
  EXPECT_DOUBLE_EQ(at[vx::kSella]->x, 20);
  EXPECT_DOUBLE_EQ(at[vx::kSella]->y, 20);  // 100 pixels above the bottom
  ASSERT_TRUE(at[vx::kArticulare]);
  // Image rows count downwards, so the height is (512 - 312) * 0.2 = 40 mm.
  EXPECT_DOUBLE_EQ(at[vx::kArticulare]->y, 40);
  EXPECT_FALSE(at[vx::kGonion]);
  EXPECT_FALSE(at[vx::kNasion]);
  EXPECT_FALSE(at[vx::kBasion]);
  EXPECT_FALSE(vx::ImageScaleOf(nullptr).anatomical);
  EXPECT_EQ(vx::ImageScaleOf(nullptr).magnification, 0);
  cal.plane = vx::ScalePlane::kAnatomical;
  EXPECT_TRUE(vx::ImageScaleOf(&cal).anatomical);
}

TEST(PhaseAnalyses, APhaseIsReadFromItsFilesAndTheFirstBadOneIsNamed) {
  TempDir dir;
  dir.Write("c/start.kel", vx::test::XRayFile(512, 512));
  vx::CephPointSet points{};
  points[vx::kSella] = {100, 412, 1};
  dir.Write("c/start.ana", vx::EncodePointsFile(points));
  auto in = vx::ReadPhaseInput(dir.File("c/start"));
  ASSERT_TRUE(in.ok()) << in.message();
  EXPECT_TRUE(in->landmarks[vx::kSella]);
  EXPECT_EQ(in->subject.sex, 0);  // no patinfo.dat
  EXPECT_FALSE(in->subject.age_years);
  dir.Write("c/patinfo.dat", vx::test::PatientInfoText("A", "1", "15", "f"));
  dir.Write("c/start.lmk", "Co 10 20\r\n");
  in = vx::ReadPhaseInput(dir.File("c/start"));
  ASSERT_TRUE(in.ok()) << in.message();
  EXPECT_EQ(in->subject.sex, 'f');
  EXPECT_EQ(in->subject.age_years, 15.25);
  EXPECT_TRUE(in->landmarks[vx::kCondylion]);
  // The reads above passed with no startx.cal at all, but one that is present and incomplete fails
  // the whole phase instead of being ignored.
  dir.Write("c/startx.cal", "SPACING_SOURCE=typed\r\n");
  in = vx::ReadPhaseInput(dir.File("c/start"));
  ASSERT_FALSE(in.ok());
  EXPECT_NE(in.message().find("startx.cal"), std::string::npos) << in.message();
  EXPECT_EQ(vx::CaseRootOf("/cases/1042"), "/cases");
  // A trailing slash does not count as a further level, and a bare folder name has the current
  // directory as its root.
  EXPECT_EQ(vx::CaseRootOf("/cases/1042/"), "/cases");
  EXPECT_EQ(vx::CaseRootOf("1042"), ".");
}

}  // namespace
