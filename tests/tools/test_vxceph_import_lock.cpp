// Two imports into one case at once: the case lock lets one write its X-ray
// and calibration; the other is refused with the holder named and leaves
// the case as it was, never a picture of one import beside the calibration
// of the other.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "casefiles/calibration_file.h"
#include "casefiles/case_lock.h"
#include "support/deep_dicom.h"
#include "support/run_tool.h"
#include "support/source_images.h"
#include "support/temp_dir.h"

namespace {

using vx::test::FileExists;
using vx::test::ReadFile;
using vx::test::RunVxceph;
using vx::test::TempDir;

constexpr const char* kPatient = "Jane Doe\r\n1042\r\n12\r\n3\r\nf\r\n05/07/94\r\n";

// Every file below `folder` with its bytes, by relative path.
std::vector<std::pair<std::string, std::string>> Snapshot(const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    if (e.is_regular_file())
      files.emplace_back(std::filesystem::relative(e.path(), folder).string(),
                         ReadFile(e.path().string()));
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> ImportXRay(const TempDir& dir, const std::string& dest,
                                    const char* spacing) {
  return {"import-xray", dir.File("ceph.dcm"), dir.File(dest), "--spacing", spacing};
}

void WriteSources(const TempDir& dir) {
  ASSERT_EQ(vx::test::WriteDicom(dir.File("ceph.dcm"),
                                 vx::test::BarSource(600, 500, 500, 3500, 100, 500, 250),
                                 vx::test::DicomOptions{}),
            "");
  ASSERT_EQ(
      vx::test::WriteGreyImage(dir.File("face.png"),
                               vx::test::BarSource(300, 300, 40, 200, 50, 250, 150), false, "png"),
      "");
}

bool Refused(const vx::test::ToolRun& run) {
  return run.exit_code == 1 && run.err.find(": case in use on ") != std::string::npos &&
         run.err.find(", nothing written") != std::string::npos;
}

// An importer holding the case in the middle of its writes: a process that
// took the lock as the import commands do and keeps it until told.
class Holder {
 public:
  explicit Holder(const std::string& folder) {
    int taken[2], go[2];
    // Close-on-exec, so that the commands the test runs meanwhile do not
    // keep the holder waiting.
    EXPECT_EQ(::pipe2(taken, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(go, O_CLOEXEC), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(taken[0]);
      ::close(go[1]);  // else the wait below never sees the end
      vx::CaseLock lock;
      const bool ok = lock.Acquire(folder).outcome == vx::CaseLockOutcome::kTaken;
      const char c = ok ? 'y' : 'n';
      (void)!::write(taken[1], &c, 1);
      char wait = 0;
      (void)!::read(go[0], &wait, 1);
      lock.Release();
      ::_exit(0);
    }
    ::close(taken[1]);
    ::close(go[0]);
    go_ = go[1];
    char c = 0;
    EXPECT_EQ(::read(taken[0], &c, 1), 1);
    ::close(taken[0]);
    held_ = c == 'y';
  }
  ~Holder() { Finish(); }
  bool held() const { return held_; }
  // Writes its files and releases the lock.
  void Finish() {
    if (pid_ <= 0) return;
    ::close(go_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int go_ = -1;
  bool held_ = false;
};

TEST(VxcephImportLock, AnImportIntoACaseBeingImportedIntoIsRefusedAndWritesNothing) {
  TempDir dir;
  WriteSources(dir);
  dir.Write("1042/patinfo.dat", kPatient);
  const auto first = RunVxceph(ImportXRay(dir, "1042/start.kel", "0.1"));
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const auto before = Snapshot(dir.File("1042"));

  {
    Holder other(dir.File("1042"));
    ASSERT_TRUE(other.held());
    const auto holder_lock = ReadFile(dir.File("1042/case.lock"));
    const auto xray = RunVxceph(ImportXRay(dir, "1042/start.kel", "0.2"));
    EXPECT_TRUE(Refused(xray)) << xray.exit_code << " " << xray.err;
    EXPECT_NE(xray.err.find("case in use on " + vx::LocalHostName() + " by " + vx::LocalUserName()),
              std::string::npos)
        << xray.err;
    const auto photo =
        RunVxceph({"import-photo", dir.File("face.png"), dir.File("1042/photo.kel")});
    EXPECT_TRUE(Refused(photo)) << photo.exit_code << " " << photo.err;
    // Nothing half-written: the same files with the same bytes, the holder's
    // lock as it wrote it.
    auto during = Snapshot(dir.File("1042"));
    during.erase(std::remove_if(during.begin(), during.end(),
                                [](const auto& f) { return f.first == vx::kCaseLockFileName; }),
                 during.end());
    EXPECT_EQ(during, before);
    EXPECT_EQ(ReadFile(dir.File("1042/case.lock")), holder_lock);
  }

  // Once the other import is done the same command goes through and leaves
  // no lock behind.
  const auto again = RunVxceph(ImportXRay(dir, "1042/start.kel", "0.2"));
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_FALSE(FileExists(dir.File("1042/case.lock")));
  EXPECT_NE(Snapshot(dir.File("1042")), before);
}

// Sequences nested 6000 deep crashed the import in DCMTK's parse, the case
// locked. Now it is a refusal that leaves the case as it was.
TEST(VxcephImportLock, ADeeplyNestedDicomIsRefusedAndLeavesTheCaseAsItWas) {
  TempDir dir;
  WriteSources(dir);
  dir.Write("1042/patinfo.dat", kPatient);
  ASSERT_EQ(RunVxceph(ImportXRay(dir, "1042/start.kel", "0.1")).exit_code, 0);
  const auto before = Snapshot(dir.File("1042"));
  dir.Write("ceph.dcm", vx::test::DeepDicomFile(vx::test::DeepNesting{}));
  const auto run = RunVxceph(ImportXRay(dir, "1042/start.kel", "0.2"));
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_NE(run.err.find("ceph.dcm: sequences are nested more than 64 deep"), std::string::npos)
      << run.err;
  EXPECT_EQ(Snapshot(dir.File("1042")), before);
  EXPECT_FALSE(FileExists(dir.File("1042/case.lock")));
}

TEST(VxcephImportLock, ImportersRacingIntoOneCaseLeaveOneWholeImport) {
  TempDir dir;
  WriteSources(dir);
  // Each import alone, for what its X-ray and calibration look like.
  const char* spacings[] = {"0.1", "0.2"};
  std::string xray[2];
  double map_sx[2];
  for (int i = 0; i < 2; ++i) {
    const std::string folder = "alone" + std::to_string(i);
    dir.Write(folder + "/patinfo.dat", kPatient);
    const auto run = RunVxceph(ImportXRay(dir, folder + "/start.kel", spacings[i]));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    xray[i] = ReadFile(dir.File(folder + "/start.kel"));
    auto cal = vx::ReadCalibrationFile(dir.File(folder + "/startx.cal"));
    ASSERT_TRUE(cal.ok()) << cal.message();
    map_sx[i] = cal->map_sx;
  }
  ASSERT_NE(xray[0], xray[1]);

  dir.Write("1042/patinfo.dat", kPatient);
  int refused = 0;
  for (int round = 0; round < 8; ++round) {
    std::vector<vx::test::ToolRun> runs(4);
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k)
      threads.emplace_back(
          [&, k] { runs[k] = RunVxceph(ImportXRay(dir, "1042/start.kel", spacings[k % 2])); });
    for (auto& t : threads) t.join();
    int written = 0;
    for (const auto& run : runs) {
      if (run.exit_code == 0) {
        ++written;
      } else {
        EXPECT_TRUE(Refused(run)) << run.exit_code << " " << run.err;
        ++refused;
      }
    }
    EXPECT_GE(written, 1);
    // The case holds one import whole: its X-ray with its own calibration.
    const std::string kel = ReadFile(dir.File("1042/start.kel"));
    auto cal = vx::ReadCalibrationFile(dir.File("1042/startx.cal"));
    ASSERT_TRUE(cal.ok()) << cal.message();
    const int which = kel == xray[0] ? 0 : kel == xray[1] ? 1 : -1;
    ASSERT_NE(which, -1) << "round " << round;
    EXPECT_EQ(cal->map_sx, map_sx[which]) << "round " << round;
    // No lock and no temporary file left beside them (replaced versions go
    // to the history folder).
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.File("1042")))
      if (e.is_regular_file()) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"patinfo.dat", "start.kel", "startx.cal"}))
        << "round " << round;
  }
  RecordProperty("refused", refused);
}

}  // namespace
