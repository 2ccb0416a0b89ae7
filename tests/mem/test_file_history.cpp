/*
 * Checks how earlier contents of case files are kept under a history folder, listed, put back and
 * pruned. Each test works in a temporary folder of its own, makes versions by saving or by keeping
 * with a fixed time, then compares what the listing offers with the files really on disk. A copy
 * is named by file and version, so tests build its path from the version they just listed. Files
 * kept together share one version and a .commit record, which decides whether the set counts as
 * whole.
 */
#include "mem/file_history.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "mem/atomic_file.h"
#include "support/temp_dir.h"

namespace {

using vx::test::ReadFile;
using vx::test::TempDir;

// The order of the listing is kept: for one file the oldest version comes first, so callers read
// front() as the oldest and back() as the newest. An empty name lists the versions of every file.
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
  // Save 0 finds no file to replace, so saves 1 to 12 keep "photo 0" to "photo 11". Ten of those
  // stay, which makes "photo 2" the oldest and drops "photo 0" and "photo 1".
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
  // One fixed time for every keeping forces the versions to collide, whatever the speed of the
  // machine; only the number added at the end tells them apart.
  const std::time_t when = 1700000000;
  for (int i = 2; i <= 12; ++i) {
    // Keeping comes before the write, so pass i stores v(i-1). The eleven passes store v1 to v11:
    // v1 under the bare time, v2 with "-2", and so on up to v11 with "-11".
    ASSERT_TRUE(vx::KeepInHistory(dir.path(), "start.ana", when).ok());
    dir.Write("start.ana", "v" + std::to_string(i));
  }
  const auto v = Versions(dir, "start.ana");
  ASSERT_EQ(v.size(), 10u);
  // The time takes 15 characters, as in 20990101-000000, so substr(15) leaves just the number.
  // Compared as text, "-11" would come before "-2" and the newest copy would be taken for an old
  // one.
  EXPECT_EQ(v.back().substr(15), "-11");
  EXPECT_EQ(ReadFile(dir.File("history/start.ana." + v.back())), "v11");
  EXPECT_EQ(v.front().substr(15), "-2");  // the first two went
  EXPECT_EQ(ReadFile(dir.File("history/start.ana." + v.front())), "v2");
}

