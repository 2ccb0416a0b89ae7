/*
 * Checks the landmark file, a text of 22 coordinate pairs, in both directions. Writing stores X
 * and Y only, so reading has to derive the placed flag from the coordinates: (0, 0) means not
 * placed. Parsing either yields a complete set or an error with file and line, and a failed read
 * or write leaves the earlier data as it was.
 */
#include "casefiles/points_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "file_size_limit.h"
#include "support/temp_dir.h"

namespace {

using vx::test::ReadFile;
using vx::test::TempDir;

// Covers the edge cases of the format: entry 3 is not placed, entry 5 has one zero coordinate yet
// counts as placed, and entry 6 holds both ends of the 16-bit range. The flags agree with the
// coordinates throughout, otherwise the set could not survive a round trip unchanged.
vx::CephPointSet SampleSet() {
  vx::CephPointSet set{};
  for (int i = 0; i < vx::kEnteredLandmarkCount; ++i) {
    set[i].X = static_cast<std::int16_t>(10 * i - 40);  // some negative
    set[i].Y = static_cast<std::int16_t>(300 - 7 * i);
    set[i].Valid = 1;
  }
  set[3] = {0, 0, 0};
  set[5] = {0, -12, 1};
  set[6] = {-32768, 32767, 1};
  return set;  // 20 and 21 stay (0, 0) as after entry
}

std::string Lines(int count, const std::string& line) {
  std::string s;
  for (int i = 0; i < count; ++i) s += line;
  return s;
}

TEST(PointsFile, RoundTripKeepsCoordinatesAndDerivesValid) {
  TempDir dir;
  const vx::CephPointSet set = SampleSet();
  ASSERT_TRUE(vx::WritePointsFile(dir.File("start.ana"), set).ok());
  std::string text = ReadFile(dir.File("start.ana"));
  // Entry 0 is (-40, 300) and entry 1 is (-30, 293); with their line ends they take nine bytes
  // each.
  EXPECT_EQ(text.substr(0, 18), "-40 300\r\n-30 293\r\n");
  EXPECT_NE(text.find("\r\n-32768 32767\r\n"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 10), "0 0\r\n0 0\r\n");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 22);

  auto back = vx::ReadPointsFile(dir.File("start.ana"));
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_EQ(*back, set);  // (0,0) entries come back with Valid 0
  EXPECT_EQ((*back)[3].Valid, 0);
  EXPECT_EQ((*back)[5].Valid, 1);
  EXPECT_EQ((*back)[20].Valid, 0);
}

TEST(PointsFile, ValidComesFromTheCoordinatesNotFromTheSet) {
  vx::CephPointSet set{};
  set[0] = {5, 0, 0};  // placed flag lost, but nonzero reads back as placed
  set[1] = {0, 0, 1};  // flagged, but (0, 0) reads back as not placed
  auto back = vx::ParsePointsFile(vx::EncodePointsFile(set), "start.ana");
  ASSERT_TRUE(back.ok());
  EXPECT_EQ((*back)[0], (vx::CephMarkPoint{5, 0, 1}));
  EXPECT_EQ((*back)[1], (vx::CephMarkPoint{0, 0, 0}));
}

TEST(PointsFile, ReadsLfAndCrLfAlike) {
  auto crlf = vx::ParsePointsFile(Lines(22, "12 -7\r\n"), "a.ana");
  auto lf = vx::ParsePointsFile(Lines(22, "12 -7\n"), "a.ana");
  // Several whole pairs may share a line, blank lines are skipped, and text after the last
  // landmark is ignored as long as it is not a number.
  auto loose = vx::ParsePointsFile("  12\t-7\n\n" + Lines(21, "12 -7 ") + "\nextra text", "a.ana");
  ASSERT_TRUE(crlf.ok()) << crlf.message();
  ASSERT_TRUE(lf.ok()) << lf.message();
  ASSERT_TRUE(loose.ok()) << loose.message();
  EXPECT_EQ(*crlf, *lf);
  EXPECT_EQ(*crlf, *loose);
  EXPECT_EQ((*crlf)[21], (vx::CephMarkPoint{12, -7, 1}));
}

