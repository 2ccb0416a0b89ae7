// vxceph pacs against a real PACS: Orthanc on the loopback address, filled
// with DCMTK's storescu, then searched and retrieved by vxceph. Every client
// has bounded timeouts; the server is stopped by the fixture.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dicomnet/dicom_fixture.h"
#include "dicomnet/orthanc_server.h"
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

constexpr const char* kUidRoot = "1.2.826.0.1.3680043.9.7777.";

struct StudyObject {
  std::string patient_id, patient_name, birth_date, study_date, modality, description;
  std::string study_uid, series_uid, sop_uid;
  std::uint16_t rows = 64, columns = 80;
};

// A radiograph of the study, written as a DICOM file.
void WriteStudyObject(const std::string& path, const StudyObject& s, unsigned seed) {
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
  ASSERT_TRUE(ff.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
}

ToolRun StoreInto(const OrthancServer& pacs, const std::vector<std::string>& files) {
  std::vector<std::string> args = {
      "-aet", "STORESCU", "-aec",      vx::test::kOrthancAet,
      "-to",  "10",       "-ta",       "10",
      "-td",  "30",       "127.0.0.1", std::to_string(pacs.dicom_port())};
  args.insert(args.end(), files.begin(), files.end());
  return RunProgram("/usr/bin/storescu", args);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  return lines;
}

// Every file below `folder`, by name relative to it.
std::set<std::string> FilesBelow(const std::string& folder) {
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
    move_port_ = vx::test::FreeLoopbackPort();
    ASSERT_GT(move_port_, 0);
    pacs_ = std::make_unique<OrthancServer>(
        dir_, "pacs",
        "\"vorantix\": [\"VORANTIX\", \"127.0.0.1\", " + std::to_string(move_port_) + "]");
    ASSERT_TRUE(pacs_->WaitReady()) << pacs_->Log();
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
    for (std::size_t s = 0; s < studies_.size(); ++s) {
      for (int i = 0; i < 2; ++i) {
        StudyObject o = studies_[s];
        o.sop_uid = o.series_uid + "." + std::to_string(i + 1);
        const std::string file = dir_.File("sent/" + o.sop_uid + ".dcm");
        WriteStudyObject(file, o, static_cast<unsigned>(s * 10 + i));
        files.push_back(file);
      }
    }
    const ToolRun stored = StoreInto(*pacs_, files);
    ASSERT_EQ(stored.exit_code, 0) << stored.err << pacs_->Log();
  }

  ToolRun Pacs(std::vector<std::string> args) {
    args.insert(args.begin(), "pacs");
    args.push_back("--timeout");
    args.push_back("10");
    return RunVxceph(args);
  }

  // Each retrieved file's data set equals that of the file sent.
  void ExpectSameAsSent(const std::string& out, const std::vector<std::string>& sop_uids) {
    std::set<std::string> want;
    for (const std::string& uid : sop_uids) want.insert(uid + ".dcm");
    EXPECT_EQ(FilesBelow(out), want);
    for (const std::string& uid : sop_uids) {
      const std::string got = DatasetBytes(out + "/" + uid + ".dcm");
      EXPECT_FALSE(got.empty()) << uid;
      EXPECT_EQ(got, DatasetBytes(dir_.File("sent/" + uid + ".dcm"))) << uid;
    }
  }

  TempDir dir_;
  int move_port_ = 0;
  std::unique_ptr<OrthancServer> pacs_;
  std::vector<StudyObject> studies_;
};

TEST_F(PacsTest, EchoByAddressAndByNameFromThePeersFile) {
  ToolRun r = Pacs({"echo", pacs_->address()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, pacs_->address() + ": echo answered\n");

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

  r = Pacs({"echo", "nosuch", "--root", dir_.File("root")});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "vxceph: no peer 'nosuch' in " + dir_.File("root") + "/pacs-peers.txt\n");
}

TEST_F(PacsTest, FindByIdNameWildcardDateRangeAndModality) {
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
  EXPECT_EQ(Lines(r.out)[0], "1042\tDOE^JANE\t20110304\t20230115\tDX\tCeph start\t2\t" + s1);

  struct Case {
    std::vector<std::string> filter;
    std::vector<std::string> studies;
  };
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
  ToolRun r = Pacs({"get", pacs_->address(), s1, dir_.File("out")});
  ASSERT_EQ(r.exit_code, 0) << r.err << pacs_->Log();
  EXPECT_NE(r.out.find("2 objects retrieved into " + dir_.File("out") + " by C-GET"),
            std::string::npos)
      << r.out;
  ExpectSameAsSent(dir_.File("out"),
                   {std::string(kUidRoot) + "11.1", std::string(kUidRoot) + "11.2"});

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

}  // namespace

namespace {

// The PACS is killed while the study comes in: the command fails with a
// line saying so, the objects filed before are whole, and nothing half is left.
TEST(VxcephPacsBadPeer, KilledMidRetrieveLeavesNothingHalf) {
  TempDir dir;
  OrthancServer pacs(dir, "pacs");
  ASSERT_TRUE(pacs.WaitReady()) << pacs.Log();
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
  ASSERT_EQ(stored.exit_code, 0) << stored.err;

  const std::string out = dir.File("out");
  BackgroundProgram get(
      VXCEPH_PATH,
      {"pacs", "get", pacs.address(), std::string(kUidRoot) + "40", out, "--timeout", "10"},
      dir.File("get.out"), dir.File("get.err"));
  const auto filed = [&] {
    std::size_t n = 0;
    for (const std::string& f : FilesBelow(out)) n += f.find('/') == std::string::npos;
    return n;
  };
  ASSERT_TRUE(vx::test::WaitFor([&] { return filed() >= 1 || !get.running(); }, 30000));
  pacs.Kill();
  EXPECT_EQ(get.Wait(30000), 1) << get.Output() << get.Errors();
  const std::string err = get.Errors();
  EXPECT_NE(err.find("the association was lost mid-retrieve"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  const std::set<std::string> left = FilesBelow(out);
  EXPECT_LT(left.size(), files.size());
  for (const std::string& f : left) {
    ASSERT_EQ(f.find('/'), std::string::npos) << f << " left below " << out;
    EXPECT_EQ(DatasetBytes(out + "/" + f), DatasetBytes(dir.File("sent/" + f))) << f;
  }
  std::error_code ec;
  EXPECT_FALSE(fs::exists(out + "/.incoming", ec));
}

// A loopback listener that takes connections and either says nothing or
// answers bytes that are no DICOM.
class FakePeer {
 public:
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
