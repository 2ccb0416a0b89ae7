/*
 * Checks the fixed table of treatment phases and the file names built from it. A name is a
 * five-character stem plus a suffix, so changing the kind of file means overwriting whatever
 * follows the stem. The same stem also selects the window title.
 */
#include "casefiles/phase_files.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(PhaseFiles, TableRunsFromStartToFinalWithConsecutiveButtons) {
  ASSERT_EQ(vx::kPhases.size(), 10u);
  for (std::size_t i = 0; i < vx::kPhases.size(); ++i) {
    // Button ids run from 103 to 112 in table order, so 112 is the entry at index 9.
    EXPECT_EQ(vx::kPhases[i].button_id, 103 + static_cast<int>(i));
    EXPECT_EQ(std::strlen(vx::kPhases[i].stem), vx::kPhaseStemLength);
  }
  EXPECT_STREQ(vx::kPhases[0].stem, "start");
  EXPECT_STREQ(vx::kPhases[0].label, "Pre-Treatment");
  EXPECT_STREQ(vx::kPhases[8].stem, "intr8");
  EXPECT_STREQ(vx::kPhases[8].label, "Intermediate # 8");
  EXPECT_STREQ(vx::kPhases[9].stem, "final");
  EXPECT_STREQ(vx::kPhases[9].label, "Final");
  // Comparing addresses shows that the lookup returns the table entry itself, not a copy.
  EXPECT_EQ(vx::FindPhaseByStem("intr3"), &vx::kPhases[3]);
  EXPECT_EQ(vx::FindPhaseByButton(112), &vx::kPhases[9]);
  EXPECT_EQ(vx::FindPhaseByStem("intr9"), nullptr);
  EXPECT_EQ(vx::FindPhaseByButton(102), nullptr);
}

TEST(PhaseFiles, SuffixIsWrittenRightBehindTheStem) {
  struct Case {
    const char* before;
    const char* suffix;
    const char* after;
  };
  const Case cases[] = {
      {"intr3.kel", vx::kPointsSuffix, "intr3.ana"},
      {"intr3.kel", vx::kScannedPhotoSuffix, "intr3upp.kel"},
      {"intr3upp.kel", vx::kXRaySuffix, "intr3.kel"},
      {"startp.kel", vx::kIntensitySuffix, "starti.dat"},
      {"final.ana", vx::kMandibularParamsSuffix, "finals.dat"},
  };
  for (const auto& c : cases) {
    char buffer[vx::kPhaseFileNameSize];
    // The filler makes a missing terminator visible: without one, the comparison would run on into
    // the x characters.
    std::memset(buffer, 'x', sizeof buffer);
    std::strcpy(buffer, c.before);
    ASSERT_TRUE(vx::SetPhaseSuffix(buffer, c.suffix));
    EXPECT_STREQ(buffer, c.after);
    std::string name = c.before;
    ASSERT_TRUE(vx::SetPhaseSuffix(name, c.suffix));
    EXPECT_EQ(name, c.after);
  }
  EXPECT_EQ(vx::PhaseFileName("start", vx::kAlignedPhotoSuffix), "startp.kel");
}

TEST(PhaseFiles, NoSuffixWithoutAChosenPhaseOrPastTheBuffer) {
  // "NONE" has four characters, fewer than a stem, so there is no place to put a suffix and the
  // text stays as it is.
  char none[vx::kPhaseFileNameSize] = "NONE";
  EXPECT_FALSE(vx::SetPhaseSuffix(none, ".ana"));
  EXPECT_STREQ(none, "NONE");
  std::string name = "NONE";
  EXPECT_FALSE(vx::SetPhaseSuffix(name, ".ana"));
  EXPECT_EQ(name, "NONE");

  char phase[vx::kPhaseFileNameSize] = "start.kel";
  // The suffix may use the buffer size less the stem and one byte for the terminator. One
  // character more is refused, and the final length check shows that the buffer was not cut or
  // overrun.
  std::string longest(vx::kPhaseFileNameSize - vx::kPhaseStemLength - 1, 's');
  EXPECT_TRUE(vx::SetPhaseSuffix(phase, longest.c_str()));
  std::string too_long = longest + "s";
  EXPECT_FALSE(vx::SetPhaseSuffix(phase, too_long.c_str()));
  EXPECT_EQ(std::strlen(phase), vx::kPhaseFileNameSize - 1);
}

TEST(PhaseFiles, ImageWindowTitleFollowsTheStem) {
  EXPECT_EQ(vx::ImageWindowTitle("start.kel"), "Image: Pre-Treatment Phase");
  EXPECT_EQ(vx::ImageWindowTitle("final.ana"), "Image: Final Phase");
  EXPECT_EQ(vx::ImageWindowTitle("intr3.kel"), "Image: Intermediate Phase #3");
  EXPECT_EQ(vx::ImageWindowTitle("intr8p.kel"), "Image: Intermediate Phase #8");
}

}  // namespace
