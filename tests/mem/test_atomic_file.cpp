#include "mem/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "casefiles/file_size_limit.h"
#include "support/temp_dir.h"

namespace {

using vx::test::ReadFile;
using vx::test::TempDir;

std::size_t EntriesIn(const std::string& folder) {
  std::size_t n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

TEST(AtomicFile, ReplacesExistingContentAndLeavesNoTemporary) {
  TempDir dir;
  dir.Write("start.ana", "old");
  ASSERT_TRUE(vx::WriteFileAtomically(dir.File("start.ana"), std::string_view("1 2\r\n")).ok());
  EXPECT_EQ(ReadFile(dir.File("start.ana")), "1 2\r\n");
  EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

TEST(AtomicFile, FailureKeepsThePreviousFile) {
  // A file-size limit stops the write part-way for every user, root included.
  TempDir dir;
  dir.Write("case/patinfo.dat", "Jane\r\n");
  std::string folder = dir.File("case");
  vx::Status s = vx::Status::Ok();
  {
    vx::test::FileSizeLimit limit(16);
    s = vx::WriteFileAtomically(folder + "/patinfo.dat", std::string(4096, 'x'));
  }
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.message().find("patinfo.dat"), std::string::npos);
  EXPECT_EQ(ReadFile(folder + "/patinfo.dat"), "Jane\r\n");
  EXPECT_EQ(EntriesIn(folder), 1u);
}

// A save that changes nothing writes nothing: on a disk that takes no more
// bytes (or a read-only folder) it still succeeds, and the file stays the
// same file.
TEST(AtomicFile, UnchangedContentIsNotRewritten) {
  TempDir dir;
  dir.Write("start.ana", "1 2\r\n");
  struct stat before {};
  ASSERT_EQ(::stat(dir.File("start.ana").c_str(), &before), 0);
  vx::Status same = vx::Status::Ok(), changed = vx::Status::Ok();
  {
    vx::test::FileSizeLimit limit(0);
    same = vx::WriteFileAtomically(dir.File("start.ana"), std::string_view("1 2\r\n"));
    changed = vx::WriteFileAtomically(dir.File("start.ana"), std::string_view("1 3\r\n"));
  }
  EXPECT_TRUE(same.ok()) << same.message();
  EXPECT_FALSE(changed.ok());
  struct stat after {};
  ASSERT_EQ(::stat(dir.File("start.ana").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(ReadFile(dir.File("start.ana")), "1 2\r\n");
  EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

TEST(AtomicFile, ReadsRefuseAFifoOrADeviceWithoutBlocking) {
  // A FIFO with no writer would block an ordinary open for ever.
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.File("start.kel").c_str(), 0644), 0);
  ::alarm(20);  // a hang ends the test program instead of the whole run
  for (const std::string& path : {dir.File("start.kel"), std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    auto whole = vx::ReadWholeFile(path);
    EXPECT_FALSE(whole.ok());
    EXPECT_NE(whole.message().find("not a regular file"), std::string::npos);
    EXPECT_FALSE(vx::ReadFilePrefix(path, 22).ok());
    EXPECT_FALSE(vx::ReadWholeTextFile(path).ok());
  }
  ::alarm(0);
}

TEST(AtomicFile, MissingFolderIsReportedWithTheFileName) {
  TempDir dir;
  vx::Status s = vx::WriteFileAtomically(dir.File("nope/x.dat"), std::string_view("x"));
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.message().find("x.dat"), std::string::npos);
}

TEST(AtomicFile, FailedRenameIsReportedAndLeavesNoTemporary) {
  // A folder in the way of the target makes the final rename fail after the
  // data was written: the temporary must not be left behind.
  TempDir dir;
  dir.MakeDir("target");
  vx::Status s = vx::WriteFileAtomically(dir.File("target"), std::string_view("x"));
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

TEST(AtomicFile, ReadWholeFileReportsMissingFiles) {
  TempDir dir;
  auto r = vx::ReadWholeFile(dir.File("absent.kel"));
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.message().find("absent.kel"), std::string::npos);
  dir.Write("present.kel", std::string("\x01\x02", 2));
  auto ok = vx::ReadWholeFile(dir.File("present.kel"));
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->size(), 2u);
  EXPECT_TRUE(vx::RegularFileExists(dir.File("present.kel")));
  EXPECT_FALSE(vx::RegularFileExists(dir.path()));
}

// Readers built on these pass the kinds on; callers test them, not the text.
TEST(AtomicFile, ReadRefusalsCarryTheirKind) {
  using vx::ErrorKind;
  TempDir dir;
  dir.Write("five.kel", "12345");
  dir.MakeDir("folder");
  ASSERT_EQ(::mkfifo(dir.File("pipe").c_str(), 0644), 0);
  ::alarm(20);  // a hang ends the test program instead of the whole run
  const struct {
    std::string path;
    std::uint64_t max_bytes;
    ErrorKind kind;
  } cases[] = {
      {dir.File("absent.kel"), 100, ErrorKind::kCannotOpen},
      {dir.File("folder"), 100, ErrorKind::kNotRegularFile},
      {dir.File("pipe"), 100, ErrorKind::kNotRegularFile},
      {"/dev/zero", 100, ErrorKind::kNotRegularFile},
      {dir.File("five.kel"), 4, ErrorKind::kTooLarge},
      {dir.File("five.kel"), 5, ErrorKind::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.max_bytes));
    auto whole = vx::ReadWholeFile(c.path, c.max_bytes);
    EXPECT_EQ(whole.kind(), c.kind) << whole.message();
    EXPECT_EQ(whole.status().kind(), c.kind);
    EXPECT_EQ(vx::ReadWholeTextFile(c.path, c.max_bytes).kind(), c.kind);
    // The prefix reader has no size limit to refuse.
    const ErrorKind prefix = c.kind == ErrorKind::kTooLarge ? ErrorKind::kNone : c.kind;
    EXPECT_EQ(vx::ReadFilePrefix(c.path, 3).kind(), prefix);
  }
  ::alarm(0);
}

}  // namespace
