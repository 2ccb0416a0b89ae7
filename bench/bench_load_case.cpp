// The LOAD CASE list for 1,000, 10,000 and 100,000 cases, against a plain
// program that only lists the case folders and reads their "patinfo.dat";
// and one keystroke in its Find box at 100,000.
// The case roots are generated once below the temporary folder and removed
// at the end. Runs on Qt's offscreen platform.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "casedlg.h"
#include "platform/application.h"
#include "platform/drive.h"
#include "platform/internal.h"

namespace fs = std::filesystem;

namespace {

TApplication& App() {
  static char arg0[] = "bench_load_case";
  static char* argv[] = {arg0, nullptr};
  static TApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new TApplication("VORANTIX", 1, argv);
  }();
  return *app;
}

// Drives with `cases` case folders: scrambled numbers, names in mixed case.
class Drives {
 public:
  ~Drives() {
    std::error_code ec;
    for (const auto& [n, path] : drives_) fs::remove_all(path, ec);
  }
  const fs::path& For(int cases) {
    auto it = drives_.find(cases);
    if (it != drives_.end()) return it->second;
    const fs::path drive = fs::temp_directory_path() / ("vx-bench-cases-" + std::to_string(cases) +
                                                        "-" + std::to_string(::getpid()));
    const char* names[] = {"Jane Doe", "jane roe", "BOB STONE", "Ann Lee", "ed king"};
    for (int i = 0; i < cases; ++i) {
      const std::string number = std::to_string((static_cast<long long>(i) * 7919) % 100000000 + 1);
      const fs::path folder = drive / "vorantix" / number;
      fs::create_directories(folder);
      std::FILE* f = std::fopen((folder / "patinfo.dat").c_str(), "wb");
      if (f == nullptr) {
        std::fprintf(stderr, "bench_load_case: cannot write below %s\n", drive.c_str());
        std::exit(1);
      }
      std::fprintf(f, "%s %d\r\n%s\r\n%d\r\n%d\r\nf\r\n05/07/94\r\n", names[i % 5], i,
                   number.c_str(), 9 + i % 40, i % 12);
      std::fclose(f);
    }
    return drives_.emplace(cases, drive).first->second;
  }

 private:
  std::map<int, fs::path> drives_;
};

Drives& TheDrives() {
  static Drives drives;
  return drives;
}

// The floor: list the case root and read every case's patient file.
void BM_PlainListAndRead(benchmark::State& state) {
  const fs::path root = TheDrives().For(static_cast<int>(state.range(0))) / "vorantix";
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(root)) {
      if (!e.is_directory()) continue;
      std::FILE* f = std::fopen((e.path() / "patinfo.dat").c_str(), "rb");
      if (f == nullptr) continue;
      char buffer[512];
      bytes += std::fread(buffer, 1, sizeof buffer, f);
      std::fclose(f);
    }
    benchmark::DoNotOptimize(bytes);
  }
}

// The dialog as LOAD CASE opens it: the folders read, the list filled and
// laid out, then closed.
void BM_LoadCaseDialog(benchmark::State& state) {
  App();
  const fs::path drive = TheDrives().For(static_cast<int>(state.range(0)));
  vx::platform::SetDriveRoot(drive);
  for (auto _ : state) {
    auto* dlg = new TOpenCaseDlg(nullptr, "CaseLoad");
    if (App().MakeWindow(dlg) == nullptr) state.SkipWithError("no dialog");
    vx::platform::RunIdle();
    if (dlg->ListBoxGetCount(103) != state.range(0)) state.SkipWithError("cases missing");
    delete dlg;
    vx::platform::RunIdle();
  }
}

// One keystroke in the Find box of an open LOAD CASE: the list narrowed to
// the names holding "jane", then back to every case.
void BM_LoadCaseFind(benchmark::State& state) {
  App();
  const fs::path drive = TheDrives().For(static_cast<int>(state.range(0)));
  vx::platform::SetDriveRoot(drive);
  auto* dlg = new TOpenCaseDlg(nullptr, "CaseLoad");
  if (App().MakeWindow(dlg) == nullptr) state.SkipWithError("no dialog");
  vx::platform::RunIdle();
  bool narrow = true;
  for (auto _ : state) {
    dlg->SetDlgItemText(104, narrow ? "jane" : "");
    vx::platform::RunIdle();
    narrow = !narrow;
  }
  delete dlg;
  vx::platform::RunIdle();
}

BENCHMARK(BM_PlainListAndRead)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadCaseDialog)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadCaseFind)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
