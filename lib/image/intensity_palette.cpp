/*
 * Computes the display palette from the brightness and contrast settings, and converts those
 * settings to text and back. Ramp and photo colours both go through CalcPaletteValue, starting
 * from fixed inputs rather than the last display, so successive changes do not add up. Parsing
 * starts from the earlier settings and overwrites only the leading members that the text supplies.
 */
#include "image/intensity_palette.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "mem/atomic_file.h"
#include "mem/file_history.h"

namespace vx {

std::int16_t CalcPaletteValue(std::int16_t v, std::int16_t scale, std::int16_t offset,
                              std::int16_t limit) {
  // Tested first, so such inputs skip the gain, the offset and the clamp: with scale 50 and limit
  // 255, 254 becomes 127 but 255 stays 255.
  if (v >= limit) return v;
  // scale * v is exact in double; the quotient is truncated toward zero.
  auto r = static_cast<std::int32_t>(static_cast<double>(scale) * static_cast<double>(v) / 100.0);
  // Added after the truncation: v 101, scale 50, offset 10 gives 50.5, cut to 50, then 60.
  r += offset;
  if (r < 0) r = 0;
  if (r > 255) r = 255;
  return static_cast<std::int16_t>(r);
}

LogicalPalette InitialWindowPalette() {
  LogicalPalette p{};
  for (int k = 0; k < kXRayPaletteEntries; ++k) {
    // The largest value is 4 * 63 = 252, which fits the byte.
    auto g = static_cast<std::uint8_t>(4 * k);
    p[k] = PaletteEntry{g, g, g, kPcReserved};
  }
  return p;
}

namespace {

std::uint8_t Component(std::uint8_t c, const IntensitySettings& s) {
  // CalcPaletteValue of a byte stays within 0..255 (clamped, or the byte itself).
  return static_cast<std::uint8_t>(CalcPaletteValue(c, s.PhotoScale, s.PhotoOffset, s.PhotoLimit));
}

}  // namespace

void ApplyIntensitySettings(const LogicalPalette& base, const IntensitySettings& settings,
                            LogicalPalette& display) {
  for (int k = 0; k < kXRayPaletteEntries; ++k) {
    auto g = static_cast<std::uint8_t>(CalcPaletteValue(static_cast<std::int16_t>(4 * k),
                                                        settings.XRayScale, settings.XRayOffset,
                                                        settings.XRayLimit));
    display[k] = PaletteEntry{g, g, g, kPcReserved};
  }
  for (int k = kPhotoPaletteFirst; k < kIntensityPaletteEnd; ++k) {
    // `base` and `display` must be different palettes, or the settings would be applied on top of
    // their own earlier result.
    const PaletteEntry& b = base[k];
    display[k] = PaletteEntry{Component(b.red, settings), Component(b.green, settings),
                              Component(b.blue, settings), kPcReserved};
  }
}

std::string IntensitySettingsFileName(const std::string& stem) { return stem + "i.dat"; }

std::string EncodeIntensitySettings(const IntensitySettings& s) {
  auto line = [](std::int16_t a, std::int16_t b, std::int16_t c) {
    return std::to_string(a) + "  " + std::to_string(b) + "  " + std::to_string(c) + "\r\n";
  };
  return line(s.XRayScale, s.XRayOffset, s.XRayLimit) +
         line(s.PhotoScale, s.PhotoOffset, s.PhotoLimit);
}

IntensitySettings ParseIntensitySettings(const std::string& text,
                                         const IntensitySettings& earlier) {
  IntensitySettings s = earlier;
  // The order here is the file order and must match EncodeIntensitySettings.
  std::int16_t* members[] = {&s.XRayScale,  &s.XRayOffset,  &s.XRayLimit,
                             &s.PhotoScale, &s.PhotoOffset, &s.PhotoLimit};
  std::size_t pos = 0;
  for (std::int16_t* member : members) {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    std::size_t end = pos;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
    if (end == pos) break;
    std::string token = text.substr(pos, end - pos);
    std::size_t digits = (token[0] == '-' || token[0] == '+') ? 1 : 0;
    // A sign with no digits behind it ends the reading.
    if (digits == token.size()) break;
    bool numeric = true;
    // The whole token is checked because strtoll alone would accept "12x" as 12.
    for (std::size_t i = digits; i < token.size(); ++i)
      if (token[i] < '0' || token[i] > '9') numeric = false;
    if (!numeric) break;
    // strtoll sets errno only on overflow here and does not clear it, so an old ERANGE would
    // reject a good number.
    errno = 0;
    long long v = std::strtoll(token.c_str(), nullptr, 10);
    if (errno == ERANGE || v < INT16_MIN || v > INT16_MAX) break;
    *member = static_cast<std::int16_t>(v);
    pos = end;
  }
  return s;
}

Result<IntensitySettings> ReadIntensitySettings(const std::string& path,
                                                const IntensitySettings& earlier) {
  auto text = ReadWholeTextFile(path);
  // A failed read returns its status, not the earlier settings; the caller decides whether to keep
  // those.
  if (!text) return text.status();
  return ParseIntensitySettings(*text, earlier);
}

Status WriteIntensitySettings(const std::string& path, const IntensitySettings& settings) {
  return WriteFileKeepingHistory(path, EncodeIntensitySettings(settings));
}

}  // namespace vx
