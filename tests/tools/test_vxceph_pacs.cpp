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

namespace {

// A test authority, a server and a client certificate it signs, and a client
// certificate of another authority, made with the openssl command.
struct Certificates {
  explicit Certificates(const TempDir& dir) : folder(dir.MakeDir("tls")) {
    const auto openssl = [&](const std::vector<std::string>& args) {
      const ToolRun r = RunProgram("/usr/bin/openssl", args, folder);
      EXPECT_EQ(r.exit_code, 0) << r.err;
    };
    for (const std::string ca : {"ca", "rogue-ca"})
      openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca + ".key", "-out",
               ca + ".crt", "-days", "2", "-subj", "/CN=" + ca});
    const auto leaf = [&](const std::string& name, const std::string& ca) {
      openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out",
               name + ".csr", "-subj", "/CN=127.0.0.1"});
      openssl({"x509", "-req", "-in", name + ".csr", "-CA", ca + ".crt", "-CAkey", ca + ".key",
               "-CAcreateserial", "-out", name + ".crt", "-days", "2"});
    };
    leaf("server", "ca");
    leaf("client", "ca");
    leaf("rogue", "rogue-ca");
  }
  std::string File(const std::string& name) const { return folder + "/" + name; }
  std::string folder;
};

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
  for (const bool required : {true, false}) {
    vx::test::OrthancTls tls{certs.File("server.crt"), certs.File("server.key"),
                             certs.File("ca.crt"), required};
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
    r = Echo(pacs.address(), {"--trusted", certs.File("rogue-ca.crt")});
    EXPECT_EQ(r.exit_code, 1) << r.err;
  }
  // A key that is not the certificate's is said so before anything is sent.
  const ToolRun r =
      Echo("ORTHANC@127.0.0.1:1", {"--trusted", certs.File("ca.crt"), "--certificate",
                                   certs.File("client.crt"), "--key", certs.File("rogue.key")});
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
  ASSERT_TRUE(vx::test::WaitFor(
      [&] { return !node.running() || Echo(address, with_cert).exit_code == 0; }, 30000))
      << node.Output() << node.Errors();
  EXPECT_NE(node.Output().find("listening on port " + std::to_string(port) + " (TLS) as VORANTIX"),
            std::string::npos);
  EXPECT_EQ(Echo(address, {"--trusted", certs.File("ca.crt")}).exit_code, 1);
  const std::vector<std::string> rogue = {"--trusted",     certs.File("ca.crt"),
                                          "--certificate", certs.File("rogue.crt"),
                                          "--key",         certs.File("rogue.key")};
  EXPECT_EQ(Echo(address, rogue).exit_code, 1);
  EXPECT_EQ(Echo(address, {}).exit_code, 1);
  node.Signal(SIGTERM);
  EXPECT_EQ(node.Wait(30000), 0) << node.Errors();
}

}  // namespace
