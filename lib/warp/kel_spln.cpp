#include "warp/kel_spln.h"

#include <cstring>

#if defined(__SSE2__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "mem/cpu_features.h"
#include "mem/kel_mem.h"

namespace vx {
namespace {

float* AllocateFloats(std::int32_t count) {
  return static_cast<float*>(KEL_ALLOCATE_MEMORY(static_cast<std::uint32_t>(count) * 4u));
}

Result<std::int16_t> AllocationError(const char* name) {
  return Result<std::int16_t>::Error(std::string("memory allocation - ") + name);
}

constexpr float kThree = 3.0f;
constexpr float kTwo = 2.0f;

// The routines below on given work arrays of at least n / count floats.
std::int16_t SolveTridiagonal(const float* A, const float* B, const float* C, float* R,
                              std::int32_t n, float* F) {
  if (n < 1) return -1;
  float bet = B[0];
  if (bet == 0.0f) return -1;
  R[0] = R[0] / bet;
  for (std::int32_t j = 1; j < n; ++j) {
    F[j] = C[j - 1] / bet;
    bet = B[j] - A[j] * F[j];
    if (bet == 0.0f) return -1;
    R[j] = (R[j] - A[j] * R[j - 1]) / bet;
  }
  for (std::int32_t j = n - 2; j >= 0; --j) R[j] = R[j] - F[j + 1] * R[j + 1];
  return 0;
}

// The tridiagonal system of the knot derivatives into A, B, C and YD; -1
// when two neighbouring knots share a position.
std::int16_t FormDerivativeSystem(std::int32_t count, const float* X, const float* Y, float* YD,
                                  float* A, float* B, float* C) {
  float h1 = X[1] - X[0];
  float h2 = X[2] - X[1];
  float d1 = Y[1] - Y[0];
  float d2 = Y[2] - Y[1];
  if (h1 == 0.0f || h2 == 0.0f) return -1;
  float s1 = d1 / h1;
  float s2 = d2 / h2;
  {
    const float hs = h1 + h2;
    B[0] = h1 * h2 + h2 * h2;
    C[0] = hs * hs;
    YD[0] = (kThree * h1 * h2 + kTwo * h2 * h2) * s1 + h1 * h1 * s2;
  }

  for (std::int32_t i = 1; i <= count - 2; ++i) {
    h1 = X[i] - X[i - 1];
    h2 = X[i + 1] - X[i];
    d1 = Y[i] - Y[i - 1];
    d2 = Y[i + 1] - Y[i];
    if (h1 == 0.0f || h2 == 0.0f) return -1;
    s1 = d1 / h1;
    s2 = d2 / h2;
    const float hs = h1 + h2;
    A[i] = h2;
    B[i] = kTwo * hs;
    C[i] = h1;
    YD[i] = kThree * (s1 * h2 + s2 * h1);
  }

  {
    const std::int32_t i = count - 1;
    const float hs = h1 + h2;
    A[i] = hs * hs;
    B[i] = h1 * hs;
    YD[i] = (kThree * h1 * h2 + kTwo * h1 * h1) * s2 + h2 * h2 * s1;
  }
  return 0;
}

// The first k in j + 1 ... n - 1 with X2[k] > p (n when there is none) for
// non-decreasing samples. Samples one unit apart, as a warp's pixel positions
// are, are found at once; others by a bisection without branches.
std::int32_t FirstBeyond(const float* X2, std::int32_t j, std::int32_t n, float p) {
  const float ahead = p - X2[j];
  if (ahead >= 0.0f && ahead < static_cast<float>(n - j)) {
    const std::int32_t g = j + 1 + static_cast<std::int32_t>(ahead);
    if (g <= n && !(X2[g - 1] > p) && (g == n || X2[g] > p)) return g;
  }
  const float* b = X2 + j + 1;
  std::int32_t len = n - (j + 1);
  while (len > 1) {
    const std::int32_t half = len / 2;
    b = b[half - 1] > p ? b : b + half;
    len -= half;
  }
  return static_cast<std::int32_t>(b - X2) + (len == 1 && !(b[0] > p) ? 1 : 0);
}

#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#define VX_SPLN_WIDE 1

// Samples j ... stop - 1 of one interval eight at a time where the processor
// has AVX2, each lane the float operations of the plain loop in its order.
// Returns the first sample left.
__attribute__((target("avx2"))) std::int32_t HornerWide(const float* X2, float* Y2, std::int32_t j,
                                                        std::int32_t stop, float p1, float A0,
                                                        float A1, float A2, float A3) {
  const __m256 vp1 = _mm256_set1_ps(p1), v0 = _mm256_set1_ps(A0), v1 = _mm256_set1_ps(A1),
               v2 = _mm256_set1_ps(A2), v3 = _mm256_set1_ps(A3);
  // An interval's last samples as its last eight: a sample done twice gets
  // the same value again.
  std::int32_t k = j;
  while (k < stop && stop - j >= 8) {
    if (k + 8 > stop) k = stop - 8;
    const __m256 x = _mm256_sub_ps(_mm256_loadu_ps(X2 + k), vp1);
    __m256 y = _mm256_add_ps(_mm256_mul_ps(v3, x), v2);
    y = _mm256_add_ps(_mm256_mul_ps(y, x), v1);
    y = _mm256_add_ps(_mm256_mul_ps(y, x), v0);
    _mm256_storeu_ps(Y2 + k, y);
    k += 8;
  }
  return k;
}
#endif

// Checks the samples and evaluates the spline with the knot derivatives
// Yderiv (already computed).
Result<std::int16_t> Evaluate(std::int32_t count, const float* X1, const float* Y1, std::int32_t n,
                              const float* X2, float* Y2, const float* Yderiv) {
  if (n <= 0) return std::int16_t{0};
  if (X2[0] < X1[0]) return Result<std::int16_t>::Error(kSplineLowerEndMessage);
  if (X2[n - 1] > X1[count - 1]) return Result<std::int16_t>::Error(kSplineUpperEndMessage);

  std::int32_t i = 0;
  std::int32_t j = 0;
  while (j < n) {
    // Every interval is entered by a sample beyond the previous one's end;
    // the first sample always selects one (X2[0] - 1 may round back to X2[0]
    // for large positions, so no such start value is used).
    const float p2 = X2[j];
    while (i < count && X1[i] < p2) ++i;
    if (i > count - 1) i = count - 1;
    if (X1[i] > p2) --i;
    if (i < 0) i = 0;
    if (i > count - 2) i = count - 2;
    const float p1 = X1[i];
    const float p3 = X1[i + 1];
    const float width = p3 - p1;
    if (width == 0.0f) return std::int16_t{-1};
    const float dx = 1.0f / width;
    const float dy = (Y1[i + 1] - Y1[i]) * dx;
    const float A0 = Y1[i];
    const float A1 = Yderiv[i];
    const float A2 = dx * (kThree * dy - kTwo * Yderiv[i] - Yderiv[i + 1]);
    const float A3 = (-kTwo * dy + Yderiv[i] + Yderiv[i + 1]) * dx * dx;
    // The samples of this interval in one plain loop, so that it runs in
    // vector lanes: the same float operations in the same order per sample.
    const std::int32_t stop = FirstBeyond(X2, j, n, p3);
    std::int32_t k = j;
#if defined(VX_SPLN_WIDE)
    if (HasAvx2()) k = HornerWide(X2, Y2, j, stop, p1, A0, A1, A2, A3);
#endif
    for (; k < stop; ++k) {
      const float x = X2[k] - p1;
      Y2[k] = ((A3 * x + A2) * x + A1) * x + A0;
    }
    j = stop;
  }
  return std::int16_t{0};
}

// The derivative system and its solution for kSplineLanes splines, each lane
// the float operations of FormDerivativeSystem and SolveTridiagonal in their
// order. Vectors of the compiler's own kind, so that the one body becomes
// AVX2 or paired SSE2 instructions by the target of its caller.
typedef float Lanes __attribute__((vector_size(4 * kSplineLanes)));
typedef std::int32_t LaneFlags __attribute__((vector_size(4 * kSplineLanes)));

[[gnu::always_inline]] inline std::uint32_t DerivativeLanes(std::int32_t count, const float* X,
                                                            const float* Y, std::size_t stride,
                                                            float* Yderiv) {
  Lanes x[kSplineLanesMostKnots], y[kSplineLanesMostKnots];
  for (std::int32_t i = 0; i < count; ++i) {
    std::memcpy(&x[i], X + static_cast<std::size_t>(i) * stride, sizeof(Lanes));
    std::memcpy(&y[i], Y + static_cast<std::size_t>(i) * stride, sizeof(Lanes));
  }
  Lanes A[kSplineLanesMostKnots], B[kSplineLanesMostKnots], C[kSplineLanesMostKnots],
      R[kSplineLanesMostKnots], F[kSplineLanesMostKnots];
  LaneFlags fail = {};
  Lanes h1 = x[1] - x[0];
  Lanes h2 = x[2] - x[1];
  Lanes d1 = y[1] - y[0];
  Lanes d2 = y[2] - y[1];
  fail |= (h1 == 0.0f) | (h2 == 0.0f);
  Lanes s1 = d1 / h1;
  Lanes s2 = d2 / h2;
  {
    const Lanes hs = h1 + h2;
    B[0] = h1 * h2 + h2 * h2;
    C[0] = hs * hs;
    R[0] = (kThree * h1 * h2 + kTwo * h2 * h2) * s1 + h1 * h1 * s2;
  }
  for (std::int32_t i = 1; i <= count - 2; ++i) {
    h1 = x[i] - x[i - 1];
    h2 = x[i + 1] - x[i];
    d1 = y[i] - y[i - 1];
    d2 = y[i + 1] - y[i];
    fail |= (h1 == 0.0f) | (h2 == 0.0f);
    s1 = d1 / h1;
    s2 = d2 / h2;
    const Lanes hs = h1 + h2;
    A[i] = h2;
    B[i] = kTwo * hs;
    C[i] = h1;
    R[i] = kThree * (s1 * h2 + s2 * h1);
  }
  {
    const std::int32_t i = count - 1;
    const Lanes hs = h1 + h2;
    A[i] = hs * hs;
    B[i] = h1 * hs;
    R[i] = (kThree * h1 * h2 + kTwo * h1 * h1) * s2 + h2 * h2 * s1;
  }

  Lanes bet = B[0];
  fail |= bet == 0.0f;
  R[0] = R[0] / bet;
  for (std::int32_t j = 1; j < count; ++j) {
    F[j] = C[j - 1] / bet;
    bet = B[j] - A[j] * F[j];
    fail |= bet == 0.0f;
    R[j] = (R[j] - A[j] * R[j - 1]) / bet;
  }
  for (std::int32_t j = count - 2; j >= 0; --j) R[j] = R[j] - F[j + 1] * R[j + 1];

  std::uint32_t failed = 0;
  for (std::int32_t l = 0; l < kSplineLanes; ++l) {
    if (fail[l] != 0) failed |= 1u << l;
    for (std::int32_t i = 0; i < count; ++i) Yderiv[l * count + i] = R[i][l];
  }
  return failed;
}

#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) std::uint32_t DerivativeLanesAvx2(std::int32_t count,
                                                                  const float* X, const float* Y,
                                                                  std::size_t stride,
                                                                  float* Yderiv) {
  return DerivativeLanes(count, X, Y, stride, Yderiv);
}
#endif

// Work arrays taken one by one, each named in the error when it cannot be
// had, all given back together.
class OwnWork {
 public:
  OwnWork() = default;
  OwnWork(const OwnWork&) = delete;
  OwnWork& operator=(const OwnWork&) = delete;
  ~OwnWork() {
    for (int k = 0; k < taken_; ++k) KEL_FREE_MEMORY(blocks_[k]);
  }
  float* Take(std::int32_t count) {
    float* f = AllocateFloats(count);
    if (f != nullptr) blocks_[taken_++] = f;
    return f;
  }

