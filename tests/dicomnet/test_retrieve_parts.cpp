/*
 * Checks how part files abandoned by ended retrieves are told from those still being written, and
 * how a folder is cleared of them. A part's name carries host, pid, start time and a serial
 * number, and IsLeftoverPart decides from that name and this machine's host name.
 * RemoveLeftoverParts is then run on a real folder holding both kinds and some look-alikes. The
 * helpers build such names with the pid of a child that has already ended or with this process's
 * own.
 */
#include "dicomnet/retrieve_parts.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

// Whole seconds since the epoch, the unit of the time field in a part's name.
long long Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The pid of a process that has ended (and been reaped).
long DeadPid() {
  // The child leaves through _exit, so it runs none of the exit handlers or buffer flushes
  // inherited from the test. Until waitpid reaps it, it would still hold its pid as a zombie.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

// Part("ws", 4242, 1700000000, 2) gives "ws-4242-1700000000-2.part".
std::string Part(const std::string& host, long pid, long long time, int serial = 1) {
  return host + "-" + std::to_string(pid) + "-" + std::to_string(time) + "-" +
         std::to_string(serial) + ".part";
}

TEST(RetrieveParts, ThePrefixNamesThisProcessAndLiveWritersAreNoLeftovers) {
  const std::string host = PartHostName();
  // The host name becomes part of a file name, so a slash in it would point into another folder.
  EXPECT_EQ(host.find_first_of("/\\ "), std::string::npos) << host;
  const std::string prefix = RetrievePartPrefix(Now());
  EXPECT_EQ(prefix.rfind(host + "-" + std::to_string(::getpid()) + "-", 0), 0u) << prefix;
  EXPECT_FALSE(IsLeftoverPart(prefix + "7.part", host));

  // When in doubt the file is kept: a pid that is empty, 0 or not a number, or text after ".part",
  // makes it no leftover. Going back 100000 seconds, nearly 28 hours, puts the start well before
  // this test process began.
  const struct {
    std::string name;
    bool leftover;
  } cases[] = {
      {Part(host, DeadPid(), Now()), true},
      // This process's pid, but a retrieve begun before this process: a
      // dead writer's pid taken over since.
      {Part(host, ::getpid(), Now() - 100000), true},
      {Part("a-host-with-dashes", DeadPid(), Now()), false},  // another host: cannot be told
      {Part(host, ::getpid(), Now()), false},
      {std::to_string(DeadPid()) + "-3.part", false},  // an older version's name
      {Part(host, DeadPid(), Now()) + ".dcm", false},
      {host + "--" + std::to_string(Now()) + "-1.part", false},
      {host + "-0-" + std::to_string(Now()) + "-1.part", false},
      {host + "-x1-" + std::to_string(Now()) + "-1.part", false},
      {".part", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsLeftoverPart(c.name, host), c.leftover) << c.name;
}

TEST(RetrieveParts, OnlyDeadWritersRegularFilesInTheFolderItselfGo) {
  test::TempDir dir;
  const fs::path incoming = dir.MakeDir("out/.incoming");
  const std::string host = PartHostName();
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // folder is cleared.
  const auto put = [](const fs::path& p) { std::ofstream(p) << "half an object"; };
  const std::string dead = Part(host, DeadPid(), Now());
  const std::string live = Part(host, ::getpid(), Now(), 2);
  put(incoming / dead);
  put(incoming / live);
  put(incoming / "notes.txt");
  fs::create_directories(incoming / "sub");
  put(incoming / "sub" / dead);
  const fs::path outside = dir.File("out/kept.dcm");
  put(outside);
  // Serials 3 and 4 keep these names distinct from the first even if the system hands out the same
  // pid again.
  const std::string linked = Part(host, DeadPid(), Now(), 3);
  fs::create_symlink(outside, incoming / linked);
  const std::string folder = Part(host, DeadPid(), Now(), 4);
  fs::create_directories(incoming / folder);

  // Of six entries in the folder only one goes; the link and the subfolder stay although their
  // names alone would mark them as leftovers.
  EXPECT_EQ(RemoveLeftoverParts(incoming), 1u);
  EXPECT_FALSE(fs::exists(incoming / dead));
  for (const fs::path& kept : {incoming / live, incoming / "notes.txt", incoming / "sub" / dead,
                               outside, incoming / folder})
    EXPECT_TRUE(fs::exists(kept)) << kept;
  // Asks about the link itself, since fs::exists would follow it to the target.
  EXPECT_TRUE(fs::is_symlink(incoming / linked));
  // A folder that does not exist counts as nothing to remove, not as an error.
  EXPECT_EQ(RemoveLeftoverParts(dir.File("nowhere")), 0u);
}

}  // namespace
}  // namespace vx
