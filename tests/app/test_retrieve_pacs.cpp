// Scanner > Retrieve from PACS through the real program in script mode,
// against a real PACS (Orthanc on loopback ports, filled with storescu): the
// query filled from the case, a study found, retrieved and imported through
// X-RAY IMPORT with the file's spacing; a study under another patient ID
// asked about; a cancelled retrieve; the PACS chosen among several;
// nothing left outside the case.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "dicomnet/dicom_fixture.h"
#include "dicomnet/orthanc_server.h"
#include "support/free_port.h"
#include "support/source_images.h"
#include "vorantix_script.h"

namespace {

namespace fs = std::filesystem;
using namespace vx::test;

constexpr const char* kUidRoot = "1.2.826.0.1.3680043.9.7777.5";

// The temporary folders a retrieve makes in `tmp`.
int RetrieveFolders(const std::string& tmp) {
  int n = 0;
  std::error_code ec;
  for (fs::directory_iterator it(tmp, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().rfind("vorantix-retrieve.", 0) == 0) ++n;
  return n;
}

class RetrievePacs : public ::testing::Test {
 protected:
  void SetUp() override {
    drive_.WriteCase("1042", {"Jane Doe", "1042", "12", "3", "f", "05/07/94"});
    pacs_ = std::make_unique<OrthancServer>(dir_, "pacs");
    ASSERT_TRUE(pacs_->WaitReady()) << pacs_->Log();
    // This patient's study, and one of a namesake filed under another ID.
    Store("1042", "20240620", "1", 0.1);
    Store("77-1042", "20250101", "2", 0.125);
    // The program's temporary folder is this test's own (it inherits TMPDIR).
    tmp_ = dir_.MakeDir("tmp");
    ::setenv("TMPDIR", tmp_.c_str(), 1);
  }
  void TearDown() override { EXPECT_EQ(RetrieveFolders(tmp_), 0); }

  // A 1200 x 1000 radiograph of `id` at `spacing` mm a pixel, stored on the PACS.
  void Store(const std::string& id, const std::string& date, const std::string& n, double spacing) {
    DicomOptions o;
    o.pixel_spacing = {{spacing, spacing}};
    o.window = {{2000, 4000}};
    const std::string path = dir_.File("sent-" + n + ".dcm");
    ASSERT_EQ(WriteDicom(path, BarSource(1200, 1000, 500, 3500, 300, 900, 600), o), "");
    DcmFileFormat ff;
    ASSERT_TRUE(ff.loadFile(path.c_str()).good());
    ff.loadAllDataIntoMemory();
    DcmDataset* d = ff.getDataset();
    d->putAndInsertString(DCM_PatientID, id.c_str());
    d->putAndInsertString(DCM_PatientName, "DOE^JANE");
    d->putAndInsertString(DCM_StudyDate, date.c_str());
    d->putAndInsertString(DCM_StudyDescription, "Ceph");
    d->putAndInsertString(DCM_StudyInstanceUID, (std::string(kUidRoot) + n).c_str());
    d->putAndInsertString(DCM_SeriesInstanceUID, (std::string(kUidRoot) + n + ".1").c_str());
    ASSERT_TRUE(ff.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
    const ToolRun stored = RunProgram(
        "/usr/bin/storescu", {"-aet", "STORESCU", "-aec", kOrthancAet, "-to", "10", "-ta", "10",
                              "-td", "30", "127.0.0.1", std::to_string(pacs_->dicom_port()), path});
    ASSERT_EQ(stored.exit_code, 0) << stored.err << pacs_->Log();
  }
  void WritePeers() const {
    drive_.Write("vorantix/pacs-peers.txt", "archive " + pacs_->address() + " timeout=10\n");
  }
  // A peer that nothing answers at first, then the test's PACS.
  std::string WriteTwoPeers() const {
    const std::string down = "ORTHANC@127.0.0.1:" + std::to_string(FreeLoopbackPort());
    drive_.Write("vorantix/pacs-peers.txt",
                 "down " + down + " timeout=5\narchive " + pacs_->address() + " timeout=10\n");
    return down;
  }
  std::string Case(const std::string& name) const { return drive_.CaseFile("1042", name); }

  // Opens the case, chooses Retrieve from PACS and phase `phase` (a radio id).
  static std::string Open(int phase) {
    return kOpenCase + "menu image 126\npress " + std::to_string(phase) + "\npress 101\n";
  }

  TempDir dir_;
  ScratchDrive drive_;
  std::unique_ptr<OrthancServer> pacs_;
  std::string tmp_;
};

TEST_F(RetrievePacs, TheCasesStudyIsFoundRetrievedAndImportedWithItsSpacing) {
  // No peers file: said so, no dialog.
  ScriptRun run = drive_.Run(kOpenCase + "menu image 126\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_EQ(run.Lines("BOX NO PACS DEFINED|").size(), 1u) << run.Joined();
  EXPECT_TRUE(run.Lines("DIALOG PacsRetrieve").empty());

  WritePeers();
  // One peer: no CHOOSE PACS.
  run = drive_.Run(Open(103) + "dump texts dialog @/filled.txt\npress 103\n" +
                   "dump texts dialog @/found.txt\npress 101\nuntil pacs.busy=0 20000\n" +
                   "dump state @/import.txt\npress 101\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err << pacs_->Log();
  EXPECT_TRUE(run.Lines("DIALOG PacsPeer").empty()) << run.Joined();
  const std::string filled = ReadFile(drive_.path() + "/filled.txt");
  EXPECT_NE(filled.find("control 201:archive (" + pacs_->address() + ")"), std::string::npos)
      << filled;
  EXPECT_NE(filled.find("control 202:1042\n"), std::string::npos) << filled;
  EXPECT_NE(filled.find("control 203:Doe*\n"), std::string::npos) << filled;
  EXPECT_NE(filled.find("control 204:05/07/1994\n"), std::string::npos) << filled;
  // Only the study under the case's number matches the filled query.
  const std::string found = ReadFile(drive_.path() + "/found.txt");
  // Date, patient ID, name, modalities, description, images (tabs shown expanded).
  const std::size_t line = found.find("control 206[0]:06/20/2024 ");
  ASSERT_NE(line, std::string::npos) << found;
  std::string words;
  std::istringstream in(found.substr(line, found.find('\n', line) - line));
  for (std::string w; in >> w;) words += w + "|";
  EXPECT_EQ(words, "control|206[0]:06/20/2024|1042|DOE^JANE|DX|Ceph|1|");
  EXPECT_EQ(found.find("control 206[1]"), std::string::npos) << found;
  EXPECT_TRUE(run.Lines("BOX PATIENT ID DIFFERS").empty()) << run.Joined();
  EXPECT_EQ(drive_.State("import.txt")["import.spacing"], "0.1|dicom-pixel-spacing");
  ASSERT_EQ(run.Lines("BOX X-RAY IMPORTED").size(), 1u) << run.Joined();
  EXPECT_TRUE(FileExists(Case("start.kel")));
  // The original is the stored object, as the PACS had it.
  EXPECT_EQ(DatasetBytes(Case("originals/start-xray.dcm")), DatasetBytes(dir_.File("sent-1.dcm")));
  EXPECT_FALSE(fs::exists(drive_.CaseRoot() + "/inbox"));
}

TEST_F(RetrievePacs, AStudyUnderAnotherPatientIdIsRetrievedOnlyWhenConfirmed) {
  WritePeers();
  // By name alone both studies come; the later one is the namesake's.
  const std::string find = Open(104) + "set 202\npress 103\npick 206 1\n";
  ScriptRun run = drive_.Run(find + "answer No\npress 101\ndump state @/after.txt\npress 102\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  const auto asked = run.Lines("BOX PATIENT ID DIFFERS|");
  ASSERT_EQ(asked.size(), 1u) << run.Joined();
  EXPECT_NE(asked[0].find("The study's patient ID in the PACS is \"77-1042\",\\nnot this case's "
                          "ID # 1042 (DOE^JANE, 01/01/2025)."),
            std::string::npos)
      << asked[0];
  EXPECT_NE(asked[0].find("|question|YesNo(default No)|No"), std::string::npos) << asked[0];
  EXPECT_EQ(drive_.State("after.txt")["pacs.studies"], "2");
  EXPECT_TRUE(run.Lines("DIALOG XRayImport").empty());
  EXPECT_FALSE(FileExists(Case("intr1.kel")));
  EXPECT_FALSE(fs::exists(Case("originals")));

  run = drive_.Run(find + "answer Yes\npress 101\nuntil pacs.busy=0 20000\npress 101\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err << pacs_->Log();
  EXPECT_EQ(run.Lines("BOX X-RAY IMPORTED").size(), 1u) << run.Joined();
  EXPECT_TRUE(FileExists(Case("intr1.kel")));
  EXPECT_EQ(DatasetBytes(Case("originals/intr1-xray.dcm")), DatasetBytes(dir_.File("sent-2.dcm")));
}

// Cancel while the retrieve runs: nothing of it is kept, the dialog stays,
// and its CANCEL then ends it without an import.
TEST_F(RetrievePacs, ACancelledRetrieveLeavesNothing) {
  WritePeers();
  const ScriptRun run =
      drive_.Run(Open(103) + "press 103\npress 101\npress 102\nuntil pacs.busy=0 20000\n" +
                 "dump state @/cancelled.txt\ndump texts dialog @/bar.txt\npress 102\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err << pacs_->Log();
  auto state = drive_.State("cancelled.txt");
  EXPECT_EQ(state["pacs.status"], "Retrieve cancelled: nothing was kept.");
  // The retrieve went to a folder of its own outside the case, emptied by
  // the cancel and removed when the dialog ended.
  EXPECT_EQ(fs::path(state["pacs.folder"]).parent_path(), fs::path(tmp_));
  EXPECT_FALSE(fs::exists(state["pacs.folder"]));
  EXPECT_NE(ReadFile(drive_.path() + "/bar.txt").find("control 207:0/"), std::string::npos);
  EXPECT_EQ(run.Lines("DIALOG PacsRetrieve end 2").size(), 1u) << run.Joined();
  EXPECT_TRUE(run.Lines("DIALOG XRayImport").empty());
  EXPECT_FALSE(FileExists(Case("start.kel")));
  EXPECT_FALSE(fs::exists(Case("originals")));
}

// Two peers, the first one down: CHOOSE PACS lists both with the first
// selected; CANCEL asks nothing more; the second one chosen is searched and
// retrieved from, and is selected the next time in the same session.
TEST_F(RetrievePacs, ThePacsChosenAmongSeveralIsTheOneSearched) {
  const std::string down = WriteTwoPeers();
  ScriptRun run = drive_.Run(kOpenCase + "menu image 126\ndump texts dialog @/peers.txt\n" +
                             "dump state @/first.txt\npress 213\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  const std::string lines = ReadFile(drive_.path() + "/peers.txt");
  EXPECT_NE(lines.find("control 211[0]:down (" + down + ")\ncontrol 211[1]:archive (" +
                       pacs_->address() + ")\n"),
            std::string::npos)
      << lines;
  EXPECT_EQ(lines.find("control 211[2]"), std::string::npos) << lines;
  EXPECT_EQ(drive_.State("first.txt")["pacs.selected"], "down (" + down + ")");
  EXPECT_EQ(run.Lines("DIALOG PacsPeer end 2").size(), 1u) << run.Joined();
  EXPECT_TRUE(run.Lines("DIALOG PhaseSel").empty()) << run.Joined();
  EXPECT_TRUE(run.Lines("DIALOG PacsRetrieve").empty()) << run.Joined();

  run = drive_.Run(kOpenCase + "menu image 126\npick 211 1\npress 212\npress 103\npress 101\n" +
                   "dump texts dialog @/filled.txt\npress 103\ndump state @/found.txt\n" +
                   "press 101\nuntil pacs.busy=0 20000\npress 101\n" +
                   // Again: the archive is selected, and OK alone goes to it.
                   "menu image 126\ndump state @/again.txt\npress 212\npress 104\npress 101\n" +
                   "dump texts dialog @/again-filled.txt\npress 102\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err << pacs_->Log();
  EXPECT_NE(ReadFile(drive_.path() + "/filled.txt")
                .find("control 201:archive (" + pacs_->address() + ")"),
            std::string::npos);
  EXPECT_EQ(drive_.State("found.txt")["pacs.studies"], "1");
  ASSERT_EQ(run.Lines("BOX X-RAY IMPORTED").size(), 1u) << run.Joined();
  EXPECT_EQ(DatasetBytes(Case("originals/start-xray.dcm")), DatasetBytes(dir_.File("sent-1.dcm")));
  EXPECT_EQ(drive_.State("again.txt")["pacs.selected"], "archive (" + pacs_->address() + ")");
  EXPECT_NE(ReadFile(drive_.path() + "/again-filled.txt")
                .find("control 201:archive (" + pacs_->address() + ")"),
            std::string::npos);
}

}  // namespace
