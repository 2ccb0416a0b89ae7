#include "warp/kel_poly.h"

#include <cmath>
#include <utility>
#include <vector>

#include "mem/kel_mem.h"

namespace vx {
namespace {

struct Span {
  std::int16_t xStart;
  std::int16_t xEnd;
};
static_assert(sizeof(Span) == 4);

std::int16_t TruncToInt16(float v) {
  if (!(v == v)) return 0;
  if (v >= 32767.0f) return 32767;
  if (v <= -32768.0f) return -32768;
  return static_cast<std::int16_t>(v);
}

// Mesh positions outside int range can match no pixel.
bool TruncToInt(float v, int& out) {
  if (!(v > -2147483520.0f && v < 2147483520.0f)) return false;
  out = static_cast<int>(v);
  return true;
}

// Writes one field per row of the edge (x1, y1)-(x2, y2), from row y1 + skipFirst
// up to y2 - 1, into spans[next], spans[next + 1], ...; never past `count`.
void ScanEdge(int x1, int y1, int x2, int y2, int skipFirst, bool writeStart, Span* spans,
              int count, int& next) {
  const int dy = y2 - y1;
  if (dy <= 0) return;
  const float slope = static_cast<float>(x2 - x1) / static_cast<float>(dy);
  for (int y = y1 + skipFirst; y < y2; ++y) {
    if (next >= count) return;  // only a non-convex outline gets here
    const float offset = static_cast<float>(y - y1) * slope;
    const double x = static_cast<double>(x1) + std::ceil(static_cast<double>(offset));
    const std::int16_t value = static_cast<std::int16_t>(x);
    if (writeStart) {
      spans[next].xStart = value;
    } else {
      spans[next].xEnd = value;
    }
    ++next;
  }
}

}  // namespace

std::int16_t TEST_POLYGON(std::int16_t n, const point_type* polygon, const float* meshX,
                          const float* meshY, unsigned char* mask) {
  if (n <= 0) return 1;
  std::vector<int> X(n), Y(n);
  for (int i = 0; i < n; ++i) {
    X[i] = TruncToInt16(polygon[i].x);
    Y[i] = TruncToInt16(polygon[i].y);
  }
  auto wrap = [n](int i) { return ((i % n) + n) % n; };

  int minY = Y[0], maxY = Y[0], top = 0, bottom = 0;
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
    // 64-bit so that vertices far apart in int16 cannot overflow the products.
    const std::int64_t dxN = X[next] - X[L], dyN = Y[next] - Y[L];
    const std::int64_t dxP = X[prev] - X[L], dyP = Y[prev] - Y[L];
    if (dxN * dyP - dyN * dxP < 0) {
      leftStep = 1;
      std::swap(L, R);
    }
  }

  const int m = maxY - minY - 1 + topIsFlat;
  if (m <= 0) return 1;
  const int yStart = minY + 1 - topIsFlat;
  Span* spans = static_cast<Span*>(KEL_ALLOCATE_MEMORY(static_cast<std::uint32_t>(m) * 4u));
  if (spans == nullptr) return 0;

  // Left chain from L down to the bottom vertex, right chain from R; the right
  // chain is moved one pixel left so a pixel exactly on a right edge stays out.
  int next = 0;
  int skip = 1 - topIsFlat;
  for (int a = L; a != bottom;) {
    const int b = wrap(a + leftStep);
    ScanEdge(X[a], Y[a], X[b], Y[b], skip, true, spans, m, next);
    skip = 0;
    a = b;
  }
  next = 0;
  skip = 1 - topIsFlat;
  for (int a = R; a != bottom;) {
    const int b = wrap(a - leftStep);
    ScanEdge(X[a] - 1, Y[a], X[b] - 1, Y[b], skip, false, spans, m, next);
    skip = 0;
    a = b;
  }

  int xMin = 32767, yMin = 32767, xMax = -32767, yMax = -32767;
  for (int r = 0; r < m; ++r) {
    if (spans[r].xStart > spans[r].xEnd) continue;
    const int y = yStart + r;
    if (spans[r].xStart < xMin) xMin = spans[r].xStart;
    if (spans[r].xEnd > xMax) xMax = spans[r].xEnd;
    if (y < yMin) yMin = y;
    if (y > yMax) yMax = y;
  }

  int colMax = -32767, rowMax = -32767, colMin = 32767, rowMin = 32767;
  for (int k = 1; k <= 9; ++k) {
    for (int l = 1; l <= 9; ++l) {
      int gx = 0, gy = 0;
      const bool hasX = TruncToInt(meshX[k * 11 + l], gx);
      const bool hasY = TruncToInt(meshY[k * 11 + l], gy);
      if (hasX && gx <= xMax && l >= colMax) colMax = l;
      if (hasX && gx >= xMin && l <= colMin) colMin = l;
      if (hasY && gy <= yMax && k >= rowMax) rowMax = k;
      if (hasY && gy >= yMin && k <= rowMin) rowMin = k;
    }
  }

  // A candidate is marked when its truncated position is a covered pixel;
  // looking its row up in the span list gives the same marks as comparing it
  // with every covered pixel.
  for (int k = rowMin; k <= rowMax; ++k) {
    for (int l = colMin; l <= colMax; ++l) {
      int gx = 0, gy = 0;
      if (!TruncToInt(meshX[k * 11 + l], gx) || !TruncToInt(meshY[k * 11 + l], gy)) continue;
      const int r = gy - yStart;
      if (r < 0 || r >= m) continue;
      if (gx >= spans[r].xStart && gx <= spans[r].xEnd) mask[k * 11 + l] = 1;
    }
  }

  KEL_FREE_MEMORY(spans);
  return 0;
}

}  // namespace vx
