// vxceph pacs against a real PACS: Orthanc on the loopback address, filled
// with DCMTK's storescu, then searched and retrieved by vxceph. Every client
// has bounded timeouts; the server is stopped by the fixture.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcvrobow.h>
#include <dcmtk/dcmnet/scp.h>
#include <dcmtk/oflog/oflog.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "casefiles/calibration_file.h"
#include "casefiles/patient_info.h"
#include "dicomnet/dicom_fixture.h"
#include "dicomnet/orthanc_server.h"
#include "dicomnet/pacs_answers.h"
#include "dicomnet/pacs_client.h"
#include "dicomnet/retrieve_parts.h"
#include "image/bitmap_file.h"
#include "support/deep_dicom.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using vx::test::BackgroundProgram;
using vx::test::DatasetBytes;
using vx::test::OrthancServer;
using vx::test::RunProgram;
using vx::test::RunVxceph;
using vx::test::TempDir;
using vx::test::TestObject;
using vx::test::ToolRun;

// The UIDs of the test objects hang below this root, and its trailing dot lets a number be
// appended directly. Studies end in 10, 20, 30 and 40, each study's series in the next number (11,
// 21, 31, 41), and an object adds its own count to the series UID, as in 11.2 for the second
// object of series 11.
constexpr const char* kUidRoot = "1.2.826.0.1.3680043.9.7777.";

// SetUp and StoreLargeStudy fill this by position, so the order of the members must match their
// initialiser lists. In studies_ the sop_uid stays empty, as an entry there describes a whole
// study; SetUp copies the entry and sets the UID for each object it writes.
struct StudyObject {
  std::string patient_id, patient_name, birth_date, study_date, modality, description;
  std::string study_uid, series_uid, sop_uid;
  std::uint16_t rows = 64, columns = 80;
};

// A radiograph of the study, written as a DICOM file.
void WriteStudyObject(const std::string& path, const StudyObject& s, unsigned seed) {
  // The file is made in two steps: WriteTestObject writes a complete object, which is then loaded
  // again, given the patient, study and series values, and saved over itself. The ASSERTs need a
  // void function and leave only this one, so a caller goes on after a failure unless it checks
  // for one.
  TestObject o;
  o.patient_id = s.patient_id;
  o.sop_instance_uid = s.sop_uid;
  o.sop_class_uid = UID_DigitalXRayImageStorageForPresentation;
  o.rows = s.rows;
  o.columns = s.columns;
  o.seed = seed;
  ASSERT_TRUE(WriteTestObject(path, o));
  DcmFileFormat ff;
  ASSERT_TRUE(ff.loadFile(path.c_str()).good());
  ff.loadAllDataIntoMemory();  // saved over the file it reads from
  DcmDataset* d = ff.getDataset();
  d->putAndInsertString(DCM_PatientName, s.patient_name.c_str());
  d->putAndInsertString(DCM_PatientBirthDate, s.birth_date.c_str());
  d->putAndInsertString(DCM_StudyDate, s.study_date.c_str());
  d->putAndInsertString(DCM_StudyDescription, s.description.c_str());
  d->putAndInsertString(DCM_Modality, s.modality.c_str());
  d->putAndInsertString(DCM_StudyInstanceUID, s.study_uid.c_str());
  d->putAndInsertString(DCM_SeriesInstanceUID, s.series_uid.c_str());
  // This saved file is both what storescu sends and what the retrieved copies are compared with
  // later, so it must not be changed after the store.
  ASSERT_TRUE(ff.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
}

ToolRun StoreInto(const OrthancServer& pacs, const std::vector<std::string>& files) {
  // The three time limits cover connecting, the association and the DIMSE messages, so a server
  // that hangs makes storescu fail instead of stalling the test. The files follow the host and
  // port as further positional arguments.
  std::vector<std::string> args = {
      "-aet", "STORESCU", "-aec",      vx::test::kOrthancAet,
      "-to",  "10",       "-ta",       "10",
      "-td",  "30",       "127.0.0.1", std::to_string(pacs.dicom_port())};
  args.insert(args.end(), files.begin(), files.end());
  return RunProgram("/usr/bin/storescu", args);
}

// A line counts only once its newline has come: "a\nb" gives just "a", and an unfinished tail is
// dropped. Empty text gives no lines, which is how a search without matches turns into an empty
// list in the find test.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  return lines;
}

// Every file below `folder`, by name relative to it.
std::set<std::string> FilesBelow(const std::string& folder) {
  // A folder that does not exist gives an empty set and no exception, because the iterator is
  // built and advanced with an error code. The tests rely on this where a refused retrieve may not
  // have made its folder at all, and while they poll a folder that another process is still
  // filling.
  std::set<std::string> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file()) files.insert(fs::relative(it->path(), folder).string());
  return files;
}

// Three patients: two studies of 1042 (2023 and 2024), one of 2001.
class PacsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The port has to be chosen before the server is built, since it goes into the server's
    // configuration as the place to send C-MOVE objects to. Nothing listens there until a retrieve
    // by C-MOVE opens its own node on it.
    move_port_ = vx::test::FreeLoopbackPort();
    ASSERT_GT(move_port_, 0);
    // The third argument registers VORANTIX at the loopback address as a destination the PACS
    // knows. A C-MOVE names its destination by AE title only, so without this entry the PACS could
    // not tell where to connect.
    pacs_ = std::make_unique<OrthancServer>(
        dir_, "pacs",
        "\"vorantix\": [\"VORANTIX\", \"127.0.0.1\", " + std::to_string(move_port_) + "]");
    ASSERT_TRUE(pacs_->WaitReady()) << pacs_->Log();
    // The dates are chosen so that their order differs from that of the UIDs: by date the studies
    // run 10 (January 2023), 30 (March 2024), 20 (June 2024). The find test expects that order, so
    // changing a date here can change its expected lists.
    studies_ = {
        {"1042", "DOE^JANE", "20110304", "20230115", "DX", "Ceph start",
         std::string(kUidRoot) + "10", std::string(kUidRoot) + "11", ""},
        {"1042", "DOE^JANE", "20110304", "20240620", "DX", "Ceph final",
         std::string(kUidRoot) + "20", std::string(kUidRoot) + "21", ""},
        {"2001", "ROE^RICHARD", "20090101", "20240301", "CR", "Ceph", std::string(kUidRoot) + "30",
         std::string(kUidRoot) + "31", ""},
    };
    std::vector<std::string> files;
    fs::create_directories(dir_.File("sent"));
    // Each study gets two objects, so six are stored in all. The counts in the other tests (2
    // objects in a find line, 2 retrieved, 4 more instances after two sends) build on this.
    for (std::size_t s = 0; s < studies_.size(); ++s) {
      for (int i = 0; i < 2; ++i) {
        StudyObject o = studies_[s];
        // For the first study this gives UIDs ending in 11.1 and 11.2. The file is named after the
        // UID, which is how ExpectSameAsSent finds the sent file for a retrieved one.
        o.sop_uid = o.series_uid + "." + std::to_string(i + 1);
        const std::string file = dir_.File("sent/" + o.sop_uid + ".dcm");
        WriteStudyObject(file, o, static_cast<unsigned>(s * 10 + i));
        files.push_back(file);
      }
    }
    // RunProgram's result covers the whole batch, so a failing exit code here stops the set-up
    // before a test can search a PACS that is only partly filled.
    const ToolRun stored = StoreInto(*pacs_, files);
    ASSERT_EQ(stored.exit_code, 0) << stored.err << pacs_->Log();
  }

  // The arguments are taken by value so that the subcommand can be put in front and the time limit
  // at the end. Callers start with the action, such as "echo" or "find", and leave out --timeout.
  ToolRun Pacs(std::vector<std::string> args) {
    args.insert(args.begin(), "pacs");
    args.push_back("--timeout");
    args.push_back("10");
    return RunVxceph(args);
  }

  // Each retrieved file's data set equals that of the file sent.
  void ExpectSameAsSent(const std::string& out, const std::vector<std::string>& sop_uids) {
    // The folder is compared as a whole set of relative names, subfolders included, so a surplus
    // file or a part left under .incoming fails the check just as an absent object does.
    std::set<std::string> want;
    for (const std::string& uid : sop_uids) want.insert(uid + ".dcm");
    EXPECT_EQ(FilesBelow(out), want);
    for (const std::string& uid : sop_uids) {
      const std::string got = DatasetBytes(out + "/" + uid + ".dcm");
      // Two empty results would compare equal in the next check, so a copy that yields no bytes
      // has to be caught on its own.
      EXPECT_FALSE(got.empty()) << uid;
      EXPECT_EQ(got, DatasetBytes(dir_.File("sent/" + uid + ".dcm"))) << uid;
    }
  }

  // The folder is declared before the server, and members are destroyed in reverse order, so the
  // server is gone before the folder it was given is removed.
  TempDir dir_;
  int move_port_ = 0;
  // Held by pointer because the server can only be built in SetUp, once move_port_ is known.
  std::unique_ptr<OrthancServer> pacs_;
  std::vector<StudyObject> studies_;
};

