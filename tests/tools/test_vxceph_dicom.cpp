// vxceph dicom-receive against DCMTK's own echoscu and storescu, on the
// loopback address only, on a port found free at run time. Every client and
// the node have bounded timeouts; the node is stopped by SIGTERM and must end
// by itself.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dicomnet/dicom_fixture.h"
#include "dicomnet/dicom_inbox.h"
#include "support/deep_dicom.h"
#include "support/free_port.h"
#include "support/run_tool.h"
#ifdef VX_TEST_SOURCES
#include "support/source_images.h"
#endif
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using vx::test::BackgroundProgram;
using vx::test::DatasetBytes;
using vx::test::FreeLoopbackPort;
using vx::test::RunProgram;
using vx::test::TempDir;
using vx::test::TestObject;
using vx::test::ToolRun;
using vx::test::WaitFor;

constexpr const char* kLoopback = "127.0.0.1";

// Timeouts for every DCMTK client: connect, association, each message.
std::vector<std::string> ClientArgs(const std::string& calling, int port) {
  // The address and port stand last. Callers therefore insert further options at the front and
  // append file names at the end, because storescu takes its files after the port.
  return {"-aet", calling, "-aec", "VORANTIX", "-to",     "10",
          "-ta",  "10",    "-td",  "30",       kLoopback, std::to_string(port)};
}

ToolRun Echo(const std::string& calling, int port) {
  return RunProgram("/usr/bin/echoscu", ClientArgs(calling, port));
}

// A peer written by hand, to be as slow, silent or odd as a test needs: a TCP
// connection from `source` (any 127.x.y.z address, so that one test can be
// several hosts) and the upper-layer PDUs it sends and reads.
class RawPeer {
 public:
  RawPeer(int port, const char* source = kLoopback) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, kLoopback, &to.sin_addr);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = -1;
    }
  }
  ~RawPeer() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool Send(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }

  static constexpr int kClosed = -1;   // the node closed the connection
  static constexpr int kNothing = -2;  // nothing came within the time
  struct Pdu {
    int type = kNothing;
    std::string body;
  };
  // The next PDU, waiting at most `timeout_ms` for each part of it.
  Pdu Read(int timeout_ms) {
    Pdu pdu;
    std::string head;
    if (!ReadExactly(6, timeout_ms, head, pdu.type)) return pdu;
    const std::size_t length = (std::size_t{static_cast<unsigned char>(head[2])} << 24) |
                               (std::size_t{static_cast<unsigned char>(head[3])} << 16) |
                               (std::size_t{static_cast<unsigned char>(head[4])} << 8) |
                               static_cast<unsigned char>(head[5]);
    if (!ReadExactly(length, timeout_ms, pdu.body, pdu.type)) return pdu;
    pdu.type = static_cast<unsigned char>(head[0]);
    return pdu;
  }
  // Until the node closes the connection (true) or `timeout_ms` pass; PDUs
  // read on the way are dropped.
  bool ClosedWithin(int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
      if (Read(100).type == kClosed) return true;
    }
    return false;
  }

 private:
  bool ReadExactly(std::size_t n, int timeout_ms, std::string& out, int& type) {
    out.clear();
    while (out.size() < n) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, timeout_ms) <= 0) {
        type = kNothing;
        return false;
      }
      char buf[4096];
      const ssize_t got = ::recv(fd_, buf, std::min(sizeof buf, n - out.size()), 0);
      if (got <= 0) {
        type = kClosed;
        return false;
      }
      out.append(buf, static_cast<std::size_t>(got));
    }
    return true;
  }

  int fd_ = -1;
};

constexpr int kAssociateAccept = 0x02, kAssociateReject = 0x03, kAbort = 0x07;

std::string Item(int type, const std::string& value) {
  return std::string{static_cast<char>(type), '\0', static_cast<char>(value.size() >> 8),
                     static_cast<char>(value.size() & 0xff)} +
         value;
}

std::string BigEndian32(std::size_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>((n >> 16) & 0xff),
          static_cast<char>((n >> 8) & 0xff), static_cast<char>(n & 0xff)};
}

