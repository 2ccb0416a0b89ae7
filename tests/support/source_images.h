// Radiograph and photo files made by the tests themselves: DICOM through
// DCMTK's own API (uncompressed, deflated, JPEG, JPEG-LS or RLE; JPEG 2000
// through OpenJPEG's encoder), TIFF, PNG and JPEG
// through Qt's writers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vx::test {

// A grey source, width x height values, top row first.
struct GreySource {
  int width = 0;
  int height = 0;
  std::vector<std::uint16_t> pixels;
  std::uint16_t& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// width x height filled with `background`, and a horizontal bar of `value`
// from continuous x0 to x1 (pixels x0 .. x1 - 1), rows y - 2 .. y + 2.
GreySource BarSource(int width, int height, std::uint16_t background, std::uint16_t value, int x0,
                     int x1, int y);

struct DicomOptions {
  int bits_stored = 16;
  std::string photometric = "MONOCHROME2";
  std::optional<std::pair<double, double>> pixel_spacing;   // row (y), column (x) mm
  std::optional<std::pair<double, double>> imager_spacing;  // row, column mm
  std::optional<double> magnification;
  std::optional<std::pair<double, double>> window;  // centre, width
  bool inverting_voi_lut = false;  // a VOI LUT over 0..4095 that turns the greys round
  bool jpeg_lossless = false;      // JPEG process 14 (lossless)
  bool jpeg_ls = false;            // JPEG-LS lossless
  bool rle = false;                // RLE lossless
  bool deflated = false;           // the data set deflated (zlib)
  bool bare_dataset = false;       // no preamble, no meta header: the data set alone
  int frames = 1;                  // the same picture repeated
  // Three samples a pixel (8 bits, Secondary Capture): RGB, or YBR_FULL or
  // YBR_FULL_422 (pixel by pixel, an even width) when `photometric` says so;
  // `colour` gives pixel (x, y) of grey v its samples, by default (v, v, v)
  // in RGB and (v, 128, 128) in YBR.
  bool rgb = false;
  int planar = 0;  // with `rgb`: 1 stores each sample's plane in turn
  std::function<std::array<int, 3>(int x, int y, int v)> colour;
  bool jpeg_baseline = false;  // JPEG process 1 (lossy); colour goes YBR_FULL_422
  std::optional<std::pair<double, double>> nominal_scanned_spacing;  // row, column mm
  int short_pixel_bytes = 0;  // the pixel data holds this many bytes (even) too few
  // JPEG 2000 lossless (OpenJPEG, reversible 5/3; three samples through the
  // reversible colour transform, as YBR_RCT), the codestream split over this
  // many fragments after an empty offset table; 0 leaves the file uncompressed.
  int jpeg2000_fragments = 0;
  bool jpeg2000_lossy = false;        // irreversible 9/7 (and colour transform), syntax .91
  bool jpeg2000_jp2 = false;          // the codestream in a JP2 file wrapper
  int jpeg2000_extra_components = 0;  // components beyond the samples a pixel
  std::optional<std::pair<int, int>> jpeg2000_size;               // codestream width, height
  std::function<void(std::vector<std::uint8_t>&)> jpeg2000_edit;  // on the codestream
  std::optional<std::pair<double, double>> rescale;  // Rescale Slope, Rescale Intercept
  bool signed_samples = false;        // Pixel Representation 1: the same bits, two's complement
  bool presentation_inverse = false;  // Presentation LUT Shape INVERSE
  bool overlay = false;               // an overlay plane (group 6000) over the whole frame
  bool big_endian = false;            // explicit VR big endian (retired, still read)
};

// A JPEG 2000 codestream (J2K, one quality layer at full rate; reversible
// 5/3, lossless, or irreversible 9/7 when `lossy`; `mct` applies the colour
// transform to the first three components) of `sample(x, y, component)`;
// empty when OpenJPEG fails.
std::vector<std::uint8_t> EncodeJpeg2000(int width, int height, int components, int precision,
                                         const std::function<int(int, int, int)>& sample, bool mct,
                                         bool lossy = false);

// Writes the file; returns "" or the reason it failed.
std::string WriteDicom(const std::string& path, const GreySource& image,
                       const DicomOptions& options);

// Qt writers. `dpi` 0 leaves the resolution unset (PNG: no pHYs chunk).
std::string WriteGreyImage(const std::string& path, const GreySource& image, bool sixteen_bit,
                           const char* format, double dpi = 0);

}  // namespace vx::test

namespace vx::test {

// The PNG file's bytes without its pHYs chunk (no stated resolution).
std::vector<std::uint8_t> StripPngResolution(const std::vector<std::uint8_t>& png);

}  // namespace vx::test
