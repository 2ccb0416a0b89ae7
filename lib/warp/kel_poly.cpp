#include "warp/kel_poly.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "mem/kel_mem.h"

namespace vx {
namespace {

// Vertices are truncated toward zero like the int16 of the file formats, but
// kept wide: coordinates far outside the image must not wrap round. Beyond
// 2^52 pixels (where floats have no fraction left anyway) they saturate, so
// every difference and sum below stays exact in 64 bits.
constexpr std::int64_t kCoordinateLimit = std::int64_t{1} << 52;

std::int64_t TruncWide(float v) {
  if (!(v == v)) return 0;
  if (v >= static_cast<float>(kCoordinateLimit)) return kCoordinateLimit;
  if (v <= -static_cast<float>(kCoordinateLimit)) return -kCoordinateLimit;
  return static_cast<std::int64_t>(v);
}

// Mesh positions outside int range can match no pixel.
bool TruncToInt(float v, int& out) {
  if (!(v > -2147483520.0f && v < 2147483520.0f)) return false;
  out = static_cast<int>(v);
  return true;
}

// One chain of edges, scanned the way the span list is filled: each edge
// (x1, y1)-(x2, y2) writes rows y1 + skipFirst ... y2 - 1 into consecutive
// records from the running record index, edges going up write nothing, and
// nothing is written at or past `count`. Value(r) is what record r holds
// afterwards (0, as allocated, when no edge wrote it).
struct Chain {
  struct Edge {
    std::int64_t x1, y1, x2, y2, skip;
  };
  std::vector<Edge> edges;

  std::int64_t Value(std::int64_t r, std::int64_t count) const {
    std::int64_t next = 0;
    for (const Edge& e : edges) {
      const std::int64_t dy = e.y2 - e.y1;
      if (dy <= 0) continue;
      const std::int64_t rows = std::max<std::int64_t>(0, dy - e.skip);
      if (r < next + rows) {
        if (r < next || r >= count) return 0;
        const std::int64_t y = e.y1 + e.skip + (r - next);
        const float slope = static_cast<float>(e.x2 - e.x1) / static_cast<float>(dy);
        const float offset = static_cast<float>(y - e.y1) * slope;
        const double x = static_cast<double>(e.x1) + std::ceil(static_cast<double>(offset));
        // Far beyond any mesh position either way; keeps the conversion defined.
        if (!(x > -9.0e18 && x < 9.0e18)) return x > 0 ? INT64_MAX : INT64_MIN;
        return static_cast<std::int64_t>(x);
      }
      next += rows;
      if (next >= count) return 0;
    }
    return 0;
  }
};

}  // namespace

std::int16_t TEST_POLYGON(std::int16_t n, const point_type* polygon, const float* meshX,
                          const float* meshY, unsigned char* mask) {
  if (n <= 0) return 1;
  std::vector<std::int64_t> X(n), Y(n);
  for (int i = 0; i < n; ++i) {
    X[i] = TruncWide(polygon[i].x);
    Y[i] = TruncWide(polygon[i].y);
  }
  auto wrap = [n](int i) { return ((i % n) + n) % n; };

  std::int64_t minY = Y[0], maxY = Y[0];
  int top = 0, bottom = 0;
  for (int i = 1; i < n; ++i) {
    if (Y[i] < minY) {
      minY = Y[i];
      top = i;
    } else if (Y[i] > maxY) {
      maxY = Y[i];
      bottom = i;
    }
  }
  if (minY == maxY) return 1;

  int R = top;
  while (Y[R] == minY) R = wrap(R + 1);
  R = wrap(R - 1);
  int L = top;
  while (Y[L] == minY) L = wrap(L - 1);
  L = wrap(L + 1);

  int leftStep = -1;
  const int topIsFlat = X[L] != X[R] ? 1 : 0;
  if (topIsFlat) {
    if (X[L] > X[R]) {
      leftStep = 1;
      std::swap(L, R);
    }
  } else {
    const int next = wrap(R + 1), prev = wrap(L - 1);
    // 128-bit: differences of 53-bit coordinates multiply beyond 64 bits.
    const __int128 dxN = X[next] - X[L], dyN = Y[next] - Y[L];
    const __int128 dxP = X[prev] - X[L], dyP = Y[prev] - Y[L];
    if (dxN * dyP - dyN * dxP < 0) {
      leftStep = 1;
      std::swap(L, R);
    }
  }

  const std::int64_t m = maxY - minY - 1 + topIsFlat;
  if (m <= 0) return 1;
  const std::int64_t yStart = minY + 1 - topIsFlat;

  // Left chain from L down to the bottom vertex, right chain from R; the right
  // chain is moved one pixel left so a pixel exactly on a right edge stays out.
  Chain left, right;
  std::int64_t skip = 1 - topIsFlat;
  for (int a = L; a != bottom;) {
    const int b = wrap(a + leftStep);
    left.edges.push_back({X[a], Y[a], X[b], Y[b], skip});
    skip = 0;
    a = b;
  }
  skip = 1 - topIsFlat;
  for (int a = R; a != bottom;) {
    const int b = wrap(a - leftStep);
    right.edges.push_back({X[a] - 1, Y[a], X[b] - 1, Y[b], skip});
    skip = 0;
    a = b;
  }

  // Only the rows that mesh points fall on are ever looked up: one span per
  // interior mesh point instead of one per row of a polygon of any height.
  constexpr int kInterior = 81;
  struct Span {
    std::int64_t xStart, xEnd;
  };
  Span* spans = static_cast<Span*>(KEL_ALLOCATE_MEMORY(kInterior * sizeof(Span)));
  if (spans == nullptr) return 0;

  // A mesh point is marked when its truncated position is a covered pixel.
  for (int k = 1; k <= 9; ++k) {
    for (int l = 1; l <= 9; ++l) {
      int gx = 0, gy = 0;
      if (!TruncToInt(meshX[k * 11 + l], gx) || !TruncToInt(meshY[k * 11 + l], gy)) continue;
      const std::int64_t r = gy - yStart;
      if (r < 0 || r >= m) continue;
      Span& span = spans[(k - 1) * 9 + (l - 1)];
      span.xStart = left.Value(r, m);
      span.xEnd = right.Value(r, m);
      if (gx >= span.xStart && gx <= span.xEnd) mask[k * 11 + l] = 1;
    }
  }

  KEL_FREE_MEMORY(spans);
  return 0;
}

}  // namespace vx
