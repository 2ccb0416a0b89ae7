// A study of 50 radiographs of 6 MB retrieved by C-GET from a real PACS
// (Orthanc, started here on loopback ports with a temporary storage): vxceph
// pacs get (each object checked, flushed and renamed into place) against
// DCMTK's getscu fetching the same study into a folder, interleaved pass by
// pass. The goal is a median ratio of at most 1.1:
//   build/bench/bench_pacs_retrieve
// Orthanc's storage and the output go to a temporary folder
// (VX_BENCH_PACS_ROOT to choose one: the disk under it is part of what is measured).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <dcmtk/config/osconfig.h>  // first, as DCMTK asks
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "interleaved.h"

#include "support/free_port.h"

namespace {

namespace fs = std::filesystem;

constexpr Uint16 kRows = 1536, kColumns = 2048;  // 16-bit pixels: 6,291,456 bytes
constexpr int kObjects = 50;
// Root of the UIDs in the test data: the series is this plus ".1" and the objects run from ".1.1"
// to ".1.50". Both clients ask for the study by this value, so what is stored and what is
// requested must keep using the same constant.
constexpr const char* kStudy = "1.2.826.0.1.3680043.9.7777.8000";

using vx::test::FreeLoopbackPort;

// Runs a program to its end, its output discarded; its exit status.
int Run(const std::vector<std::string>& argv) {
  // The child replaces itself with the program while the parent blocks in waitpid. execv does not
  // search PATH, so callers must give argv[0] as a path.
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> a;
    for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    ::execv(a[0], a.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal gives -1 and a failed execv gives 127, so comparing with 0 catches
  // both.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool WriteRadiograph(const std::string& path, int i) {
  DcmFileFormat ff;
  DcmDataset* ds = ff.getDataset();
  const std::string uid = std::string(kStudy) + ".1." + std::to_string(i + 1);
  ds->putAndInsertString(DCM_SOPClassUID, UID_DigitalXRayImageStorageForPresentation);
  ds->putAndInsertString(DCM_SOPInstanceUID, uid.c_str());
  ds->putAndInsertString(DCM_StudyInstanceUID, kStudy);
  ds->putAndInsertString(DCM_SeriesInstanceUID, (std::string(kStudy) + ".1").c_str());
  ds->putAndInsertString(DCM_PatientID, "1042");
  ds->putAndInsertString(DCM_PatientName, "DOE^JANE");
  ds->putAndInsertString(DCM_Modality, "DX");
  ds->putAndInsertUint16(DCM_Rows, kRows);
  ds->putAndInsertUint16(DCM_Columns, kColumns);
  ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
  ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
  ds->putAndInsertUint16(DCM_BitsAllocated, 16);
  // 12 bits stored put the high bit at 11, and the 0x0fff mask below keeps each pixel within that
  // range.
  ds->putAndInsertUint16(DCM_BitsStored, 12);
  ds->putAndInsertUint16(DCM_HighBit, 11);
  ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
  std::vector<Uint16> pixels(std::size_t{kRows} * kColumns);
  // A ramp that wraps at 4096 and is shifted by the object's number, so no two objects hold the
  // same pixels: k = 600 in object 3 gives 4203 & 0x0fff = 107.
  for (std::size_t k = 0; k < pixels.size(); ++k)
    pixels[k] = static_cast<Uint16>((k * 7 + static_cast<std::size_t>(i)) & 0x0fff);
  // The length is counted in 16-bit values, not bytes: 3,145,728 here.
  ds->putAndInsertUint16Array(DCM_PixelData, pixels.data(),
                              static_cast<unsigned long>(pixels.size()));
  return ff.saveFile(path.c_str(), EXS_LittleEndianExplicit).good();
}

// Starts the server, waits until it answers, fills it, then times the two clients. Once the server
// is forked there must be no early return: failures only mark the benchmark as skipped, so that
// the kill, the wait and the removal at the end still run.
void BM_RetrieveStudyVsGetscu(benchmark::State& state) {
  const char* root_env = std::getenv("VX_BENCH_PACS_ROOT");
  const fs::path base = root_env ? fs::path(root_env) : fs::temp_directory_path();
  const fs::path dir = base / ("vx-bench-pacs-" + std::to_string(::getpid()));
  // Also creates the parent folder, which must exist before the configuration and the log are
  // opened in it.
  fs::create_directories(dir / "sent");
  const int dicom_port = FreeLoopbackPort(), http_port = FreeLoopbackPort();
  {
    std::ofstream config(dir / "orthanc.json");
    config << "{ \"Name\": \"bench\", \"StorageDirectory\": \"" << (dir / "storage").string()
           << "\", \"IndexDirectory\": \"" << (dir / "storage").string()
           << "\", \"HttpPort\": " << http_port
           << ", \"RemoteAccessAllowed\": false, \"DicomPort\": " << dicom_port
           << ", \"DicomAet\": \"ORTHANC\", \"DicomAlwaysAllowGet\": true,"
              " \"DicomAlwaysAllowStore\": true, \"Plugins\": [], \"SaveJobs\": false }\n";
  }
  // Forked by hand because Run waits for its program to end, while the server has to stay up until
  // it is killed below.
  const pid_t orthanc = ::fork();
  if (orthanc == 0) {
    std::freopen((dir / "orthanc.log").c_str(), "w", stderr);
    std::freopen("/dev/null", "w", stdout);
    ::execl("/usr/sbin/Orthanc", "/usr/sbin/Orthanc", (dir / "orthanc.json").c_str(), nullptr);
    ::_exit(127);
  }
  const std::string port = std::to_string(dicom_port);
  bool ready = false;
  // Up to 300 echoes with 100 ms between them, so at least 30 s of patience. A missing echoscu
  // yields 127 each time and ends as not ready.
  for (int i = 0; i < 300 && !ready; ++i) {
    ready = Run({"/usr/bin/echoscu", "-aec", "ORTHANC", "-to", "2", "127.0.0.1", port}) == 0;
    if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::vector<std::string> store = {"/usr/bin/storescu", "-aec", "ORTHANC", "127.0.0.1", port};
  for (int i = 0; i < kObjects && ready; ++i) {
    const std::string f = (dir / "sent" / (std::to_string(i) + ".dcm")).string();
    if (!WriteRadiograph(f, i)) ready = false;
    store.push_back(f);
  }
  if (!ready || Run(store) != 0) {
    state.SkipWithError("Orthanc could not be started and filled (see its log)");
  } else {
    // Only the second lambda advances the number. Each side has its own folder prefix and deletes
    // its folder within its own call, so both bear the cost of deletion.
    int pass = 0;
    vx::bench::RunInterleaved(
        state,
        [&] {
          const fs::path out = dir / ("ours" + std::to_string(pass));
          if (Run({VXCEPH_PATH, "pacs", "get", "ORTHANC@127.0.0.1:" + port, kStudy,
                   out.string()}) != 0)
            state.SkipWithError("vxceph pacs get failed");
          fs::remove_all(out);
        },
        [&] {
          const fs::path out = dir / ("theirs" + std::to_string(pass++));
          // getscu needs its output folder to exist beforehand.
          fs::create_directories(out);
          if (Run({"/usr/bin/getscu", "-aec", "ORTHANC", "-S", "-k", "QueryRetrieveLevel=STUDY",
                   "-k", std::string("StudyInstanceUID=") + kStudy, "-od", out.string(),
                   "127.0.0.1", port}) != 0)
            state.SkipWithError("getscu failed");
          fs::remove_all(out);
        });
    // Pixel bytes of one retrieval per iteration, 314,572,800. Seven iterations make
    // 2,202,009,600, more than a 32-bit int holds, so the product must stay 64-bit.
    state.SetBytesProcessed(state.iterations() * kObjects * std::int64_t{kRows} * kColumns * 2);
  }
  ::kill(orthanc, SIGTERM);
  ::waitpid(orthanc, nullptr, 0);
  // Comes after the wait, so the server no longer has its storage open.
  fs::remove_all(dir);
}
// The fixed count keeps the library from calling the function again to find one, which would start
// and fill another server.
BENCHMARK(BM_RetrieveStudyVsGetscu)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace
