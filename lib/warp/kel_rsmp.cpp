#include "warp/kel_rsmp.h"

#include <cstdint>

#if defined(__SSE2__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "mem/cpu_features.h"

namespace vx {
namespace {

// Most of a warp's map is "plain": values between 0.5 and 2^19 whose
// neighbours lie 0.5625 ... 1.75 apart. There the lookup needs no division.
// Values of at least 0.5 are multiples of 2^-24, so with d < 2^19 every
// double operation before the division is exact: n = d - lo + 0.5 and
// w = hi - lo. For lo < d <= hi, n / w lies in [0.5 / w, 1 + 0.5 / w], below
// 1.9, so q = n / w + e truncates to e + 1 exactly when n >= w, that is
// d + 0.5 >= hi. When d + 0.5 < hi the gap is at least 2^-24, n / w is at most
// 1 - 2^-25 and so is q - e after rounding (e < 2^26). The source index
// therefore changes from e to e + 1 at the first d >= hi - 0.5
// (= ceil(hi - 0.5), exact in float for hi >= 0.5), and over a stretch of
// plain intervals source sample s is copied to the destinations
// [thr[s], thr[s + 1]), with thr[s + 1] - thr[s] in 0 ... 2.
constexpr float kPlainLow = 0.5f;
constexpr float kPlainNarrowest = 0.5625f;
constexpr float kPlainWidest = 1.75f;
constexpr long kPlainEnd = 524288;  // destinations stay below 2^19
// and source indices below 2^26, so that q - e keeps 2^-25 below 1.
constexpr long kPlainCount = 67108864;

// Switch points and plain flags of the intervals base ... base + n - 1, taken
// in pieces so that no work array has to be allocated.
struct Lookahead {
  static constexpr long kPiece = 256;
  long base = 0;
  long n = 0;                        // intervals held
  std::int32_t thr[kPiece + 4];      // ceil(map[s] - 0.5) for s = base ... base + n
  std::uint64_t plain[kPiece / 64];  // bit k: interval base + k is plain

  bool Plain(long k) const { return (plain[k >> 6] >> (k & 63)) & 1u; }
  // The first interval from k on that is not plain, or n.
  long NextBreak(long k) const {
    for (long w = k >> 6; w < kPiece / 64; ++w) {
      std::uint64_t z = ~plain[w];
      if (w == k >> 6) z &= ~std::uint64_t{0} << (k & 63);
      if (z != 0) {
        const long at = (w << 6) + __builtin_ctzll(z);
        return at < n ? at : n;
      }
    }
    return n;
  }
};

// ceil(m - 0.5) for 0.5 <= m < 2^19; 0 for any other value, none of which is
// ever looked at.
inline std::int32_t CeilHalfBelow(float m) {
  if (!(m >= kPlainLow && m < 524288.0f)) return 0;
  const float x = m - 0.5f;
  const std::int32_t t = static_cast<std::int32_t>(x);
  return t + (static_cast<float>(t) < x ? 1 : 0);
}

#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#define VX_RSMP_WIDE 1
// Prepare's steps eight intervals at a time where the processor has AVX2:
// the same float operations lane by lane. Returns the intervals done, a
// multiple of 8.
__attribute__((target("avx2"))) long PrepareWide(Lookahead& la, const float* m, long n,
                                                 float high) {
  const __m256 half = _mm256_set1_ps(0.5f), low = _mm256_set1_ps(kPlainLow),
               top = _mm256_set1_ps(high), narrowest = _mm256_set1_ps(kPlainNarrowest),
               widest = _mm256_set1_ps(kPlainWidest);
  long k = 0;
  while (k + 8 <= n) {
    std::uint64_t bits = 0;
    const long word_end = (k | 63) + 1;
    for (; k + 8 <= n && k < word_end; k += 8) {
      const __m256 m0 = _mm256_loadu_ps(m + k);
      const __m256 m1 = _mm256_loadu_ps(m + k + 1);
      const __m256 x = _mm256_sub_ps(m0, half);
      const __m256i t = _mm256_cvttps_epi32(x);
      const __m256i up = _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(t), x, _CMP_LT_OQ));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(la.thr + k), _mm256_sub_epi32(t, up));
      const __m256 w = _mm256_sub_ps(m1, m0);
      const __m256 ok = _mm256_and_ps(
          _mm256_and_ps(_mm256_cmp_ps(m0, low, _CMP_GE_OQ), _mm256_cmp_ps(m1, top, _CMP_LT_OQ)),
          _mm256_and_ps(_mm256_cmp_ps(w, narrowest, _CMP_GE_OQ),
                        _mm256_cmp_ps(w, widest, _CMP_LE_OQ)));
      bits |= static_cast<std::uint64_t>(_mm256_movemask_ps(ok)) << (k & 63);
    }
    la.plain[(k - 1) >> 6] = bits;
  }
  return k;
}

#endif

