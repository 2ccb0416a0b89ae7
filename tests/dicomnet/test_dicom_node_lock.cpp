#include "dicomnet/dicom_node_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "casefiles/case_lock.h"  // LocalHostName
#include "support/temp_dir.h"

namespace vx {
namespace {

using test::TempDir;

// A second taker, here another open of the file in this process, is refused
// by the holder's name; once the holder lets go, the lock can be had again.
TEST(DicomNodeLock, OneHolderNamedToTheNextAndFreeOnceLetGo) {
  TempDir dir;
  const std::filesystem::path inbox = dir.File("root/inbox");
  std::filesystem::create_directories(inbox);
  const std::string me = LocalHostName() + " " + std::to_string(::getpid());
  {
    Result<DicomNodeLock> first = DicomNodeLock::Take(inbox);
    ASSERT_TRUE(first.ok()) << first.status().message();
    EXPECT_EQ(test::ReadFile(dir.File("root/inbox/.node.lock")), me + "\n");
    Result<DicomNodeLock> second = DicomNodeLock::Take(inbox);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.status().message(), "another DICOM node serves " + dir.File("root") +
                                             ": pid " + std::to_string(::getpid()) + " on " +
                                             LocalHostName());
  }
  EXPECT_TRUE(DicomNodeLock::Take(inbox).ok());
}

// The file a killed node left names it; no OS lock is held on it any more,
// so it is taken over at once and names the new holder.
TEST(DicomNodeLock, TheFileOfAGoneNodeIsTakenOver) {
  TempDir dir;
  dir.Write("root/inbox/.node.lock", "otherhost 4242\n");
  Result<DicomNodeLock> lock = DicomNodeLock::Take(dir.File("root/inbox"));
  ASSERT_TRUE(lock.ok()) << lock.status().message();
  EXPECT_EQ(test::ReadFile(dir.File("root/inbox/.node.lock")),
            LocalHostName() + " " + std::to_string(::getpid()) + "\n");
}

TEST(DicomNodeLock, AnInboxThatCannotBeWrittenIsAFailure) {
  TempDir dir;
  Result<DicomNodeLock> lock = DicomNodeLock::Take(dir.File("missing/inbox"));
  ASSERT_FALSE(lock.ok());
  EXPECT_NE(lock.status().message().find(".node.lock: "), std::string::npos);
}

}  // namespace
}  // namespace vx