TEST_F(PacsTest, EchoByAddressAndByNameFromThePeersFile) {
  ToolRun r = Pacs({"echo", pacs_->address()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, pacs_->address() + ": echo answered\n");

  // One line of the peers file holds a name, an address and options, and a line that begins with #
  // is a comment. Reached by name, the peer is printed with its address in brackets, unlike the
  // bare address above.
  dir_.Write("root/pacs-peers.txt",
             "# the practice's archive\narchive " + pacs_->address() + "  calling=VORANTIX\n");
  r = Pacs({"echo", "archive", "--root", dir_.File("root")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "archive (" + pacs_->address() + "): echo answered\n");

  // The PACS checks the called AE title: another one is refused.
  r = Pacs({"echo", "NOTORTHANC@127.0.0.1:" + std::to_string(pacs_->dicom_port())});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("vxceph: NOTORTHANC@127.0.0.1:"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("no association"), std::string::npos) << r.err;

  // An unknown name is a failure of the command (exit code 1), while a malformed filter in the
  // find test is a usage error (exit code 2).
  r = Pacs({"echo", "nosuch", "--root", dir_.File("root")});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "vxceph: no peer 'nosuch' in " + dir_.File("root") + "/pacs-peers.txt\n");
}

TEST_F(PacsTest, FindByIdNameWildcardDateRangeAndModality) {
  // The study UID is the last tab-separated field, so the text after the last tab is taken. A line
  // without a tab comes back whole, because npos + 1 wraps round to 0, and then fails the
  // comparison.
  const auto uids = [](const ToolRun& r) {
    std::vector<std::string> u;
    for (const std::string& line : Lines(r.out)) u.push_back(line.substr(line.rfind('\t') + 1));
    return u;
  };
  const std::string s1 = std::string(kUidRoot) + "10", s2 = std::string(kUidRoot) + "20",
                    s3 = std::string(kUidRoot) + "30";
  ToolRun r = Pacs({"find", pacs_->address(), "--id", "1042"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(uids(r), (std::vector<std::string>{s1, s2}));
  ASSERT_EQ(Lines(r.out).size(), 2u);
  // The fields are patient ID, name, birth date, study date, modality, description, number of
  // objects and study UID. The 2 is the pair of objects SetUp stored for the study.
  EXPECT_EQ(Lines(r.out)[0], "1042\tDOE^JANE\t20110304\t20230115\tDX\tCeph start\t2\t" + s1);

  struct Case {
    std::vector<std::string> filter;
    std::vector<std::string> studies;
  };
  // The lists are compared in order as well as in content, and the order is by study date: "CR,DX"
  // matches all three studies as s1 (20230115), s3 (20240301), s2 (20240620). A range may be open
  // at either end, so "-20231231" takes everything up to the end of 2023 and leaves s1 alone.
  const std::vector<Case> cases = {
      {{"--name", "DOE*"}, {s1, s2}},
      {{"--name", "R?E^RICH*"}, {s3}},
      {{"--date", "20240101-20241231"}, {s3, s2}},
      {{"--date", "-20231231"}, {s1}},
      {{"--date", "20240620"}, {s2}},
      {{"--modality", "CR"}, {s3}},
      {{"--modality", "CR,DX"}, {s1, s3, s2}},
      {{"--id", "1042", "--date", "20240101-"}, {s2}},
      {{"--id", "9999"}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"find", pacs_->address()};
    args.insert(args.end(), c.filter.begin(), c.filter.end());
    r = Pacs(args);
    ASSERT_EQ(r.exit_code, 0) << c.filter[0] << " " << c.filter[1] << ": " << r.err;
    EXPECT_EQ(uids(r), c.studies) << c.filter[0] << " " << c.filter[1];
  }

  // Each filter breaks one rule: a date with dashes, a range that runs backwards, a modality in
  // lower case, a wildcard in the ID, and a backslash, which separates values in DICOM. The first
  // entry spells out its type because the loop deduces the element type of the list from it.
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"--date", "2024-01-01"},
                                              {"--date", "20241231-20240101"},
                                              {"--modality", "dx"},
                                              {"--id", "10*"},
                                              {"--name", "A\\B"}}) {
    std::vector<std::string> args = {"find", pacs_->address()};
    args.insert(args.end(), bad.begin(), bad.end());
    EXPECT_EQ(Pacs(args).exit_code, 2) << bad[0] << " " << bad[1];
  }
}

