/*
 * Checks the text of treatpln.def, which holds norms chosen by age and sex, the reader that takes
 * numbers back out of it, and TransferIdealPlan, which writes it to the current folder.
 * NormsFileText is compared with a table of whole lines and then serves as the expected content of
 * written files. Because TransferIdealPlan takes no path, its tests change the current folder
 * through InFolder for as long as the call needs it.
 */
#include "casefiles/norms_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "file_size_limit.h"
#include "support/temp_dir.h"

namespace {

using vx::test::ReadFile;
using vx::test::TempDir;

TEST(NormsFile, TextDependsOnAgeAndSexAsTheTableSays) {
  struct Case {
    const char* age;
    const char* sex;
    const char* text;
  };
  // The fourth number is 61 + age for "m" from 8 to 17 (12 gives 73) and 65.5 + age / 2 for "f" up
  // to 17 (12 gives 71.5). Age 8 takes its next three numbers from the adult rows. "12abc" counts
  // as 12, empty text as 0, and a capital "F" gets the "m" row.
  const Case cases[] = {
      {"12", "m", "1 16 8 73 99 99 111 0 0 1 135 60 75 -4 -2 0 0 0 0 0 0 0 "},
      {"12", "f", "1 16 8 71.5 97 97 109 0 0 1 135 60 75 -4 -2 0 0 0 0 0 0 0 "},
      {"17", "f", "1 16 8 74 100.5 100.5 112.5 0 0 1 135 60 75 -4 -2 0 0 0 0 0 0 0 "},
      {"18", "f", "1 16 8 75 101 101 113 0 0 1 135 60 75 -4 -2 0 0 0 0 0 0 0 "},
      {"17", "m", "1 16 8 78 107 107 119 0 0 1 135 60 75 -4 -2 0 0 0 0 0 0 0 "},
      {"40", "m", "1 16 8 78 108 108 120 0 0 1 135 60 75 -4 -2 0 0 0 0 0 0 0 "},
      {"9", "f", "1 16 8 70 92 92 104 0 0 1 135 60 75 -4 -2 0 0 0 0 0 0 0 "},
      {"15", "f", "1 16 8 73 99.5 99.5 111.5 0 0 1 135 60 75 -4 -2 0 0 0 0 0 0 0 "},
      {"12", "F", "1 16 8 73 99 99 111 0 0 1 135 60 75 -4 -2 0 0 0 0 0 0 0 "},
      {"8", "f", "1 16 8 69.5 101 101 113 0 0 1 135 60 75 -4 -2 0 0 0 0 0 0 0 "},
      {"8", "m", "1 16 8 69 108 108 120 0 0 1 135 60 75 -4 -2 0 0 0 0 0 0 0 "},
      {"12abc", "m", "1 16 8 73 99 99 111 0 0 1 135 60 75 -4 -2 0 0 0 0 0 0 0 "},
      {"", "f", "1 16 8 65.5 101 101 113 0 0 1 135 60 75 -4 -2 0 0 0 0 0 0 0 "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vx::NormsFileText(c.age, c.sex), c.text) << c.age << " " << c.sex;
}

TEST(NormsFile, TwentyTwoNumbersEachFollowedByOneSpace) {
  std::string text = vx::NormsFileText("14", "f");
  EXPECT_EQ(std::count(text.begin(), text.end(), ' '), vx::kNormsFileNumberCount);
  EXPECT_EQ(text.back(), ' ');
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(text.find("  "), std::string::npos);
}

TEST(NormsFile, ReaderTakesTheFirstFifteenNumbers) {
  TempDir dir;
  ASSERT_TRUE(vx::WriteNormsFile(dir.File("treatpln.def"), "12", "f").ok());
  auto norms = vx::ReadNormsFile(dir.File("treatpln.def"));
  ASSERT_TRUE(norms.ok()) << norms.message();
  // The file holds 22 numbers; the seven zeros at its end are not returned.
  const std::vector<float> want = {1, 16, 8, 71.5f, 97, 97, 109, 0, 0, 1, 135, 60, 75, -4, -2};
  EXPECT_EQ(*norms, want);
}

TEST(NormsFile, ReaderStopsAtTheFirstItemThatIsNotANumber) {
  EXPECT_EQ(vx::ParseNormsText("1 16\r\n abc 8"), (std::vector<float>{1, 16}));
  // An item has to be a number as a whole: "8x" is dropped, not read as 8, and the 3 after it is
  // not reached.
  EXPECT_EQ(vx::ParseNormsText("1 16 8x 3"), (std::vector<float>{1, 16}));
  EXPECT_TRUE(vx::ParseNormsText("").empty());
  EXPECT_EQ(vx::ParseNormsText("2.5\t-4"), (std::vector<float>{2.5f, -4}));

  TempDir dir;
  auto missing = vx::ReadNormsFile(dir.File("treatpln.def"));
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.message().find("treatpln.def"), std::string::npos);
}

// Changes the current folder of the whole process and puts it back on leaving the scope, also when
// a failed ASSERT returns early.
class InFolder {
 public:
  explicit InFolder(const std::string& folder) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~InFolder() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

TEST(TransferIdealPlan, WritesTreatplnDefInTheCurrentFolder) {
  TempDir dir;
  {
    InFolder in(dir.path());
    EXPECT_EQ(vx::TransferIdealPlan("12", "m"), 1);
  }
  EXPECT_EQ(ReadFile(dir.File("treatpln.def")), vx::NormsFileText("12", "m"));
}

TEST(TransferIdealPlan, AFailedWriteIsAFailureAndKeepsThePreviousFile) {
  TempDir dir;
  dir.Write("treatpln.def", "previous");
  // Starts as 1, the success value, so the 0 checked below can come only from the call.
  std::int16_t result = 1;
  {
    InFolder in(dir.path());
    // Ten bytes are far fewer than the norms text needs, so the write fails part-way. The old
    // content survives only if the new text is not written over it in place.
    vx::test::FileSizeLimit limit(10);
    result = vx::TransferIdealPlan("12", "f");
  }
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadFile(dir.File("treatpln.def")), "previous");
}

TEST(TransferIdealPlan, AFolderThatIsGoneIsAFailure) {
  TempDir dir;
  std::string gone = dir.MakeDir("gone");
  InFolder in(gone);
  // The folder is removed while it is the current one, so a file can no longer be created there.
  ASSERT_EQ(::rmdir(gone.c_str()), 0);
  EXPECT_EQ(vx::TransferIdealPlan("12", "f"), 0);
}

}  // namespace