TEST(FileHistory, AnUnchangedSaveKeepsNothingAndOtherFilesAreApart) {
  TempDir dir;
  ASSERT_TRUE(vx::WriteFileKeepingHistory(dir.File("start.ana"), "a").ok());
  // The same content again must not use up one of the ten places.
  ASSERT_TRUE(vx::WriteFileKeepingHistory(dir.File("start.ana"), "a").ok());
  EXPECT_TRUE(Versions(dir, "").empty());  // a first save replaces nothing
  ASSERT_TRUE(vx::WriteFileKeepingHistory(dir.File("final.ana"), "f").ok());
  ASSERT_TRUE(vx::WriteFileKeepingHistory(dir.File("final.ana"), "g").ok());
  ASSERT_TRUE(vx::WriteFileKeepingHistory(dir.File("start.ana"), "b").ok());
  auto all = vx::ListHistory(dir.path());
  ASSERT_TRUE(all.ok());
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
  // Restoring is itself a replacement: "mistaken" goes into the history before "good" returns, so
  // a restore can be undone.
  ASSERT_TRUE(vx::RestoreFromHistory(dir.path(), "startp.kel", before[0]).ok());
  EXPECT_EQ(ReadFile(dir.File("startp.kel")), "good");
  const auto after = Versions(dir, "startp.kel");
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(ReadFile(dir.File("history/startp.kel." + after.back())), "mistaken");

  // In turn: a well-formed version that was never kept, a version and then a name that would lead
  // out of the folder, and a real version asked for under another file's name. Each must be
  // refused with the same message and leave the current file alone.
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

// The collision: a keeping of the pair cut short after the first copy,
// then the next save in the same second. Each keeping gets a version of its
// own, shared by the files it keeps and by no other keeping of any file.
TEST(FileHistory, AVersionNamesOneKeepingOfTheWholeFolder) {
  TempDir dir;
  const std::time_t when = 1700000000;
  dir.Write("patinfo.dat", "info 1");
  dir.Write("treatpln.def", "norms 1");
  dir.Write("start.ana", "points 1");
  ASSERT_TRUE(vx::KeepInHistory(dir.path(), "start.ana", when).ok());
  pid_t child = ::fork();
  if (child == 0) {
    (void)vx::KeepTogetherInHistory(dir.path(), {"patinfo.dat", "treatpln.def"}, when,
                                    [](std::size_t i) {
                                      // The callback runs after the first copy is in place. _exit
                                      // ends the child with no destructors run, so its copy of dir
                                      // does not remove the folder the parent still uses.
                                      if (i == 0) ::_exit(3);
                                    });
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_EQ(WEXITSTATUS(status), 3);
  dir.Write("patinfo.dat", "info 2");
  dir.Write("treatpln.def", "norms 2");
  ASSERT_TRUE(vx::KeepTogetherInHistory(dir.path(), {"patinfo.dat", "treatpln.def"}, when).ok());

  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.File("history")))
    names.insert(e.path().filename());
  // This was the first keeping at that time, so v carries no number and the later versions can be
  // spelled as v plus "-2", "-3" and "-4".
  const std::string v = Versions(dir, "start.ana")[0];
  EXPECT_EQ(names, (std::set<std::string>{"start.ana." + v, v + "-2.commit",
                                          "patinfo.dat." + v + "-2", v + "-3.commit",
                                          "patinfo.dat." + v + "-3", "treatpln.def." + v + "-3"}));
  // The set cut short is not offered; the whole one goes back as one.
  EXPECT_EQ(Versions(dir, "patinfo.dat"), std::vector<std::string>{v + "-3"});
  // The record of "-2" is on disk, yet it also names treatpln.def, whose copy was never made; a
  // record alone does not make a set whole.
  EXPECT_FALSE(vx::FilesOfVersion(dir.path(), "patinfo.dat", v + "-2").ok());
  auto files = vx::FilesOfVersion(dir.path(), "treatpln.def", v + "-3");
  ASSERT_TRUE(files.ok()) << files.message();
  EXPECT_TRUE(files->recorded);
  // The file asked about comes first, then its partners.
  EXPECT_EQ(files->kept, (std::vector<std::string>{"treatpln.def", "patinfo.dat"}));
  EXPECT_EQ(ReadFile(dir.File("history/patinfo.dat." + v + "-3")), "info 2");
  EXPECT_EQ(ReadFile(dir.File("history/treatpln.def." + v + "-3")), "norms 2");

  // A file that did not exist is recorded as new with the set.
  ASSERT_TRUE(vx::KeepTogetherInHistory(dir.path(), {"startd.kel", "startd.dat"}, when).ok());
  dir.Write("startd.dat", "params");
  ASSERT_TRUE(vx::KeepTogetherInHistory(dir.path(), {"startd.kel", "startd.dat"}, when).ok());
  // The version is "-4", not "-5": the earlier call found neither file, so it kept nothing and
  // used no number.
  files = vx::FilesOfVersion(dir.path(), "startd.dat", v + "-4");
  ASSERT_TRUE(files.ok()) << files.message();
  EXPECT_EQ(files->kept, std::vector<std::string>{"startd.dat"});
  EXPECT_EQ(files->created, std::vector<std::string>{"startd.kel"});
}

// Pruning a version of one file of a set takes the set with it, so that no
// listed version of the other lacks its partner.
TEST(FileHistory, PruningTakesAWholeSet) {
  TempDir dir;
  const std::time_t when = 1700000000;
  // Eleven sets are one more than the limit, so the first is pruned from both files at once.
  for (int i = 0; i < 11; ++i) {
    dir.Write("startd.kel", "photo " + std::to_string(i));
    dir.Write("startd.dat", "params " + std::to_string(i));
    ASSERT_TRUE(vx::KeepTogetherInHistory(dir.path(), {"startd.kel", "startd.dat"}, when).ok());
  }
  EXPECT_EQ(Versions(dir, "startd.kel").size(), 10u);
  EXPECT_EQ(Versions(dir, "startd.kel"), Versions(dir, "startd.dat"));
  // A photo kept alone pushes the oldest set out.
  ASSERT_TRUE(vx::KeepInHistory(dir.path(), "startd.kel", when).ok());
  const auto photos = Versions(dir, "startd.kel");
  const auto params = Versions(dir, "startd.dat");
  ASSERT_EQ(photos.size(), 10u);
  ASSERT_EQ(params.size(), 9u);
  // The photos are now nine from sets plus the lone one, which is the newest; without it both
  // files list the same versions.
  EXPECT_EQ(std::vector<std::string>(photos.begin(), photos.end() - 1), params);
  int records = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.File("history")))
    records += e.path().extension() == ".commit" ? 1 : 0;
  // Pruning removes a set's record with its copies, and a file kept alone writes none, so the
  // count matches the nine sets left.
  EXPECT_EQ(records, 9);
  for (const std::string& v : params)
    EXPECT_TRUE(vx::FilesOfVersion(dir.path(), "startd.kel", v).ok());
}

}  // namespace
