/*
 * Checks that replacing a file's content keeps the old content as a version in the history
 * subfolder, and that a version can be put back. The tests save through WriteFileKeepingHistory or
 * KeepInHistory, ask ListHistory for the versions, and read the kept copies directly at
 * history/NAME.VERSION. They expect the list oldest first, so front() is the oldest kept version
 * and back() the latest.
 */
#include "mem/file_history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mem/atomic_file.h"
#include "support/temp_dir.h"

namespace {

using vx::test::ReadFile;
using vx::test::TempDir;

std::vector<std::string> Versions(const TempDir& dir, const std::string& name) {
  auto list = vx::ListHistory(dir.path(), name);
  EXPECT_TRUE(list.ok()) << list.message();
  std::vector<std::string> v;
  for (const auto& h : *list) v.push_back(h.version);
  return v;
}

TEST(FileHistory, EveryReplacementKeepsThePreviousContentAndTheNewestTenStay) {
  TempDir dir;
  const std::string path = dir.File("startp.kel");
  // The first save replaces nothing, so saves 1 to 12 keep photos 0 to 11; dropping the two oldest
  // leaves 2 to 11.
  for (int i = 0; i < 13; ++i)
    ASSERT_TRUE(vx::WriteFileKeepingHistory(path, "photo " + std::to_string(i)).ok());
  // 12 replacements, all within a few seconds: the newest 10 are kept.
  auto list = vx::ListHistory(dir.path(), "startp.kel");
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 10u);
  EXPECT_EQ(ReadFile(dir.File("history/startp.kel." + list->back().version)), "photo 11");
  EXPECT_EQ(ReadFile(dir.File("history/startp.kel." + list->front().version)), "photo 2");
  EXPECT_EQ(list->back().size, 8u);
  EXPECT_EQ(ReadFile(path), "photo 12");
}

TEST(FileHistory, SameSecondVersionsSortByNumberNotByText) {
  TempDir dir;
  dir.Write("start.ana", "v1");
  const std::time_t when = 1700000000;
  // Round i keeps v(i-1), then writes v(i). That makes versions v1 to v11, and the limit of ten
  // drops v1.
  for (int i = 2; i <= 12; ++i) {
    ASSERT_TRUE(vx::KeepInHistory(dir.path(), "start.ana", when).ok());
    dir.Write("start.ana", "v" + std::to_string(i));
  }
  const auto v = Versions(dir, "start.ana");
  ASSERT_EQ(v.size(), 10u);
  // The date and time take 15 characters, as in 20990101-000000, so the rest is the number.
  // Compared as text, "-11" would come before "-2".
  EXPECT_EQ(v.back().substr(15), "-11");
  EXPECT_EQ(ReadFile(dir.File("history/start.ana." + v.back())), "v11");
  EXPECT_EQ(v.front().substr(15), "-2");  // the first two went
  EXPECT_EQ(ReadFile(dir.File("history/start.ana." + v.front())), "v2");
}

TEST(FileHistory, AnUnchangedSaveKeepsNothingAndOtherFilesAreApart) {
  TempDir dir;
  ASSERT_TRUE(vx::WriteFileKeepingHistory(dir.File("start.ana"), "a").ok());
  ASSERT_TRUE(vx::WriteFileKeepingHistory(dir.File("start.ana"), "a").ok());
  EXPECT_TRUE(Versions(dir, "").empty());  // a first save replaces nothing
  ASSERT_TRUE(vx::WriteFileKeepingHistory(dir.File("final.ana"), "f").ok());
  ASSERT_TRUE(vx::WriteFileKeepingHistory(dir.File("final.ana"), "g").ok());
  ASSERT_TRUE(vx::WriteFileKeepingHistory(dir.File("start.ana"), "b").ok());
  auto all = vx::ListHistory(dir.path());
  ASSERT_TRUE(all.ok());
  // Only f replaced by g and a replaced by b count, one version each.
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[0].file, "final.ana");
  EXPECT_EQ((*all)[1].file, "start.ana");
}

TEST(FileHistory, RestorePutsAVersionBackAndKeepsTheCurrentOne) {
  TempDir dir;
  ASSERT_TRUE(vx::WriteFileKeepingHistory(dir.File("startp.kel"), "good").ok());
  ASSERT_TRUE(vx::WriteFileKeepingHistory(dir.File("startp.kel"), "mistaken").ok());
  const auto before = Versions(dir, "startp.kel");
  ASSERT_EQ(before.size(), 1u);
  ASSERT_TRUE(vx::RestoreFromHistory(dir.path(), "startp.kel", before[0]).ok());
  EXPECT_EQ(ReadFile(dir.File("startp.kel")), "good");
  const auto after = Versions(dir, "startp.kel");
  ASSERT_EQ(after.size(), 2u);
  // The restore is itself a replacement, so it can be undone from the newest version.
  EXPECT_EQ(ReadFile(dir.File("history/startp.kel." + after.back())), "mistaken");

  // In turn: a well-formed version that was not kept, a path as version, a path as name, and a
  // real version of another file.
  for (const auto& [name, version] :
       std::vector<std::pair<std::string, std::string>>{{"startp.kel", "20990101-000000"},
                                                        {"startp.kel", "../../x"},
                                                        {"../startp.kel", before[0]},
                                                        {"final.kel", before[0]}}) {
    vx::Status s = vx::RestoreFromHistory(dir.path(), name, version);
    EXPECT_FALSE(s.ok()) << name << " " << version;
    EXPECT_NE(s.message().find("no version"), std::string::npos) << s.message();
  }
  EXPECT_EQ(ReadFile(dir.File("startp.kel")), "good");
}

}  // namespace
