// One mandibular Project in the real program, measured from outside through
// the script driver (headless), against the warp alone on the same mesh and
// photo view: the program's cost per Project is the difference between a run
// with many Projects and one with a single Project, divided by their
// difference in number.
//
// BM_ProjectAgainstWarp interleaves the two in one loop (their order turns
// round each iteration) and reports the ratio of Project to the warp as
// instructions retired in user mode (the kernel's counter, inherited by the
// program it starts), which the machine's load does not move, where the
// machine has a counter; and always as CPU time (the program's user and
// system time, the warp's thread time) and as wall time. A single Project
// costs less than a millisecond against a program run of a few hundred, so
// each run makes kProjects of them: enough that the per-iteration ratios
// lie close. Each ratio is reported as the median over the iterations and
// its spread (see Report). BM_ProjectAgainstWarpInCallgrind counts the same
// ratio in callgrind's instructions, the figure the goal (<= 1.2) is read
// off: the same from run to run whatever the machine's load.
//
// The program is the one built beside this benchmark; set VX_BENCH_VORANTIX
// to time another build against the same case, and VX_BENCH_KEEP to keep
// the case's drive (with the last script) for a profiler.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/perf_event.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "casefiles/norms_file.h"
#include "casefiles/patient_info.h"
#include "casefiles/points_file.h"
#include "image/phase_image.h"
#include "warp/kel_2d.h"
#include "warp/kel_warp.h"
#include "warp/projection_warp.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kW = 1272, kH = 1328;  // the X-ray; the projection window shows it halved
constexpr int kDispW = 636, kDispH = 664;
const std::string kDriveFlag = "--drive", kScriptFlag = "--script";

