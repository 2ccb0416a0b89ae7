// vxceph export-csv over a case root of 10,000 cases (one or two phases each),
// in this process; and the real command over 100,000 cases, timed from
// outside with its peak memory (set VX_BENCH_VXCEPH to time another build
// beside it on the same root).
//
// The roots are generated once in a temporary folder and removed afterwards;
// set VX_BENCH_EXPORT_ROOT to a folder path to generate the 10,000 cases
// there and keep them (for timing the real command against the same data).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "casefiles/case_export.h"
#include "casefiles/patient_info.h"
#include "casefiles/points_file.h"
#include "image/phase_image.h"
#include "mem/atomic_file.h"

namespace {

extern "C" char** environ;

constexpr int kXRaySize = 64;

// Plain writes: the atomic writer's flush to disk per file would make
// generating 35,000 files take a minute.
void Put(const std::string& path, std::string_view bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) {
    std::fprintf(stderr, "bench_export: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

void Generate(const std::string& root, int cases) {
  std::filesystem::create_directories(root);
  vx::PhaseImage xray;
  xray.width = kXRaySize;
  xray.height = kXRaySize;
  xray.pixels.assign(kXRaySize * kXRaySize, 100);
  const auto encoded = vx::EncodePhaseImage(xray, false);
  const std::string_view xray_bytes(reinterpret_cast<const char*>(encoded.data()), encoded.size());
  for (int i = 0; i < cases; ++i) {
    // Numbers in scrambled order, so that the export has to sort.
    const int number = static_cast<int>((static_cast<long long>(i) * 7919) % cases + 1);
    const std::string folder = root + "/" + std::to_string(number);
    std::filesystem::create_directory(folder);
    vx::PatientRecord r;
    vx::SetPatientField(r.Name, "Patient " + std::to_string(number));
    vx::SetPatientField(r.PatientNumber, std::to_string(number));
    vx::SetPatientField(r.AgeYears, std::to_string(9 + number % 40));
    vx::SetPatientField(r.AgeMonths, std::to_string(number % 12));
    vx::SetPatientField(r.Sex, number % 2 ? "f" : "m");
    vx::SetPatientField(r.XRayDate, "05/07/94");
    Put(folder + "/patinfo.dat", vx::EncodePatientInfo(r).value());
    const int phases = 1 + number % 2;
    for (int p = 0; p < phases; ++p) {
      const std::string stem = folder + (p == 0 ? "/start" : "/final");
      vx::CephPointSet set{};
      for (int k = 0; k < vx::kEnteredLandmarkCount; ++k) {
        set[k].X = static_cast<std::int16_t>((k * 13 + number + p) % kXRaySize);
        set[k].Y = static_cast<std::int16_t>((k * 29 + 3 * number) % kXRaySize);
      }
      Put(stem + ".kel", xray_bytes);
      Put(stem + ".ana", vx::EncodePointsFile(set));
    }
  }
}

class Root {
 public:
  explicit Root(int cases) {
    const char* keep = cases == 10000 ? std::getenv("VX_BENCH_EXPORT_ROOT") : nullptr;
    if (keep && *keep) {
      path_ = keep;
      keep_ = true;
      if (!vx::RegularFileExists(path_ + "/1/patinfo.dat")) Generate(path_, cases);
      return;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vxbench_export.XXXXXX";
    if (!::mkdtemp(pattern.data())) std::exit(1);
    path_ = pattern;
    Generate(path_, cases);
  }
  ~Root() {
    std::error_code ec;
    if (!keep_) std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool keep_ = false;
};

const Root& TheRoot() {
  static Root root(10000);
  return root;
}

void BM_ExportCsv10000Cases(benchmark::State& state) {
  const std::string& root = TheRoot().path();
  std::size_t rows = 0;
  for (auto _ : state) {
    std::ostringstream out;
    auto summary = vx::ExportCasesCsv(root, out, nullptr);
    if (!summary || summary->problems != 0) {
      state.SkipWithError("export failed");
      return;
    }
    rows = summary->rows;
    benchmark::DoNotOptimize(out.str().size());
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ExportCsv10000Cases)->Unit(benchmark::kMillisecond);

// `vxceph export-csv ROOT` with the table to /dev/null: wall time, and the
// command's peak resident memory as the counter peak_MiB.
void ExportCsvCommand(benchmark::State& state, const std::string& exe) {
  static Root root(100000);
  const std::string command = "export-csv";
  std::vector<char*> argv = {const_cast<char*>(exe.c_str()), const_cast<char*>(command.c_str()),
                             const_cast<char*>(root.path().c_str()), nullptr};
  double peak_kib = 0;
  for (auto _ : state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int status = -1;
    struct rusage usage {};
    if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ) == 0)
      wait4(pid, &status, 0, &usage);
    const auto t1 = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("export-csv failed");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    peak_kib = std::max(peak_kib, static_cast<double>(usage.ru_maxrss));
  }
  state.counters["peak_MiB"] = peak_kib / 1024.0;
}
void BM_ExportCsvCommand100000Cases(benchmark::State& state) {
  ExportCsvCommand(state, VXCEPH_PATH);
}
void BM_ExportCsvOtherCommand100000Cases(benchmark::State& state) {
  const char* other = std::getenv("VX_BENCH_VXCEPH");
  if (other == nullptr) {
    state.SkipWithError("VX_BENCH_VXCEPH not set");
    for (auto _ : state) {
    }
    return;
  }
  ExportCsvCommand(state, other);
}
BENCHMARK(BM_ExportCsvCommand100000Cases)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportCsvOtherCommand100000Cases)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
