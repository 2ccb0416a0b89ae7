// Normalised cross-correlation of a square patch over a range of positions in
// a grey plane: the patch search of the landmark suggestion. Plain C++ on
// float, no OpenCV, so that its cost is ours to measure against OpenCV's
// matchTemplate.
//
// Frames: pixels of the plane (x right, y down); a position is where the
// patch's centre pixel sits.
#pragma once

#include <cstdint>
#include <vector>

namespace vx::suggest {

// A grey plane the caller owns: `width` x `height` floats, rows `stride` apart.
struct PlaneView {
  const float* data = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
};

// A square patch of side 2 * half + 1, row by row.
struct Patch {
  int half = 0;
  std::vector<std::uint8_t> pixels;
  int side() const { return 2 * half + 1; }
};

// Scores of the centre positions x0 .. x0 + w - 1, y0 .. y0 + h - 1, row by
// row, each in [-1, 1]; 0 where the patch or the plane under it is flat.
// Plane pixels outside the plane repeat its nearest edge pixel.
struct ScoreMap {
  int x0 = 0, y0 = 0, w = 0, h = 0;
  std::vector<float> score;
  float at(int x, int y) const { return score[static_cast<std::size_t>(y - y0) * w + (x - x0)]; }
};

// The scores of `patch` at every centre in [x0, x1] x [y0, y1] (inclusive;
// x1 >= x0, y1 >= y0).
ScoreMap NccSearch(const PlaneView& plane, const Patch& patch, int x0, int x1, int y0, int y1);

// The window of `plane` under the centres [x0, x1] x [y0, y1] for `half`,
// edges repeated: (x1 - x0 + 2 half + 1) x (y1 - y0 + 2 half + 1), row by row.
std::vector<float> SearchWindow(const PlaneView& plane, int half, int x0, int x1, int y0, int y1);

// The best score of a map and where it is, to a fraction of a pixel: a
// parabola through the peak and its neighbours in x and in y (none at the
// map's edge).
struct Peak {
  double x = 0, y = 0;
  float score = 0;
};
Peak FindPeak(const ScoreMap& map);

}  // namespace vx::suggest
