// One-dimensional nearest-sample resampling through a forward coordinate map,
// the inner step of the two-pass mesh warp.
#pragma once

namespace vx {

// Fills dst[start] ... dst[end - 1] (destination sample indices). map[s] is the
// destination coordinate to which source sample s moves; for a sound map it is
// non-decreasing, strictly increasing over every interval the lookup uses and
// reaches at least end - 1. For each d the interval [e, e + 1] with
// map[e] < d <= map[e + 1] is found by a search that only moves forward, and
// dst[d] = src[trunc((d - map[e] + 0.5f) / (map[e + 1] - map[e]) + e)].
//
// `count` is the number of entries of map and of src. A folded or short map
// cannot send a read outside them: the interval search stops at e + 1 =
// count - 1, and the source index is clamped to [0, count - 1] (a NaN or
// infinite quotient from a zero-length interval gives the nearer end). For a
// sound map neither guard changes a byte. count < 1 writes nothing.
void rough_resample(const float* map, const unsigned char* src, unsigned char* dst, long end,
                    long start, long count);

// The same with map and src holding `end` entries, as in the warp passes
// where source and destination are one row or column.
void rough_resample(const float* map, const unsigned char* src, unsigned char* dst, long end,
                    long start);

}  // namespace vx
