// vxceph commands that write into a case hold its lock while they write, and
// write nothing into a case open elsewhere.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <string>

#include "casefiles/case_lock.h"
#include "image/phase_image.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace {

using vx::test::FileExists;
using vx::test::ReadFile;
using vx::test::RunVxceph;
using vx::test::TempDir;

std::string XRay() {
  vx::PhaseImage img;
  img.width = 4;
  img.height = 3;
  img.pixels.assign(12, 7);
  const auto bytes = vx::EncodePhaseImage(img, false);
  return std::string(bytes.begin(), bytes.end());
}

TEST(VxcephCaseLock, ACaseOpenElsewhereIsNotWrittenInto) {
  TempDir dir;
  dir.Write("1042/patinfo.dat", "Jane Doe\r\n1042\r\n12\r\n3\r\nf\r\n05/07/94\r\n");
  dir.Write("1042/start.kel", XRay());
  const pid_t holder = ::fork();  // a live program of this host holding the case
  if (holder == 0) {
    ::pause();
    ::_exit(0);
  }
  const std::string lock = vx::FormatCaseLock(
      {vx::LocalHostName(), "nurse", holder, static_cast<std::int64_t>(std::time(nullptr))});
  dir.Write("1042/case.lock", lock);

  const auto run = RunVxceph({"to-png", dir.File("1042/start.kel"), dir.File("1042/start.png")});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_NE(run.err.find("case in use on " + vx::LocalHostName() + " by nurse"), std::string::npos)
      << run.err;
  EXPECT_FALSE(FileExists(dir.File("1042/start.png")));
  EXPECT_EQ(ReadFile(dir.File("1042/case.lock")), lock);
  // Nor is an earlier version put back under the open session.
  dir.Write("1042/history/start.ana.20240101-101010", "1 2\r\n");
  dir.Write("1042/start.ana", "3 4\r\n");
  const auto restore = RunVxceph({"restore", dir.File("1042"), "start.ana", "20240101-101010"});
  EXPECT_EQ(restore.exit_code, 1) << restore.err;
  EXPECT_NE(restore.err.find("case in use on "), std::string::npos) << restore.err;
  EXPECT_EQ(ReadFile(dir.File("1042/start.ana")), "3 4\r\n");
  EXPECT_EQ(ReadFile(dir.File("1042/case.lock")), lock);

  // The holder ends without releasing: its lock is stale and taken over; the
  // command releases it when done. A folder that is no case needs no lock.
  ::kill(holder, SIGKILL);
  int status = 0;
  ::waitpid(holder, &status, 0);
  const auto again = RunVxceph({"to-png", dir.File("1042/start.kel"), dir.File("1042/start.png")});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_TRUE(FileExists(dir.File("1042/start.png")));
  EXPECT_FALSE(FileExists(dir.File("1042/case.lock")));
  const auto restored = RunVxceph({"restore", dir.File("1042"), "start.ana", "20240101-101010"});
  EXPECT_EQ(restored.exit_code, 0) << restored.err;
  EXPECT_EQ(ReadFile(dir.File("1042/start.ana")), "1 2\r\n");
  EXPECT_FALSE(FileExists(dir.File("1042/case.lock")));
  const auto elsewhere = RunVxceph({"to-png", dir.File("1042/start.kel"), dir.File("out.png")});
  EXPECT_EQ(elsewhere.exit_code, 0) << elsewhere.err;
  EXPECT_FALSE(FileExists(dir.File("case.lock")));
}

// An empty lock (a crash of an older version between creating and writing
// it) names nobody: writers say what it is and what to do, and write nothing.
TEST(VxcephCaseLock, AnEmptyLockIsNamedAsWhatItIs) {
  TempDir dir;
  dir.Write("1042/patinfo.dat", "Jane Doe\r\n1042\r\n12\r\n3\r\nf\r\n05/07/94\r\n");
  dir.Write("1042/start.kel", XRay());
  dir.Write("1042/history/start.ana.20240101-101010", "1 2\r\n");
  dir.Write("1042/start.ana", "3 4\r\n");
  dir.Write("1042/case.lock", "");
  const std::string expected = dir.File("1042") +
                               ": case.lock is empty or damaged (a crash of an older version "
                               "leaves it so): the program can take it over, or delete it if the "
                               "case is open nowhere, nothing written\n";
  const auto png = RunVxceph({"to-png", dir.File("1042/start.kel"), dir.File("1042/start.png")});
  EXPECT_EQ(png.exit_code, 1);
  EXPECT_EQ(png.err, "vxceph: " + expected);
  EXPECT_FALSE(FileExists(dir.File("1042/start.png")));
  const auto restore = RunVxceph({"restore", dir.File("1042"), "start.ana", "20240101-101010"});
  EXPECT_EQ(restore.exit_code, 1);
  EXPECT_EQ(restore.err, "vxceph: " + expected);
  EXPECT_EQ(ReadFile(dir.File("1042/start.ana")), "3 4\r\n");
  EXPECT_EQ(ReadFile(dir.File("1042/case.lock")), "");
}

}  // namespace