 private:
  float* blocks_[5] = {};
  int taken_ = 0;
};

}  // namespace

std::uint32_t spline_derivatives_lanes(std::int32_t count, const float* X, const float* Y,
                                       std::size_t stride, float* Yderiv) {
  if (count < 3 || count > kSplineLanesMostKnots) return (1u << kSplineLanes) - 1;
#if defined(VX_SPLN_WIDE)
  if (HasAvx2()) return DerivativeLanesAvx2(count, X, Y, stride, Yderiv);
#endif
  return DerivativeLanes(count, X, Y, stride, Yderiv);
}

Result<std::int16_t> spline_evaluate(std::int32_t count, const float* X1, const float* Y1,
                                     std::int32_t n, const float* X2, float* Y2,
                                     const float* Yderiv) {
  return Evaluate(count, X1, Y1, n, X2, Y2, Yderiv);
}

Result<std::int16_t> tridiagonal_matrix(const float* A, const float* B, const float* C, float* R,
                                        std::int32_t n) {
  if (n < 1) return std::int16_t{-1};
  OwnWork own;
  float* F = own.Take(n);
  if (F == nullptr) return AllocationError("F");
  return SolveTridiagonal(A, B, C, R, n, F);
}

Result<std::int16_t> compute_Yderiv(std::int32_t count, const float* X, const float* Y, float* YD) {
  if (count < 3) return std::int16_t{-1};
  OwnWork own;
  float* A = own.Take(count);
  if (A == nullptr) return AllocationError("A");
  float* B = own.Take(count);
  if (B == nullptr) return AllocationError("B");
  float* C = own.Take(count);
  if (C == nullptr) return AllocationError("C");
  if (FormDerivativeSystem(count, X, Y, YD, A, B, C) == -1) return std::int16_t{-1};
  Result<std::int16_t> solved = tridiagonal_matrix(A, B, C, YD, count);
  if (!solved) return solved;
  return static_cast<std::int16_t>(*solved == -1 ? -1 : 0);
}