TEST_F(PacsTest, GetRetrievesAStudyOrASeriesByteForByte) {
  const std::string s1 = std::string(kUidRoot) + "10";
  // For a peer given by its address alone the expected method is C-GET, where the objects come
  // back over the client's own association. C-MOVE is chosen by an option in the peers file, as in
  // the next test.
  ToolRun r = Pacs({"get", pacs_->address(), s1, dir_.File("out")});
  ASSERT_EQ(r.exit_code, 0) << r.err << pacs_->Log();
  EXPECT_NE(r.out.find("2 objects retrieved into " + dir_.File("out") + " by C-GET"),
            std::string::npos)
      << r.out;
  ExpectSameAsSent(dir_.File("out"),
                   {std::string(kUidRoot) + "11.1", std::string(kUidRoot) + "11.2"});

  // Study 30 holds the one series 31, so both of its objects are expected here.
  r = Pacs({"get", pacs_->address(), std::string(kUidRoot) + "30", dir_.File("series"), "--series",
            std::string(kUidRoot) + "31"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ExpectSameAsSent(dir_.File("series"),
                   {std::string(kUidRoot) + "31.1", std::string(kUidRoot) + "31.2"});

  // A study the PACS does not hold: its failure status, nothing left.
  r = Pacs({"get", pacs_->address(), std::string(kUidRoot) + "99", dir_.File("none")});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "vxceph: " + pacs_->address() + ": the retrieve failed (status 0xC000, 0 retrieved)\n");
  EXPECT_TRUE(FilesBelow(dir_.File("none")).empty());

  // A UID that would name a path is refused before anything is asked.
  EXPECT_EQ(Pacs({"get", pacs_->address(), "../1.2", dir_.File("x")}).exit_code, 2);
}

TEST_F(PacsTest, MoveRetrievesToThisProgramsOwnNode) {
  // The move-port must be the one SetUp put into the server's configuration: the PACS opens a
  // second connection to that port to deliver the objects. No calling title is set, so the
  // program's default has to match the registered VORANTIX; the STRANGER case below shows what
  // happens when the title does not.
  dir_.Write("root/pacs-peers.txt", "archive " + pacs_->address() + " retrieve=move move-port=" +
                                        std::to_string(move_port_) + "\n");
  const std::string s2 = std::string(kUidRoot) + "20";
  ToolRun r = Pacs({"get", "archive", s2, dir_.File("out"), "--root", dir_.File("root")});
  ASSERT_EQ(r.exit_code, 0) << r.err << pacs_->Log();
  EXPECT_NE(r.out.find("2 objects retrieved into " + dir_.File("out") + " by C-MOVE"),
            std::string::npos)
      << r.out;
  ExpectSameAsSent(dir_.File("out"),
                   {std::string(kUidRoot) + "21.1", std::string(kUidRoot) + "21.2"});

  // Calling as a title the PACS does not know as a destination: refused.
  r = Pacs(
      {"get", "archive", s2, dir_.File("other"), "--root", dir_.File("root"), "--aet", "STRANGER"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("status 0x"), std::string::npos) << r.err;
  EXPECT_TRUE(FilesBelow(dir_.File("other")).empty());
}

// Progress after each object, and a cancel from the progress: the retrieve
// ends there with what was filed, whole, and nothing half.
TEST_F(PacsTest, ProgressAndCancelOfARetrieve) {
  // This test calls the library directly, since the progress callback and the cancel flag cannot
  // be reached through the command line. The time limit is set by hand because the Pacs helper is
  // not involved.
  auto peer = vx::ParsePeerAddress(pacs_->address());
  ASSERT_TRUE(peer);
  peer->timeout_seconds = 10;
  std::vector<unsigned> seen;
  auto all = vx::PacsRetrieve(*peer, std::string(kUidRoot) + "10", "", dir_.File("all"),
                              [&](const vx::RetrieveProgress& p) { seen.push_back(p.received); });
  ASSERT_TRUE(all) << all.message();
  EXPECT_EQ(all->files.size(), 2u);
  // Only a report with both objects received is required; the number and spacing of the other
  // reports are left open.
  EXPECT_NE(std::find(seen.begin(), seen.end(), 2u), seen.end());

  // The flag is set from within the callback while the retrieve runs and is read by the retrieve,
  // hence an atomic. It must outlive the call, which is given its address.
  std::atomic<bool> cancel{false};
  auto cut = vx::PacsRetrieve(
      *peer, std::string(kUidRoot) + "10", "", dir_.File("cut"),
      [&](const vx::RetrieveProgress& p) {
        // The study has two objects: the first one's report brings received to 1 and sets the
        // flag, and the second must then not be filed. That gives the "1 retrieved" in the message
        // and the single file in the folder.
        if (p.received >= 1) cancel = true;
      },
      &cancel);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.message(), "retrieve cancelled (1 retrieved)");
  EXPECT_EQ(FilesBelow(dir_.File("cut")).size(), 1u);
  // Which of the two objects comes first is up to the PACS, so the file is compared with the sent
  // file of the same name rather than with a fixed one.
  for (const std::string& f : FilesBelow(dir_.File("cut")))
    EXPECT_EQ(DatasetBytes(dir_.File("cut/" + f)), DatasetBytes(dir_.File("sent/" + f))) << f;
}

// A small PDF whose one page says `text` (Helvetica), its cross-reference
// table at the right offsets.
std::string MinimalPdf(const std::string& text) {
  // The text goes into a PDF string in parentheses without any escaping, so it must not contain
  // parentheses or backslashes.
  const std::string stream = "BT /F1 18 Tf 72 720 Td (" + text + ") Tj ET";
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  std::string pdf = "%PDF-1.4\n";
  // Each entry is the byte position at which an object begins, so it has to be taken before the
  // object is appended. The first is 9, the length of "%PDF-1.4" and its newline.
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  // The table counts one entry more than there are objects, as entry 0 is the head of the free
  // list: five objects make "0 6". The trailer's /Size repeats the same number.
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t o : offsets) {
    char line[32];
    // A cross-reference entry has a fixed width of 20 bytes: ten digits, a space, five digits, a
    // space, the letter, a space and a newline. The zero padding and the space before the newline
    // keep to that; object 1 becomes 0000000009.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// The value of "KEY": "VALUE" in Orthanc's simplified tags (no nesting needed).
std::string JsonValue(const std::string& json, const std::string& key) {
  // The search depends on Orthanc's spacing, with a blank on both sides of the colon. A key that
  // is absent, or whose value is not a string, gives an empty result.
  const std::size_t k = json.find("\"" + key + "\" : \"");
  if (k == std::string::npos) return {};
  // The 6 stands for the quote before the key and the five characters after it: quote, blank,
  // colon, blank, quote. For "Rows" the value therefore starts 10 characters after the match. It
  // ends at the next quote, and escapes are left as they stand in the JSON.
  const std::size_t start = k + key.size() + 6;
  return json.substr(start, json.find('"', start) - start);
}

// The ids in a JSON array of strings.
std::vector<std::string> JsonStrings(const std::string& json) {
  std::vector<std::string> ids;
  // In each round q is an opening quote and end its closing one. Setting q to end makes the loop's
  // step look for the next opening quote: in ["a","b"] the pairs are found at 1 and 3, then at 5
  // and 7. Without it the text between two ids would be taken for an id.
  for (std::size_t q = json.find('"'); q != std::string::npos; q = json.find('"', q + 1)) {
    const std::size_t end = json.find('"', q + 1);
    ids.push_back(json.substr(q + 1, end - q - 1));
    q = end;
  }
  return ids;
}

// The case of patient 1042 whose phase "start" came from the PACS's first
// study: its traced X-ray as the program prints it to a bitmap, the report as
// Print Case writes it, the calibration and the original.
TEST_F(PacsTest, SendPutsTheTracedXRayAndTheReportIntoTheOriginalsStudy) {
  const std::string case_dir = dir_.MakeDir("root/1042");
  vx::PatientRecord p;
  // The name is written differently from the DOE^JANE of the stored radiograph on purpose of the
  // later check: the objects sent must carry the radiograph's form, not the one from this record.
  vx::SetPatientField(p.Name, "Jane Doe");
  vx::SetPatientField(p.PatientNumber, "1042");
  vx::SetPatientField(p.AgeYears, "12");
  vx::SetPatientField(p.AgeMonths, "3");
  vx::SetPatientField(p.Sex, "F");
  vx::SetPatientField(p.XRayDate, "2023-01-15");
  auto info = vx::EncodePatientInfo(p);
  ASSERT_TRUE(info);
  dir_.Write("root/1042/patinfo.dat", *info);
  dir_.Write("root/1042/start.kel", "the phase image; only its presence counts here");
  const int w = 40, h = 30;
  // Indices 0 to 63 are greys in steps of 4 (63 is 252), and 249 is pure red. The picture uses no
  // other index, so an error in the palette shows as a wrong colour in the returned frame.
  vx::ColourTable colours{};
  for (int i = 0; i < 64; ++i)
    colours[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(i * 4),
                                            static_cast<std::uint8_t>(i * 4),
                                            static_cast<std::uint8_t>(i * 4), 0};
  colours[249] = {255, 0, 0, 0};
  std::vector<std::uint8_t> indices(static_cast<std::size_t>(w) * h);  // rows bottom-up
  std::string expected_rgb;                                            // rows top first
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The diagonal is red and the rest a grey pattern that weighs x and y differently, so
      // swapped axes or a picture turned upside down cannot produce the same bytes.
      const std::uint8_t v = x == y ? 249 : static_cast<std::uint8_t>((x + 2 * y) % 64);
      // The bitmap's rows run from the bottom up: with h = 30 the top row, y = 0, goes to row 29
      // and starts at index 29 * 40 = 1160. The loop below reads through the same formula to
      // produce the top-first RGB bytes that the PACS should return.
      indices[static_cast<std::size_t>(h - 1 - y) * w + x] = v;
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const vx::PaletteEntry& e = colours[indices[static_cast<std::size_t>(h - 1 - y) * w + x]];
      expected_rgb +=
          {static_cast<char>(e.red), static_cast<char>(e.green), static_cast<char>(e.blue)};
    }
  dir_.Write("root/1042/start.bmp", vx::EncodeIndexedBmp(w, h, indices, colours));
  dir_.Write("root/1042/1042-start.pdf", MinimalPdf("Vorantix report for Jane Doe"));
  // With a spacing of 0.25 mm and a factor of 2, the traced X-ray is expected on the PACS with a
  // pixel spacing of 0.125 mm, which is 0.25 / 2.
  vx::Calibration cal;
  cal.source_name = "start-xray.dcm";
  cal.spacing.x_mm = cal.spacing.y_mm = 0.25;
  cal.spacing.source = vx::SpacingSource::kImager;
  cal.map_sx = cal.map_sy = 2;  // the import halved the radiograph
  cal.source_sha256 = std::string(64, '0');
  ASSERT_TRUE(vx::WriteCalibrationFile(case_dir + "/startx.cal", cal));
  // The copy's name must equal source_name in the calibration above. It is the first object of
  // study 10, which is why that study is the one expected in the message and in the tags of the
  // objects sent.
  fs::create_directories(case_dir + "/originals");
  fs::copy_file(dir_.File("sent/" + std::string(kUidRoot) + "11.1.dcm"),
                case_dir + "/originals/start-xray.dcm");

  // The instances are told apart by Orthanc's own ids. Taken after SetUp and before the first
  // send, this set holds the six stored radiographs.
  const std::set<std::string> before_ids = [&] {
    const auto ids = JsonStrings(pacs_->Get("/instances").body);
    return std::set<std::string>(ids.begin(), ids.end());
  }();
  ToolRun r = Pacs({"send", pacs_->address(), case_dir, "start"});
  ASSERT_EQ(r.exit_code, 0) << r.err << pacs_->Log();
  EXPECT_NE(r.out.find("sent start to " + pacs_->address() + " in study " + kUidRoot +
                       "10 (of the original radiograph)"),
            std::string::npos)
      << r.out;
  // Nothing has been sent for this case yet, so the note about earlier series must not appear. It
  // is expected after the second send.
  EXPECT_EQ(r.out.find("sent before"), std::string::npos) << r.out;

  // An insert reports true only for an id that was not in the set, so this returns the instances
  // added since the last call and records them at the same time. Calling it twice with the same
  // set and no send in between gives an empty list the second time.
  const auto new_instances = [&](std::set<std::string>& seen) {
    std::vector<std::string> fresh;
    for (const std::string& id : JsonStrings(pacs_->Get("/instances").body))
      if (seen.insert(id).second) fresh.push_back(id);
    return fresh;
  };
  std::set<std::string> seen = before_ids;
  std::vector<std::string> fresh = new_instances(seen);
  ASSERT_EQ(fresh.size(), 2u);
  std::string sc_series, pdf_series;
  for (const std::string& id : fresh) {
    const std::string tags = pacs_->Get("/instances/" + id + "/simplified-tags").body;
    EXPECT_EQ(JsonValue(tags, "PatientID"), "1042");
    EXPECT_EQ(JsonValue(tags, "PatientName"), "DOE^JANE");
    EXPECT_EQ(JsonValue(tags, "StudyInstanceUID"), std::string(kUidRoot) + "10");
    // The objects join the radiograph's study but must not be put into its series, 11.
    EXPECT_NE(JsonValue(tags, "SeriesInstanceUID"), std::string(kUidRoot) + "11");
    if (JsonValue(tags, "SOPClassUID") == UID_SecondaryCaptureImageStorage) {
      sc_series = JsonValue(tags, "SeriesInstanceUID");
      EXPECT_EQ(JsonValue(tags, "SeriesDescription"), "Vorantix traced X-ray start");
      // The value holds one backslash between the two numbers. JSON escapes it to two, JsonValue
      // does not undo that, and the C++ literal doubles them again, hence four.
      EXPECT_EQ(JsonValue(tags, "PixelSpacing"), "0.125\\\\0.125");
      EXPECT_EQ(JsonValue(tags, "Rows"), std::to_string(h));
      EXPECT_EQ(JsonValue(tags, "Columns"), std::to_string(w));
      const vx::test::HttpReply raw = pacs_->Get("/instances/" + id + "/frames/0/raw");
      EXPECT_EQ(raw.status, 200);
      // Compared as a plain truth value, since EXPECT_EQ would print both 3600-byte binary strings
      // on a difference.
      EXPECT_TRUE(raw.body == expected_rgb) << "the pixel data differs";
    } else {
      EXPECT_EQ(JsonValue(tags, "SOPClassUID"), UID_EncapsulatedPDFStorage);
      pdf_series = JsonValue(tags, "SeriesInstanceUID");
      EXPECT_EQ(JsonValue(tags, "SeriesDescription"), "Vorantix case report start");
      const vx::test::HttpReply pdf = pacs_->Get("/instances/" + id + "/pdf");
      ASSERT_EQ(pdf.status, 200);
      // pdftotext reads the report from a file, and the "-" sends its text to standard output,
      // where the sentence given to MinimalPdf has to turn up.
      dir_.Write("back.pdf", pdf.body);
      const ToolRun text = RunProgram("/usr/bin/pdftotext", {dir_.File("back.pdf"), "-"});
      EXPECT_EQ(text.exit_code, 0) << text.err;
      EXPECT_NE(text.out.find("Vorantix report for Jane Doe"), std::string::npos) << text.out;
    }
  }
  // The ids come in no promised order, and two objects of one kind could pass the checks in the
  // loop. Both names being filled shows that there was one traced X-ray and one report.
  ASSERT_FALSE(sc_series.empty());
  ASSERT_FALSE(pdf_series.empty());
  EXPECT_NE(sc_series, pdf_series);

  // Again: two more objects in new series; the earlier ones named, kept.
  r = Pacs({"send", pacs_->address(), case_dir, "start"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("as series " + sc_series + " and " + pdf_series +
                       ": kept on the PACS, not replaced"),
            std::string::npos)
      << r.out;
  // The set already holds the first pair, so only the objects of the second send are returned.
  fresh = new_instances(seen);
  ASSERT_EQ(fresh.size(), 2u);
  for (const std::string& id : fresh) {
    const std::string series =
        JsonValue(pacs_->Get("/instances/" + id + "/simplified-tags").body, "SeriesInstanceUID");
    EXPECT_NE(series, sc_series);
    EXPECT_NE(series, pdf_series);
  }
  // Six radiographs and two sends of two objects make ten. This also shows that the second send
  // replaced none of the first.
  EXPECT_EQ(JsonStrings(pacs_->Get("/instances").body).size(), before_ids.size() + 4);

  // Without the report nothing is sent, and the message says how to make it.
  fs::remove(case_dir + "/1042-start.pdf");
  r = Pacs({"send", pacs_->address(), case_dir, "start"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("1042-start.pdf"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Print Case"), std::string::npos) << r.err;
  EXPECT_EQ(JsonStrings(pacs_->Get("/instances").body).size(), before_ids.size() + 4);
}

}  // namespace

namespace {

// The PACS is killed while the study comes in: the command fails with a
// line saying so, the objects filed before are whole, and nothing half is left.
// A study of 30 objects of 2 MB each on `pacs`, long enough to come in
// that a test can stop its retrieve midway; the files sent, in dir/sent.
std::vector<std::string> StoreLargeStudy(const TempDir& dir, OrthancServer& pacs) {
  std::vector<std::string> files;
  fs::create_directories(dir.File("sent"));
  for (int i = 0; i < 30; ++i) {
    StudyObject o{"1042",
                  "DOE^JANE",
                  "20110304",
                  "20230115",
                  "DX",
                  "Ceph",
                  std::string(kUidRoot) + "40",
                  std::string(kUidRoot) + "41",
                  std::string(kUidRoot) + "41." + std::to_string(i + 1)};
    o.rows = o.columns = 1024;
    files.push_back(dir.File("sent/" + o.sop_uid + ".dcm"));
    WriteStudyObject(files.back(), o, static_cast<unsigned>(i));
  }
  const ToolRun stored = StoreInto(pacs, files);
  // A function that returns a value cannot use ASSERT, so a failed store is only recorded here.
  // The callers therefore check HasFailure before they go on.
  EXPECT_EQ(stored.exit_code, 0) << stored.err;
  return files;
}

TEST(VxcephPacsBadPeer, KilledMidRetrieveLeavesNothingHalf) {
  TempDir dir;
  OrthancServer pacs(dir, "pacs");
  ASSERT_TRUE(pacs.WaitReady()) << pacs.Log();
  const std::vector<std::string> files = StoreLargeStudy(dir, pacs);
  ASSERT_FALSE(::testing::Test::HasFailure());

  const std::string out = dir.File("out");
  // The retrieve runs in the background so that the test can watch its folder and kill the server
  // while objects are still coming in.
  BackgroundProgram get(
      VXCEPH_PATH,
      {"pacs", "get", pacs.address(), std::string(kUidRoot) + "40", out, "--timeout", "10"},
      dir.File("get.out"), dir.File("get.err"));
  // A finished object lies directly in the folder, while one still coming in is below .incoming
  // and so has a slash in its relative name. Only names without a slash are counted.
  const auto filed = [&] {
    std::size_t n = 0;
    for (const std::string& f : FilesBelow(out)) n += f.find('/') == std::string::npos;
    return n;
  };
  // The wait also ends when the program exits, so a retrieve that fails early is reported at once
  // and not after 30 seconds.
  ASSERT_TRUE(vx::test::WaitFor([&] { return filed() >= 1 || !get.running(); }, 30000));
  pacs.Kill();
  EXPECT_EQ(get.Wait(30000), 1) << get.Output() << get.Errors();
  const std::string err = get.Errors();
  EXPECT_NE(err.find("the association was lost mid-retrieve"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  const std::set<std::string> left = FilesBelow(out);
  // Fewer files than were sent shows that the server really died midway. If all 30 had arrived,
  // the rest of the test would prove nothing.
  EXPECT_LT(left.size(), files.size());
  for (const std::string& f : left) {
    // A slash in the name would mean a part left in a subfolder. Those directly in the folder must
    // each equal the object sent under that name.
    ASSERT_EQ(f.find('/'), std::string::npos) << f << " left below " << out;
    EXPECT_EQ(DatasetBytes(out + "/" + f), DatasetBytes(dir.File("sent/" + f))) << f;
  }
  std::error_code ec;
  EXPECT_FALSE(fs::exists(out + "/.incoming", ec));
}

// vxceph killed while an object comes in leaves its part behind; the next
// retrieve into the folder removes it, and keeps the part of a writer that
// still lives and what is no part.
TEST(VxcephPacsBadPeer, TheNextRetrieveRemovesAKilledOnesPartsOnly) {
  TempDir dir;
  OrthancServer pacs(dir, "pacs");
  ASSERT_TRUE(pacs.WaitReady()) << pacs.Log();
  const std::vector<std::string> files = StoreLargeStudy(dir, pacs);
  ASSERT_FALSE(::testing::Test::HasFailure());
  const std::string out = dir.File("out"), incoming = out + "/.incoming";
  // Only the names ending in .part directly in .incoming are listed, and a folder that does not
  // exist gives an empty set. The listing serves both to time the kill and to see what is left
  // afterwards.
  const auto parts = [&] {
    std::set<std::string> found;
    std::error_code ec;
    for (fs::directory_iterator it(incoming, ec), end; !ec && it != end; it.increment(ec))
      if (it->path().extension() == ".part") found.insert(it->path().filename().string());
    return found;
  };
  const std::vector<std::string> get = {
      "pacs", "get", pacs.address(), std::string(kUidRoot) + "40", out, "--timeout", "10"};
  // An object is filed by a rename: a kill may miss the part by a hair, so
  // a few tries.
  std::set<std::string> leftovers;
  // Each try starts a retrieve, waits until a part appears and kills the program with a signal it
  // cannot handle, so it has no chance to clean up. The loop stops as soon as a part has stayed
  // behind.
  for (int attempt = 0; attempt < 5 && leftovers.empty(); ++attempt) {
    BackgroundProgram killed(VXCEPH_PATH, get, dir.File("killed.out"), dir.File("killed.err"));
    ASSERT_TRUE(vx::test::WaitFor([&] { return !parts().empty() || !killed.running(); }, 30000));
    killed.Signal(SIGKILL);
    // The wait has to come before the listing, as the process may still finish a rename until it
    // is gone. It also reaps the process, so its pid no longer exists when the next retrieve looks
    // at the part.
    killed.Wait(10000);
    leftovers = parts();
  }
  ASSERT_FALSE(leftovers.empty()) << "no retrieve was killed mid-object";

  // A writer on this host that lives, with a part named as a retrieve names
  // it; its retrieve began after it started.
  BackgroundProgram writer("/bin/sleep", {"120"}, dir.File("writer.out"), dir.File("writer.err"));
  ASSERT_TRUE(writer.running());
  // The time in a part's name is in whole seconds. After 1.1 seconds it is sure to fall in a later
  // second than the start of the writer, so the part cannot look like one from an earlier process
  // that had the same pid.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  // The name is made of host, pid, time in seconds and a number, such as
  // host-4242-1700000000-1.part. It names the sleeping process as the writer, which is what should
  // protect it from removal.
  const std::string held = vx::PartHostName() + "-" + std::to_string(writer.pid()) + "-" +
                           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count()) +
                           "-1.part";
  // Three files that must survive: the part of a living writer, a file in .incoming that is no
  // part, and a file with the right extension outside .incoming.
  dir.Write("out/.incoming/" + held, "being written");
  dir.Write("out/.incoming/notes.txt", "no part");
  dir.Write("out/beside.part", "not in .incoming");

  const ToolRun r = RunVxceph(get);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  for (const std::string& f : leftovers) EXPECT_FALSE(fs::exists(incoming + "/" + f)) << f;
  // Nothing but the living writer's part may remain, which also means that the retrieve just run
  // has left no part of its own.
  EXPECT_EQ(parts(), std::set<std::string>{held});
  EXPECT_EQ(vx::test::ReadFile(incoming + "/" + held), "being written");
  EXPECT_TRUE(fs::exists(incoming + "/notes.txt"));
  EXPECT_TRUE(fs::exists(out + "/beside.part"));
  // The killed attempts may have filed some of the objects already, and the whole study must still
  // be there and intact after the last retrieve.
  for (const std::string& f : files) {
    const std::string name = fs::path(f).filename().string();
    EXPECT_EQ(DatasetBytes(out + "/" + name), DatasetBytes(f)) << name;
  }
  writer.Signal(SIGKILL);
}

// A study's answer as the flood sends it: numbered `i`.
void NumberedStudy(int i, DcmDataset& answer) {
  // The running number is in the study UID, so a test can tell which answers it got: the first is
  // 1.2.3.1.
  answer.putAndInsertString(DCM_StudyDate, "20230115");
  answer.putAndInsertString(DCM_PatientID, "1042");
  answer.putAndInsertString(DCM_StudyInstanceUID, ("1.2.3." + std::to_string(i)).c_str());
}

// A peer that answers a study search with `count` studies, numbered, and
// stops at a C-CANCEL or goes on regardless; `answer` makes the data sets,
// in one of `syntaxes` (the peer's preference first).
class FloodPeer : public DcmSCP {
 public:
  using Answer = std::function<void(int, DcmDataset&)>;
  FloodPeer(int count, bool hears_cancel, Answer answer = NumberedStudy,
            std::vector<const char*> syntaxes = {UID_LittleEndianExplicitTransferSyntax,
                                                 UID_LittleEndianImplicitTransferSyntax})
      : count_(count), hears_cancel_(hears_cancel), answer_(std::move(answer)) {
    DcmSCPConfig& cfg = getConfig();
    cfg.setAETitle("FLOOD");
    cfg.setPort(static_cast<Uint16>(port_));
    // Without blocking and with a one-second limit the accept loop wakes up regularly and asks
    // stopAfterConnectionTimeout. If it blocked, the destructor would wait for ever for a thread
    // that no client wakes.
    cfg.setConnectionBlockingMode(DUL_NOBLOCK);
    cfg.setConnectionTimeout(1);
    cfg.setHostLookupEnabled(OFFalse);
    OFList<OFString> offered;
    for (const char* s : syntaxes) offered.push_back(s);
    cfg.addPresentationContext(UID_FINDStudyRootQueryRetrieveInformationModel, offered);
    // The port is opened before the constructor returns and only then is the thread started, so a
    // client may connect straight away. If opening fails there is no thread, and the destructor
    // has nothing to join.
    if (openListenPort().good()) thread_ = std::thread([this] { acceptAssociations(); });
  }
  ~FloodPeer() override {
    // The thread uses the members of this class and its virtual functions, so it has to end before
    // any of them are destroyed. The flag is seen at the next connection timeout, about a second
    // later at the latest when the peer is idle.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int port() const { return port_; }
  int sent() const { return sent_; }

 protected:
  OFBool stopAfterConnectionTimeout() override { return stop_.load(); }
  OFCondition handleIncomingCommand(T_DIMSE_Message* message,
                                    const DcmPresentationContextInfo& info) override {
    // Other commands, such as an echo, are left to DCMTK's own handling.
    if (message->CommandField != DIMSE_C_FIND_RQ)
      return DcmSCP::handleIncomingCommand(message, info);
    T_DIMSE_C_FindRQ& request = message->msg.CFindRQ;
    DcmDataset* keys = nullptr;
    OFCondition cond = receiveFINDRequest(request, info.presentationContextID, keys);
    // The search keys are handed over to the caller, who has to free them, and on a failure the
    // pointer may still be null, which delete accepts. They are not looked at: every search gets
    // the same answers.
    delete keys;
    if (cond.bad()) return cond;
    for (int i = 1; i <= count_; ++i) {
      // Past the client's bound the answers come a millisecond apart, so that
      // the client stops the peer long before the last one however slowly it
      // reads (under a sanitizer the socket's buffers took all 5000 before the
      // client's cancel or hang-up arrived).
      if (i > static_cast<int>(vx::kMaxStudyAnswers))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // A peer that hears the cancel closes the search with the cancel status, as the protocol
      // asks. One that does not goes on until the count is reached or a send fails because the
      // client has hung up.
      if (hears_cancel_ && checkForCANCEL(info.presentationContextID, request.MessageID).good())
        return sendFINDResponse(info.presentationContextID, request.MessageID,
                                request.AffectedSOPClassUID, nullptr, STATUS_FIND_Cancel);
      DcmDataset answer;
      answer_(i, answer);
      cond = sendFINDResponse(info.presentationContextID, request.MessageID,
                              request.AffectedSOPClassUID, &answer, STATUS_Pending);
      if (cond.bad()) return cond;
      // Counted only after the send succeeded. The test reads the count from its own thread while
      // this one runs, hence the atomic.
      ++sent_;
    }
    return sendFINDResponse(info.presentationContextID, request.MessageID,
                            request.AffectedSOPClassUID, nullptr, STATUS_Success);
  }

 private:
  int count_;
  bool hears_cancel_;
  Answer answer_;
  int port_ = vx::test::FreeLoopbackPort();
  std::atomic<bool> stop_{false};
  std::atomic<int> sent_{0};
  std::thread thread_;
};

// Thousands of answers: the first kMaxStudyAnswers are listed with a line
// saying more match, whether the peer stops when asked or not.
TEST(VxcephPacsBadPeer, AFloodOfStudiesIsCutWithALineSayingSo) {
  OFLog::configure(OFLogger::WARN_LOG_LEVEL);  // not a line for each answer
  // With true the client's C-CANCEL is enough to end the flood. With false the peer ignores it, so
  // the client has to break off by itself, and the result must be the same.
  for (const bool hears_cancel : {true, false}) {
    FloodPeer flood(5000, hears_cancel);
    vx::PacsPeer peer;
    peer.name = peer.ae_title = "FLOOD";
    peer.host = "127.0.0.1";
    peer.port = static_cast<std::uint16_t>(flood.port());
    peer.timeout_seconds = 10;
    const auto found = vx::PacsFindStudies(peer, vx::StudyQuery{});
    ASSERT_TRUE(found.ok()) << found.message();
    EXPECT_EQ(found->rows.size(), vx::kMaxStudyAnswers) << hears_cancel;
    EXPECT_EQ(found->rows.front().study_uid, "1.2.3.1");
    // A search backwards from position 0 can only match at 0, so this checks that the warning
    // starts with the text.
    EXPECT_EQ(found->warning.rfind("more than 1000 studies match", 0), 0u) << found->warning;
    // The client must stop the peer early, not read all 5000 answers and throw most of them away.
    EXPECT_LT(flood.sent(), 5000) << hears_cancel;
  }
  {
    // The same limit through the command: the list goes to standard output with one line per
    // study, the warning to standard error, and the exit code stays 0 because a shortened list is
    // still a result.
    FloodPeer flood(3000, true);
    const std::string address = "FLOOD@127.0.0.1:" + std::to_string(flood.port());
    const ToolRun r = RunVxceph({"pacs", "find", address});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1000);
    EXPECT_EQ(r.err, "vxceph: " + address + ": more than 1000 studies match; the first 1000 the " +
                         "peer sent are listed (narrow the search)\n");
  }
  // Under the bound nothing changes and nothing is said.
  FloodPeer few(3, true);
  vx::PacsPeer peer;
  peer.name = peer.ae_title = "FLOOD";
  peer.host = "127.0.0.1";
  peer.port = static_cast<std::uint16_t>(few.port());
  const auto found = vx::PacsFindStudies(peer, vx::StudyQuery{});
  ASSERT_TRUE(found.ok()) << found.message();
  EXPECT_EQ(found->rows.size(), 3u);
  EXPECT_TRUE(found->warning.empty()) << found->warning;
}

void PutAsBytes(DcmDataset& answer, const DcmTagKey& key, const std::vector<Uint8>& bytes) {
  // The VR is set to OB whatever the dictionary says about the tag, so DCMTK stores the bytes
  // without interpreting them.
  auto* element = new DcmOtherByteOtherWord(DcmTag(key, EVR_OB));
  element->putUint8Array(bytes.data(), static_cast<unsigned long>(bytes.size()));
  // The data set owns the element from here on, and an element already there under the same tag is
  // replaced.
  answer.insert(element, true);
}

// The study the flood numbers `i`, with sequences nested 10000 deep in it:
// an item of a sequence holding the deep data set, sent as the plain bytes
// of an element under the sequence's tag. In implicit VR the client reads
// them as the sequence, which no DCMTK on the peer's side has to build.
void DeepStudy(int i, DcmDataset& answer) {
  NumberedStudy(i, answer);
  vx::test::DeepNesting deep;
  deep.depth = 10000;
  // Implicit VR has to match the transfer syntax the peer is limited to in the tests, as these
  // bytes are sent as they are. With defined lengths each sequence and item states its size in
  // advance.
  deep.implicit_vr = deep.defined_lengths = true;
  const std::vector<std::uint8_t> inside = vx::test::DeepDataset(deep);
  std::vector<std::uint8_t> item;
  // This puts an item header, with tag (fffe,e000) and the length of the nested data, in front of
  // it. A sequence's value is a run of such items, so the finished bytes can stand as the value of
  // the sequence element.
  vx::test::deep_detail::Header(item, true, 0xfffe, 0xe000, "", static_cast<Uint32>(inside.size()));
  item.insert(item.end(), inside.begin(), inside.end());
  PutAsBytes(answer, DCM_RequestAttributesSequence, item);
}

// The study numbered `i` with 2 MB of private bytes in it.
void HugeStudy(int i, DcmDataset& answer) {
  NumberedStudy(i, answer);
  // A private creator at (0009,0010) reserves the elements (0009,1000) to (0009,10ff), so the
  // element added next, (0009,1010), lies in a properly claimed block.
  answer.putAndInsertString(DcmTag(0x0009, 0x0010, EVR_LO), "VX TEST");
  // 2 << 20 is 2097152 bytes, twice the 1 MB at which the client refuses an answer.
  PutAsBytes(answer, DcmTagKey(0x0009, 0x1010), std::vector<Uint8>(std::size_t{2} << 20, 0x55));
}

// An answer DCMTK would parse by recursion a stack's depth, or one too large
// to be a study, ends the search with a line naming the peer and why; a good
// study before it goes with the rest of the search, as a peer that sends
// such a thing is not trusted with the list either.
TEST(VxcephPacsBadPeer, AHostileStudyAnswerEndsTheSearchWithALineSayingWhy) {
  OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
  // The deep studies work only in implicit VR, which sends no VR with an element, so the client
  // looks the tag up and finds a sequence. In explicit VR the same element would arrive labelled
  // OB and be read as plain bytes.
  const std::vector<const char*> implicit = {UID_LittleEndianImplicitTransferSyntax};
  struct Case {
    const char* name;
    FloodPeer::Answer answer;
    std::vector<const char*> syntaxes;
    const char* why;
  };
  // In the second case the peer sends a good study as answer 1 and the deep one as answer 2.
  // Standard output must still be empty, so the client may not print studies before the search has
  // ended well.
  const Case cases[] = {
      {"deep first", DeepStudy, implicit,
       "a study answer is refused: sequences are nested more than 64 deep"},
      {"deep after a good one",
       [](int i, DcmDataset& a) { i == 1 ? NumberedStudy(i, a) : DeepStudy(i, a); }, implicit,
       "a study answer is refused: sequences are nested more than 64 deep"},
      {"too large",
       HugeStudy,
       {UID_LittleEndianExplicitTransferSyntax},
       "a study answer is larger than 1 MB"},
  };
  for (const Case& c : cases) {
    FloodPeer peer(2, true, c.answer, c.syntaxes);
    const std::string address = "FLOOD@127.0.0.1:" + std::to_string(peer.port());
    const ToolRun r = RunVxceph({"pacs", "find", address, "--timeout", "10"});
    EXPECT_EQ(r.exit_code, 1) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, "vxceph: " + address + ": " + c.why + "\n") << c.name;
  }
  // The same refusal in the program's own process, whose stack DCMTK would
  // have taken; the client is not left broken by it.
  FloodPeer deep(1, true, DeepStudy, implicit);
  vx::PacsPeer peer;
  peer.name = peer.ae_title = "FLOOD";
  peer.host = "127.0.0.1";
  peer.port = static_cast<std::uint16_t>(deep.port());
  peer.timeout_seconds = 10;
  const auto found = vx::PacsFindStudies(peer, vx::StudyQuery{});
  ASSERT_FALSE(found.ok());
  EXPECT_NE(found.message().find("nested more than 64 deep"), std::string::npos) << found.message();
  // A new search in the same process, over the same implicit syntax but with ordinary studies,
  // shows that the refusal is due to the nesting and leaves no state behind that spoils later
  // searches.
  FloodPeer good(2, true, NumberedStudy, implicit);
  peer.port = static_cast<std::uint16_t>(good.port());
  const auto listed = vx::PacsFindStudies(peer, vx::StudyQuery{});
  ASSERT_TRUE(listed.ok()) << listed.message();
  ASSERT_EQ(listed->rows.size(), 2u);
  EXPECT_EQ(listed->rows[0].patient_id, "1042");
}

// A loopback listener that takes connections and either says nothing or
// answers bytes that are no DICOM.
class FakePeer {
 public:
  // Binding to port 0 lets the system pick a free one, which getsockname then reads back; if any
  // step fails, port_ stays 0. The silent kind never accepts: the kernel completes the connection
  // from the listen queue, so the client is connected and then hears nothing.
  explicit FakePeer(bool garbage) : garbage_(garbage) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 4) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port_ = ntohs(a.sin_port);
    if (garbage_) thread_ = std::thread([this] { Serve(); });
  }
  // The shutdown makes an accept that is still waiting return on Linux, so it has to come before
  // the join. Without it a peer that no client ever reached would block here.
  ~FakePeer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    if (thread_.joinable()) thread_.join();
  }
  int port() const { return port_; }

 private:
  void Serve() {
    const int c = ::accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    // Valid text of another protocol, sent without the literal's closing zero byte. MSG_NOSIGNAL
    // keeps a client that has already hung up from ending the whole test program with SIGPIPE.
    const char junk[] = "HTTP/1.1 400 Bad Request\r\n\r\n";
    ::send(c, junk, sizeof junk - 1, MSG_NOSIGNAL);
    ::close(c);
  }
  bool garbage_;
  int fd_ = -1, port_ = 0;
  std::thread thread_;
};

TEST(VxcephPacsBadPeer, StallingRefusingAndMalformedPeersGiveOneLine) {
  {
    FakePeer silent(false);
    ASSERT_GT(silent.port(), 0);
    // The limit asked for is 2 seconds; the 20 allowed below leave room for a slow machine and
    // still fail if the limit is ignored.
    const auto start = std::chrono::steady_clock::now();
    const ToolRun r = RunVxceph(
        {"pacs", "echo", "SILENT@127.0.0.1:" + std::to_string(silent.port()), "--timeout", "2"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("vxceph: SILENT@127.0.0.1:" + std::to_string(silent.port()) +
                         ": no association"),
              std::string::npos)
        << r.err;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  }
  {
    FakePeer garbage(true);
    const ToolRun r = RunVxceph({"pacs", "find", "JUNK@127.0.0.1:" + std::to_string(garbage.port()),
                                 "--id", "1", "--timeout", "5"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("no association"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  {
    // Nobody listens there.
    const int port = vx::test::FreeLoopbackPort();
    const ToolRun r = RunVxceph({"pacs", "echo", "NONE@127.0.0.1:" + std::to_string(port)});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("no association"), std::string::npos) << r.err;
  }
}

}  // namespace

namespace {

// A test authority, a server and a client certificate it signs, and a client
// certificate of another authority, made with the openssl command.
struct Certificates {
  explicit Certificates(const TempDir& dir) : folder(dir.MakeDir("tls")) {
    // The commands run inside the certificate folder, so the file names in the arguments can be
    // relative. File() gives the full paths that the programs under test need.
    const auto openssl = [&](const std::vector<std::string>& args) {
      const ToolRun r = RunProgram("/usr/bin/openssl", args, folder);
      EXPECT_EQ(r.exit_code, 0) << r.err;
    };
    // Both authorities are self-signed. The -nodes option leaves the keys unencrypted, so neither
    // openssl nor the programs that load them stop to ask for a passphrase.
    for (const std::string ca : {"ca", "rogue-ca"})
      openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca + ".key", "-out",
               ca + ".crt", "-days", "2", "-subj", "/CN=" + ca});
    // A key and a signing request are made first, then the authority signs the request. The
    // authority must therefore exist already, which is why the loop above runs first.
    const auto leaf = [&](const std::string& name, const std::string& ca) {
      openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out",
               name + ".csr", "-subj", "/CN=127.0.0.1"});
      openssl({"x509", "-req", "-in", name + ".csr", "-CA", ca + ".crt", "-CAkey", ca + ".key",
               "-CAcreateserial", "-out", name + ".crt", "-days", "2"});
    };
    leaf("server", "ca");
    leaf("client", "ca");
    // Its subject is the same as the client's, so the signing authority is what sets the two
    // apart.
    leaf("rogue", "rogue-ca");
  }
  std::string File(const std::string& name) const { return folder + "/" + name; }
  std::string folder;
};

// An empty list means a plain connection without TLS, which the tests use to show that a TLS port
// refuses it.
ToolRun Echo(const std::string& address, std::vector<std::string> tls) {
  std::vector<std::string> args = {"pacs", "echo", address, "--timeout", "10"};
  args.insert(args.end(), tls.begin(), tls.end());
  return RunVxceph(args);
}

// Orthanc speaks DICOM over TLS; with "require a client certificate" a client
// without one from the trusted authority is refused at the handshake.
TEST(VxcephPacsTls, EchoWithAndWithoutAClientCertificate) {
  TempDir dir;
  const Certificates certs(dir);
  const std::vector<std::string> with_cert = {"--trusted",     certs.File("ca.crt"),
                                              "--certificate", certs.File("client.crt"),
                                              "--key",         certs.File("client.key")};
  const std::vector<std::string> without_cert = {"--trusted", certs.File("ca.crt")};
  const std::vector<std::string> rogue_cert = {"--trusted",     certs.File("ca.crt"),
                                               "--certificate", certs.File("rogue.crt"),
                                               "--key",         certs.File("rogue.key")};
  // Only the client without a certificate fares differently in the two rounds: it is refused when
  // one is required and accepted when not. A certificate from the other authority is refused in
  // both, since one that is offered is checked even where it is optional.
  for (const bool required : {true, false}) {
    vx::test::OrthancTls tls{certs.File("server.crt"), certs.File("server.key"),
                             certs.File("ca.crt"), required};
    // The two servers share the folder, so each round gives its server a name of its own.
    OrthancServer pacs(dir, required ? "required" : "optional", "", &tls);
    ASSERT_TRUE(pacs.WaitReady()) << pacs.Log();
    ToolRun r = Echo(pacs.address(), with_cert);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, pacs.address() + ": echo answered over TLS\n");
    r = Echo(pacs.address(), without_cert);
    EXPECT_EQ(r.exit_code, required ? 1 : 0) << r.err;
    r = Echo(pacs.address(), rogue_cert);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("no association"), std::string::npos) << r.err;
    // Plain TCP to a TLS port, and TLS that does not trust the server.
    EXPECT_EQ(Echo(pacs.address(), {}).exit_code, 1);
    // Here it is the client that refuses: the server's certificate is signed by an authority that
    // is not in its trusted file.
    r = Echo(pacs.address(), {"--trusted", certs.File("rogue-ca.crt")});
    EXPECT_EQ(r.exit_code, 1) << r.err;
  }
  // A key that is not the certificate's is said so before anything is sent.
  const ToolRun r =
      Echo("ORTHANC@127.0.0.1:1", {"--trusted", certs.File("ca.crt"), "--certificate",
                                   certs.File("client.crt"), "--key", certs.File("rogue.key")});
  // No server is needed on port 1, because the files are compared before any connection is tried.
  // If that order changed, the message would speak of a failed association instead.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "vxceph: ORTHANC@127.0.0.1:1: " + certs.File("rogue.key") +
                       ": the key does not belong to " + certs.File("client.crt") + "\n");
}

