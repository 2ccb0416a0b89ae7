/*
 * Turns a straight-alpha RGBA picture into an indexed image with a small palette. Each colour
 * channel is laid on white and mirrored into a plane of its own, resampled with the same
 * ResampleGrey the X-ray import uses, and interleaved again as opaque RGBA for libimagequant.
 * Quantising comes last because averaging needs real colour values; palette indices cannot be
 * averaged.
 */
#include "acquire/photo_import.h"

#include <libimagequant.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "acquire/field_resample.h"

namespace vx::acquire {

namespace {

// One deleter serves all three handle types; overloading picks the destroy call that matches the
// pointer.
struct LiqFree {
  void operator()(liq_attr* p) const { liq_attr_destroy(p); }
  void operator()(liq_image* p) const { liq_image_destroy(p); }
  void operator()(liq_result* p) const { liq_result_destroy(p); }
};

}  // namespace

void FitPhotoSize(int width, int height, int& fw, int& fh) {
  fw = width;
  fh = height;
  if (width <= kPhotoMaxWidth && height <= kPhotoMaxHeight) return;
  // The smaller ratio makes both sides fit: 4000 x 3000 gives min(0.159, 0.221) = 0.159, hence 636
  // x 477.
  const double s = std::min(static_cast<double>(kPhotoMaxWidth) / width,
                            static_cast<double>(kPhotoMaxHeight) / height);
  // The lower bound matters for thin pictures: 10000 x 5 scales by 0.0636, and its height of 0.318
  // would round to 0.
  fw = std::clamp(static_cast<int>(std::lround(width * s)), 1, kPhotoMaxWidth);
  fh = std::clamp(static_cast<int>(std::lround(height * s)), 1, kPhotoMaxHeight);
}

Result<PhaseImage> ImportPhoto(const RgbaImage& photo, bool flip) {
  const int w = photo.width, h = photo.height;
  // The loops below index without bounds checks and rely on this test. The cast comes first so
  // that the product is formed in std::size_t, not int.
  if (w <= 0 || h <= 0 || photo.rgba.size() != static_cast<std::size_t>(w) * h * 4)
    return Result<PhaseImage>::Error("the photo is empty or its pixels are cut short");
  int fw = 0, fh = 0;
  FitPhotoSize(w, h, fw, fh);

  // Channels laid on white, mirrored as asked, each resampled on its own.
  std::vector<GreyImage> channels(3);
  for (GreyImage& c : channels) {
    c.width = w;
    c.height = h;
    c.pixels.resize(static_cast<std::size_t>(w) * h);
  }
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = photo.rgba.data() + (static_cast<std::size_t>(y) * w + x) * 4;
      const int a = p[3];
      const std::size_t at = static_cast<std::size_t>(y) * w + (flip ? w - 1 - x : x);
      // Blends with white, 127 rounding to nearest: value 100 at alpha 128 gives (12800 + 32385 +
      // 127) / 255 = 177. Opaque values come through unchanged.
      for (int k = 0; k < 3; ++k)
        channels[static_cast<std::size_t>(k)].pixels[at] =
            static_cast<std::uint16_t>((p[k] * a + 255 * (255 - a) + 127) / 255);
    }
  }
  const AxisMap mx{static_cast<double>(fw) / w, 0}, my{static_cast<double>(fh) / h, 0};
  // Filled with 255 because the loop writes only three channels; the alpha bytes stay opaque.
  std::vector<unsigned char> rgba(static_cast<std::size_t>(fw) * fh * 4, 255);
  for (int k = 0; k < 3; ++k) {
    const std::vector<float> v =
        (fw == w && fh == h)
            ? std::vector<float>(channels[static_cast<std::size_t>(k)].pixels.begin(),
                                 channels[static_cast<std::size_t>(k)].pixels.end())
            : ResampleGrey(channels[static_cast<std::size_t>(k)], mx, my, fw, fh);
    for (std::size_t i = 0; i < v.size(); ++i)
      rgba[i * 4 + static_cast<std::size_t>(k)] =
          static_cast<unsigned char>(std::clamp(std::lround(v[i]), 0L, 255L));
  }

  std::unique_ptr<liq_attr, LiqFree> attr(liq_attr_create());
  if (!attr || liq_set_max_colors(attr.get(), kPhotoMaxColours) != LIQ_OK)
    return Result<PhaseImage>::Error("the colour quantiser cannot be set up");
  // libimagequant keeps a pointer to these pixels instead of a copy, so `rgba` must outlive
  // `image`; declared earlier, it is destroyed later.
  std::unique_ptr<liq_image, LiqFree> image(
      liq_image_create_rgba(attr.get(), rgba.data(), fw, fh, 0));
  if (!image) return Result<PhaseImage>::Error("the colour quantiser refuses the photo");
  liq_result* raw = nullptr;
  if (liq_image_quantize(image.get(), attr.get(), &raw) != LIQ_OK || raw == nullptr)
    return Result<PhaseImage>::Error("the photo's colours cannot be reduced");
  std::unique_ptr<liq_result, LiqFree> result(raw);
  // Takes effect in the remapping below, so it has to be set before it.
  liq_set_dithering_level(result.get(), 1.0f);

  PhaseImage out;
  out.width = fw;
  out.height = fh;
  out.pixels.resize(static_cast<std::size_t>(fw) * fh);
  if (liq_write_remapped_image(result.get(), image.get(), out.pixels.data(), out.pixels.size()) !=
      LIQ_OK)
    return Result<PhaseImage>::Error("the photo cannot be remapped to its colours");
  // Read after the remapping, which may still adjust the palette, so that the colours belong to
  // the indices written.
  const liq_palette* pal = liq_get_palette(result.get());
  if (pal == nullptr || pal->count == 0 || pal->count > static_cast<unsigned>(kPhotoMaxColours))
    return Result<PhaseImage>::Error("the colour quantiser gave no usable palette");
  for (unsigned i = 0; i < pal->count; ++i)
    out.colours.push_back(Rgb{pal->entries[i].r, pal->entries[i].g, pal->entries[i].b});
  return out;
}

}  // namespace vx::acquire
