/*
 * Checks the bin that deleted case files are moved to: how an entry is named, that bytes and
 * subfolders arrive unchanged, and that a failed move leaves the sources in place. The plain tests
 * move within one temporary folder. The MoveAcrossFileSystems fixture puts its sources on another
 * file system, and a file size limit then makes the copy of the larger file fail after the smaller
 * one has fitted.
 */
#include "casefiles/case_bin.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "file_size_limit.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace vx {
namespace {

using test::FileExists;
using test::ReadFile;
using test::TempDir;

TEST(BinEntryName, StampsLocalTime) {
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  // Months count from 0, so 11 is the 12 in the expected name.
  tm.tm_mon = 11;
  tm.tm_mday = 3;
  tm.tm_hour = 7;
  tm.tm_min = 5;
  tm.tm_sec = 9;
  // Lets mktime work out whether summer time applies, so the hour survives the trip through time_t
  // in whatever zone the test runs.
  tm.tm_isdst = -1;
  EXPECT_EQ(BinEntryName("start", std::mktime(&tm)), "start-20261203-070509");
}

TEST(MoveIntoBin, MovesFilesAndFoldersKeepingTheirBytes) {
  TempDir dir;
  // The length is given because the bytes hold a zero, which would end a plain literal early.
  dir.Write("case/start.kel", std::string("\x01\x02\x00\x03", 4));
  dir.Write("case/start.ana", "1 2\r\n");
  dir.Write("case/sub/a.txt", "nested");
  // missing.dat was never written; a source that does not exist must not fail the move of the
  // others.
  auto r = MoveIntoBin({dir.File("case/start.kel"), dir.File("case/start.ana"),
                        dir.File("case/sub"), dir.File("case/missing.dat")},
                       dir.File("case/deleted/start-1"));
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(*r, dir.File("case/deleted/start-1"));
  EXPECT_FALSE(FileExists(dir.File("case/start.kel")));
  EXPECT_FALSE(fs::exists(dir.File("case/sub")));
  EXPECT_EQ(ReadFile(*r + "/start.kel"), std::string("\x01\x02\x00\x03", 4));
  EXPECT_EQ(ReadFile(*r + "/start.ana"), "1 2\r\n");
  EXPECT_EQ(ReadFile(*r + "/sub/a.txt"), "nested");
}

TEST(MoveIntoBin, ASecondDeletionInTheSameSecondGetsItsOwnFolder) {
  TempDir dir;
  dir.Write("a", "first");
  dir.Write("b", "second");
  auto first = MoveIntoBin({dir.File("a")}, dir.File("deleted/x"));
  auto second = MoveIntoBin({dir.File("b")}, dir.File("deleted/x"));
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(*second, dir.File("deleted/x-2"));
  EXPECT_EQ(ReadFile(*first + "/a"), "first");
  EXPECT_EQ(ReadFile(*second + "/b"), "second");
}

// /dev/shm is another file system than the temporary folder, so rename
// refuses and the copy path runs.
class MoveAcrossFileSystems : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    if (!fs::is_directory("/dev/shm", ec)) GTEST_SKIP() << "no /dev/shm";
    // The process id keeps test runs going on at the same time out of each other's folder.
    src_ = fs::path("/dev/shm") / ("vx-bin-" + std::to_string(::getpid()));
    fs::create_directories(src_ / "folder");
    Put(src_ / "big.kel", std::string(200000, 'x'));
    Put(src_ / "folder" / "note.txt", "note");
  }
  void TearDown() override {
    std::error_code ec;
    // TearDown also runs after SetUp has skipped, and src_ is then still empty.
    if (!src_.empty()) fs::remove_all(src_, ec);
  }
  static void Put(const fs::path& p, const std::string& bytes) {
    FILE* f = std::fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  fs::path src_;
};

TEST_F(MoveAcrossFileSystems, CopiesVerifiesAndRemoves) {
  TempDir dir;
  auto r =
      MoveIntoBin({(src_ / "big.kel").string(), (src_ / "folder").string()}, dir.File("deleted/e"));
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(ReadFile(*r + "/big.kel"), std::string(200000, 'x'));
  EXPECT_EQ(ReadFile(*r + "/folder/note.txt"), "note");
  EXPECT_FALSE(fs::exists(src_ / "big.kel"));
  EXPECT_FALSE(fs::exists(src_ / "folder"));
}

TEST_F(MoveAcrossFileSystems, AFailedCopyRemovesNothing) {
  TempDir dir;
  // Listed before big.kel and well under the limit, so its copy can succeed first; it must still
  // be kept at the source and cleared from the bin.
  Put(src_ / "small.dat", "small");
  // Declared outside the block so that the checks run once the limit is lifted.
  Result<std::string> r = Status::Error("not run");
  {
    test::FileSizeLimit limit(100000);  // the 200000-byte copy fails part-way
    r = MoveIntoBin({(src_ / "small.dat").string(), (src_ / "big.kel").string()},
                    dir.File("deleted/e"));
  }
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.message().find("big.kel"), std::string::npos) << r.message();
  EXPECT_EQ(ReadFile((src_ / "small.dat").string()), "small");
  EXPECT_EQ(ReadFile((src_ / "big.kel").string()), std::string(200000, 'x'));
  EXPECT_FALSE(fs::exists(dir.File("deleted/e/small.dat")));
  EXPECT_FALSE(fs::exists(dir.File("deleted/e/big.kel")));
}

}  // namespace
}  // namespace vx
