// Importing a radiograph, two ways.
//
// BM_WholeImport/CASE times what the user waits for: `vxceph import-xray`
// as a process, start to end (reading, decoding, hashing, resampling and
// writing), interleaved run by run with lean_import, the plainest program
// doing the same conversion with DCMTK and OpenCV (built beside this one and
// never linked into the program). The start of a process that does nothing
// (/bin/true) is subtracted on both sides. It reports the median and p90 of
// the per-run ratios of time, the median peak resident memory of each and
// their ratio, and the largest level by which the two outputs differ (the
// lean one rounds, the program floors: at most 1). Goals: time ratio <= 1.0,
// memory ratio <= 1.3. The inputs are 16-bit DICOM files this benchmark
// writes (uncompressed at three sizes, JPEG 2000 lossless at one).
//
// The program is the vxceph built beside this benchmark; set VX_BENCH_VXCEPH
// to time another build against the same yardstick.
//
// The in-memory steps follow, on a decoded 2400 x 3000 source: the import
// alone (percentile window, area-average field resampling, level mapping),
// the resampling alone, and a plain 2 x 2 box-filter pass over the same
// source, the yardstick the area average is held against (at most twice its
// time).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "acquire/field_resample.h"
#include "acquire/xray_import.h"

#if defined(VX_BENCH_WHOLE_IMPORT)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "image/phase_image.h"
#include "mem/atomic_file.h"
#include "support/source_images.h"

extern char** environ;
#endif

namespace {

#if defined(VX_BENCH_WHOLE_IMPORT)

namespace fs = std::filesystem;

struct Run {
  double seconds = 0;
  double peak_mib = 0;
  int status = -1;
};

// One process start to end, with its peak resident memory.
Run SpawnHere(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  Run r;
  rusage usage{};
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
    wait4(pid, &r.status, 0, &usage);
  const auto t1 = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  r.seconds = std::chrono::duration<double>(t1 - t0).count();
  r.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return r;
}

// The programs are started by a helper forked before this one grows: a
// process's peak memory counts that of the process it was started from at
// the moment it was started, so from here it would count the inputs this
// benchmark holds.
class Spawner {
 public:
  Spawner() {
    int to[2], from[2];
    if (::pipe(to) != 0 || ::pipe(from) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(to[1]);
      ::close(from[0]);
      Serve(to[0], from[1]);
      ::_exit(0);
    }
    ::close(to[0]);
    ::close(from[1]);
    to_ = to[1];
    from_ = from[0];
  }
  ~Spawner() {
    if (pid_ <= 0) return;
    ::close(to_);
    ::close(from_);
    ::waitpid(pid_, nullptr, 0);
  }
  Spawner(const Spawner&) = delete;
  Spawner& operator=(const Spawner&) = delete;

  // Exits the benchmark when the program fails: its times would mean nothing.
  Run Spawn(const std::vector<std::string>& args) {
    std::string request;
    for (const std::string& a : args) request += a + '\0';
    const std::uint32_t n = static_cast<std::uint32_t>(request.size());
    Run r;
    if (pid_ <= 0 || !Put(to_, &n, sizeof n) || !Put(to_, request.data(), n) ||
        !Get(from_, &r, sizeof r) || !WIFEXITED(r.status) || WEXITSTATUS(r.status) != 0) {
      std::fprintf(stderr, "bench_import: %s failed\n", args[0].c_str());
      std::exit(1);
    }
    return r;
  }

