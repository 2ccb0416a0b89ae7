#include "warp/kel_rsmp.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vx {
namespace {

// dst[d] for d in [from, to), all in the interval starting at sample `e`:
// q = (d - lo + 0.5) / width + e in double, clamped to [0, top] (NaN to 0)
// and truncated. Division and the other steps are IEEE operations in each
// lane exactly as in scalar code, so the bytes are the same either way.
inline long Clamped(double q, double top, long last) {
  if (q >= top) return last;
  if (q >= 0.0) return static_cast<long>(q);
  return 0;  // also NaN: 0/0 from a zero-length interval
}

void ResampleRun(const unsigned char* src, unsigned char* dst, long from, long to, double lo,
                 double width, double base, double top, long last) {
  long d = from;
#if defined(__SSE2__)
  // Lanes truncate to 32 bits; top is below 2^31 for every row they take.
  if (last <= INT32_MAX) {
    const __m128d vlo = _mm_set1_pd(lo), vwidth = _mm_set1_pd(width), vbase = _mm_set1_pd(base);
    const __m128d half = _mm_set1_pd(static_cast<double>(0.5f)), vtop = _mm_set1_pd(top);
    const __m128d zero = _mm_setzero_pd(), four = _mm_set1_pd(4.0);
    __m128d d0 = _mm_set_pd(static_cast<double>(d + 1), static_cast<double>(d));
    __m128d d1 = _mm_add_pd(d0, _mm_set1_pd(2.0));
    for (; d + 4 <= to; d += 4) {
      __m128d q0 = _mm_add_pd(_mm_div_pd(_mm_add_pd(_mm_sub_pd(d0, vlo), half), vwidth), vbase);
      __m128d q1 = _mm_add_pd(_mm_div_pd(_mm_add_pd(_mm_sub_pd(d1, vlo), half), vwidth), vbase);
      // max(q, 0) gives 0 for NaN (the second operand), then min(., top).
      q0 = _mm_min_pd(_mm_max_pd(q0, zero), vtop);
      q1 = _mm_min_pd(_mm_max_pd(q1, zero), vtop);
      const __m128i p0 = _mm_cvttpd_epi32(q0);
      const __m128i p1 = _mm_cvttpd_epi32(q1);
      dst[d] = src[_mm_cvtsi128_si32(p0)];
      dst[d + 1] = src[_mm_cvtsi128_si32(_mm_shuffle_epi32(p0, 1))];
      dst[d + 2] = src[_mm_cvtsi128_si32(p1)];
      dst[d + 3] = src[_mm_cvtsi128_si32(_mm_shuffle_epi32(p1, 1))];
      d0 = _mm_add_pd(d0, four);
      d1 = _mm_add_pd(d1, four);
    }
  }
#endif
  for (; d < to; ++d) {
    const double dd = static_cast<double>(d);
    dst[d] = src[Clamped((dd - lo + 0.5f) / width + base, top, last)];
  }
}

}  // namespace

void rough_resample(const float* map, const unsigned char* src, unsigned char* dst, long end,
                    long start, long count) {
  if (count < 1 || start >= end) return;
  if (start < 0) start = 0;
  if (count == 1) {
    for (long d = start; d < end; ++d) dst[d] = src[0];
    return;
  }
  const long last = count - 1;
  long e = start < last ? start : last - 1;
  // The interval's ends as doubles, reloaded only when the search moves on.
  double lo = map[e];
  double hi = map[e + 1];
  const double top = static_cast<double>(last);
  for (long d = start; d < end;) {
    const double dd = static_cast<double>(d);
    if (dd > hi && e + 1 < last) {
      do {
        ++e;
        hi = map[e + 1];
      } while (dd > hi && e + 1 < last);
      lo = map[e];
    }
    // The samples that stay in this interval: all that are left once the
    // search cannot move on, else those not beyond its upper end.
    long run = d + 1;
    if (e + 1 >= last) {
      run = end;
    } else {
      while (run < end && !(static_cast<double>(run) > hi)) ++run;
    }
    ResampleRun(src, dst, d, run, lo, hi - lo, static_cast<double>(e), top, last);
    d = run;
  }
}

void rough_resample(const float* map, const unsigned char* src, unsigned char* dst, long end,
                    long start) {
  rough_resample(map, src, dst, end, start, end);
}

}  // namespace vx
