#include "warp/kel_rsmp.h"

namespace vx {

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
  for (long d = start; d < end; ++d) {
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
  }
}

void rough_resample(const float* map, const unsigned char* src, unsigned char* dst, long end,
                    long start) {
  rough_resample(map, src, dst, end, start, end);
}

}  // namespace vx