// Fills la for the intervals from `base` on (at least one; base < count - 1).
// An interval is plain when lo >= 0.5, hi < high and the float width lies in
// [0.5625, 1.75] (so hi > lo; NaN and infinities fail). `high` keeps
// thr[s + 1] + 1 below the end of the stretch, as thr <= hi + 0.5.
void Prepare(Lookahead& la, const float* map, long base, long count, float high) {
  long n = count - 1 - base;
  if (n > Lookahead::kPiece) n = Lookahead::kPiece;
  la.base = base;
  la.n = n;
  for (std::uint64_t& w : la.plain) w = 0;
  const float* m = map + base;
  long k = 0;
#if defined(VX_RSMP_WIDE)
  if (HasAvx2()) k = PrepareWide(la, m, n, high);
#endif
#if defined(__SSE2__) && defined(__x86_64__)
  const __m128 half = _mm_set1_ps(0.5f), low = _mm_set1_ps(kPlainLow), top = _mm_set1_ps(high),
               narrowest = _mm_set1_ps(kPlainNarrowest), widest = _mm_set1_ps(kPlainWidest);
  // Whole words of flags in a register, so that no store feeds the next step.
  while (k + 4 <= n) {
    std::uint64_t bits = 0;
    const long word_end = (k | 63) + 1;
    for (; k + 4 <= n && k < word_end; k += 4) {
      const __m128 m0 = _mm_loadu_ps(m + k);
      const __m128 m1 = _mm_loadu_ps(m + k + 1);
      const __m128 x = _mm_sub_ps(m0, half);
      const __m128i t = _mm_cvttps_epi32(x);
      // t - (t < x ? -1 : 0)
      const __m128i up = _mm_castps_si128(_mm_cmplt_ps(_mm_cvtepi32_ps(t), x));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(la.thr + k), _mm_sub_epi32(t, up));
      const __m128 w = _mm_sub_ps(m1, m0);
      const __m128 ok = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(m0, low), _mm_cmplt_ps(m1, top)),
                                   _mm_and_ps(_mm_cmpge_ps(w, narrowest), _mm_cmple_ps(w, widest)));
      bits |= static_cast<std::uint64_t>(_mm_movemask_ps(ok)) << (k & 63);
    }
    la.plain[(k - 1) >> 6] |= bits;
  }
#endif
  for (; k < n; ++k) {
    const float m0 = m[k], m1 = m[k + 1], w = m1 - m0;
    la.thr[k] = CeilHalfBelow(m0);
    if (m0 >= kPlainLow && m1 < high && w >= kPlainNarrowest && w <= kPlainWidest)
      la.plain[k >> 6] |= std::uint64_t{1} << (k & 63);
  }
  la.thr[n] = CeilHalfBelow(m[n]);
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
  double width = hi - lo;
  double base = static_cast<double>(e);
  const double top = static_cast<double>(last);
  // Plain stretches are taken only while every destination stays below 2^19.
  const long plain_end = count > kPlainCount ? 0 : end < kPlainEnd ? end : kPlainEnd;
  const float high = static_cast<float>(plain_end) - 1.5f;
  Lookahead la;
  la.base = 0;
  la.n = 0;
  long d = start;
  while (d < end) {
    const double dd = static_cast<double>(d);
    if (dd > hi && e + 1 < last) {
      do {
        ++e;
        hi = map[e + 1];
      } while (dd > hi && e + 1 < last);
      lo = map[e];
      width = hi - lo;
      base = static_cast<double>(e);
    }
    // Inside interval e (lo < d <= hi, and not the last one, where d may lie
    // beyond hi): copy through the plain stretch that starts here.
    if (dd > lo && e + 2 <= last && d < plain_end) {
      if (e < la.base || e >= la.base + la.n) Prepare(la, map, e, count, high);
      if (la.Plain(e - la.base)) {
        const long t = la.thr[e - la.base + 1];
        const long d0 = d;
        const unsigned char first = src[e];
        for (; d < t; ++d) dst[d] = first;
        long s = e + 1;
        // Each sample writes its two possible destinations; the next sample
        // overwrites the second where it is not its own.
        for (;;) {
          if (s - la.base >= la.n) {
            if (s + 2 > last) break;
            Prepare(la, map, s, count, high);
          }
          long stop = la.base + la.NextBreak(s - la.base);
          if (stop > last - 1) stop = last - 1;
          const std::int32_t* thr = la.thr - la.base;
          for (; s < stop; ++s) {
            const unsigned char v = src[s];
            unsigned char* at = dst + thr[s];
            at[0] = v;
            at[1] = v;
          }
          if (s != la.base + la.n || s + 2 > last) break;
        }
        d = la.thr[s - la.base];
        e = s - 1;
        lo = map[e];
        hi = map[e + 1];
        width = hi - lo;
        base = static_cast<double>(e);
        if (d != d0) continue;
      }
    }
    const double q = (dd - lo + 0.5f) / width + base;
    long p;
    if (q >= top) {
      p = last;
    } else if (q >= 0.0) {
      p = static_cast<long>(q);
    } else {
      p = 0;  // also NaN: 0/0 from a zero-length interval
    }
    dst[d] = src[p];
    ++d;
  }
}

void rough_resample(const float* map, const unsigned char* src, unsigned char* dst, long end,
                    long start) {
  rough_resample(map, src, dst, end, start, end);
}

}  // namespace vx
