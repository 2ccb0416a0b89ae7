/*
 * Checks the text file that holds the landmarks beyond the first kLandmarkCount, and the save that
 * commits it together with the phase's .ana file. The codec tests compare exact text and exact
 * error messages. The crash test forks a child that dies after a chosen durable step, lets the
 * parent recover the folder, and compares both files with the old and new encodings. Extra and
 * Points build the contents, and different arguments keep old and new apart.
 */
#include "casefiles/extra_points_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "casefiles/points_file.h"
#include "mem/file_commit.h"
#include "support/temp_dir.h"

namespace {

using vx::test::FileExists;
using vx::test::ReadFile;
using vx::test::TempDir;

// An ExtraPointSet is indexed from zero, so kLandmarkCount is taken off each landmark number
// first. The third member marks a landmark as placed; the others stay zero from the value
// initialisation and so are not written. Extra(700, -2) encodes as three lines: ANS 700 300, Ar
// 120 -2 and B' -5 0.
vx::ExtraPointSet Extra(int ans_x, int ar_y) {
  vx::ExtraPointSet e{};
  e[vx::kAnteriorNasalSpine - vx::kLandmarkCount] = {static_cast<std::int16_t>(ans_x), 300, 1};
  e[vx::kArticulare - vx::kLandmarkCount] = {120, static_cast<std::int16_t>(ar_y), 1};
  e[vx::kSoftTissueB - vx::kLandmarkCount] = {-5, 0, 1};
  return e;
}

TEST(LandmarkTable, TheTwentyTwoKeepTheirNamesAndEveryShortNameIsUnique) {
  for (int i = 0; i < vx::kLandmarkCount; ++i) {
    EXPECT_STREQ(vx::kLandmarkTable[i].name, vx::kLandmarkNames[i]);
    EXPECT_STREQ(vx::kLandmarkTable[i].short_name, vx::kLandmarkShortNames[i]);
  }
  for (int i = 0; i < vx::kAllLandmarkCount; ++i) {
    const vx::LandmarkInfo& l = vx::kLandmarkTable[i];
    // Finding each entry's own index proves the short names unique: of two entries sharing one, at
    // least one would get the other's index back.
    EXPECT_EQ(vx::FindLandmarkByShortName(l.short_name), i) << l.short_name;
    EXPECT_GT(std::string(l.description).size(), std::string(l.name).size()) << l.name;
  }
  EXPECT_EQ(vx::kLandmarkTable[vx::kArticulare].short_name, std::string("Ar"));
  // The lookup is case-sensitive: "S" is a known short name, but "s" is not.
  EXPECT_FALSE(vx::FindLandmarkByShortName("s"));
}

TEST(ExtraPointsFile, OnlyPlacedLandmarksAreWrittenAndReadBackInTableOrder) {
  const vx::ExtraPointSet e = Extra(700, -2);
  const std::string text = vx::EncodeExtraPointsFile(e);
  EXPECT_EQ(text, "ANS 700 300\r\nAr 120 -2\r\nB' -5 0\r\n");
  auto back = vx::ParseExtraPointsFile(text, "start.lmk");
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_EQ(*back, e);
  // LF ends, blank lines and another order read too.
  auto lf = vx::ParseExtraPointsFile("\nB' -5 0\n\n  Ar\t120 -2\nANS 700 300", "start.lmk");
  ASSERT_TRUE(lf.ok()) << lf.message();
  EXPECT_EQ(*lf, e);
  EXPECT_EQ(vx::EncodeExtraPointsFile({}), "");
}

TEST(ExtraPointsFile, FaultsNameTheFileTheLineAndWhatIsWrong) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"ANS 1 2\r\nXYZ 3 4\r\n", "start.lmk: line 2: no landmark is called \"XYZ\""},
      {"S 1 2\n", "start.lmk: line 1: \"S\" belongs in the .ana file"},
      {"ANS 1 2\nPNS 1 2\nANS 5 6\n", "start.lmk: line 3: \"ANS\" is given twice"},
      {"ANS 1\n", "start.lmk: line 1: 2 items where a landmark has 3 (short name, x, y)"},
      {"ANS 1 2 3\n", "start.lmk: line 1: 4 items where a landmark has 3 (short name, x, y)"},
      {"ANS 1.5 2\n", "start.lmk: line 1: \"1.5\" is not a whole number from -32768 to 32767"},
      {"ANS 1 40000\n", "start.lmk: line 1: \"40000\" is not a whole number from -32768 to 32767"},
      {"Ar\x01 1 2\n", "start.lmk: line 1: no landmark is called \"Ar\\x01\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = vx::ParseExtraPointsFile(c.text, "start.lmk");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), c.message);
  }
}

TEST(ExtraPointsFile, AMissingFileHoldsNoLandmarks) {
  TempDir dir;
  auto none = vx::ReadExtraPointsFile(dir.File("start.lmk"));
  ASSERT_TRUE(none.ok());
  // No file means an empty set, not an error, so a caller need not test for the file first. A file
  // that exists but does not parse still fails.
  EXPECT_EQ(*none, vx::ExtraPointSet{});
  dir.Write("start.lmk", "ANS x 1\n");
  auto bad = vx::ReadExtraPointsFile(dir.File("start.lmk"));
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.message().find(dir.File("start.lmk") + ": line 1:"), std::string::npos);
}