// An A-ASSOCIATE-RQ proposing `abstract_syntax` (verification unless told)
// in implicit little endian as context 1; the AE titles are put into their
// 16-byte fields as given, spaces and all.
std::string AssociateRequest(const std::string& called, const std::string& calling,
                             const std::string& abstract_syntax = "1.2.840.10008.1.1") {
  const auto field = [](std::string t) {
    t.resize(16, ' ');
    return t;
  };
  std::string body =
      std::string{'\0', '\1', '\0', '\0'} + field(called) + field(calling) + std::string(32, '\0');
  body += Item(0x10, "1.2.840.10008.3.1.1.1");
  body += Item(0x20, std::string{'\1', '\0', '\0', '\0'} + Item(0x30, abstract_syntax) +
                         Item(0x40, "1.2.840.10008.1.2"));
  body += Item(0x50, Item(0x51, std::string{'\0', '\0', '\x40', '\0'}) +
                         Item(0x52, "1.2.826.0.1.3680043.9.7777.9"));
  const std::size_t n = body.size();
  return std::string{'\1',
                     '\0',
                     static_cast<char>(n >> 24),
                     static_cast<char>((n >> 16) & 0xff),
                     static_cast<char>((n >> 8) & 0xff),
                     static_cast<char>(n & 0xff)} +
         body;
}

// A P-DATA-TF PDU of one value on context 1 (`control` 0x03: the last
// fragment of a command; 0x00: a fragment of a data set, more to come).
std::string PData(int control, const std::string& fragment) {
  const std::string pdv =
      BigEndian32(fragment.size() + 2) + '\1' + static_cast<char>(control) + fragment;
  return std::string("\x04\0", 2) + BigEndian32(pdv.size()) + pdv;
}

// The command set of a C-STORE-RQ, implicit little endian.
std::string StoreCommand(const std::string& sop_class, const std::string& instance) {
  const auto element = [](int tag, std::string value) {
    if (value.size() % 2 == 1) value += '\0';
    const std::size_t n = value.size();
    return std::string{'\0',
                       '\0',
                       static_cast<char>(tag & 0xff),
                       static_cast<char>(tag >> 8),
                       static_cast<char>(n & 0xff),
                       static_cast<char>(n >> 8),
                       '\0',
                       '\0'} +
           value;
  };
  const auto u16 = [](int v) {
    return std::string{static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
  };
  const std::string rest = element(0x0002, sop_class) + element(0x0100, u16(0x0001)) +
                           element(0x0110, u16(1)) + element(0x0700, u16(0)) +
                           element(0x0800, u16(0)) + element(0x1000, instance);
  const std::size_t n = rest.size();
  return element(0x0000,
                 std::string{static_cast<char>(n & 0xff), static_cast<char>(n >> 8), '\0', '\0'}) +
         rest;
}

// A raw peer with an association accepted and nothing more said.
std::unique_ptr<RawPeer> IdleAssociation(int port, const char* calling = "IDLE") {
  auto peer = std::make_unique<RawPeer>(port);
  if (!peer->connected() || !peer->Send(AssociateRequest("VORANTIX", calling)) ||
      peer->Read(5000).type != kAssociateAccept)
    return nullptr;
  return peer;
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
  // SIGTERM; the exit status once it ended by itself (-1 if it did not in time).
  int Stop(int timeout_ms = 30000) {
    program_->Signal(SIGTERM);
    return program_->Wait(timeout_ms);
  }
  std::string Log() const { return program_->Output() + program_->Errors(); }
  std::string Output() const { return program_->Output(); }
  int pid() const { return program_->pid(); }
  void Kill() {
    program_->Signal(SIGKILL);
    program_->Wait(30000);
  }

 private:
  int port_;
  std::unique_ptr<BackgroundProgram> program_;
  // Shared by all Node objects in the test program, not counted anew for each test.
  static inline int runs_ = 0;
};

std::unique_ptr<BackgroundProgram> StartStore(const TempDir& dir, int port,
                                              const std::vector<std::string>& files,
                                              const std::string& name, bool implicit,
                                              bool verbose = false) {
  std::vector<std::string> args = ClientArgs("STORESCU", port);
  if (implicit) args.insert(args.begin(), "-xi");  // offer the files' own transfer syntax
  if (verbose) args.insert(args.begin(), "-v");    // prints each response
  args.insert(args.end(), files.begin(), files.end());
  return std::make_unique<BackgroundProgram>("/usr/bin/storescu", args, dir.File(name + ".out"),
                                             dir.File(name + ".err"));
}

// Every .dcm below root/inbox (the folder of objects being received aside).
std::set<std::string> InboxFiles(const std::string& root) {
  // The error_code forms keep this from throwing: if the inbox does not exist yet, the set is
  // simply empty, and an error on the way ends the walk. That matters because it is polled while
  // the node is creating folders. Paths are relative to root, so they can be compared with
  // InboxObjectPath made relative in the same way.
  std::set<std::string> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root + "/inbox", ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->is_regular_file() && it->path().extension() == ".dcm")
      files.insert(fs::relative(it->path(), root).string());
  }
  return files;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// is_empty gives false on an error, so a missing .incoming folder counts as a failure here and not
