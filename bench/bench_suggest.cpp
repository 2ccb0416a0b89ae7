// Landmark suggestion at 20 atlases on synthetic films: the whole suggestion
// on one and on four threads; its patch searches against OpenCV's
// matchTemplate doing the same searches (the yardstick, interleaved); the
// ranking of a new X-ray against 1000 indexed atlases, with the bytes such an
// index takes; and reading the patches of the atlases chosen.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "demo_family.h"
#include "interleaved.h"
#include "mem/atomic_file.h"
#include "suggest/atlas_index.h"
#include "suggest/film_prep.h"
#include "suggest/ncc_search.h"
#include "suggest/suggest.h"

namespace {

namespace fs = std::filesystem;
using namespace vx::suggest;

constexpr int kAtlases = 20;

// A root of 21 traced films (the first is the target), indexed once; films
// of 800 x 880 pixels, or twice that across and down (about 0.12 mm a pixel,
// as a digital cephalogram).
struct Root {
  std::string path;
  vx::demo::DemoFilm target;
  explicit Root(int scale) {
    char pattern[] = "/tmp/vxbench-suggest.XXXXXX";
    path = ::mkdtemp(pattern);
    (void)vx::demo::WriteDemoFamily(path, kAtlases + 1, 77, scale);
    target = vx::demo::DrawDemoFilm(77, 0, scale);
    auto atlases = ListAtlases(path, "");
    (void)AtlasIndex::Update(path, *atlases, [](const std::string&) {});
  }
  ~Root() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string target_case() const { return path + "/" + vx::demo::DemoFamilyCaseName(0); }
};

Root& TheRoot(int scale) {
  static Root one(1);
  if (scale == 1) return one;
  static Root two(2);
  return two;
}

void BM_SuggestLandmarks(benchmark::State& state) {
  Root& root = TheRoot(static_cast<int>(state.range(1)));
  SuggestOptions options;
  options.atlases = kAtlases;
  options.threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    auto s = SuggestLandmarks(root.path, root.target_case(), root.target.xray, nullptr, options,
                              [](const std::string&) {});
    if (!s) state.SkipWithError(s.message().c_str());
    benchmark::DoNotOptimize(s);
  }
  state.SetLabel(std::to_string(root.target.xray.width) + "x" +
                 std::to_string(root.target.xray.height) + ", 20 atlases, 22 landmarks");
}
BENCHMARK(BM_SuggestLandmarks)
    ->Args({1, 1})
    ->Args({4, 1})
    ->Args({1, 2})
    ->Args({4, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Every patch search of one suggestion (20 atlases x 22 landmarks x 3
// levels, the coarse one over +-10 mm), ours against matchTemplate's
// normalised correlation coefficient on the same windows.
void BM_PatchSearchVsMatchTemplate(benchmark::State& state) {
  Root& root = TheRoot(static_cast<int>(state.range(0)));
  auto atlases = ListAtlases(root.path, root.target_case());
  auto index = AtlasIndex::Update(root.path, *atlases, [](const std::string&) {});
  for (std::size_t i = 0; i < index->entries().size(); ++i) (void)index->LoadPatches(i);
  const cv::Mat eq = EqualisedFilm(root.target.xray);
  const Affine to_frame = RegisterToReference(MakeRegistrationLevels(eq), index->frame().levels);
  const FramePyramid pyramid = WarpToFrame(eq, to_frame, index->frame().size);
  const double frame_mm = index->frame().mm_per_pixel;
  struct Job {
    int level, cx, cy, range;
    const Patch* patch;
  };
  std::vector<Job> jobs;
  for (const AtlasEntry& e : index->entries())
    for (std::size_t i = 0; i < e.patches.size(); ++i)
      if (!e.patches[i][0].patch.pixels.empty())
        for (int lv = 0; lv < kLevels; ++lv) {
          const LevelPatch& lp = e.patches[i][static_cast<std::size_t>(lv)];
          const int range =
              lv == kLevels - 1 ? static_cast<int>(std::ceil(10 / (frame_mm * (1 << lv)))) : 2;
          jobs.push_back({lv, lp.cx, lp.cy, range, &lp.patch});
        }
  std::vector<cv::Mat> templates;
  for (const Job& j : jobs) {
    cv::Mat t(j.patch->side(), j.patch->side(), CV_8U,
              const_cast<std::uint8_t*>(j.patch->pixels.data()));
    cv::Mat f;
    t.convertTo(f, CV_32F);
    templates.push_back(f);
  }
  double sink = 0;
  auto ours = [&] {
    for (const Job& j : jobs) {
      const cv::Mat& m = pyramid.level[j.level];
      const PlaneView view{m.ptr<float>(0), m.cols, m.rows, static_cast<int>(m.step1())};
      sink += FindPeak(NccSearch(view, *j.patch, j.cx - j.range, j.cx + j.range, j.cy - j.range,
                                 j.cy + j.range))
                  .x;
    }
  };
  auto theirs = [&] {
    for (std::size_t k = 0; k < jobs.size(); ++k) {
      const Job& j = jobs[k];
      const cv::Mat& m = pyramid.level[j.level];
      const PlaneView view{m.ptr<float>(0), m.cols, m.rows, static_cast<int>(m.step1())};
      std::vector<float> window = SearchWindow(view, j.patch->half, j.cx - j.range, j.cx + j.range,
                                               j.cy - j.range, j.cy + j.range);
      const int side = 2 * j.range + j.patch->side();
      cv::Mat w(side, side, CV_32F, window.data()), result;
      cv::matchTemplate(w, templates[k], result, cv::TM_CCOEFF_NORMED);
      cv::Point best;
      cv::minMaxLoc(result, nullptr, nullptr, nullptr, &best);
      sink += best.x;
    }
  };
  vx::bench::RunInterleaved(state, ours, theirs);
  benchmark::DoNotOptimize(sink);
  state.counters["searches"] = static_cast<double>(jobs.size());
}
BENCHMARK(BM_PatchSearchVsMatchTemplate)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Ranking a new X-ray against 1000 index entries: reading the part of each
// entry file before its patches, and the thumbnail likeness. The counters
// give the bytes of those 1000 files (index_MB), of one entry (entry_kB), and
// what one entry's patches would take stored whole, one after the other
// (patches_whole_kB).
void BM_RankThousandAtlases(benchmark::State& state) {
  Root& root = TheRoot(static_cast<int>(state.range(0)));
  auto atlases = ListAtlases(root.path, "");
  auto index = AtlasIndex::Update(root.path, *atlases, [](const std::string&) {});
  const std::string folder = root.path + "/thousand";
  fs::create_directories(folder);
  std::vector<std::string> files;
  std::uint64_t bytes = 0, whole = 0;
  for (int i = 0; i < 1000; ++i) {
    AtlasEntry e = index->entries()[static_cast<std::size_t>(i) % index->entries().size()];
    (void)index->LoadPatches(static_cast<std::size_t>(i) % index->entries().size());
    e = index->entries()[static_cast<std::size_t>(i) % index->entries().size()];
    e.name = "case" + std::to_string(i) + "/start";
    for (const auto& levels : e.patches)
      for (const LevelPatch& p : levels) whole += p.patch.pixels.size();
    const auto encoded = EncodeAtlasEntry(e);
    bytes += encoded.size();
    files.push_back(folder + "/" + std::to_string(i) + ".atl");
    (void)vx::WriteFileAtomically(files.back(), encoded);
  }
  const cv::Mat eq = EqualisedFilm(root.target.xray);
  const Affine to_frame = RegisterToReference(MakeRegistrationLevels(eq), index->frame().levels);
  const cv::Mat thumb = Thumbnail(WarpToFrame(eq, to_frame, index->frame().size));
  for (auto _ : state) {
    std::vector<std::pair<double, std::size_t>> ranked;
    for (std::size_t i = 0; i < files.size(); ++i) {
      auto e = ReadAtlasEntryFile(files[i], false);
      if (!e || e->thumb.size() != thumb.total()) continue;
      ranked.push_back({-ThumbnailLikeness(thumb.datastart, e->thumb.data(), e->thumb.size()), i});
    }
    std::partial_sort(ranked.begin(), ranked.begin() + kAtlases, ranked.end());
    benchmark::DoNotOptimize(ranked.data());
  }
  state.counters["index_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["entry_kB"] = static_cast<double>(bytes) / 1e6;
  state.counters["patches_whole_kB"] = static_cast<double>(whole) / 1e6;
  state.SetLabel(std::to_string(root.target.xray.width) + "x" +
                 std::to_string(root.target.xray.height));
}
BENCHMARK(BM_RankThousandAtlases)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reading the whole entries of the 20 atlases a suggestion uses: the file,
// inflating the patches and cutting them from their mosaics.
void BM_ReadChosenEntries(benchmark::State& state) {
  Root& root = TheRoot(static_cast<int>(state.range(0)));
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(root.path + "/.atlas"))
    if (e.path().extension() == ".atl" && files.size() < kAtlases) files.push_back(e.path());
  for (auto _ : state) {
    for (const std::string& f : files) {
      auto e = ReadAtlasEntryFile(f, true);
      if (!e) state.SkipWithError(e.message().c_str());
      benchmark::DoNotOptimize(e);
    }
  }
  state.counters["entries"] = static_cast<double>(files.size());
}
BENCHMARK(BM_ReadChosenEntries)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
