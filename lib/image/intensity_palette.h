// Brightness and contrast of the X-ray and the photo, applied to the window
// palette rather than to the pixels, and the per-phase settings file.
//
// Palette layout (256 logical entries): 0-63 the X-ray grey ramp (entry k has
// input level 4k), 64-235 the photo's colours (photo colour i at 64 + i),
// 236-255 never shown or recomputed.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "image/palette_entry.h"
#include "mem/result.h"

namespace vx {

inline constexpr int kLogicalPaletteSize = 256;
inline constexpr int kXRayPaletteEntries = 64;
inline constexpr int kPhotoPaletteFirst = 64;
// One past the last recomputed (and animated) entry.
inline constexpr int kIntensityPaletteEnd = 236;

using LogicalPalette = std::array<PaletteEntry, kLogicalPaletteSize>;

// Members in the order of the settings file. Construction gives the values of
// a new image window; Reset() the values of the dialog's RESET button (a limit
// of 256 leaves no input unchanged, 255 leaves inputs of 255 unchanged).
struct IntensitySettings {
  std::int16_t XRayScale = 100;  // percent
  std::int16_t XRayOffset = 0;   // added after the gain
  std::int16_t XRayLimit = 255;  // inputs at or above it are left unchanged
  std::int16_t PhotoScale = 100;
  std::int16_t PhotoOffset = 0;
  std::int16_t PhotoLimit = 255;

  static IntensitySettings Reset() { return {100, 0, 256, 100, 0, 256}; }
  friend bool operator==(const IntensitySettings&, const IntensitySettings&) = default;
};

// One colour component through the settings: v itself when v >= limit, else
// trunc(scale * v / 100, in double) + offset clamped to 0..255.
std::int16_t CalcPaletteValue(std::int16_t v, std::int16_t scale, std::int16_t offset,
                              std::int16_t limit);

// The palette of a new image window: entries 0-63 (4k, 4k, 4k, kPcReserved),
// all others zero.
LogicalPalette InitialWindowPalette();

// Recomputes `display` entries 0-235 from `base` and the settings: entries
// 0-63 are the grey CalcPaletteValue(4k, X-ray settings) (the loaded ramp is
// implied, `base` 0-63 is not read), entries 64-235 take each component of
// `base` through the photo settings; all with kPcReserved. Entries 236-255 of
// `display` are not touched.
void ApplyIntensitySettings(const LogicalPalette& base, const IntensitySettings& settings,
                            LogicalPalette& display);

// Phase stem ("start", "intr3", ...) + "i.dat".
std::string IntensitySettingsFileName(const std::string& stem);

// The file text: "XRayScale  XRayOffset  XRayLimit\r\nPhotoScale  PhotoOffset  PhotoLimit\r\n".
std::string EncodeIntensitySettings(const IntensitySettings& settings);

// Reads up to six whitespace-separated integers into the members in file
// order, starting from `earlier`. Reading stops at the first token that is not
// a whole decimal integer (optional sign) within int16, or at the end of the
// text; the members not reached keep their values from `earlier`.
IntensitySettings ParseIntensitySettings(const std::string& text, const IntensitySettings& earlier);

// Fails (message naming the file) only when the file cannot be opened or read;
// a short or partly unreadable file is still a success, as ParseIntensitySettings.
Result<IntensitySettings> ReadIntensitySettings(const std::string& path,
                                                const IntensitySettings& earlier);

// Replaces the file atomically; the previous file survives a failure and,
// when replaced, is kept in the folder's history.
Status WriteIntensitySettings(const std::string& path, const IntensitySettings& settings);

}  // namespace vx