Result<std::int16_t> spline(std::int32_t count, const float* X1, const float* Y1, std::int32_t n,
                            const float* X2, float* Y2) {
  if (count < 3) return std::int16_t{-1};
  OwnWork own;
  float* Yderiv = own.Take(count);
  if (Yderiv == nullptr) return AllocationError("Yderiv");
  Result<std::int16_t> derived = compute_Yderiv(count, X1, Y1, Yderiv);
  if (!derived || *derived == -1) return derived;
  return Evaluate(count, X1, Y1, n, X2, Y2, Yderiv);
}

Result<std::int16_t> spline(std::int32_t count, const float* X1, const float* Y1, std::int32_t n,
                            const float* X2, float* Y2, const SplineWork& work) {
  if (count > work.capacity) return spline(count, X1, Y1, n, X2, Y2);
  if (count < 3) return std::int16_t{-1};
  if (FormDerivativeSystem(count, X1, Y1, work.Yderiv, work.A, work.B, work.C) == -1)
    return std::int16_t{-1};
  if (SolveTridiagonal(work.A, work.B, work.C, work.Yderiv, count, work.F) == -1)
    return std::int16_t{-1};
  return Evaluate(count, X1, Y1, n, X2, Y2, work.Yderiv);
}

}  // namespace vx