TEST(PointsFile, BadFilesAreRejectedNamingFileAndLine) {
  struct Case {
    std::string text;
    std::string why;
  };
  // Line numbers count from 1 and name the line at which reading failed. The row with the NUL byte
  // passes its length of 8 explicitly, since the string would otherwise end at that byte; the
  // message shows it as a question mark.
  const Case cases[] = {
      {Lines(21, "1 2\r\n"), "line 22: file ends after 21 of 22 landmarks"},
      {Lines(21, "1 2\r\n") + "3\r\n", "line 22: file ends after 21 of 22 landmarks"},
      {"", "line 1: file ends after 0 of 22"},
      {Lines(4, "1 2\r\n") + "7 abc\r\n" + Lines(17, "1 2\r\n"),
       "line 5: \"abc\" is not a whole number"},
      {"1.5 2\r\n" + Lines(21, "1 2\r\n"), "line 1: \"1.5\" is not a whole number"},
      {Lines(6, "1 2\r\n") + "40000 2\r\n" + Lines(15, "1 2\r\n"),
       "line 7: 40000 is outside -32768 .. 32767"},
      {Lines(6, "1 2\r\n") + "1 -32769\r\n" + Lines(15, "1 2\r\n"), "line 7: -32769 is outside"},
      {Lines(2, "1 2\r\n") + "1 99999999999999999999999\r\n" + Lines(19, "1 2\r\n"),
       "line 3: 99999999999999999999999 is outside"},
      {std::string("1 2\r\n\0\r\n", 8) + Lines(21, "1 2\r\n"),
       "line 2: \"?\" is not a whole number"},
      {Lines(2, "1 2\r\n") + "1 2 7\r\n" + Lines(19, "1 2\r\n"),
       "line 3: 3 numbers where a landmark has 2"},
      {Lines(22, "1 2\r\n") + "5 6\r\n", "line 23: numbers after the 22 landmarks"},
  };
  for (const auto& c : cases) {
    auto r = vx::ParsePointsFile(c.text, "case/intr3.ana");
    ASSERT_FALSE(r.ok()) << c.why;
    EXPECT_EQ(r.message().rfind("case/intr3.ana: ", 0), 0u) << r.message();
    EXPECT_NE(r.message().find(c.why), std::string::npos) << r.message();
  }
}

TEST(PointsFile, FailedReadLeavesTheCallersSetAsItWas) {
  TempDir dir;
  // Ten good landmarks come before the bad line, so a reader that filled the caller's set while
  // parsing would be noticed.
  dir.Write("start.ana", Lines(10, "5 5\r\n") + "x y\r\n" + Lines(11, "5 5\r\n"));
  vx::CephPointSet mine = SampleSet();
  const vx::CephPointSet before = mine;
  // The result tests true only on success, so the assignment is skipped after an error.
  if (auto r = vx::ReadPointsFile(dir.File("start.ana"))) mine = *r;
  EXPECT_EQ(mine, before);
  auto missing = vx::ReadPointsFile(dir.File("final.ana"));
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.message().find("final.ana"), std::string::npos);
}

TEST(PointsFile, FailedWriteKeepsThePreviousFile) {
  TempDir dir;
  const std::string previous = Lines(22, "1 1\r\n");
  dir.Write("start.ana", previous);
  vx::Status s = vx::Status::Ok();
  {
    // The limit of 20 is reached within the third line of the new text, so the write fails after
    // it has begun; the old 110 bytes must still be there afterwards.
    vx::test::FileSizeLimit limit(20);
    s = vx::WritePointsFile(dir.File("start.ana"), SampleSet());
  }
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.message().find("start.ana"), std::string::npos);
  EXPECT_EQ(ReadFile(dir.File("start.ana")), previous);
}

}  // namespace