// as nothing incoming.
bool NothingIncoming(const std::string& root) {
  std::error_code ec;
  return fs::is_empty(root + "/inbox/.incoming", ec);
}

TEST(VxcephDicomReceive, EchoAndTheCallingTitlesLetIn) {
  TempDir dir;
  const int port = FreeLoopbackPort();
  ASSERT_GT(port, 0);
  Node node(dir, port, {"--allow", "XRAYROOM,STORESCU"});
  // The echo must use a title from the --allow list, since any other is refused and the wait would
  // run out. It also leaves the XRAYROOM line with 1 echo that the log is searched for below.
  ASSERT_TRUE(node.WaitReady("XRAYROOM")) << node.Log();
  EXPECT_EQ(Echo("STORESCU", port).exit_code, 0);
  EXPECT_NE(Echo("INTRUDER", port).exit_code, 0);

  TestObject o;
  ASSERT_TRUE(WriteTestObject(dir.File("a.dcm"), o));
  std::vector<std::string> args = ClientArgs("INTRUDER", port);
  args.push_back(dir.File("a.dcm"));
  // The object itself is well formed, so only the calling title can be the reason for the refusal.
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

  // Five parallel senders on one host, above the default per host.
  const std::vector<std::string> limits = {"--max-per-peer", "8"};
  auto node = std::make_unique<Node>(dir, port, limits);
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
  // start and the node gets SIGTERM at once. What is coming in is finished,
  // then the associations are aborted: every success a sender heard is an
  // object filed, and a sender that failed sends its group again.
  const std::size_t stored_before = Count(node->Output(), "\nstored ");
  std::vector<int> resend;
  {
    std::vector<std::unique_ptr<BackgroundProgram>> senders;
    std::vector<std::string> long_run = group(5);
    long_run.insert(long_run.begin(), {"--repeat", "100"});
    senders.push_back(StartStore(dir, port, long_run, "b5", true, true));
    ASSERT_TRUE(WaitFor([&] { return group_stored(5) > 0; }, 30000)) << node->Log();
    for (int g = 6; g < 10; ++g)
      senders.push_back(
          StartStore(dir, port, group(g), "b" + std::to_string(g), (g % 2) == 1, true));
    EXPECT_EQ(node->Stop(), 0) << node->Log();
    std::size_t successes = 0;
    for (int g = 5; g < 10; ++g) {
      BackgroundProgram& sender = *senders[static_cast<std::size_t>(g - 5)];
      const int code = sender.Wait(60000);
      successes += Count(sender.Output() + sender.Errors(), "Received Store Response (Success)");
      if (code == 0) {
        EXPECT_EQ(group_stored(g), 5) << "group " << g << " succeeded but was not filed";
      } else {
        resend.push_back(g);
      }
    }
    const std::string tail = senders[0]->Output() + senders[0]->Errors();
    EXPECT_EQ(successes, Count(node->Output(), "\nstored ") - stored_before)
        << node->Output() << tail.substr(tail.size() > 3000 ? tail.size() - 3000 : 0);
    EXPECT_NE(node->Output().find(" aborted (the node stops): "), std::string::npos)
        << node->Output();
  }
  EXPECT_TRUE(NothingIncoming(root));

  node = std::make_unique<Node>(dir, port, limits);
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
  TestObject nul_uid;
  nul_uid.sop_instance_uid = std::string("1.2.3\0.4", 8);
  ASSERT_TRUE(WriteTestObject(dir.File("truncated.dcm"), truncated));
  ASSERT_TRUE(WriteTestObject(dir.File("path.dcm"), path_uid));
  ASSERT_TRUE(WriteTestObject(dir.File("nul.dcm"), nul_uid));
  TestObject two_ids;
  two_ids.patient_id = "a\\..\\b";  // filed under "a" if only the first value counted
  ASSERT_TRUE(WriteTestObject(dir.File("ids.dcm"), two_ids));

  Node node(dir, port);
  ASSERT_TRUE(node.WaitReady()) << node.Log();
  for (const char* name : {"truncated.dcm", "path.dcm", "nul.dcm", "ids.dcm"}) {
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
  // A NUL from the peer is shown, not written into the log.
  EXPECT_NE(log.find("SOP instance UID '1.2.3\\x00.4' is not a valid UID"), std::string::npos)
      << log;
  EXPECT_EQ(log.find('\0'), std::string::npos);
  EXPECT_NE(log.find("patient ID 'a\\..\\b' holds several values (status 0xA900)"),
            std::string::npos)
      << log;
  EXPECT_FALSE(fs::exists(root + "/inbox/a"));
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
  // tool does the packing, and offer is the storescu option for the matching syntax. The two must
  // agree, or storescu could not send the packed file as it is.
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
    // The stored path below is worked out from o, so it relies on the packing tool keeping the
    // instance UID.
    ASSERT_EQ(RunProgram(c.tool, {plain, packed}).exit_code, 0) << c.tool;
    std::vector<std::string> args = ClientArgs("STORESCU", port);
    args.insert(args.begin(), c.offer);
    args.push_back(packed);
    const ToolRun run = RunProgram("/usr/bin/storescu", args);
    EXPECT_EQ(run.exit_code, 0) << c.tool << run.err;
    const fs::path stored = vx::InboxObjectPath(root, o.patient_id, o.sop_instance_uid);
    EXPECT_EQ(DatasetBytes(stored.string()), DatasetBytes(packed)) << c.tool;
    // Makes sure that the comparison above was about compressed data: had the tool copied the
    // object unchanged, that check would pass without testing anything.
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
  // Checks the fixture before the node is involved; otherwise an uncompressed object would pass
  // the later checks as well.
  ASSERT_EQ(ff.getDataset()->getOriginalXfer(), EXS_JPEG2000LosslessOnly);
  OFString instance;
  // WriteDicom is not given a UID here, so it is read back from the file to find where the node
  // has to put the object.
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
  // Equal data set bytes show that nothing changed; this adds that the header of the filed object
  // still names JPEG 2000, without which the import could not pick the right decoder.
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
  // Has its own root, so the port is the only thing the two nodes share. RunVxceph returns when
  // the program has ended, so a second node that kept running would not give the exit code 1
  // expected here.
  const ToolRun second =
      vx::test::RunVxceph({"dicom-receive", dir.File("root2"), "--port", std::to_string(port)});
  EXPECT_EQ(second.exit_code, 1) << second.err;
  EXPECT_NE(second.err.find("port " + std::to_string(port)), std::string::npos) << second.err;
  EXPECT_EQ(first.Stop(), 0);
}

// A store with this many seconds for the TCP connection and for the node's
// answer to the association request.
ToolRun StoreWithin(int seconds, int port, const std::string& file) {
  return RunProgram("/usr/bin/storescu",
                    {"-aet", "STORESCU", "-aec", "VORANTIX", "-to", std::to_string(seconds), "-ta",
                     std::to_string(seconds), "-td", "10", kLoopback, std::to_string(port), file});
}

// A connection that never sends a byte and an association that never sends a
// message hold up neither another sender (the node has 3 s to answer it, well
// under the toolkit's 30 s wait for a request) nor SIGTERM, with the node's
// own limits at their defaults (60 s).
TEST(VxcephDicomReceive, SilentPeersHoldUpNeitherASenderNorTheStop) {
  TempDir dir;
  const std::string root = dir.File("root");
  const int port = FreeLoopbackPort();
  ASSERT_GT(port, 0);
  Node node(dir, port);
  ASSERT_TRUE(node.WaitReady()) << node.Log();
  RawPeer silent(port);
  ASSERT_TRUE(silent.connected());
  std::unique_ptr<RawPeer> idle = IdleAssociation(port);
  ASSERT_TRUE(idle) << node.Log();

  TestObject o;
  ASSERT_TRUE(WriteTestObject(dir.File("a.dcm"), o));
  const ToolRun run = StoreWithin(3, port, dir.File("a.dcm"));
  EXPECT_EQ(run.exit_code, 0) << run.err << node.Log();
  EXPECT_TRUE(fs::exists(vx::InboxObjectPath(root, o.patient_id, o.sop_instance_uid)));

  // SIGTERM aborts the idle association and closes the silent connection.
  EXPECT_EQ(node.Stop(10000), 0) << node.Log();
  EXPECT_EQ(idle->Read(1000).type, kAbort);
  EXPECT_TRUE(idle->ClosedWithin(1000));
  EXPECT_TRUE(silent.ClosedWithin(1000));
  const std::string log = node.Output();
  EXPECT_NE(log.find("association IDLE@127.0.0.1 aborted (the node stops): 0 stored, 0 refused, "
                     "0 echoes"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("connection from 127.0.0.1 dropped: the node stops before an association"),
            std::string::npos)
      << log;
}

// With a 1 s credit and 1000 bytes/s: a peer that sends its association
// request a byte at a time, one that says nothing once associated and one
// that sends a message a byte at a time are each dropped after about a
// second, while a sender stores as usual.
TEST(VxcephDicomReceive, SlowAndSilentPeersAreDropped) {
  TempDir dir;
  const std::string root = dir.File("root");
  const int port = FreeLoopbackPort();
  ASSERT_GT(port, 0);
  Node node(dir, port, {"--idle-timeout", "1", "--min-rate", "1000"});
  ASSERT_TRUE(node.WaitReady()) << node.Log();

  const auto trickle = [](RawPeer& peer, const std::string& bytes) {
    return std::thread([&peer, bytes] {
      for (char c : bytes) {
        if (!peer.Send(std::string(1, c))) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    });
  };
  RawPeer slow_request(port);
  ASSERT_TRUE(slow_request.connected());
  std::thread t1 = trickle(slow_request, AssociateRequest("VORANTIX", "SLOW"));
  std::unique_ptr<RawPeer> idle = IdleAssociation(port, "IDLE");
  std::unique_ptr<RawPeer> slow_message = IdleAssociation(port, "TRICKLE");
  ASSERT_TRUE(idle && slow_message) << node.Log();
  std::thread t2 =
      trickle(*slow_message, std::string("\x04\0\0\0\x40\0", 6) + std::string(60, 'x'));

  TestObject o;
  ASSERT_TRUE(WriteTestObject(dir.File("a.dcm"), o));
  const ToolRun run = StoreWithin(3, port, dir.File("a.dcm"));
  EXPECT_EQ(run.exit_code, 0) << run.err << node.Log();

  EXPECT_TRUE(slow_request.ClosedWithin(8000));
  EXPECT_EQ(idle->Read(8000).type, kAbort);
  EXPECT_TRUE(slow_message->ClosedWithin(8000));
  t1.join();
  t2.join();
  EXPECT_TRUE(fs::exists(vx::InboxObjectPath(root, o.patient_id, o.sop_instance_uid)));
  EXPECT_EQ(node.Stop(), 0) << node.Log();
  const std::string log = node.Output();
  for (const char* line :
       {"connection from 127.0.0.1 dropped: slower than 1000 bytes/s before an association request",
        "association IDLE@127.0.0.1 aborted (silent for 1 s): 0 stored",
        "association TRICKLE@127.0.0.1 aborted (slower than 1000 bytes/s): 0 stored"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

// SIGTERM while an object is still coming in, a byte at a time: it gets the
// grace (1 s here), then the association is aborted, the object unanswered
// and nothing of it left.
TEST(VxcephDicomReceive, AStoreThatDoesNotFinishWithinTheGraceIsAbortedUnanswered) {
  TempDir dir;
  const std::string root = dir.File("root");
  const int port = FreeLoopbackPort();
  ASSERT_GT(port, 0);
  Node node(dir, port, {"--stop-grace", "1"});
  ASSERT_TRUE(node.WaitReady()) << node.Log();
  RawPeer peer(port);
  ASSERT_TRUE(peer.connected());
  ASSERT_TRUE(peer.Send(AssociateRequest("VORANTIX", "RAW", UID_SecondaryCaptureImageStorage)));
  ASSERT_EQ(peer.Read(5000).type, kAssociateAccept) << node.Log();
  const std::string instance = "1.2.826.0.1.3680043.9.7777.77";
  ASSERT_TRUE(peer.Send(PData(0x03, StoreCommand(UID_SecondaryCaptureImageStorage, instance))));
  // A data set PDU that declares 1000 bytes; 100 go now, the rest trickles.
  const std::string data = PData(0x00, std::string(994, '\0'));
  ASSERT_TRUE(peer.Send(data.substr(0, 100)));
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    for (std::size_t i = 100; i < data.size() && !done; ++i) {
      if (!peer.Send(data.substr(i, 1))) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  ASSERT_TRUE(WaitFor([&] { return !NothingIncoming(root); }, 5000)) << node.Log();

  EXPECT_EQ(node.Stop(10000), 0) << node.Log();
  done = true;
  EXPECT_TRUE(peer.ClosedWithin(5000));
  trickle.join();
  EXPECT_TRUE(NothingIncoming(root));
  EXPECT_TRUE(InboxFiles(root).empty());
  EXPECT_NE(node.Output().find("lost " + instance + " from RAW@127.0.0.1: the node stops"),
            std::string::npos)
      << node.Output();
}

// 16 silent connections from one host (127.0.0.2): four are taken, the
// other twelve are told "busy" at once, and another host still stores.
TEST(VxcephDicomReceive, OneHostCannotTakeEveryAssociation) {
  TempDir dir;
  const int port = FreeLoopbackPort();
  ASSERT_GT(port, 0);
  Node node(dir, port);
  ASSERT_TRUE(node.WaitReady()) << node.Log();
  std::vector<std::unique_ptr<RawPeer>> peers;
  for (int i = 0; i < 16; ++i) {
    peers.push_back(std::make_unique<RawPeer>(port, "127.0.0.2"));
    ASSERT_TRUE(peers.back()->connected()) << i;
  }
  // A "busy" is sent before its line is logged.
  EXPECT_TRUE(
      WaitFor([&] { return Count(node.Output(), "associations from that address") >= 12; }, 10000))
      << node.Output();
  int busy = 0, held = 0;
  for (auto& peer : peers) {
    const RawPeer::Pdu pdu = peer->Read(50);
    if (pdu.type == RawPeer::kNothing) {
      ++held;
    } else {
      EXPECT_EQ(pdu.type, kAssociateReject);
      // Transient, service provider (presentation), local limit exceeded.
      EXPECT_EQ(pdu.body.substr(1), std::string("\x02\x03\x02", 3));
      ++busy;
    }
  }
  EXPECT_EQ(held, 4);
  EXPECT_EQ(busy, 12);

  TestObject o;
  ASSERT_TRUE(WriteTestObject(dir.File("a.dcm"), o));
  const ToolRun run = StoreWithin(3, port, dir.File("a.dcm"));
  EXPECT_EQ(run.exit_code, 0) << run.err << node.Log();
  EXPECT_EQ(node.Stop(10000), 0) << node.Log();
  EXPECT_NE(node.Output().find(
                "connection from 127.0.0.2 refused: 4 associations from that address already"),
            std::string::npos)
      << node.Output();
}

// The called AE title must be this node's, the calling one among --allow;
// spaces around either are padding.
TEST(VxcephDicomReceive, AeTitlesAreCheckedWithoutTheirPadding) {
  TempDir dir;
  const int port = FreeLoopbackPort();
  ASSERT_GT(port, 0);
  Node node(dir, port, {"--aet", "VORANTIX", "--allow", "CEPHALOSTAT"});
  ASSERT_TRUE(node.WaitReady("CEPHALOSTAT")) << node.Log();
  constexpr int kAccepted = 0, kCalledUnknown = 7, kCallingUnknown = 3;
  struct Case {
    const char* called;
    const char* calling;
    int outcome;
  } cases[] = {
      {"VORANTIX", "CEPHALOSTAT", kAccepted},       {" VORANTIX", "CEPHALOSTAT", kAccepted},
      {"  VORANTIX  ", " CEPHALOSTAT ", kAccepted}, {"VORANTIX", "CEPHALOSTAT     ", kAccepted},
      {"vorantix", "CEPHALOSTAT", kCalledUnknown},  {"ANY", "CEPHALOSTAT", kCalledUnknown},
      {"", "CEPHALOSTAT", kCalledUnknown},          {"VORANTIX2", "CEPHALOSTAT", kCalledUnknown},
      {"VORANTIX", "cephalostat", kCallingUnknown}, {"VORANTIX", "CEPHALO STAT", kCallingUnknown},
  };
  for (const Case& c : cases) {
    RawPeer peer(port);
    ASSERT_TRUE(peer.connected());
    ASSERT_TRUE(peer.Send(AssociateRequest(c.called, c.calling)));
    const RawPeer::Pdu pdu = peer.Read(5000);
    const std::string what = std::string("'") + c.called + "' '" + c.calling + "'";
    if (c.outcome == kAccepted) {
      EXPECT_EQ(pdu.type, kAssociateAccept) << what;
      ASSERT_TRUE(peer.Send(std::string("\x05\0\0\0\0\x04\0\0\0\0", 10)));  // A-RELEASE-RQ
      EXPECT_EQ(peer.Read(5000).type, 0x06) << what;
    } else {
      EXPECT_EQ(pdu.type, kAssociateReject) << what;
      // Permanent, service user, the reason.
      const std::string expected = {1, 1, static_cast<char>(c.outcome)};
      EXPECT_EQ(pdu.body.substr(1), expected) << what;
    }
  }
  EXPECT_EQ(node.Stop(), 0) << node.Log();
  EXPECT_NE(node.Output().find("refused: called AE title 'vorantix' is not VORANTIX"),
            std::string::npos)
      << node.Output();
}

// A second node on the same root refuses to start, naming the first, and
// leaves the first one's objects in progress alone; the lock of a killed
// node is gone with it.
TEST(VxcephDicomReceive, OneNodeARootAndAKilledOneLeavesNoLock) {
  TempDir dir;
  const std::string root = dir.File("root");
  const int port = FreeLoopbackPort();
  ASSERT_GT(port, 0);
  auto first = std::make_unique<Node>(dir, port);
  ASSERT_TRUE(first->WaitReady()) << first->Log();
  const std::string part = root + "/inbox/.incoming/" + std::to_string(first->pid()) + "-1.part";
  dir.Write("root/inbox/.incoming/" + std::to_string(first->pid()) + "-1.part", "half an object");

  const int port2 = FreeLoopbackPort();
  BackgroundProgram second(VXCEPH_PATH, {"dicom-receive", root, "--port", std::to_string(port2)},
                           dir.File("second.out"), dir.File("second.err"));
  EXPECT_EQ(second.Wait(10000), 1) << second.Output();
  EXPECT_NE(second.Errors().find("another DICOM node serves " + root + ": pid " +
                                 std::to_string(first->pid()) + " on "),
            std::string::npos)
      << second.Errors();
  EXPECT_TRUE(fs::exists(part));
  EXPECT_EQ(Echo("STORESCU", port).exit_code, 0);  // the first one still serves

  first->Kill();
  Node third(dir, port2);
  EXPECT_TRUE(third.WaitReady()) << third.Log();
  EXPECT_FALSE(fs::exists(part));  // never answered with success: its sender sends it again
  EXPECT_EQ(third.Stop(), 0) << third.Log();
}

TEST(VxcephDicomReceive, BadOptionsAreUsageErrors) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"dicom-receive", "r", "--port", "0"},
        {"dicom-receive", "r", "--port", "70000"},
        {"dicom-receive", "r", "--aet", "A\\B"},
        {"dicom-receive", "r", "--aet", "SEVENTEEN-LETTERS"},
        {"dicom-receive", "r", "--allow", "OK,,X"},
        {"dicom-receive", "r", "--idle-timeout", "0"},
        {"dicom-receive", "r", "--max-per-peer", "many"},
        {"dicom-receive", "r", "--min-rate", "-5"}}) {
    const ToolRun run = vx::test::RunVxceph(args);
    EXPECT_EQ(run.exit_code, 2) << args[2] << " " << args[3];
  }
}

}  // namespace
