// vxceph dicom-receive against DCMTK's own echoscu and storescu, on the
// loopback address only, on a port found free at run time. Every client and
// the node have bounded timeouts; the node is stopped by SIGTERM and must end
// by itself.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dicomnet/dicom_fixture.h"
#include "dicomnet/dicom_inbox.h"
#include "support/deep_dicom.h"
#include "support/run_tool.h"
#ifdef VX_TEST_SOURCES
#include "support/source_images.h"
#endif
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using vx::test::BackgroundProgram;
using vx::test::DatasetBytes;
using vx::test::RunProgram;
using vx::test::TempDir;
using vx::test::TestObject;
using vx::test::ToolRun;
using vx::test::WaitFor;

constexpr const char* kLoopback = "127.0.0.1";

// A TCP port nobody listens on now: bound to port 0 on the loopback address,
// read back, let go.
int FreeLoopbackPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (s >= 0) ::close(s);
    return 0;
  }
  ::close(s);
  return ntohs(a.sin_port);
}

// Timeouts for every DCMTK client: connect, association, each message.
std::vector<std::string> ClientArgs(const std::string& calling, int port) {
  return {"-aet", calling, "-aec", "VORANTIX", "-to",     "10",
          "-ta",  "10",    "-td",  "30",       kLoopback, std::to_string(port)};
}

ToolRun Echo(const std::string& calling, int port) {
  return RunProgram("/usr/bin/echoscu", ClientArgs(calling, port));
}

class Node {
 public:
  Node(const TempDir& dir, int port, std::vector<std::string> extra = {}) : port_(port) {
    std::vector<std::string> args = {"dicom-receive", dir.File("root"), "--port",
                                     std::to_string(port)};
    args.insert(args.end(), extra.begin(), extra.end());
    const std::string n = std::to_string(++runs_);
    program_ = std::make_unique<BackgroundProgram>(VXCEPH_PATH, args, dir.File("node" + n + ".out"),
                                                   dir.File("node" + n + ".err"));
  }
  // Until an echo from an allowed caller gets through (bounded).
  bool WaitReady(const std::string& calling = "STORESCU") {
    return WaitFor([&] { return !program_->running() || Echo(calling, port_).exit_code == 0; },
                   30000) &&
           program_->running();
  }
  // SIGTERM; the exit status once it ended by itself (-1 if it did not within 30 s).
  int Stop() {
    program_->Signal(SIGTERM);
    return program_->Wait(30000);
  }
  std::string Log() const { return program_->Output() + program_->Errors(); }
  std::string Output() const { return program_->Output(); }

 private:
  int port_;
  std::unique_ptr<BackgroundProgram> program_;
  static inline int runs_ = 0;
};

std::unique_ptr<BackgroundProgram> StartStore(const TempDir& dir, int port,
                                              const std::vector<std::string>& files,
                                              const std::string& name, bool implicit) {
  std::vector<std::string> args = ClientArgs("STORESCU", port);
  if (implicit) args.insert(args.begin(), "-xi");  // offer the files' own transfer syntax
  args.insert(args.end(), files.begin(), files.end());
  return std::make_unique<BackgroundProgram>("/usr/bin/storescu", args, dir.File(name + ".out"),
                                             dir.File(name + ".err"));
}

// Every .dcm below root/inbox (the folder of objects being received aside).
std::set<std::string> InboxFiles(const std::string& root) {
  std::set<std::string> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root + "/inbox", ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->is_regular_file() && it->path().extension() == ".dcm")
      files.insert(fs::relative(it->path(), root).string());
  }
  return files;
}

bool NothingIncoming(const std::string& root) {
  std::error_code ec;
  return fs::is_empty(root + "/inbox/.incoming", ec);
}

