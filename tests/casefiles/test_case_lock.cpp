#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "casefiles/case_lock.h"
#include "mem/temp_file.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace vx {
namespace {

using test::FileExists;
using test::ReadFile;
using test::TempDir;

// Whole seconds since 1970, the unit of the time field in a lock.
std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The id of a process that has ended (reaped, so the id is free again).
long DeadPid() {
  const pid_t child = ::fork();
  // _exit skips the exit handlers and stream flushing copied from the parent, so the child cannot
  // print test output a second time.
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

// A child that lives until the test kills it: a live holder other than us.
struct LiveChild {
  LiveChild() {
    pid = ::fork();
    if (pid == 0) {
      ::pause();
      ::_exit(0);
    }
  }
  // Killing is not enough: until it is waited for, the child stays as a zombie and its id remains
  // taken.
  ~LiveChild() {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  pid_t pid;
};

// Plants a lock as another holder would have left it, without going through Acquire.
void WriteLock(const TempDir& dir, const std::string& folder, const CaseLockHolder& h) {
  dir.Write(folder + "/" + kCaseLockFileName, FormatCaseLock(h));
}

TEST(CaseLockFile, FormatsAndParsesEveryField) {
  const CaseLockHolder h{"xray-room", "dr smith", 4242, 1766277600};
  const std::string text = FormatCaseLock(h);
  EXPECT_EQ(text, "host xray-room\r\nuser dr smith\r\npid 4242\r\ntime 1766277600\r\n");
  CaseLockHolder back;
  ASSERT_TRUE(ParseCaseLock(text, back));
  EXPECT_EQ(back.host, "xray-room");
  EXPECT_EQ(back.user, "dr smith");
  EXPECT_EQ(back.pid, 4242);
  EXPECT_EQ(back.time, 1766277600);
  // LF line ends read the same.
  ASSERT_TRUE(ParseCaseLock("host a\nuser b\npid 7\ntime 9\n", back));
  EXPECT_EQ(back.pid, 7);
}

TEST(CaseLockFile, RefusesTextThatIsNotAWholeLock) {
  // Filled in beforehand to show that a refused text leaves the caller's holder untouched. The
  // cases cover empty text, missing lines, a pid that is no number, a negative pid and plain
  // garbage.
  CaseLockHolder h{"keep", "keep", 1, 1};
  for (const char* text : {"", "host a\r\nuser b\r\n", "host a\r\nuser b\r\npid x\r\ntime 1\r\n",
                           "host a\r\nuser b\r\npid -3\r\ntime 1\r\n", "garbage\x01\x02"}) {
    EXPECT_FALSE(ParseCaseLock(text, h)) << text;
    EXPECT_EQ(h.host, "keep");
  }
}

TEST(CaseLock, TakesAFreeFolderAndReleasesOnlyItsOwnFile) {
  TempDir dir;
  const std::string folder = dir.MakeDir("1042");
  {
    CaseLock lock;
    const CaseLockAttempt a = lock.Acquire(folder);
    ASSERT_EQ(a.outcome, CaseLockOutcome::kTaken) << a.error;
    EXPECT_TRUE(lock.StillHeld());
    CaseLockHolder h;
    ASSERT_TRUE(ParseCaseLock(ReadFile(folder + "/case.lock"), h));
    EXPECT_EQ(h.host, LocalHostName());
    EXPECT_EQ(h.pid, ::getpid());
    // A few seconds of slack, because the clock moves on between taking the lock and this check.
    EXPECT_LE(std::abs(h.time - Now()), 5);
  }
  EXPECT_FALSE(FileExists(folder + "/case.lock"));

  // A lock replaced behind our back (taken over elsewhere) is not ours to remove.
  CaseLock lock;
  ASSERT_EQ(lock.Acquire(folder).outcome, CaseLockOutcome::kTaken);
  const CaseLockHolder other{"chairside", "nurse", 77, Now()};
  dir.Write("1042/case.lock", FormatCaseLock(other));
  // Ownership is judged by what the file holds now, not by the earlier success, so callers can
  // find out that they lost the lock.
  EXPECT_FALSE(lock.StillHeld());
  lock.Release();
  EXPECT_EQ(ReadFile(folder + "/case.lock"), FormatCaseLock(other));
}

TEST(CaseLock, ALiveHolderElsewhereKeepsTheLock) {
  TempDir dir;
  const std::string folder = dir.MakeDir("7");
  LiveChild child;
  struct Case {
    const char* what;
    CaseLockHolder holder;
    CaseLockOutcome expected;
  } cases[] = {
      {"another process of this host",
       {LocalHostName(), "u", child.pid, Now()},
       CaseLockOutcome::kInUse},
      {"another host, recent", {"reception", "u", 12, Now() - 3600}, CaseLockOutcome::kInUse},
      {"another host, older than 12 hours",
       {"reception", "u", 12, Now() - 13 * 3600},
       CaseLockOutcome::kOldForeign},
  };
  for (const Case& c : cases) {
    WriteLock(dir, "7", c.holder);
    CaseLock lock;
    const CaseLockAttempt a = lock.Acquire(folder);
    EXPECT_EQ(a.outcome, c.expected) << c.what;
    EXPECT_EQ(a.holder.host, c.holder.host) << c.what;
    EXPECT_EQ(a.holder.pid, c.holder.pid) << c.what;
    EXPECT_FALSE(lock.held()) << c.what;
    // A refused attempt must leave the holder's file exactly as it was, even when the lock is old.
    EXPECT_EQ(ReadFile(folder + "/case.lock"), FormatCaseLock(c.holder)) << c.what;
  }
}

TEST(CaseLock, TakesOverAStaleLockOfThisHostWithoutAsking) {
  TempDir dir;
  const std::string folder = dir.MakeDir("9");
  // A dead process, and a live process younger than the lock (a reused id).
  LiveChild young;
  // The first holder has ended. The second id is alive, but its process started just now while the
  // lock is an hour old, so that process cannot have written it.
  for (const CaseLockHolder& stale :
       {CaseLockHolder{LocalHostName(), "u", DeadPid(), Now() - 60},
        CaseLockHolder{LocalHostName(), "u", young.pid, Now() - 3600}}) {
    WriteLock(dir, "9", stale);
    EXPECT_EQ(InspectCaseLock(folder, Now()).state, CaseLockState::kStale);
    CaseLock lock;
    ASSERT_EQ(lock.Acquire(folder).outcome, CaseLockOutcome::kTaken);
    EXPECT_TRUE(lock.StillHeld());
  }
  // Nothing is left beside the lock.
  int entries = 0;
  // The lock object of each round has already been destroyed and has removed case.lock, so the
  // folder must be empty, with no temporary file of the takeover left either.
  for (const auto& e : fs::directory_iterator(folder)) (void)e, ++entries;
  EXPECT_EQ(entries, 0);
}

TEST(CaseLock, TakesOverAForeignLockOnlyWhenAsked) {
  TempDir dir;
  const std::string folder = dir.MakeDir("5");
  WriteLock(dir, "5", {"reception", "u", 12, Now() - 13 * 3600});
  CaseLock lock;
  // The second argument gives leave to take over an old lock of another host; without it the same
  // lock gives kOldForeign.
  ASSERT_EQ(lock.Acquire(folder, true).outcome, CaseLockOutcome::kTaken);
  CaseLockHolder h;
  ASSERT_TRUE(ParseCaseLock(ReadFile(folder + "/case.lock"), h));
  EXPECT_EQ(h.pid, ::getpid());
}

// Older versions created the file, then wrote it: a crash in between left an
// empty lock, and a damaged one reads the same. Nobody can be named, so it is
// offered for takeover at once rather than after 12 hours.
TEST(CaseLock, AnEmptyOrDamagedLockMayBeTakenOverAtOnce) {
  TempDir dir;
  const std::string folder = dir.MakeDir("3");
  for (const char* text : {"", "host reception\r\nuser", "\x01\x02garbage"}) {
    SCOPED_TRACE(text);
    dir.Write("3/case.lock", text);
    // Written a while ago: no writer of an older version is still at it.
    fs::last_write_time(folder + "/case.lock",
                        fs::last_write_time(folder + "/case.lock") - std::chrono::minutes(5));
    const CaseLockInspection found = InspectCaseLock(folder, Now());
    EXPECT_EQ(found.state, CaseLockState::kDamaged);
    EXPECT_EQ(found.holder.host, "unknown host");
    CaseLock lock;
    const CaseLockAttempt a = lock.Acquire(folder);
    EXPECT_EQ(a.outcome, CaseLockOutcome::kDamaged);
    EXPECT_FALSE(lock.held());
    EXPECT_EQ(ReadFile(folder + "/case.lock"), text);
    ASSERT_EQ(lock.Acquire(folder, true).outcome, CaseLockOutcome::kTaken);
    EXPECT_TRUE(lock.StillHeld());
  }
  // What the user agrees to take over is never a live lock.
  LiveChild child;
  const CaseLockHolder live{LocalHostName(), "u", child.pid, Now()};
  WriteLock(dir, "3", live);
  CaseLock lock;
  EXPECT_EQ(lock.Acquire(folder, true).outcome, CaseLockOutcome::kInUse);
  EXPECT_EQ(ReadFile(folder + "/case.lock"), FormatCaseLock(live));
}

// Entries of a folder but the lock itself.
int OthersBesideTheLock(const std::string& folder) {
  int others = 0;
  for (const auto& e : fs::directory_iterator(folder))
    others += e.path().filename() == kCaseLockFileName ? 0 : 1;
  return others;
}

// A process killed at each step of taking the lock leaves no lock or a whole
// one (stale, taken over without a word); never an empty one. The temporary
// of a kill before the link goes with the other stale ones.
TEST(CaseLock, AKillAtAnyStepOfTakingItLeavesNoLockOrAWholeOne) {
  for (const CaseLockStep stop :
       {CaseLockStep::kTemporaryCreated, CaseLockStep::kTemporaryWritten, CaseLockStep::kLinked}) {
    TempDir dir;
    const std::string folder = dir.MakeDir("8");
    const pid_t child = ::fork();
    if (child == 0) {
      CaseLock lock;
      (void)lock.Acquire(folder, false, [&](CaseLockStep step) {
        if (step == stop) ::_exit(3);
      });
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(WEXITSTATUS(status), 3);
    if (stop == CaseLockStep::kLinked) {
      CaseLockHolder h;
      ASSERT_TRUE(ParseCaseLock(ReadFile(folder + "/case.lock"), h));
      EXPECT_EQ(h.pid, child);
      EXPECT_EQ(InspectCaseLock(folder, Now()).state, CaseLockState::kStale);
      EXPECT_EQ(OthersBesideTheLock(folder), 0);
    } else {
      EXPECT_FALSE(FileExists(folder + "/case.lock"));
      EXPECT_EQ(OthersBesideTheLock(folder), 1);  // the temporary
      EXPECT_EQ(RemoveStaleTemporaries(folder), 1);
    }
    CaseLock lock;
    ASSERT_EQ(lock.Acquire(folder).outcome, CaseLockOutcome::kTaken);
    EXPECT_EQ(OthersBesideTheLock(folder), 0);
  }
}

// The same with real kills at random moments of processes that take and
// release the lock over and over: every lock left is whole.
TEST(CaseLock, RandomKillsWhileTakingItNeverLeaveAnEmptyLock) {
  TempDir dir;
  const std::string folder = dir.MakeDir("12");
  std::mt19937 random(5);
  int left = 0, damaged = 0;
  const int trials = 200;
  for (int trial = 0; trial < trials; ++trial) {
    const pid_t child = ::fork();
    if (child == 0) {
      for (;;) {
        CaseLock lock;
        if (lock.Acquire(folder).outcome != CaseLockOutcome::kTaken) ::_exit(1);
      }
    }
    ::usleep(200 + random() % 3000);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "trial " << trial;
    if (FileExists(folder + "/case.lock")) {
      ++left;
      CaseLockHolder h;
      if (!ParseCaseLock(ReadFile(folder + "/case.lock"), h)) ++damaged;
    }
    (void)RemoveStaleTemporaries(folder);
  }
  std::printf("%d kills while taking the lock: %d left a lock, %d of them empty or damaged\n",
              trials, left, damaged);
  EXPECT_EQ(damaged, 0);
  CaseLock lock;
  EXPECT_EQ(lock.Acquire(folder).outcome, CaseLockOutcome::kTaken);
}

TEST(CaseLock, TwoObjectsOfOneProcessHandTheLockOver) {
  TempDir dir;
  const std::string folder = dir.MakeDir("11");
  CaseLock first;
  ASSERT_EQ(first.Acquire(folder).outcome, CaseLockOutcome::kTaken);
  CaseLock second;
  // Both objects share one process id, so this succeeds where another live process would get
  // kInUse. The id alone therefore cannot tell whose lock it is, and the first object has to
  // notice its loss.
  ASSERT_EQ(second.Acquire(folder).outcome, CaseLockOutcome::kTaken);
  EXPECT_FALSE(first.StillHeld());
  first.Release();  // must not remove the second's lock
  EXPECT_TRUE(second.StillHeld());
}

TEST(CaseLock, AFolderThatCannotBeWrittenIsAnError) {
  TempDir dir;
  CaseLock lock;
  const CaseLockAttempt a = lock.Acquire(dir.File("no-such-folder"));
  // A folder that does not exist is reported as an error and not as a lock held by someone.
  EXPECT_EQ(a.outcome, CaseLockOutcome::kError);
  EXPECT_NE(a.error.find("case.lock"), std::string::npos);
}

}  // namespace
}  // namespace vx
