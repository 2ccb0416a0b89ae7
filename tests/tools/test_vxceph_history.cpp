#include <gtest/gtest.h>

#include <string>

#include "mem/file_history.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace {

using vx::test::ReadFile;
using vx::test::RunVxceph;
using vx::test::TempDir;

TEST(VxcephHistory, ListsTheKeptVersionsAndRestoreUndoesAMistake) {
  TempDir dir;
  ASSERT_TRUE(vx::WriteFileKeepingHistory(dir.File("startp.kel"), "good photo").ok());
  ASSERT_TRUE(vx::WriteFileKeepingHistory(dir.File("startp.kel"), "mistaken").ok());
  ASSERT_TRUE(vx::WriteFileKeepingHistory(dir.File("start.ana"), "1 2").ok());
  ASSERT_TRUE(vx::WriteFileKeepingHistory(dir.File("start.ana"), "3 4").ok());

  auto all = RunVxceph({"history", dir.path()});
  ASSERT_EQ(all.exit_code, 0) << all.err;
  auto kept = vx::ListHistory(dir.path());
  ASSERT_TRUE(kept.ok());
  ASSERT_EQ(kept->size(), 2u);
  const std::string photo_version = (*kept)[1].version;
  EXPECT_EQ(all.out, "start.ana\t" + (*kept)[0].version + "\t3\n" + "startp.kel\t" + photo_version +
                         "\t10\n");
  auto one = RunVxceph({"history", dir.path(), "startp.kel"});
  EXPECT_EQ(one.out, "startp.kel\t" + photo_version + "\t10\n");

  auto restored = RunVxceph({"restore", dir.path(), "startp.kel", photo_version});
  ASSERT_EQ(restored.exit_code, 0) << restored.err;
  EXPECT_EQ(ReadFile(dir.File("startp.kel")), "good photo");
  auto after = vx::ListHistory(dir.path(), "startp.kel");
  ASSERT_TRUE(after.ok());
  ASSERT_EQ(after->size(), 2u);
  EXPECT_EQ(ReadFile(dir.File("history/startp.kel." + after->back().version)), "mistaken");
}

TEST(VxcephHistory, BadVersionsAndNamesAreRefused) {
  TempDir dir;
  auto missing = RunVxceph({"restore", dir.path(), "startp.kel", "20240101-101010"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("no version 20240101-101010"), std::string::npos) << missing.err;
  EXPECT_EQ(RunVxceph({"restore", dir.path(), "../x", "20240101-101010"}).exit_code, 2);
  EXPECT_EQ(RunVxceph({"history", dir.path(), "a/b"}).exit_code, 2);
  auto empty = RunVxceph({"history", dir.path()});
  EXPECT_EQ(empty.exit_code, 0);
  EXPECT_EQ(empty.out, "");
}

}  // namespace
