// Scan X-Ray and the inbox that the DICOM node fills: the chooser opens on
// the open patient's received radiographs, and an imported one leaves the
// inbox for the case's "originals".
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "case_inbox.h"
#include "casefiles/case_lock.h"
#include "dicomnet/dicom_inbox.h"
#include "support/source_images.h"
#include "vorantix_script.h"

namespace {

using namespace vx::test;
namespace fs = std::filesystem;

struct Inbox : ::testing::Test {
  ScratchDrive drive;
  void SetUp() override {
    drive.WriteCase("1042", {"Jane Doe", "1042", "12", "3", "f", "05/07/94"});
  }
  // A 2000 x 2000 DICOM at 0.1 mm a pixel (it imports with its own spacing).
  std::string Dicom(const std::string& relative) const {
    DicomOptions o;
    o.pixel_spacing = {{0.1, 0.1}};
    o.window = {{2000, 4000}};
    const std::string path = drive.path() + "/" + relative;
    fs::create_directories(fs::path(path).parent_path());
    EXPECT_EQ(WriteDicom(path, BarSource(2000, 2000, 500, 3500, 500, 1500, 1000), o), "");
    return path;
  }
  std::string Case(const std::string& name) const { return drive.CaseFile("1042", name); }
};

TEST_F(Inbox, AnImportedObjectLeavesTheInboxForTheOriginals) {
  const std::string received = Dicom("vorantix/inbox/1042/1.2.826.0.1.3680043.9.7777.1.dcm");
  const std::string other = Dicom("vorantix/inbox/1042/1.2.826.0.1.3680043.9.7777.2.dcm");
  const std::string bytes = ReadFile(received);
  const ScriptRun run = drive.Run(kOpenCase + "file " + received +
                                  "\nmenu image 122\npress 104\npress 101\npress 101\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_EQ(run.Lines("BOX X-RAY IMPORTED").size(), 1u) << run.Joined();
  EXPECT_EQ(run.Lines("BOX X-RAY IMPORTED")[0].find("stays in the inbox"), std::string::npos);
  EXPECT_TRUE(FileExists(Case("intr1.kel")));
  EXPECT_EQ(ReadFile(Case("originals/intr1-xray.dcm")), bytes);
  EXPECT_FALSE(FileExists(received));
  EXPECT_TRUE(FileExists(other));  // still to be filed
}

// A file imported from anywhere else stays where it was.
TEST_F(Inbox, AFileFromElsewhereStays) {
  Dicom("vorantix/inbox/1042/1.2.826.0.1.3680043.9.7777.1.dcm");
  const std::string elsewhere = Dicom("scans/ceph.dcm");
  const ScriptRun run = drive.Run(kOpenCase + "file " + elsewhere +
                                  "\nmenu image 122\npress 103\npress 101\npress 101\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_TRUE(FileExists(Case("start.kel")));
  EXPECT_TRUE(FileExists(elsewhere));
}

// The chooser's start folder: the patient's inbox while it holds files.
TEST_F(Inbox, TheChooserStartsInThePatientsInboxWhileItHoldsFiles) {
  const std::string root = drive.CaseRoot();
  EXPECT_EQ(vx::app::CaseInboxFolder(root, "1042"), "");  // no inbox at all
  fs::create_directories(root + "/inbox/1042/sub");
  EXPECT_EQ(vx::app::CaseInboxFolder(root, "1042"), "");  // only a folder in it
  const std::string received = Dicom("vorantix/inbox/1042/a.dcm");
  EXPECT_EQ(vx::app::CaseInboxFolder(root, "1042"), root + "/inbox/1042");
  EXPECT_EQ(vx::app::CaseInboxFolder(root, "2001"), "");
  // A number that is no plain name finds the node's hashed folder.
  Dicom("vorantix/inbox/" + vx::InboxPatientFolder("12-3") + "/b.dcm");
  EXPECT_EQ(vx::app::CaseInboxFolder(root, "12-3"),
            root + "/inbox/" + vx::InboxPatientFolder("12-3"));

  EXPECT_EQ(vx::app::LeaveInbox(drive.path() + "/x.dcm", root + "/inbox/1042"), "");
  EXPECT_EQ(vx::app::LeaveInbox(received, ""), "");
  EXPECT_TRUE(FileExists(received));
  EXPECT_EQ(vx::app::LeaveInbox(received, root + "/inbox/1042"), "");
  EXPECT_FALSE(FileExists(received));
}

TEST_F(Inbox, ScanXRayAndScanPhotoAreRefusedInAReadOnlyCase) {
  const std::string received = Dicom("vorantix/inbox/1042/1.2.826.0.1.3680043.9.7777.1.dcm");
  drive.Write("vorantix/1042/case.lock",
              vx::FormatCaseLock(
                  {"reception", "anna", 321, static_cast<std::int64_t>(std::time(nullptr))}));
  const ScriptRun run = drive.Run("answer Yes\n" + kOpenCase + "menu image 122\nmenu image 123\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_EQ(run.Lines("BOX READ ONLY CASE").size(), 2u) << run.Joined();
  EXPECT_TRUE(run.Lines("DIALOG PhaseSel").empty());
  EXPECT_TRUE(FileExists(received));
  EXPECT_FALSE(fs::exists(Case("originals")));
}

}  // namespace
