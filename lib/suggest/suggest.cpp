#include "suggest/suggest.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "suggest/film_prep.h"
#include "suggest/ncc_search.h"

namespace vx::suggest {
namespace {

// How far the coarsest search looks, and how far each finer level may move
// the point found above it (in its own pixels).
constexpr double kSearchMm = 10;
constexpr double kRegionalSearchMm = 4;  // after a regional fit that converged
constexpr int kRefineSteps = 2;
// Estimates within this distance of the coordinate median are averaged.
constexpr double kFuseMm = 3;
// A constructed Gonion further than this from the atlases' is not trusted.
constexpr double kGonionReachMm = 6;

PlaneView View(const cv::Mat& m) {
  return {m.ptr<float>(0), m.cols, m.rows, static_cast<int>(m.step1())};
}

struct Estimate {
  double x = 0, y = 0;  // target pixels
  float score = 0;
};

// Atlas landmark `i` found on the target's frame pyramid: the patch search at
// 1/4 around where the atlas has it, then at 1/2 and full resolution around
// the point found; reference-frame pixels.
Estimate Search(const FramePyramid& target, const AtlasEntry& atlas, int i, double frame_mm,
                bool regional_fit) {
  const AtlasLandmark& l = atlas.landmarks[static_cast<std::size_t>(i)];
  const auto& patches = atlas.patches[static_cast<std::size_t>(i)];
  double fx = l.frame_x, fy = l.frame_y;
  float score = 0;
  const int coarse = kLevels - 1;
  const double coarse_mm = frame_mm * (1 << coarse);
  double range_mm = kSearchMm;
  if (regional_fit) {
    // The region around the point registered on its own first: the search
    // then only has to make up for what an affine map of the region cannot.
    const LevelPatch& lp = patches[static_cast<std::size_t>(coarse)];
    double rx = 0, ry = 0;
    if (RegionalFit(target.level[coarse], lp.patch.pixels.data(), lp.patch.half, lp.cx, lp.cy,
                    kSearchMm / coarse_mm, rx, ry)) {
      fx += FromLevel(rx, coarse) - FromLevel(lp.cx, coarse);
      fy += FromLevel(ry, coarse) - FromLevel(lp.cy, coarse);
      range_mm = kRegionalSearchMm;
    }
  }
  for (int lv = kLevels - 1; lv >= 0; --lv) {
    const LevelPatch& lp = patches[static_cast<std::size_t>(lv)];
    // Where the landmark sits in the patch, off its centre pixel.
    const double ox = ToLevel(l.frame_x, lv) - lp.cx, oy = ToLevel(l.frame_y, lv) - lp.cy;
    const int range =
        lv == kLevels - 1
            ? std::max(2, static_cast<int>(std::ceil(range_mm / (frame_mm * (1 << lv)))))
            : kRefineSteps;
    const int cx = static_cast<int>(std::lround(ToLevel(fx, lv) - ox));
    const int cy = static_cast<int>(std::lround(ToLevel(fy, lv) - oy));
    const ScoreMap map =
        NccSearch(View(target.level[lv]), lp.patch, cx - range, cx + range, cy - range, cy + range);
    const Peak peak = FindPeak(map);
    fx = FromLevel(peak.x + ox, lv);
    fy = FromLevel(peak.y + oy, lv);
    score = peak.score;
  }
  return {fx, fy, score};
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Coordinate median, then the NCC²-weighted mean of the estimates near it.
LandmarkSuggestion Fuse(const std::vector<Estimate>& est, double mm) {
  LandmarkSuggestion s;
  if (est.empty()) return s;
  std::vector<double> xs, ys;
  for (const Estimate& e : est) {
    xs.push_back(e.x);
    ys.push_back(e.y);
  }
  const double mx = Median(xs), my = Median(ys);
  double sw = 0, sx = 0, sy = 0;
  for (const Estimate& e : est) {
    if (std::hypot(e.x - mx, e.y - my) * mm > kFuseMm) continue;
    const double w = std::max(0.0f, e.score) * std::max(0.0f, e.score) + 1e-6;
    sw += w;
    sx += w * e.x;
    sy += w * e.y;
  }
  s.x = sw > 0 ? sx / sw : mx;
  s.y = sw > 0 ? sy / sw : my;
  double spread = 0;
  for (const Estimate& e : est) spread += std::hypot(e.x - s.x, e.y - s.y) * mm;
  s.spread_mm = spread / static_cast<double>(est.size());
  s.atlases = static_cast<int>(est.size());
  s.confidence = Confidence::kOk;
  return s;
}

}  // namespace

namespace {

// The target prepared in the index's frame, and the index's entries ranked
// by likeness to it, most like first.
struct Prepared {
  Affine to_frame, to_film;
  FramePyramid pyramid;
  std::vector<std::size_t> ranked;
};

Prepared Prepare(const AtlasIndex& index, const PhaseImage& xray) {
  Prepared p;
  const ReferenceFrame& frame = index.frame();
  const cv::Mat eq = EqualisedFilm(xray);
  p.to_frame = RegisterToReference(MakeRegistrationLevels(eq), frame.levels);
  p.to_film = p.to_frame.Inverse();
  p.pyramid = WarpToFrame(eq, p.to_frame, frame.size);
  const cv::Mat thumb = Thumbnail(p.pyramid);
  std::vector<std::pair<double, std::size_t>> ranked;
  for (std::size_t i = 0; i < index.entries().size(); ++i) {
    const AtlasEntry& e = index.entries()[i];
    if (e.thumb_width != thumb.cols || e.thumb_height != thumb.rows) continue;
    ranked.push_back({-ThumbnailLikeness(thumb.datastart, e.thumb.data(), e.thumb.size()), i});
  }
  std::stable_sort(ranked.begin(), ranked.end());
  for (const auto& r : ranked) p.ranked.push_back(r.second);
  return p;
}

Result<AtlasIndex> OpenIndex(const std::string& root, const std::string& target_case_dir,
                             const WarningFn& warn,
                             const std::function<void(int, int)>& progress = {}) {
  auto atlases = ListAtlases(root, target_case_dir);
  if (!atlases) return atlases.status();
  if (atlases->empty()) return Result<AtlasIndex>::Error(root + ": " + kNoAtlasMessage);
  const int steps = static_cast<int>(atlases->size()) + kAllLandmarkCount;
  return AtlasIndex::Update(root, *atlases, warn, [&](int done, int) {
    if (progress) progress(done, steps);
  });
}

}  // namespace

Result<std::string> MostSimilarAtlas(const std::string& root, const std::string& target_case_dir,
                                     const PhaseImage& xray, const WarningFn& warn) {
  auto index = OpenIndex(root, target_case_dir, warn);
  if (!index) return index.status();
  const Prepared p = Prepare(*index, xray);
  if (p.ranked.empty()) return Result<std::string>::Error(root + ": no traced case can be used");
  return index->entries()[p.ranked.front()].name;
}

LandmarkPicture CropAroundLandmark(const PhaseImage& film, double x, double y, int half, int size) {
  LandmarkPicture pic;
  pic.size = size;
  pic.pixels.assign(static_cast<std::size_t>(size) * size, 0);
  const double step = (2.0 * half + 1) / size;
  const double x0 = x - half - 0.5, y0 = y - half - 0.5;
  for (int py = 0; py < size; ++py) {
    const int sy = static_cast<int>(std::floor(y0 + (py + 0.5) * step + 0.5));
    if (sy < 0 || sy >= film.height) continue;
    for (int px = 0; px < size; ++px) {
      const int sx = static_cast<int>(std::floor(x0 + (px + 0.5) * step + 0.5));
      if (sx < 0 || sx >= film.width) continue;
      pic.pixels[static_cast<std::size_t>(py) * size + px] =
          film.pixels[static_cast<std::size_t>(sy) * film.width + sx];
    }
  }
  pic.x = (x - x0) / step - 0.5;
  pic.y = (y - y0) / step - 0.5;
  return pic;
}

Result<Suggestion> SuggestLandmarks(const std::string& root, const std::string& target_case_dir,
                                    const PhaseImage& xray, const Calibration* calibration,
                                    const SuggestOptions& options, const WarningFn& warn) {
  auto atlas_count = ListAtlases(root, target_case_dir);
  const int prepared_steps = atlas_count ? static_cast<int>(atlas_count->size()) : 0;
  auto updated = OpenIndex(root, target_case_dir, warn, options.progress);
  if (!updated) return updated.status();
  AtlasIndex& index = *updated;
  const Prepared prepared = Prepare(index, xray);
  const Affine& to_frame = prepared.to_frame;
  const Affine& to_film = prepared.to_film;
  const FramePyramid& pyramid = prepared.pyramid;
  const double mm = ImageMillimetresPerPixelX(calibration, xray.width);
  const double frame_mm = mm * std::sqrt(to_film.AreaScale());

  // The K atlases most like the target.
  std::vector<std::size_t> chosen;
  for (std::size_t i : prepared.ranked) {
    if (static_cast<int>(chosen.size()) >= std::max(1, options.atlases)) break;
    if (Status s = index.LoadPatches(i); !s.ok()) {
      warn(index.entries()[i].name + ": " + s.message() + " (skipped)");
      continue;
    }
    chosen.push_back(i);
  }
  if (chosen.empty()) return Result<Suggestion>::Error(root + ": no traced case can be used");

  Suggestion out;
  out.landmarks.resize(kAllLandmarkCount);
  out.atlases_used = static_cast<int>(chosen.size());
  out.most_similar = index.entries()[chosen.front()].name;
  auto work = [&](int first, int step) {
    for (int i = first; i < kAllLandmarkCount; i += step) {
      std::vector<Estimate> est;
      for (std::size_t a : chosen) {
        const AtlasEntry& e = index.entries()[a];
        if (static_cast<std::size_t>(i) >= e.landmarks.size() ||
            !e.landmarks[static_cast<std::size_t>(i)].placed)
          continue;
        Estimate f = Search(pyramid, e, i, frame_mm, options.regional_fit);
        to_film.Apply(f.x, f.y, f.x, f.y);
        est.push_back(f);
      }
      out.landmarks[static_cast<std::size_t>(i)] = Fuse(est, mm);
      if (first == 0 && options.progress)
        options.progress(prepared_steps + i + 1, prepared_steps + kAllLandmarkCount);
    }
  };
  const int threads = std::clamp(options.threads, 1, static_cast<int>(kAllLandmarkCount));
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(work, t, threads);
  work(0, threads);
  for (std::thread& t : pool) t.join();

  // Porion on the ear rod: the ring near the estimate, and Porion where the
  // atlases have it relative to their ring's top.
  if (options.ring_step && kPorion < kLandmarkCount &&
      out.landmarks[kPorion].confidence != Confidence::kNone) {
    std::vector<double> rs, dxs, dys;
    for (std::size_t a : chosen) {
      const AtlasEntry& e = index.entries()[a];
      if (!e.ring) continue;
      rs.push_back(e.ring_radius);
      dxs.push_back(e.porion_dx);
      dys.push_back(e.porion_dy);
    }
    if (2 * rs.size() >= chosen.size()) {
      const double r = Median(rs), dx = Median(dxs), dy = Median(dys);
      LandmarkSuggestion& po = out.landmarks[kPorion];
      double px = 0, py = 0;
      to_frame.Apply(po.x, po.y, px, py);
      const double band = 1.5 / frame_mm;
      const Ring ring =
          FindRing(pyramid, px - dx, py - dy + r, 4 / frame_mm, std::max(2.0, r - band), r + band);
      if (ring.score > kRingMinScore)
        to_film.Apply(ring.x + dx, ring.y - ring.radius + dy, po.x, po.y);
    }
  }

  // Gonion where the tangents of the ramus and the lower border meet the
  // angle's contour, near the atlases' estimate.
  if (options.gonion_step && kGonion < kLandmarkCount && kMenton < kLandmarkCount &&
      out.landmarks[kGonion].confidence != Confidence::kNone &&
      out.landmarks[kMenton].confidence != Confidence::kNone) {
    LandmarkSuggestion& go = out.landmarks[kGonion];
    const LandmarkSuggestion& me = out.landmarks[kMenton];
    double gx = 0, gy = 0, mx = 0, my = 0, cx = 0, cy = 0;
    to_frame.Apply(go.x, go.y, gx, gy);
    to_frame.Apply(me.x, me.y, mx, my);
    if (ConstructGonion(pyramid, gx, gy, mx, my, frame_mm, cx, cy) &&
        std::hypot(cx - gx, cy - gy) * frame_mm <= kGonionReachMm)
      to_film.Apply(cx, cy, go.x, go.y);
  }

  // The quarter that the atlases agree on least is to be checked.
  std::vector<std::pair<double, int>> spreads;
  for (int i = 0; i < kAllLandmarkCount; ++i)
    if (out.landmarks[static_cast<std::size_t>(i)].confidence != Confidence::kNone)
      spreads.push_back({-out.landmarks[static_cast<std::size_t>(i)].spread_mm, i});
  std::sort(spreads.begin(), spreads.end());
  const std::size_t flagged = (spreads.size() + 3) / 4;
  for (std::size_t k = 0; k < flagged; ++k)
    out.landmarks[static_cast<std::size_t>(spreads[k].second)].confidence = Confidence::kCheck;
  return out;
}

}  // namespace vx::suggest
