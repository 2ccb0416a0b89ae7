// Landmarks suggested from the root's own traced cases (multi-atlas): the
// new X-ray is registered to the index's reference film, the traced phases
// most like it are chosen, each one's landmarks are carried over and found
// again by patch search at 1/4, 1/2 and full resolution, and the estimates
// are fused. Nothing is learned from outside the root, and no phase of the
// target's own case takes part.
//
// Frames and units: positions are pixels of the target X-ray (x right, y
// down, sub-pixel); spreads are millimetres through the target's
// calibration (the film convention without one).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "casefiles/calibration_file.h"
#include "image/phase_image.h"
#include "mem/result.h"
#include "suggest/atlas_index.h"

namespace vx::suggest {

enum class Confidence {
  kNone,  // no atlas has the landmark: nothing suggested
  kOk,
  kCheck,  // among the quarter of the film's suggestions whose atlases agree least
};

struct LandmarkSuggestion {
  Confidence confidence = Confidence::kNone;
  double x = 0, y = 0;   // target pixels
  double spread_mm = 0;  // mean distance of the atlases' estimates from (x, y)
  int atlases = 0;       // how many estimates were fused
};

struct Suggestion {
  // kAllLandmarkCount, in table order: the 22 of the points file, then the
  // further ones.
  std::vector<LandmarkSuggestion> landmarks;
  int atlases_used = 0;
  // The name ("CASE/STEM") of the atlas most like the target, for showing a
  // landmark on a traced film.
  std::string most_similar;
};

struct SuggestOptions {
  int atlases = 20;          // K, the most similar atlases used (1 ..)
  int threads = 1;           // landmarks are searched on this many threads
  bool ring_step = true;     // Porion from the ear rod's ring
  bool regional_fit = true;  // a regional affine fit before the patch search
  bool gonion_step = true;   // Gonion constructed from the mandible's borders
  // Told how far the work is: atlases prepared, then landmarks searched, of
  // their sum; called on the calling thread only.
  std::function<void(int done, int total)> progress;
};

inline constexpr const char* kNoAtlasMessage =
    "no traced case to learn the landmarks from: trace a case first";

// Suggests every landmark of `xray` from the atlases of `root` outside
// `target_case_dir`, updating the root's index as it goes (AtlasIndex).
// Fails with kNoAtlasMessage (after "ROOT: ") when there is no traced phase
// outside the target's case, when no atlas can be read, or when `root`
// cannot be listed. Damaged atlases are passed to `warn` and left out.
Result<Suggestion> SuggestLandmarks(const std::string& root, const std::string& target_case_dir,
                                    const PhaseImage& xray, const Calibration* calibration,
                                    const SuggestOptions& options, const WarningFn& warn);

// The name ("CASE/STEM") of the traced phase outside `target_case_dir` most
// like `xray`, as the suggestion ranks them (the index is updated the same
// way). Fails as SuggestLandmarks does when there is none.
Result<std::string> MostSimilarAtlas(const std::string& root, const std::string& target_case_dir,
                                     const PhaseImage& xray, const WarningFn& warn);

// A square picture of a traced film around one of its landmarks, for showing
// where that landmark lies: `size` x `size` greys of the film (0..63), the
// film's square of side 2 * half + 1 around the landmark shrunk or enlarged
// to it (outside the film: 0), and the landmark's place in the picture.
struct LandmarkPicture {
  int size = 0;
  std::vector<std::uint8_t> pixels;
  double x = 0, y = 0;
};
LandmarkPicture CropAroundLandmark(const PhaseImage& film, double x, double y, int half, int size);

}  // namespace vx::suggest
