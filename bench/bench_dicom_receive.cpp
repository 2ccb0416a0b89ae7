// Radiographs of 6 MB each stored over loopback into the inbox: the node
// (vx::DicomReceiver, as vxceph dicom-receive runs it) in one thread, a DCMTK
// sender in another, one association for all objects. Each object is checked,
// flushed to disk and renamed into place before its success status, as in use.
// The target is 100 MB/s on one core:
//   taskset -c 0 build/bench/bench_dicom_receive
// Beside it, what silent peers cost others: an association with an echo
// while 16 connections from 16 hosts say nothing (target: well under 1 s),
// and the stop of a node that holds 16 idle associations (target: 5 s).
// The inbox goes to a temporary folder (VX_BENCH_DICOM_ROOT to choose one:
// the disk under it is part of what is measured).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <dcmtk/config/osconfig.h>  // first, as DCMTK asks
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/scu.h>
#include <dcmtk/oflog/oflog.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "dicomnet/dicom_receiver.h"

#include "support/free_port.h"

namespace {

namespace fs = std::filesystem;

constexpr Uint16 kRows = 1536, kColumns = 2048;  // 16-bit pixels: 6,291,456 bytes

using vx::test::FreeLoopbackPort;

DcmDataset Radiograph() {
  DcmDataset ds;
  ds.putAndInsertString(DCM_SOPClassUID, UID_DigitalXRayImageStorageForPresentation);
  // Each store sends this same instance, so from the second one on the node receives an object it
  // has been sent before.
  ds.putAndInsertString(DCM_SOPInstanceUID, "1.2.826.0.1.3680043.9.7777.9000");
  ds.putAndInsertString(DCM_PatientID, "1042");
  ds.putAndInsertString(DCM_Modality, "DX");
  ds.putAndInsertUint16(DCM_Rows, kRows);
  ds.putAndInsertUint16(DCM_Columns, kColumns);
  ds.putAndInsertUint16(DCM_SamplesPerPixel, 1);
  ds.putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
  ds.putAndInsertUint16(DCM_BitsAllocated, 16);
  ds.putAndInsertUint16(DCM_BitsStored, 12);
  ds.putAndInsertUint16(DCM_HighBit, 11);
  ds.putAndInsertUint16(DCM_PixelRepresentation, 0);
  // 3,145,728 values of two bytes. The multiplication below fills them with a fixed pattern, the
  // same in each run: index 0 gives 0 and index 1 gives 2531.
  std::vector<Uint16> pixels(std::size_t{kRows} * kColumns);
  for (std::size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<Uint16>((i * 2654435761u) >> 20);
  // DCMTK copies the values into the element, so the vector may go out of scope when the function
  // returns.
  ds.putAndInsertUint16Array(DCM_PixelData, pixels.data(),
                             static_cast<unsigned long>(pixels.size()));
  return ds;
}

void BM_StoreRadiographs(benchmark::State& state) {
  // Keeps DCMTK's informational messages out of the measured time.
  OFLog::configure(OFLogger::WARN_LOG_LEVEL);
  ::signal(SIGPIPE, SIG_IGN);
  const char* chosen = std::getenv("VX_BENCH_DICOM_ROOT");
  // The process number keeps two runs apart in the temporary folder.
  const fs::path root = chosen != nullptr ? fs::path(chosen)
                                          : fs::temp_directory_path() /
                                                ("vx-bench-dicom-" + std::to_string(::getpid()));
  const int port = FreeLoopbackPort();

  vx::DicomReceiverOptions options;
  options.root = root;
  options.port = static_cast<std::uint16_t>(port);
  vx::DicomReceiver receiver(options);
  vx::Status ran = vx::Status::Ok();
  // The thread uses the receiver and the status by reference, so it must be joined before either
  // goes out of scope.
  std::thread node([&] { ran = receiver.Run(); });

  DcmDataset dataset = Radiograph();
  DcmSCU scu;
  scu.setAETitle("BENCH");
  scu.setPeerHostName("127.0.0.1");
  scu.setPeerPort(static_cast<Uint16>(port));
  scu.setPeerAETitle("VORANTIX");
  scu.setMaxReceivePDULength(ASC_MAXIMUMPDUSIZE);
  // DCMTK applies the DIMSE timeout only in non-blocking mode; in blocking mode a node that
  // stopped answering would hang the run.
  scu.setDIMSEBlockingMode(DIMSE_NONBLOCKING);
  scu.setDIMSETimeout(60);
  scu.setACSETimeout(10);
  OFList<OFString> syntaxes;
  syntaxes.push_back(UID_LittleEndianExplicitTransferSyntax);
  scu.addPresentationContext(UID_DigitalXRayImageStorageForPresentation, syntaxes);
  bool connected = false;
  // The node's thread may not be listening yet. The pauses alone allow 100 x 50 ms = 5 s for it to
  // start.
  for (int attempt = 0; attempt < 100 && !connected; ++attempt) {
    if (scu.initNetwork().good() && scu.negotiateAssociation().good()) {
      connected = true;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  if (!connected) {
    // No early return here: the node must still be stopped and joined below, since destroying a
    // joinable std::thread ends the process.
    state.SkipWithError("the node did not accept an association on loopback");
  } else {
    // The empty transfer syntax matches whichever one was accepted for this class.
    const T_ASC_PresentationContextID pc =
        scu.findPresentationContextID(UID_DigitalXRayImageStorageForPresentation, "");
    for (auto _ : state) {
      // Set to a failure value before each store, so only a status of 0 from the node counts as
      // success.
      Uint16 status = 0xFFFF;
      if (scu.sendSTORERequest(pc, "", &dataset, status).bad() || status != 0) {
        state.SkipWithError("a store failed");
        break;
      }
    }
    scu.releaseAssociation();
  }
  // Counts pixel bytes only, 1536 x 2048 x 2 = 6,291,456 per store, without the other elements or
  // the protocol's own bytes.
  state.SetBytesProcessed(state.iterations() * std::int64_t{kRows} * kColumns * 2);
  // Stop comes before the join, which waits for Run to return.
  receiver.Stop();
  node.join();
  std::error_code ec;
  // Only the benchmark's own folder is removed; one chosen through the environment stays, with the
  // files stored in it.
  if (chosen == nullptr) fs::remove_all(root, ec);
}
// Real time, because the node's thread and the disk do much of the work, and the CPU time of the
// sending thread would miss it.
BENCHMARK(BM_StoreRadiographs)->Unit(benchmark::kMillisecond)->UseRealTime();

// A connection from `source` (127.x.y.z) that sends nothing; -1 if none.
int SilentConnection(int port, const char* source) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source, &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Binding before connecting fixes the source address, which makes each connection look like
  // another host; port 0 lets the system pick the source port. On success the caller owns the
  // descriptor and must close it.
  if (::bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

// A verification association to the node, negotiated (retried while the
// node starts when `retry`).
std::unique_ptr<DcmSCU> Associate(int port, bool retry) {
  // Each attempt starts with a new DcmSCU, so nothing is carried over from a failed one. Without
  // `retry` there is a single attempt, and its failure gives a null pointer.
  for (int attempt = 0; attempt < (retry ? 100 : 1); ++attempt) {
    auto scu = std::make_unique<DcmSCU>();
    scu->setAETitle("BENCH");
    scu->setPeerHostName("127.0.0.1");
    scu->setPeerPort(static_cast<Uint16>(port));
    scu->setPeerAETitle("VORANTIX");
    scu->setACSETimeout(10);
    scu->setDIMSEBlockingMode(DIMSE_NONBLOCKING);
    scu->setDIMSETimeout(10);
    OFList<OFString> syntaxes;
    syntaxes.push_back(UID_LittleEndianImplicitTransferSyntax);
    scu->addPresentationContext(UID_VerificationSOPClass, syntaxes);
    if (scu->initNetwork().good() && scu->negotiateAssociation().good()) return scu;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return nullptr;
}

// Owns a running receiver, its thread and its folder. The thread holds `this`, so a Node must stay
// at one address while it runs.
struct Node {
  explicit Node(const char* tag) {
    root = fs::temp_directory_path() /
           ("vx-bench-dicom-" + std::string(tag) + "-" + std::to_string(::getpid()));
    port = FreeLoopbackPort();
    vx::DicomReceiverOptions options;
    options.root = root;
    options.port = static_cast<std::uint16_t>(port);
    receiver = std::make_unique<vx::DicomReceiver>(options);
    // Started last, when the receiver exists and the other members are initialised.
    thread = std::thread([this] { ran = receiver->Run(); });
  }
  void Stop() {
    receiver->Stop();
    // Stop may run twice, once from a benchmark and once from the destructor; the second time
    // there is no thread left to join.
    if (thread.joinable()) thread.join();
  }
  ~Node() {
    // The thread has to end before the folder goes, or the node could still be writing into it.
    Stop();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path root;
  int port = 0;
  std::unique_ptr<vx::DicomReceiver> receiver;
  vx::Status ran = vx::Status::Ok();
  std::thread thread;
};

void BM_EchoBesideSilentPeers(benchmark::State& state) {
  OFLog::configure(OFLogger::WARN_LOG_LEVEL);
  ::signal(SIGPIPE, SIG_IGN);
  Node node("echo");
  // Waits until the node answers, so its start-up is not part of the timed loop and the silent
  // connections find it listening.
  std::unique_ptr<DcmSCU> first = Associate(node.port, true);
  if (!first) {
    state.SkipWithError("the node did not accept an association on loopback");
    return;
  }
  first->releaseAssociation();
  std::vector<int> silent;
  for (int i = 0; i < 16; ++i)
    silent.push_back(SilentConnection(node.port, ("127.0.0." + std::to_string(2 + i)).c_str()));
  for (auto _ : state) {
    // No retry: one timed round is a single negotiation, echo and release, and a refusal shows up
    // as an error instead of as a longer time.
    std::unique_ptr<DcmSCU> scu = Associate(node.port, false);
    if (!scu || scu->sendECHORequest(0).bad()) {
      state.SkipWithError("an echo failed");
      break;
    }
    scu->releaseAssociation();
  }
  for (int s : silent)
    if (s >= 0) ::close(s);
}
BENCHMARK(BM_EchoBesideSilentPeers)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StopWithIdleAssociations(benchmark::State& state) {
  OFLog::configure(OFLogger::WARN_LOG_LEVEL);
  ::signal(SIGPIPE, SIG_IGN);
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh node for each round, because the timed step ends the node.
    auto node = std::make_unique<Node>("stop");
    std::vector<std::unique_ptr<DcmSCU>> idle;
    idle.push_back(Associate(node->port, true));
    // Three more after the first make 4 associations, and the 12 silent connections below bring
    // the total to 16.
    for (int i = 1; i < 4; ++i) idle.push_back(Associate(node->port, false));
    std::vector<int> silent;
    for (int i = 0; i < 12; ++i)
      silent.push_back(SilentConnection(node->port, ("127.0.0." + std::to_string(2 + i)).c_str()));
    state.ResumeTiming();
    // The only timed step. The peers are still open here and are closed afterwards, so the node
    // can't gain from their leaving first.
    node->Stop();
    state.PauseTiming();
    for (int s : silent)
      if (s >= 0) ::close(s);
    idle.clear();
    // Destroyed while timing is paused, which keeps the removal of the folder out of the result.
    node.reset();
    state.ResumeTiming();
  }
}
// The count is fixed because the library would otherwise choose it from the timed part alone, and
// each round also has an untimed set-up.
BENCHMARK(BM_StopWithIdleAssociations)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
