#include "mem/file_commit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "casefiles/file_size_limit.h"
#include "mem/atomic_file.h"
#include "mem/temp_file.h"
#include "support/temp_dir.h"

namespace {

using vx::test::ReadFile;
using vx::test::TempDir;

std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename());
  return names;
}

const std::string kOldInfo = "Jane Doe\r\n1042\r\n12\r\n3\r\nf\r\n05/07/94\r\n";
const std::string kNewInfo = "Jane Doe\r\n1042\r\n40\r\n3\r\nm\r\n05/07/94\r\n";
const std::string kOldNorms = "1 2 3 ";
const std::string kNewNorms = "4 5 6 7 ";

void WriteOldPair(const TempDir& dir) {
  dir.Write("patinfo.dat", kOldInfo);
  dir.Write("treatpln.def", kOldNorms);
}

std::vector<vx::FileContent> NewPair() {
  return {{"patinfo.dat", kNewInfo}, {"treatpln.def", kNewNorms}};
}

// Runs the commit in a child that dies (as by kill -9: no clean-up of any
// kind) right after the `stop`-th durable step; returns false when the
// commit ran to its end before that.
bool CommitAndDieAfter(const TempDir& dir, int stop) {
  pid_t child = ::fork();
  if (child == 0) {
    int seen = 0;
    vx::Status s =
        vx::WriteFilesTogether(dir.path(), NewPair(), nullptr, [&](vx::CommitStep, std::size_t) {
          if (++seen == stop) ::_exit(3);
        });
    ::_exit(s.ok() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 3;
}

TEST(FileCommit, AKillAfterAnyStepLeavesBothOldOrBothNewOnceTheFolderIsOpened) {
  // Steps: temporary 1, temporary 2, kept together, kept 1, kept 2, record,
  // rename 1, rename 2, record removed.
  struct Case {
    int stop;
    bool expect_new;
  };
  const Case cases[] = {{1, false}, {2, false}, {3, false}, {4, false}, {5, false},
                        {6, true},  {7, true},  {8, true},  {9, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("killed after step " + std::to_string(c.stop));
    TempDir dir;
    WriteOldPair(dir);
    ASSERT_TRUE(CommitAndDieAfter(dir, c.stop));
    ASSERT_TRUE(vx::PrepareCaseFolder(dir.path()).ok());
    EXPECT_EQ(ReadFile(dir.File("patinfo.dat")), c.expect_new ? kNewInfo : kOldInfo);
    EXPECT_EQ(ReadFile(dir.File("treatpln.def")), c.expect_new ? kNewNorms : kOldNorms);
    // The old pair is kept before anything is replaced.
    std::set<std::string> expected{"patinfo.dat", "treatpln.def"};
    if (c.stop >= 3) expected.insert("history");
    EXPECT_EQ(Entries(dir.path()), expected);
  }
}

TEST(FileCommit, AnUninterruptedCommitReplacesBothAndLeavesNothingElse) {
  TempDir dir;
  WriteOldPair(dir);
  ASSERT_FALSE(CommitAndDieAfter(dir, 99));
  EXPECT_EQ(ReadFile(dir.File("patinfo.dat")), kNewInfo);
  EXPECT_EQ(ReadFile(dir.File("treatpln.def")), kNewNorms);
  EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"history", "patinfo.dat", "treatpln.def"}));
  // Both kept under one version, and the record of what was kept together.
  const auto kept = Entries(dir.File("history"));
  ASSERT_EQ(kept.size(), 3u);
  const std::string version = kept.begin()->substr(0, kept.begin()->find('.'));
  EXPECT_EQ(kept, (std::set<std::string>{version + ".commit", "patinfo.dat." + version,
                                         "treatpln.def." + version}));
}

