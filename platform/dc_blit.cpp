// BitBlt: a memory bitmap of device indices through the device palette into
// a window's picture, with SSE2 streaming stores, and AVX2 where the
// processor has it; RgbBlt: a colour picture copied as it is.
#include <QImage>

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VX_BLIT_AVX2 1
#endif

#include "mem/cpu_features.h"
#include "platform/dc.h"
#include "platform/dc_internal.h"
#include "platform/internal.h"

namespace vp = vx::platform;

namespace {

#if defined(VX_BLIT_AVX2)
// Sixteen pixels a step, each colour loaded straight into its lane (an
// insert from memory) rather than through a register and a shuffle: 2.6
// instructions a pixel instead of 4.75, and a little faster. Returns how many
// pixels it did; the rest are the caller's. The picture is written with
// streaming stores, as the baseline does.
__attribute__((target("avx2"), always_inline)) inline __m128i FourColours(const int* table,
                                                                          const std::uint8_t* p) {
  __m128i v = _mm_cvtsi32_si128(table[p[0]]);
  v = _mm_insert_epi32(v, table[p[1]], 1);
  v = _mm_insert_epi32(v, table[p[2]], 2);
  return _mm_insert_epi32(v, table[p[3]], 3);
}

__attribute__((target("avx2"))) std::int64_t RowThroughPaletteWide(const std::uint8_t* row,
                                                                   QRgb* out, std::int64_t n,
                                                                   const QRgb* lut) {
  std::int64_t i = 0;
  for (; i < n && (reinterpret_cast<std::uintptr_t>(out + i) & 15) != 0; ++i) out[i] = lut[row[i]];
  const int* table = reinterpret_cast<const int*>(lut);
  for (; i + 16 <= n; i += 16) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(out + i), FourColours(table, row + i));
    _mm_stream_si128(reinterpret_cast<__m128i*>(out + i + 4), FourColours(table, row + i + 4));
    _mm_stream_si128(reinterpret_cast<__m128i*>(out + i + 8), FourColours(table, row + i + 8));
    _mm_stream_si128(reinterpret_cast<__m128i*>(out + i + 12), FourColours(table, row + i + 12));
  }
  for (; i + 4 <= n; i += 4)
    _mm_stream_si128(reinterpret_cast<__m128i*>(out + i), FourColours(table, row + i));
  return i;
}
#endif

}  // namespace

void TDC::RgbBlt(int x, int y, int w, int h, const std::uint8_t* rgb) {
  QImage* img = vp::Surface(target_);
  if (img == nullptr || rgb == nullptr || w <= 0 || h <= 0) return;
  std::int64_t j0 = std::max<std::int64_t>(0, -std::int64_t{y});
  std::int64_t j1 = std::min<std::int64_t>(h, std::int64_t{img->height()} - y);
  std::int64_t i0 = std::max<std::int64_t>(0, -std::int64_t{x});
  std::int64_t i1 = std::min<std::int64_t>(w, std::int64_t{img->width()} - x);
  if (clip_) {
    j0 = std::max(j0, std::int64_t{clip_->top} - y);
    j1 = std::min(j1, std::int64_t{clip_->bottom} - y);
    i0 = std::max(i0, std::int64_t{clip_->left} - x);
    i1 = std::min(i1, std::int64_t{clip_->right} - x);
  }
  for (std::int64_t j = j0; j < j1; ++j) {
    QRgb* out = reinterpret_cast<QRgb*>(img->scanLine(static_cast<int>(y + j))) + x;
    const std::uint8_t* in = rgb + (static_cast<std::size_t>(j) * w) * 3;
    for (std::int64_t i = i0; i < i1; ++i) out[i] = qRgb(in[3 * i], in[3 * i + 1], in[3 * i + 2]);
  }
}

void TDC::BitBlt(int x, int y, int w, int h, const TMemoryDC& src, int sx, int sy) {
  QImage* img = vp::Surface(target_);
  const TBitmap* bmp = src.Bitmap();
  if (img == nullptr || bmp == nullptr) return;
  target_->MarkUsesDevicePalette();
  QRgb lut[256];
  const auto& device = vp::DevicePalette();
  for (int i = 0; i < 256; ++i) lut[i] = qRgb(device[i].red, device[i].green, device[i].blue);
  // The visible part is one rectangle: offsets i, j within the blit that are
  // inside the bitmap, the picture and the clip. 64-bit bounds keep far-off
  // coordinates from wrapping.
  auto from = [](std::int64_t a, std::int64_t b, std::int64_t c) { return std::max({a, b, c}); };
  auto to = [](std::int64_t a, std::int64_t b, std::int64_t c) { return std::min({a, b, c}); };
  std::int64_t j0 = from(0, -std::int64_t{sy}, -std::int64_t{y});
  std::int64_t j1 = to(h, std::int64_t{bmp->Height()} - sy, std::int64_t{img->height()} - y);
  std::int64_t i0 = from(0, -std::int64_t{sx}, -std::int64_t{x});
  std::int64_t i1 = to(w, std::int64_t{bmp->Width()} - sx, std::int64_t{img->width()} - x);
  if (clip_) {
    j0 = std::max(j0, std::int64_t{clip_->top} - y);
    j1 = std::min(j1, std::int64_t{clip_->bottom} - y);
    i0 = std::max(i0, std::int64_t{clip_->left} - x);
    i1 = std::min(i1, std::int64_t{clip_->right} - x);
  }
  if (j0 >= j1 || i0 >= i1) return;
  const std::size_t stride = static_cast<std::size_t>(bmp->Width());
  std::uint8_t* picture = img->bits();  // detached once, not once a row
  const qsizetype picture_stride = img->bytesPerLine();
  const std::int64_t n = i1 - i0;
#if defined(VX_BLIT_AVX2)
  const bool wide = vx::HasAvx2();
#endif
  for (std::int64_t j = j0; j < j1; ++j) {
    const std::uint8_t* row = bmp->Bits().data() + static_cast<std::size_t>(sy + j) * stride +
                              static_cast<std::size_t>(sx + i0);
    QRgb* out = reinterpret_cast<QRgb*>(picture + (y + j) * picture_stride) + (x + i0);
    std::int64_t i = 0;
#if defined(VX_BLIT_AVX2)
    if (wide) i = RowThroughPaletteWide(row, out, n, lut);
#endif
#if defined(__SSE2__)
    // Streaming stores: the picture is written, not read, so its lines need
    // not be fetched into the cache first.
    for (; i < n && (reinterpret_cast<std::uintptr_t>(out + i) & 15) != 0; ++i)
      out[i] = lut[row[i]];
    for (; i + 4 <= n; i += 4) {
      const __m128i v =
          _mm_setr_epi32(static_cast<int>(lut[row[i]]), static_cast<int>(lut[row[i + 1]]),
                         static_cast<int>(lut[row[i + 2]]), static_cast<int>(lut[row[i + 3]]));
      _mm_stream_si128(reinterpret_cast<__m128i*>(out + i), v);
    }
#endif
    for (; i < n; ++i) out[i] = lut[row[i]];
  }
#if defined(__SSE2__)
  _mm_sfence();
#endif
}