// The storage node over TLS, requiring a client certificate.
TEST(VxcephPacsTls, TheNodeRequiresAClientCertificate) {
  TempDir dir;
  const Certificates certs(dir);
  const int port = vx::test::FreeLoopbackPort();
  BackgroundProgram node(
      VXCEPH_PATH,
      {"dicom-receive", dir.File("root"), "--port", std::to_string(port), "--certificate",
       certs.File("server.crt"), "--key", certs.File("server.key"), "--trusted",
       certs.File("ca.crt"), "--require-client-certificate"},
      dir.File("node.out"), dir.File("node.err"));
  const std::string address = "VORANTIX@127.0.0.1:" + std::to_string(port);
  const std::vector<std::string> with_cert = {"--trusted",     certs.File("ca.crt"),
                                              "--certificate", certs.File("client.crt"),
                                              "--key",         certs.File("client.key")};
  // Repeating the echo until it succeeds serves as the test for readiness and also shows that the
  // client's certificate is accepted. The wait ends early if the node exits.
  ASSERT_TRUE(vx::test::WaitFor(
      [&] { return !node.running() || Echo(address, with_cert).exit_code == 0; }, 30000))
      << node.Output() << node.Errors();
  EXPECT_NE(node.Output().find("listening on port " + std::to_string(port) + " (TLS) as VORANTIX"),
            std::string::npos);
  // The three clients refused are one without a certificate, one with a certificate from the other
  // authority, and one that does not speak TLS at all.
  EXPECT_EQ(Echo(address, {"--trusted", certs.File("ca.crt")}).exit_code, 1);
  const std::vector<std::string> rogue = {"--trusted",     certs.File("ca.crt"),
                                          "--certificate", certs.File("rogue.crt"),
                                          "--key",         certs.File("rogue.key")};
  EXPECT_EQ(Echo(address, rogue).exit_code, 1);
  EXPECT_EQ(Echo(address, {}).exit_code, 1);
  // A terminated node has to shut down in an orderly way and return 0, not die from the signal.
  node.Signal(SIGTERM);
  EXPECT_EQ(node.Wait(30000), 0) << node.Errors();
}

}  // namespace