TEST(VxcephDicomReceive, EchoAndTheCallingTitlesLetIn) {
  TempDir dir;
  const int port = FreeLoopbackPort();
  ASSERT_GT(port, 0);
  Node node(dir, port, {"--allow", "XRAYROOM,STORESCU"});
  ASSERT_TRUE(node.WaitReady("XRAYROOM")) << node.Log();
  EXPECT_EQ(Echo("STORESCU", port).exit_code, 0);
  EXPECT_NE(Echo("INTRUDER", port).exit_code, 0);

  TestObject o;
  ASSERT_TRUE(WriteTestObject(dir.File("a.dcm"), o));
  std::vector<std::string> args = ClientArgs("INTRUDER", port);
  args.push_back(dir.File("a.dcm"));
  EXPECT_NE(RunProgram("/usr/bin/storescu", args).exit_code, 0);
  EXPECT_TRUE(InboxFiles(dir.File("root")).empty());

  EXPECT_EQ(node.Stop(), 0) << node.Log();
  const std::string log = node.Output();
  EXPECT_NE(log.find("association XRAYROOM@127.0.0.1 ended: 0 stored, 0 refused, 1 echoes"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("association INTRUDER@127.0.0.1 refused: calling AE title not allowed"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("stopped"), std::string::npos) << log;
}

// 50 objects in two batches of 5 parallel associations; the node is stopped
// while the second batch is in flight and started again. An association in
// progress at SIGTERM is finished whole; one that came too late is refused
// whole and sent again. In the end every object is filed once, its data set
// byte for byte what was sent.
TEST(VxcephDicomReceive, FiftyObjectsOverParallelAssociationsSurviveARestart) {
  TempDir dir;
  const std::string root = dir.File("root");
  const int port = FreeLoopbackPort();
  ASSERT_GT(port, 0);

  const std::vector<std::string> patients = {"1042", "2001", "AB/../x"};
  std::vector<TestObject> objects(50);
  std::vector<std::string> files(50);
  for (int i = 0; i < 50; ++i) {
    TestObject& o = objects[static_cast<std::size_t>(i)];
    o.patient_id = patients[static_cast<std::size_t>(i) % patients.size()];
    o.sop_instance_uid = "1.2.826.0.1.3680043.9.7777." + std::to_string(1000 + i);
    o.sop_class_uid = i % 2 == 0 ? UID_DigitalXRayImageStorageForPresentation
                                 : UID_ComputedRadiographyImageStorage;
    o.rows = 256;
    o.columns = 200 + static_cast<std::uint16_t>(i);
    o.seed = static_cast<unsigned>(i) + 7;
    // Each group of five shares one transfer syntax (every other group implicit).
    o.xfer = (i / 5) % 2 == 1 ? EXS_LittleEndianImplicit : EXS_LittleEndianExplicit;
    files[static_cast<std::size_t>(i)] = dir.File("send/" + std::to_string(i) + ".dcm");
    fs::create_directories(dir.File("send"));
    ASSERT_TRUE(WriteTestObject(files[static_cast<std::size_t>(i)], o));
  }
  const auto group = [&](int g) {
    return std::vector<std::string>(files.begin() + 5 * g, files.begin() + 5 * g + 5);
  };
  const auto group_stored = [&](int g) {
    const std::set<std::string> inbox = InboxFiles(root);
    int n = 0;
    for (int i = 5 * g; i < 5 * g + 5; ++i) {
      const TestObject& o = objects[static_cast<std::size_t>(i)];
      n += inbox.count(
          fs::relative(vx::InboxObjectPath(root, o.patient_id, o.sop_instance_uid), root).string());
    }
    return n;
  };

  auto node = std::make_unique<Node>(dir, port);
  ASSERT_TRUE(node->WaitReady()) << node->Log();
  {
    std::vector<std::unique_ptr<BackgroundProgram>> senders;
    for (int g = 0; g < 5; ++g)
      senders.push_back(StartStore(dir, port, group(g), "a" + std::to_string(g), (g % 2) == 1));
    for (int g = 0; g < 5; ++g) {
      EXPECT_EQ(senders[static_cast<std::size_t>(g)]->Wait(60000), 0)
          << senders[static_cast<std::size_t>(g)]->Errors();
      EXPECT_EQ(group_stored(g), 5) << g;
    }
  }

  // Second batch, stopped in flight: group 5 sends its objects 100 times over
  // in one long association; once its first object is filed the other groups
  // start and the node gets SIGTERM at once.
  std::vector<int> resend;
  {
    std::vector<std::unique_ptr<BackgroundProgram>> senders;
    std::vector<std::string> long_run = group(5);
    long_run.insert(long_run.begin(), {"--repeat", "100"});
    senders.push_back(StartStore(dir, port, long_run, "b5", true));
    ASSERT_TRUE(WaitFor([&] { return group_stored(5) > 0; }, 30000)) << node->Log();
    for (int g = 6; g < 10; ++g)
      senders.push_back(StartStore(dir, port, group(g), "b" + std::to_string(g), (g % 2) == 1));
    EXPECT_EQ(node->Stop(), 0) << node->Log();
    // The association in progress was finished whole.
    EXPECT_EQ(senders[0]->Wait(60000), 0) << senders[0]->Errors();
    EXPECT_NE(node->Output().find("ended: 500 stored, 0 refused"), std::string::npos)
        << node->Output();
    for (int g = 6; g < 10; ++g) {
      const int code = senders[static_cast<std::size_t>(g - 5)]->Wait(60000);
      if (code == 0) {
        EXPECT_EQ(group_stored(g), 5) << "group " << g << " succeeded but was not filed";
      } else {
        EXPECT_EQ(group_stored(g), 0) << "group " << g << " failed but was filed in part";
        resend.push_back(g);
      }
    }
  }
  EXPECT_TRUE(NothingIncoming(root));

  node = std::make_unique<Node>(dir, port);
  ASSERT_TRUE(node->WaitReady()) << node->Log();
  resend.push_back(0);  // a batch sent again changes nothing
  for (int g : resend) {
    auto sender = StartStore(dir, port, group(g), "c" + std::to_string(g), (g % 2) == 1);
    EXPECT_EQ(sender->Wait(60000), 0) << sender->Errors();
  }
  EXPECT_EQ(node->Stop(), 0) << node->Log();

  const std::set<std::string> inbox = InboxFiles(root);
  EXPECT_EQ(inbox.size(), 50u);
  for (int i = 0; i < 50; ++i) {
    const TestObject& o = objects[static_cast<std::size_t>(i)];
    const fs::path stored = vx::InboxObjectPath(root, o.patient_id, o.sop_instance_uid);
    const std::string sent = DatasetBytes(files[static_cast<std::size_t>(i)]);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(DatasetBytes(stored.string()), sent) << stored;
  }
  // The unsafe patient id was filed under its hash, inside the inbox.
  EXPECT_TRUE(fs::is_directory(root + "/inbox/" + vx::InboxPatientFolder("AB/../x")));
  EXPECT_FALSE(fs::exists(root + "/x"));
  EXPECT_TRUE(NothingIncoming(root));
}

TEST(VxcephDicomReceive, AMalformedObjectIsRefusedAndNothingWritten) {
  TempDir dir;
  const std::string root = dir.File("root");
  const int port = FreeLoopbackPort();
  ASSERT_GT(port, 0);
  TestObject truncated;
  truncated.drop_pixel_bytes = 200;
  TestObject path_uid;
  path_uid.sop_instance_uid = "1.2.3/../../../evil";
  ASSERT_TRUE(WriteTestObject(dir.File("truncated.dcm"), truncated));
  ASSERT_TRUE(WriteTestObject(dir.File("path.dcm"), path_uid));

  Node node(dir, port);
  ASSERT_TRUE(node.WaitReady()) << node.Log();
  for (const char* name : {"truncated.dcm", "path.dcm"}) {
    std::vector<std::string> args = ClientArgs("STORESCU", port);
    args.insert(args.begin(), "-v");  // prints the response status
    args.push_back(dir.File(name));
    const ToolRun run = RunProgram("/usr/bin/storescu", args);
    EXPECT_NE(run.exit_code, 0) << name;
    EXPECT_NE(
        (run.out + run.err).find("Received Store Response (Error: DataSetDoesNotMatchSOPClass)"),
        std::string::npos)
        << run.out << run.err;
  }
  EXPECT_EQ(node.Stop(), 0) << node.Log();
  EXPECT_TRUE(InboxFiles(root).empty());
  EXPECT_TRUE(NothingIncoming(root));
  EXPECT_FALSE(fs::exists(dir.File("evil.dcm")));
  const std::string log = node.Output();
  EXPECT_NE(log.find("refused 1.2.826.0.1.3680043.9.7777.1 from STORESCU@127.0.0.1: pixel data"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("(status 0xA900)"), std::string::npos) << log;
}

// Sequences nested 6000 deep overflowed the stack of the node's parse: the
// node died with every association in flight. Now the object is refused and
// the node goes on. storescu parses the file by recursion as well, so it is
// given a stack of any size.
TEST(VxcephDicomReceive, ADeeplyNestedObjectIsRefusedAndTheNodeGoesOn) {
  TempDir dir;
  const std::string root = dir.File("root");
  const int port = FreeLoopbackPort();
  ASSERT_GT(port, 0);
  dir.Write("deep.dcm", vx::test::DeepDicomFile(vx::test::DeepNesting{}));

  Node node(dir, port);
  ASSERT_TRUE(node.WaitReady()) << node.Log();
  std::string command = "ulimit -s unlimited && exec /usr/bin/storescu -v";
  for (const std::string& a : ClientArgs("STORESCU", port)) command += " " + a;
  command += " " + dir.File("deep.dcm");
  const ToolRun run = RunProgram("/bin/sh", {"-c", command});
  EXPECT_NE(run.exit_code, 0);
  EXPECT_NE((run.out + run.err).find("Received Store Response (Error: CannotUnderstand)"),
            std::string::npos)
      << run.out << run.err;
  EXPECT_EQ(Echo("STORESCU", port).exit_code, 0) << node.Log();
  EXPECT_EQ(node.Stop(), 0) << node.Log();
  EXPECT_TRUE(InboxFiles(root).empty());
  EXPECT_TRUE(NothingIncoming(root));
  const std::string log = node.Output();
  EXPECT_NE(log.find(std::string("refused ") + vx::test::kDeepSopInstance +
                     " from STORESCU@127.0.0.1: the data set cannot be parsed: sequences are "
                     "nested more than 64 deep (status 0xC000)"),
            std::string::npos)
      << log;
}

// Compressed as the import decodes them: JPEG lossless and RLE, offered by
// storescu in that syntax only, filed as they came.
TEST(VxcephDicomReceive, CompressedObjectsAreFiledAsSent) {
  TempDir dir;
  const std::string root = dir.File("root");
  const int port = FreeLoopbackPort();
  ASSERT_GT(port, 0);
  struct Case {
    const char* tool;
    const char* offer;
    const char* uid;
  } cases[] = {{"/usr/bin/dcmcjpeg", "-xs", "1.2.826.0.1.3680043.9.7777.51"},
               {"/usr/bin/dcmcrle", "-xr", "1.2.826.0.1.3680043.9.7777.52"}};
  Node node(dir, port);
  ASSERT_TRUE(node.WaitReady()) << node.Log();
  for (const Case& c : cases) {
    TestObject o;
    o.sop_instance_uid = c.uid;
    const std::string plain = dir.File(std::string(c.uid) + ".plain.dcm");
    const std::string packed = dir.File(std::string(c.uid) + ".dcm");
    ASSERT_TRUE(WriteTestObject(plain, o));
    ASSERT_EQ(RunProgram(c.tool, {plain, packed}).exit_code, 0) << c.tool;
    std::vector<std::string> args = ClientArgs("STORESCU", port);
    args.insert(args.begin(), c.offer);
    args.push_back(packed);
    const ToolRun run = RunProgram("/usr/bin/storescu", args);
    EXPECT_EQ(run.exit_code, 0) << c.tool << run.err;
    const fs::path stored = vx::InboxObjectPath(root, o.patient_id, o.sop_instance_uid);
    EXPECT_EQ(DatasetBytes(stored.string()), DatasetBytes(packed)) << c.tool;
    EXPECT_NE(DatasetBytes(packed), DatasetBytes(plain)) << c.tool << " did not compress";
  }
  EXPECT_EQ(node.Stop(), 0) << node.Log();
}

#ifdef VX_TEST_SOURCES
// A cephalostat's JPEG 2000 radiograph, offered by storescu in JPEG 2000
// lossless only: filed as it came, and imported from the inbox.
TEST(VxcephDicomReceive, Jpeg2000IsAcceptedFiledAsSentAndImports) {
  TempDir dir;
  const std::string root = dir.File("root");
  const int port = FreeLoopbackPort();
  ASSERT_GT(port, 0);
  vx::test::GreySource ceph = vx::test::BarSource(96, 64, 500, 3500, 10, 80, 30);
  vx::test::DicomOptions o;
  o.bits_stored = 12;
  o.pixel_spacing = {{0.1, 0.1}};
  o.jpeg2000_fragments = 2;
  const std::string packed = dir.File("ceph.dcm");
  ASSERT_EQ(vx::test::WriteDicom(packed, ceph, o), "");
  DcmFileFormat ff;
  ASSERT_TRUE(ff.loadFile(packed.c_str()).good());
  ASSERT_EQ(ff.getDataset()->getOriginalXfer(), EXS_JPEG2000LosslessOnly);
  OFString instance;
  ASSERT_TRUE(ff.getDataset()->findAndGetOFString(DCM_SOPInstanceUID, instance).good());

  Node node(dir, port);
  ASSERT_TRUE(node.WaitReady()) << node.Log();
  std::vector<std::string> args = ClientArgs("STORESCU", port);
  args.insert(args.begin(), "-xv");  // JPEG 2000 lossless and the uncompressed syntaxes
  args.push_back(packed);
  const ToolRun run = RunProgram("/usr/bin/storescu", args);
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(node.Stop(), 0) << node.Log();
  const fs::path stored = vx::InboxObjectPath(root, "", instance.c_str());
  ASSERT_TRUE(fs::exists(stored)) << node.Log();
  EXPECT_EQ(DatasetBytes(stored.string()), DatasetBytes(packed));
  DcmFileFormat received;
  ASSERT_TRUE(received.loadFile(stored.c_str()).good());
  EXPECT_EQ(received.getDataset()->getOriginalXfer(), EXS_JPEG2000LosslessOnly);

  const ToolRun imported =
      vx::test::RunVxceph({"import-xray", stored.string(), dir.File("start.kel")});
  EXPECT_EQ(imported.exit_code, 0) << imported.err;
  EXPECT_TRUE(fs::exists(dir.File("start.kel")));
}
#endif

TEST(VxcephDicomReceive, APortInUseIsReportedAndTheNodeEnds) {
  TempDir dir;
  const int port = FreeLoopbackPort();
  ASSERT_GT(port, 0);
  Node first(dir, port);
  ASSERT_TRUE(first.WaitReady()) << first.Log();
  const ToolRun second =
      vx::test::RunVxceph({"dicom-receive", dir.File("root2"), "--port", std::to_string(port)});
  EXPECT_EQ(second.exit_code, 1) << second.err;
  EXPECT_NE(second.err.find("port " + std::to_string(port)), std::string::npos) << second.err;
  EXPECT_EQ(first.Stop(), 0);
}

TEST(VxcephDicomReceive, BadOptionsAreUsageErrors) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"dicom-receive", "r", "--port", "0"},
        {"dicom-receive", "r", "--port", "70000"},
        {"dicom-receive", "r", "--aet", "A\\B"},
        {"dicom-receive", "r", "--aet", "SEVENTEEN-LETTERS"},
        {"dicom-receive", "r", "--allow", "OK,,X"}}) {
    const ToolRun run = vx::test::RunVxceph(args);
    EXPECT_EQ(run.exit_code, 2) << args[2] << " " << args[3];
  }
}

}  // namespace