TEST(FileCommit, ASecondWriteThatFailsReplacesNeither) {
  // A disk that fills up after the first file: the size limit makes the
  // second, longer temporary fail even for root.
  TempDir dir;
  WriteOldPair(dir);
  const std::string big(4096, 'x');
  std::size_t failed = 99;
  vx::Status s = vx::Status::Ok();
  {
    vx::test::FileSizeLimit limit(1024);
    s = vx::WriteFilesTogether(dir.path(), {{"patinfo.dat", kNewInfo}, {"treatpln.def", big}},
                               &failed);
  }
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(failed, 1u);
  EXPECT_NE(s.message().find("treatpln.def"), std::string::npos);
  EXPECT_EQ(ReadFile(dir.File("patinfo.dat")), kOldInfo);
  EXPECT_EQ(ReadFile(dir.File("treatpln.def")), kOldNorms);
  EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"patinfo.dat", "treatpln.def"}));
}

TEST(FileCommit, ARecordThatNamesAnythingButItsOwnTemporariesIsDiscarded) {
  // The record is outside input like any file in the folder: a record that
  // would rename across folders or onto another name must do nothing.
  const std::string records[] = {
      "vxcommit 1\n.x.dat.vxtmp.AAAAAA/../escaped.dat\nend\n",
      "vxcommit 1\n.x.dat.vxtmp.AAAAAA/patinfo.dat\nend\n",
      "vxcommit 1\n.x.dat.vxtmp.AAAAAA/x.dat\n",  // cut short: no end line
      "garbage",
  };
  for (const std::string& record : records) {
    SCOPED_TRACE(record);
    TempDir dir;
    dir.Write("patinfo.dat", kOldInfo);
    dir.Write("x.dat", "old x");
    dir.Write(".x.dat.vxtmp.AAAAAA", "new x");
    dir.Write(".vxcommit", record);
    ASSERT_TRUE(vx::PrepareCaseFolder(dir.path()).ok());
    EXPECT_EQ(ReadFile(dir.File("patinfo.dat")), kOldInfo);
    EXPECT_EQ(ReadFile(dir.File("x.dat")), "old x");
    EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"patinfo.dat", "x.dat"}));
  }
}

TEST(FileCommit, AnEarlierInterruptedCommitIsCompletedBeforeTheNextOne) {
  TempDir dir;
  WriteOldPair(dir);
  ASSERT_TRUE(CommitAndDieAfter(dir, 7));  // first rename done, second not
  ASSERT_TRUE(vx::WriteFilesTogether(dir.path(), {{"casenote.txt", "note"}}).ok());
  EXPECT_EQ(ReadFile(dir.File("treatpln.def")), kNewNorms);
  EXPECT_FALSE(vx::test::FileExists(dir.File(vx::kCommitRecordName)));
}

TEST(StaleTemporaries, OnlyThoseOfAWriterThatIsGoneAreRemoved) {
  TempDir dir;
  dir.Write("start.ana", "points");
  dir.Write(".start.ana.vxtmp.Ab12Cd", "left by a killed save");
  dir.Write(".startp.kel.x1Y2z3", "left by an older version");
  dir.Write(".config.backup", "not ours");
  dir.Write(".notes.vxtmp", "not ours either");
  // A save in progress holds its temporary locked.
  auto live = vx::CreateTemporaryFor(dir.File("final.ana"));
  ASSERT_TRUE(live.ok());
  EXPECT_EQ(vx::RemoveStaleTemporaries(dir.path()), 2);
  EXPECT_EQ(Entries(dir.path()),
            (std::set<std::string>{"start.ana", ".config.backup", ".notes.vxtmp",
                                   vx::NameOfPath(live->path)}));
  ::unlink(live->path.c_str());
  ::close(live->fd);
}

TEST(StaleTemporaries, AKilledSingleFileSaveLeavesNoneOnceTheFolderIsOpened) {
  TempDir dir;
  pid_t child = ::fork();
  if (child == 0) {
    auto temp = vx::CreateTemporaryFor(dir.File("startp.kel"));
    (void)vx::WriteAndSync(temp->fd, dir.File("startp.kel"), "half a photo");
    ::_exit(0);  // killed before the rename
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_EQ(Entries(dir.path()).size(), 1u);
  ASSERT_TRUE(vx::PrepareCaseFolder(dir.path()).ok());
  EXPECT_TRUE(Entries(dir.path()).empty());
}

}  // namespace