void Put(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Bytes(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

// A case whose photo has vertical bands and whose landmarks give a slightly
// tilted occlusal plane, so that Project runs both passes.
class Case {
 public:
  Case() : drive_(fs::temp_directory_path() / ("vx-bench-project-" + std::to_string(::getpid()))) {
    const fs::path c = drive_ / "vorantix" / "1042";
    vx::PatientRecord r;
    vx::SetPatientField(r.Name, "Jane Doe");
    vx::SetPatientField(r.PatientNumber, "1042");
    vx::SetPatientField(r.AgeYears, "12");
    vx::SetPatientField(r.AgeMonths, "3");
    vx::SetPatientField(r.Sex, "f");
    vx::SetPatientField(r.XRayDate, "05/07/94");
    Put(c / "patinfo.dat", vx::EncodePatientInfo(r).value());
    Put(c / "treatpln.def", vx::NormsFileText("12", "f"));
    vx::PhaseImage xray;
    xray.width = kW;
    xray.height = kH;
    xray.pixels.resize(static_cast<std::size_t>(kW) * kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) xray.pixels[static_cast<std::size_t>(y) * kW + x] = (x + y) % 64;
    Put(c / "start.kel", Bytes(vx::EncodePhaseImage(xray, false)));
    vx::PhaseImage photo = xray;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        photo.pixels[static_cast<std::size_t>(y) * kW + x] =
            static_cast<std::uint8_t>((x / 6 + y / 9) % 4);
    photo.colours = {{200, 40, 40}, {40, 200, 40}, {40, 40, 200}, {220, 220, 220}};
    Put(c / "startp.kel", Bytes(vx::EncodePhaseImage(photo, true)));
    const int xy[22][2] = {{1040, 340}, {1000, 400}, {1010, 560}, {1000, 740}, {980, 960},
                           {200, 500},  {220, 480},  {400, 300},  {900, 260},  {820, 420},
                           {900, 520},  {900, 500},  {960, 700},  {600, 720},  {1000, 1000},
                           {940, 690},  {880, 900},  {900, 840},  {900, 960},  {860, 1040},
                           {890, 1010}, {300, 900}};
    vx::CephPointSet s{};
    for (int i = 0; i < 22; ++i)
      s[i] = vx::CephMarkPoint{static_cast<std::int16_t>(xy[i][0]),
                               static_cast<std::int16_t>(xy[i][1]), 1};
    Put(c / "start.ana", vx::EncodePointsFile(s));
  }
  ~Case() {
    std::error_code ec;
    if (std::getenv("VX_BENCH_KEEP") == nullptr) fs::remove_all(drive_, ec);
  }
  const fs::path& drive() const { return drive_; }

  // Seconds the program takes for the script, start to end and in CPU time
  // (user and system): open the case, load the phase, begin the mandibular
  // projection, draw the projection line, move the mandible 10 steps, then
  // `projects` Projects and `tail`.
  struct Seconds {
    double wall = 0, cpu = 0;
  };
  // `wrap` goes before the program on its command line (a tool it runs under).
  Seconds Run(int projects, const std::string& tail = "",
              const std::vector<std::string>& wrap = {}) const {
    std::string script =
        "press 101\nmenu main 102\npick 103 0\npress 101\nmenu image 125\npress 103\npress 101\n"
        "menu image 145\npress 109\nclick 480 250\nclick 500 330\n";
    for (int k = 0; k < 10; ++k) script += "press 111\n";
    for (int k = 0; k < projects; ++k) script += "press 104\n";
    script += tail + "quit\n";
    const fs::path file = drive_ / "script.txt";
    std::ofstream(file) << script;
    const char* program = std::getenv("VX_BENCH_VORANTIX");
    const std::string exe = program != nullptr ? program : VORANTIX_PATH;
    const std::string drive = drive_.string(), script_path = file.string();
    std::vector<char*> argv;
    for (const std::string& w : wrap) argv.push_back(const_cast<char*>(w.c_str()));
    for (const std::string* a : {&exe, &kDriveFlag, &drive, &kScriptFlag, &script_path})
      argv.push_back(const_cast<char*>(a->c_str()));
    argv.push_back(nullptr);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The log and any complaint, shown when the script fails.
    const std::string errors = (drive_ / "log.txt").string();
    posix_spawn_file_actions_addopen(&actions, 1, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int status = -1;
    rusage usage{};
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
      wait4(pid, &status, 0, &usage);
    const auto t1 = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::ifstream err(errors);
      const std::string text((std::istreambuf_iterator<char>(err)),
                             std::istreambuf_iterator<char>());
      std::fprintf(stderr, "bench_project: %s failed on the script:\n%s\n", argv[0], text.c_str());
      std::exit(1);
    }
    auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    return {std::chrono::duration<double>(t1 - t0).count(),
            secs(usage.ru_utime) + secs(usage.ru_stime)};
  }

 private:
  fs::path drive_;
};

Case& TheCase() {
  static Case c;
  return c;
}

std::map<std::string, std::string> State(const fs::path& path) {
  std::map<std::string, std::string> kv;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) kv[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return kv;
}

// Instructions retired in user mode by this process and by every program
// it starts after the counter was opened (an inherited counter adds each
// child's count when the child ends).
class InstructionCounter {
 public:
  InstructionCounter() {
    perf_event_attr attr{};
    attr.type = PERF_TYPE_HARDWARE;
    attr.size = sizeof attr;
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    attr.inherit = 1;
    fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
  }
  ~InstructionCounter() {
    if (fd_ >= 0) close(fd_);
  }
  InstructionCounter(const InstructionCounter&) = delete;
  InstructionCounter& operator=(const InstructionCounter&) = delete;
  bool ok() const { return fd_ >= 0; }
  double Read() const {
    std::uint64_t v = 0;
    if (fd_ < 0 || read(fd_, &v, sizeof v) != static_cast<ssize_t>(sizeof v)) return 0;
    return static_cast<double>(v);
  }

 private:
  int fd_ = -1;
};

// The warp alone on what Project warps: the program's own photo view and its
// mesh (regular, the masked interior points moved by the mesh shift), both
// passes into a kept buffer, the unwarped parts put back.
class WarpAlone {
 public:
  explicit WarpAlone(const Case& c) {
    const std::string at = c.drive().string();
    c.Run(1, "dump state " + at + "/s.txt\npress 103\ndump displaybits " + at + "/photo.bin\n");
    auto s = State(c.drive() / "s.txt");
    std::ifstream in(c.drive() / "photo.bin", std::ios::binary);
    photo_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (photo_.size() != static_cast<std::size_t>(kDispW) * kDispH) return;
    int shift_x = 0, shift_y = 0;
    float mx = 0, my = 0;
    std::sscanf(s["warp.mand"].c_str(), "%f,%f,%d,%d", &mx, &my, &shift_x, &shift_y);
    const std::string mask = s["warp.mask"];
    std::array<unsigned char, vx::kMeshPoints> unused{};
    vx::grid_control_points(kDispW, kDispH, sx_.data(), sy_.data(), dx_.data(), dy_.data(),
                            unused.data());
    for (int r = 1; r <= 9; ++r) {
      for (int col = 1; col <= 9; ++col) {
        const int k = r * vx::kMeshSide + col;
        if (mask.size() < 131 ||
            mask[static_cast<std::size_t>(r * (vx::kMeshSide + 1) + col)] != '1')
          continue;
        vx::point_type p{dx_[k], dy_[k]};
        vx::translate_point(static_cast<std::int16_t>(shift_x), static_cast<std::int16_t>(shift_y),
                            p);
        dx_[k] = p.x;
        dy_[k] = p.y;
      }
    }
    params_ = vx::WarpParams{kDispW, kDispH,
                             static_cast<std::int16_t>(std::atoi(s["warp.liplimit"].c_str())),
                             s["warp.vertical"] == "1"};
    projection_.resize(photo_.size());
    scratch_.resize(photo_.size());
    ready_ = true;
  }
  bool ready() const { return ready_; }
  bool both_passes() const { return params_.vertical_pass; }
  bool Warp() {
    const vx::Status st = vx::project_photo(params_, sx_.data(), sy_.data(), dx_.data(), dy_.data(),
                                            reinterpret_cast<const unsigned char*>(photo_.data()),
                                            projection_.data(), scratch_.data());
    benchmark::DoNotOptimize(projection_.data());
    benchmark::ClobberMemory();
    return st.ok();
  }

 private:
  bool ready_ = false;
  std::string photo_;
  std::array<float, vx::kMeshPoints> sx_{}, sy_{}, dx_{}, dy_{};
  vx::WarpParams params_{};
  std::vector<unsigned char> projection_, scratch_;
};

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The median of the per-iteration ratios and its spread: the width of the
// interval that holds the middle 90 % of the medians of 2000 resamplings of
// them (a fixed seed: the same ratios give the same spread), i.e. how far
// the median of another run of this benchmark may be expected to lie. A
// moment of load elsewhere moves one iteration's ratio, not the median.
void Report(benchmark::State& state, const std::string& name, const std::vector<double>& ratios) {
  if (ratios.empty()) return;
  std::mt19937 gen(1);
  std::uniform_int_distribution<std::size_t> pick(0, ratios.size() - 1);
  std::vector<double> medians, sample(ratios.size());
  for (int k = 0; k < 2000; ++k) {
    for (double& r : sample) r = ratios[pick(gen)];
    medians.push_back(Median(sample));
  }
  std::sort(medians.begin(), medians.end());
  state.counters[name] = Median(ratios);
  state.counters[name + "_spread"] =
      medians[medians.size() * 95 / 100] - medians[medians.size() * 5 / 100];
}

constexpr int kProjects = 1001;

// Each iteration: the program with 1 and with kProjects Projects and the
// warp alone kProjects - 1 times, the warps first every other iteration, so
// that both see the same moment's load.
void BM_ProjectAgainstWarp(benchmark::State& state) {
  const Case& c = TheCase();
  WarpAlone warp(c);
  if (!warp.ready()) {
    state.SkipWithError("no photo view dumped");
    return;
  }
  const InstructionCounter counter;
  const double extra = kProjects - 1;
  std::vector<double> instr_ratios, cpu_ratios, wall_ratios;
  double project_cpu = 0, warp_cpu = 0, project_instr = 0, warp_instr = 0;
  bool warps_first = false;
  for (auto _ : state) {
    double p_instr = 0;
    Case::Seconds one, many;
    auto programs = [&] {
      const double c0 = counter.Read();
      one = c.Run(1);
      const double c1 = counter.Read();
      many = c.Run(kProjects);
      p_instr = ((counter.Read() - c1) - (c1 - c0)) / extra;
    };
    double alone_wall = 0, alone_cpu = 0, alone_instr = 0;
    auto warps = [&] {
      const double c0 = counter.Read();
      const double cpu0 = ThreadCpuSeconds();
      const auto t0 = std::chrono::steady_clock::now();
      for (int k = 0; k < kProjects - 1; ++k)
        if (!warp.Warp()) state.SkipWithError("warp failed");
      alone_wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      alone_cpu = ThreadCpuSeconds() - cpu0;
      alone_instr = counter.Read() - c0;
    };
    if (warps_first) {
      warps();
      programs();
    } else {
      programs();
      warps();
    }
    warps_first = !warps_first;
    const double p_wall = (many.wall - one.wall) / extra, p_cpu = (many.cpu - one.cpu) / extra;
    wall_ratios.push_back(p_wall / (alone_wall / extra));
    cpu_ratios.push_back(p_cpu / (alone_cpu / extra));
    project_cpu += p_cpu;
    warp_cpu += alone_cpu / extra;
    if (counter.ok() && alone_instr > 0) {
      project_instr += p_instr;
      warp_instr += alone_instr / extra;
      instr_ratios.push_back(p_instr / (alone_instr / extra));
    }
    state.SetIterationTime(p_wall);
  }
  const double n = static_cast<double>(state.iterations());
  Report(state, "cpu_ratio", cpu_ratios);
  Report(state, "time_ratio", wall_ratios);
  state.counters["project_cpu_ms"] = project_cpu / n * 1e3;
  state.counters["warp_cpu_ms"] = warp_cpu / n * 1e3;
  if (!instr_ratios.empty()) {
    Report(state, "instr_ratio", instr_ratios);
    state.counters["project_Minstr"] = project_instr / n / 1e6;
    state.counters["warp_Minstr"] = warp_instr / n / 1e6;
  }
  state.SetLabel(std::string(warp.both_passes() ? "both passes" : "horizontal pass") +
                 (counter.ok() ? "" : "; no instruction counter here"));
}
BENCHMARK(BM_ProjectAgainstWarp)->UseManualTime()->Iterations(21)->Unit(benchmark::kMillisecond);

// The same ratio counted by callgrind, which counts the instructions of its
// own emulation of the program: the same count run after run, whatever the
// machine's load (a counter of the processor's, where there is one, moves
// with what the kernel does meanwhile). Project's count is the difference
// between the program with kCountedProjects Projects and with one, divided
// by their difference; the warp's is the same difference between this
// benchmark run under callgrind with BM_Warps/kCountedProjects and with
// BM_Warps/1 (both set up alike, so that all but the warps cancels). The
// goal (<= 1.2) holds for instr_ratio. Skipped where valgrind is not found.
constexpr int kCountedProjects = 41;

std::string Valgrind() {
  for (const char* dir : {"/usr/bin", "/usr/local/bin"}) {
    const std::string path = std::string(dir) + "/valgrind";
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

// The instructions callgrind counted, from its output file ("totals: N").
double CallgrindTotal(const fs::path& out) {
  std::ifstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("totals:", 0) == 0 || line.rfind("summary:", 0) == 0)
      return std::strtod(line.c_str() + line.find(':') + 1, nullptr);
  std::fprintf(stderr, "bench_project: no count in %s\n", out.string().c_str());
  std::exit(1);
}

std::vector<std::string> UnderCallgrind(const std::string& valgrind, const fs::path& out) {
  return {valgrind, "--tool=callgrind", "-q", "--callgrind-out-file=" + out.string()};
}

// This benchmark's own run of BM_Warps/`warps` under callgrind.
double WarpsCounted(const std::string& valgrind, const fs::path& out, int warps) {
  std::vector<std::string> args = UnderCallgrind(valgrind, out);
  args.push_back(fs::read_symlink("/proc/self/exe").string());
  args.push_back("--benchmark_filter=^BM_Warps/" + std::to_string(warps) + "/");
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int status = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
    waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench_project: BM_Warps/%d failed under callgrind\n", warps);
    std::exit(1);
  }
  return CallgrindTotal(out);
}

void BM_ProjectAgainstWarpInCallgrind(benchmark::State& state) {
  const std::string valgrind = Valgrind();
  if (valgrind.empty()) {
    state.SkipWithError("no valgrind here");
    return;
  }
  const Case& c = TheCase();
  const fs::path out = c.drive() / "callgrind.out";
  const double extra = kCountedProjects - 1;
  double project = 0, warp = 0;
  for (auto _ : state) {
    c.Run(1, "", UnderCallgrind(valgrind, out));
    const double one = CallgrindTotal(out);
    c.Run(kCountedProjects, "", UnderCallgrind(valgrind, out));
    project = (CallgrindTotal(out) - one) / extra;
    const double warp_one = WarpsCounted(valgrind, out, 1);
    warp = (WarpsCounted(valgrind, out, kCountedProjects) - warp_one) / extra;
    state.SetIterationTime(1);
  }
  state.counters["instr_ratio"] = project / warp;
  state.counters["project_Minstr"] = project / 1e6;
  state.counters["warp_Minstr"] = warp / 1e6;
}
BENCHMARK(BM_ProjectAgainstWarpInCallgrind)->UseManualTime()->Iterations(1);

// The warp `range(0)` times, one iteration: what BM_ProjectAgainstWarpInCallgrind
// counts under callgrind.
void BM_Warps(benchmark::State& state) {
  WarpAlone warp(TheCase());
  if (!warp.ready()) {
    state.SkipWithError("no photo view dumped");
    return;
  }
  for (auto _ : state)
    for (int k = 0; k < state.range(0); ++k)
      if (!warp.Warp()) state.SkipWithError("warp failed");
}
BENCHMARK(BM_Warps)->Arg(1)->Arg(kCountedProjects)->Iterations(1);

// The warp alone, timed finely.
void BM_WarpAlone(benchmark::State& state) {
  WarpAlone warp(TheCase());
  if (!warp.ready()) {
    state.SkipWithError("no photo view dumped");
    return;
  }
  for (auto _ : state)
    if (!warp.Warp()) state.SkipWithError("warp failed");
  state.SetLabel(warp.both_passes() ? "both passes" : "horizontal pass");
}
BENCHMARK(BM_WarpAlone)->Unit(benchmark::kMillisecond);

}  // namespace