 private:
  static bool Put(int fd, const void* p, std::size_t n) {
    return ::write(fd, p, n) == static_cast<ssize_t>(n);
  }
  static bool Get(int fd, void* p, std::size_t n) {
    auto* b = static_cast<char*>(p);
    while (n > 0) {
      const ssize_t got = ::read(fd, b, n);
      if (got <= 0) return false;
      b += got;
      n -= static_cast<std::size_t>(got);
    }
    return true;
  }
  static void Serve(int in, int out) {
    for (std::uint32_t n = 0; Get(in, &n, sizeof n);) {
      std::string request(n, '\0');
      if (!Get(in, request.data(), n)) return;
      std::vector<std::string> args;
      for (std::size_t at = 0; at < request.size();) {
        const std::size_t end = request.find('\0', at);
        args.push_back(request.substr(at, end - at));
        at = end + 1;
      }
      const Run r = SpawnHere(args);
      if (!Put(out, &r, sizeof r)) return;
    }
  }

  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
};

// Made before main, while this program is small.
Spawner spawner;

Run Spawn(const std::vector<std::string>& args) { return spawner.Spawn(args); }

struct Input {
  const char* name;
  int width, height;
  double spacing_mm;  // the field lies within the source at every size
  bool jpeg2000;
};
constexpr Input kInputs[] = {
    {"dicom_1200x1500", 1200, 1500, 0.16, false},
    {"dicom_2400x3000", 2400, 3000, 0.1, false},
    {"dicom_4800x6000", 4800, 6000, 0.05, false},
    {"jpeg2000_2400x3000", 2400, 3000, 0.1, true},
};

// A smooth picture with some noise, all 16 bits used: what a detector gives,
// and what JPEG 2000 compresses as it would compress a radiograph.
std::string WriteInput(const fs::path& folder, const Input& in) {
  vx::test::GreySource g;
  g.width = in.width;
  g.height = in.height;
  g.pixels.resize(static_cast<std::size_t>(in.width) * in.height);
  std::mt19937 gen(7);
  std::uniform_int_distribution<int> noise(0, 1500);
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x)
      g.at(x, y) = static_cast<std::uint16_t>(
          30000 + 25000 * std::sin(x * 4.0 / in.width) * std::cos(y * 3.0 / in.height) +
          noise(gen));
  vx::test::DicomOptions o;
  o.pixel_spacing = std::make_pair(in.spacing_mm, in.spacing_mm);
  if (in.jpeg2000) o.jpeg2000_fragments = 1;
  const fs::path path = folder / (std::string(in.name) + ".dcm");
  if (std::string why = vx::test::WriteDicom(path.string(), g, o); !why.empty()) {
    std::fprintf(stderr, "bench_import: %s\n", why.c_str());
    std::exit(1);
  }
  return path.string();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_WholeImport(benchmark::State& state) {
  const Input& in = kInputs[state.range(0)];
  const fs::path folder =
      fs::temp_directory_path() / ("vx-bench-import-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::string source = WriteInput(folder, in);
  const std::string ours_out = (folder / "start.kel").string();
  const std::string lean_out = (folder / "lean.raw").string();
  const char* program = std::getenv("VX_BENCH_VXCEPH");
  const std::vector<std::string> ours = {program != nullptr ? program : VXCEPH_PATH, "import-xray",
                                         source, ours_out};
  const std::vector<std::string> lean = {LEAN_IMPORT_PATH, source, lean_out};
  const std::vector<std::string> nothing = {"/bin/true"};
  for (int k = 0; k < 2; ++k) {  // the file and the programs into the page cache
    Spawn(ours);
    Spawn(lean);
  }
  std::vector<double> ratios, ours_s, lean_s, ours_mib, lean_mib;
  bool ours_first = true;
  // Each run writes its output anew, as an import of a new radiograph does
  // (the program leaves a file that already holds what it would write).
  auto fresh = [&] {
    std::error_code ec;
    for (const char* f : {"start.kel", "startx.cal", "lean.raw"}) fs::remove(folder / f, ec);
  };
  for (auto _ : state) {
    const double start = Spawn(nothing).seconds;
    fresh();
    Run a, b;
    if (ours_first) {
      a = Spawn(ours);
      b = Spawn(lean);
    } else {
      b = Spawn(lean);
      a = Spawn(ours);
    }
    ours_first = !ours_first;
    a.seconds = std::max(a.seconds - start, 1e-6);
    b.seconds = std::max(b.seconds - start, 1e-6);
    ratios.push_back(a.seconds / b.seconds);
    ours_s.push_back(a.seconds);
    lean_s.push_back(b.seconds);
    ours_mib.push_back(a.peak_mib);
    lean_mib.push_back(b.peak_mib);
    state.SetIterationTime(a.seconds);
  }
  std::sort(ratios.begin(), ratios.end());
  state.counters["ratio_median"] = ratios[ratios.size() / 2];
  state.counters["ratio_p90"] = ratios[ratios.size() * 9 / 10];
  state.counters["ours_ms"] = Median(ours_s) * 1e3;
  state.counters["lean_ms"] = Median(lean_s) * 1e3;
  state.counters["ours_MiB"] = Median(ours_mib);
  state.counters["lean_MiB"] = Median(lean_mib);
  state.counters["memory_ratio"] = Median(ours_mib) / Median(lean_mib);

  auto image = vx::ReadPhaseImage(ours_out, vx::PhaseImageKind::kXRay);
  auto raw = vx::ReadWholeFile(lean_out);
  int apart = 255;
  if (image.ok() && raw.ok() && raw->size() == image->pixels.size()) {
    apart = 0;
    for (std::size_t i = 0; i < raw->size(); ++i)
      apart = std::max(apart, std::abs(int{(*raw)[i]} - int{image->pixels[i]}));
  }
  state.counters["levels_apart"] = apart;
  state.SetLabel(in.name);
  std::error_code ec;
  if (std::getenv("VX_BENCH_KEEP") == nullptr) fs::remove_all(folder, ec);
}
BENCHMARK(BM_WholeImport)
    ->DenseRange(0, 3)
    ->Iterations(21)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

#endif

vx::acquire::Radiograph Source() {
  vx::acquire::Radiograph r;
  r.grey.width = 2400;
  r.grey.height = 3000;
  r.grey.pixels.resize(2400u * 3000u);
  std::mt19937 gen(5);
  std::uniform_int_distribution<int> v(0, 4095);
  for (auto& p : r.grey.pixels) p = static_cast<std::uint16_t>(v(gen));
  r.window = vx::acquire::PercentileWindow(r.grey);
  return r;
}

// 0.1 mm a pixel: the 186.563 mm field is 1866 source pixels, shrunk to 1272.
vx::acquire::ImportSettings Settings() {
  vx::acquire::ImportSettings st;
  st.spacing.x_mm = st.spacing.y_mm = 0.1;
  return st;
}

void BM_ImportXRay(benchmark::State& state) {
  const auto src = Source();
  const auto st = Settings();
  for (auto _ : state) {
    auto r = vx::acquire::ImportXRay(src, st);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ImportXRay)->Unit(benchmark::kMillisecond);

void BM_WindowAndImport(benchmark::State& state) {
  auto src = Source();
  const auto st = Settings();
  for (auto _ : state) {
    src.window = vx::acquire::PercentileWindow(src.grey);
    auto r = vx::acquire::ImportXRay(src, st);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_WindowAndImport)->Unit(benchmark::kMillisecond);

// The area average over the whole 2400 x 3000 source (film scale: every
// source pixel is read), against the box filter over the same pixels.
void BM_AreaAverageWholeSource(benchmark::State& state) {
  const auto src = Source();
  const double s = 1328.0 / 3000.0;
  for (auto _ : state) {
    auto out = vx::acquire::ResampleGrey(src.grey, {s, 0}, {s, 0}, 1062, 1328);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_AreaAverageWholeSource)->Unit(benchmark::kMillisecond);

void BM_BoxFilterPass(benchmark::State& state) {
  const auto src = Source();
  // Its buffers are kept: the resampling it is compared with pays its own.
  std::vector<float> scratch, out;
  for (auto _ : state) {
    vx::acquire::BoxFilter(src.grey, 2, scratch, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_BoxFilterPass)->Unit(benchmark::kMillisecond);

}  // namespace