vx::CephPointSet Points(int x) {
  vx::CephPointSet p{};
  for (auto& m : p) m = {static_cast<std::int16_t>(x), 50, 1};
  return p;
}

// Saves the new pair in a child that dies (no clean-up at all) right after
// the `stop`-th durable step: 3 when it died before the commit's record was
// durable, 4 after; 0 when the save finished first.
int SaveAndDieAfter(const TempDir& dir, int stop) {
  const pid_t child = ::fork();
  if (child == 0) {
    int seen = 0;
    bool recorded = false;
    const vx::Status s = vx::WritePhasePoints(dir.path(), "start", Points(20), Extra(9, 9),
                                              [&](vx::CommitStep step, std::size_t) {
                                                // The flag is set before the exit check, so dying at
                                                // the very step that made the record durable already
                                                // gives 4: from that step on, recovery must end with
                                                // the new pair.
                                                recorded |= step == vx::CommitStep::kRecordWritten;
                                                if (++seen == stop) ::_exit(recorded ? 4 : 3);
                                              });
    ::_exit(s.ok() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child ended by a signal has no exit status; it becomes -1, which the caller's check for 3 or
  // 4 rejects.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PhasePoints, TheAnaAndTheLmkAreBothOldOrBothNewAfterACrashAtAnyStep) {
  const std::string old_ana = vx::EncodePointsFile(Points(10));
  const std::string old_lmk = vx::EncodeExtraPointsFile(Extra(1, 1));
  const std::string new_ana = vx::EncodePointsFile(Points(20));
  const std::string new_lmk = vx::EncodeExtraPointsFile(Extra(9, 9));
  int killed = 0;
  // Each round dies one step later in a fresh folder, so the loop needs no fixed step count: once
  // stop exceeds the number of steps, the save finishes and returns 0. A save that fails returns 1
  // and ends the test at the assertion.
  for (int stop = 1;; ++stop) {
    SCOPED_TRACE("killed after step " + std::to_string(stop));
    TempDir dir;
    dir.Write("start.ana", old_ana);
    dir.Write("start.lmk", old_lmk);
    const int code = SaveAndDieAfter(dir, stop);
    if (code == 0) break;
    ASSERT_TRUE(code == 3 || code == 4) << code;
    ++killed;
    // Recovery has to run before the comparison, because a child killed between the two renames
    // leaves one new file beside an old one. The durable record is what allows the pair to be
    // completed.
    ASSERT_TRUE(vx::PrepareCaseFolder(dir.path()).ok());
    const bool now_new = code == 4;
    EXPECT_EQ(ReadFile(dir.File("start.ana")), now_new ? new_ana : old_ana);
    EXPECT_EQ(ReadFile(dir.File("start.lmk")), now_new ? new_lmk : old_lmk);
  }
  // At least both temporaries, the record, both renames and its removal.
  EXPECT_GE(killed, 6);
}

TEST(PhasePoints, ASaveWritesBothAndKeepsTheOldOnesInTheHistory) {
  TempDir dir;
  ASSERT_TRUE(vx::WritePhasePoints(dir.path(), "intr2", Points(10), Extra(1, 1)).ok());
  ASSERT_TRUE(vx::WritePhasePoints(dir.path(), "intr2", Points(20), Extra(9, 9)).ok());
  auto ana = vx::ReadPointsFile(dir.File("intr2.ana"));
  auto lmk = vx::ReadExtraPointsFile(dir.File("intr2.lmk"));
  ASSERT_TRUE(ana.ok() && lmk.ok());
  EXPECT_EQ(*ana, Points(20));
  EXPECT_EQ(*lmk, Extra(9, 9));
  EXPECT_TRUE(FileExists(dir.File("history")));
  // No further landmarks and no file: none is made.
  TempDir plain;
  ASSERT_TRUE(vx::WritePhasePoints(plain.path(), "start", Points(10), {}).ok());
  EXPECT_FALSE(FileExists(plain.File("start.lmk")));
  // Once there is one it follows the .ana, emptied too.
  ASSERT_TRUE(vx::WritePhasePoints(dir.path(), "intr2", Points(10), {}).ok());
  EXPECT_EQ(ReadFile(dir.File("intr2.lmk")), "");
  // A folder that cannot take the files replaces neither.
  TempDir blocked;
  // Writing start.lmk/keep makes start.lmk a directory, which a regular file cannot be renamed
  // over. The .lmk half therefore cannot succeed, and the .ana must keep its old text.
  blocked.Write("start.lmk/keep", "x");
  blocked.Write("start.ana", "old");
  EXPECT_FALSE(vx::WritePhasePoints(blocked.path(), "start", Points(1), Extra(1, 1)).ok());
  EXPECT_EQ(ReadFile(blocked.File("start.ana")), "old");
}

}  // namespace
