// Radiographs of 6 MB each stored over loopback into the inbox: the node
// (vx::DicomReceiver, as vxceph dicom-receive runs it) in one thread, a DCMTK
// sender in another, one association for all objects. Each object is checked,
// flushed to disk and renamed into place before its success status, as in use.
// The target is 100 MB/s on one core:
//   taskset -c 0 build/bench/bench_dicom_receive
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
#include <thread>
#include <vector>

#include "dicomnet/dicom_receiver.h"

namespace {

namespace fs = std::filesystem;

constexpr Uint16 kRows = 1536, kColumns = 2048;  // 16-bit pixels: 6,291,456 bytes

int FreeLoopbackPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

DcmDataset Radiograph() {
  DcmDataset ds;
  ds.putAndInsertString(DCM_SOPClassUID, UID_DigitalXRayImageStorageForPresentation);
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
  std::vector<Uint16> pixels(std::size_t{kRows} * kColumns);
  for (std::size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<Uint16>((i * 2654435761u) >> 20);
  ds.putAndInsertUint16Array(DCM_PixelData, pixels.data(),
                             static_cast<unsigned long>(pixels.size()));
  return ds;
}

void BM_StoreRadiographs(benchmark::State& state) {
  OFLog::configure(OFLogger::WARN_LOG_LEVEL);
  ::signal(SIGPIPE, SIG_IGN);
  const char* chosen = std::getenv("VX_BENCH_DICOM_ROOT");
  const fs::path root = chosen != nullptr ? fs::path(chosen)
                                          : fs::temp_directory_path() /
                                                ("vx-bench-dicom-" + std::to_string(::getpid()));
  const int port = FreeLoopbackPort();

  vx::DicomReceiverOptions options;
  options.root = root;
  options.port = static_cast<std::uint16_t>(port);
  vx::DicomReceiver receiver(options);
  vx::Status ran = vx::Status::Ok();
  std::thread node([&] { ran = receiver.Run(); });

  DcmDataset dataset = Radiograph();
  DcmSCU scu;
  scu.setAETitle("BENCH");
  scu.setPeerHostName("127.0.0.1");
  scu.setPeerPort(static_cast<Uint16>(port));
  scu.setPeerAETitle("VORANTIX");
  scu.setMaxReceivePDULength(ASC_MAXIMUMPDUSIZE);
  scu.setDIMSEBlockingMode(DIMSE_NONBLOCKING);
  scu.setDIMSETimeout(60);
  scu.setACSETimeout(10);
  OFList<OFString> syntaxes;
  syntaxes.push_back(UID_LittleEndianExplicitTransferSyntax);
  scu.addPresentationContext(UID_DigitalXRayImageStorageForPresentation, syntaxes);
  bool connected = false;
  for (int attempt = 0; attempt < 100 && !connected; ++attempt) {
    if (scu.initNetwork().good() && scu.negotiateAssociation().good()) {
      connected = true;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  if (!connected) {
    state.SkipWithError("the node did not accept an association on loopback");
  } else {
    const T_ASC_PresentationContextID pc =
        scu.findPresentationContextID(UID_DigitalXRayImageStorageForPresentation, "");
    for (auto _ : state) {
      Uint16 status = 0xFFFF;
      if (scu.sendSTORERequest(pc, "", &dataset, status).bad() || status != 0) {
        state.SkipWithError("a store failed");
        break;
      }
    }
    scu.releaseAssociation();
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t{kRows} * kColumns * 2);
  receiver.Stop();
  node.join();
  std::error_code ec;
  if (chosen == nullptr) fs::remove_all(root, ec);
}
BENCHMARK(BM_StoreRadiographs)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