namespace {

// A peer that starts a TLS handshake and stalls holds up nobody for long.
TEST(VxcephPacsTls, AStalledHandshakeDoesNotHoldUpTheNode) {
  TempDir dir;
  const Certificates certs(dir);
  const int port = vx::test::FreeLoopbackPort();
  BackgroundProgram node(VXCEPH_PATH,
                         {"dicom-receive", dir.File("root"), "--port", std::to_string(port),
                          "--certificate", certs.File("server.crt"), "--key",
                          certs.File("server.key"), "--trusted", certs.File("ca.crt")},
                         dir.File("node.out"), dir.File("node.err"));
  const std::string address = "VORANTIX@127.0.0.1:" + std::to_string(port);
  // This node is started without requiring a client certificate, so trusting its authority is
  // enough for the echo.
  const std::vector<std::string> tls = {"--trusted", certs.File("ca.crt")};
  ASSERT_TRUE(vx::test::WaitFor(
      [&] { return !node.running() || Echo(address, tls).exit_code == 0; }, 30000))
      << node.Output() << node.Errors();
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // The message breaks off here and the socket stays open, so the node is left waiting for the
  // rest of the handshake.
  const unsigned char hello[] = {0x16, 0x03, 0x01, 0x00, 0x50, 0x01};  // a ClientHello begun
  ASSERT_EQ(::send(s, hello, sizeof hello, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof hello));
  // This gives the node time to take up the stalled connection first. Otherwise the echo might be
  // served before it and the test would pass without trying anything.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto start = std::chrono::steady_clock::now();
  // The second client calls while the first still stalls; the socket is closed only after the time
  // has been checked.
  EXPECT_EQ(Echo(address, tls).exit_code, 0);
  // The node's own idle timeout is 60 s; the handshake's reads get 5.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  ::close(s);
  node.Signal(SIGTERM);
  EXPECT_EQ(node.Wait(30000), 0) << node.Errors();
}

}  // namespace
