// Fixture case folders: an X-ray, landmarks placed so that they convert to a
// known set of film millimetres, a patinfo.dat and a treatpln.def.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "ceph/landmarks.h"
#include "image/phase_image.h"
#include "support/temp_dir.h"

namespace vx::test {

inline constexpr int kFixtureXRaySize = 512;

// Film millimetres (x right, y up) of landmarks 0 .. 19 in the example whose
// measurements are listed below; 1 and 5 are not used by the analysis.
inline constexpr std::array<std::array<int, 2>, kEnteredLandmarkCount> kExampleMillimetres = {{
    {130, 95}, {125, 80}, {118, 60}, {112, 40}, {105, 10}, {5, 100},  {10, 110},
    {20, 100}, {90, 102}, {80, 105}, {100, 70}, {95, 80},  {106, 54}, {50, 60},
    {105, 52}, {104, 55}, {90, 30},  {95, 35},  {92, 12},  {85, 0},
}};

// Measurements of that example, slots 0 .. 16, to two decimals.
inline constexpr std::array<double, 17> kExampleMeasurements = {
    -0.09, 9.91,   4.19,  31.21, 70.89, 70.03, 80.40,  98.49, 113.36,
    6.01,  127.82, 58.79, 69.03, -1.64, -1.75, -12.25, -3.85,
};

// Smallest pixel distance p with trunc(p * mm-per-pixel) == mm on an X-ray of
// kFixtureXRaySize pixels: 25.4 / 512 in double stored as float, times 7.345f.
inline int PixelsFor(int mm) {
  const float per_pixel = static_cast<float>(25.4 / kFixtureXRaySize) * 7.345f;
  for (int p = 0; p < 4 * kFixtureXRaySize; ++p)
    if (static_cast<int>(static_cast<float>(p) * per_pixel) == mm) return p;
  return -1;
}

// Landmark set (image pixels, y down) of the example on a 512 x 512 X-ray;
// landmarks 20 and 21 stay at (0, 0) as after entry.
inline CephPointSet ExampleLandmarks() {
  CephPointSet set{};
  for (int i = 0; i < kEnteredLandmarkCount; ++i) {
    set[i].X = static_cast<std::int16_t>(PixelsFor(kExampleMillimetres[i][0]));
    set[i].Y = static_cast<std::int16_t>(kFixtureXRaySize - PixelsFor(kExampleMillimetres[i][1]));
    set[i].Valid = 1;
  }
  return set;
}

inline std::vector<std::uint8_t> XRayFile(int width, int height) {
  PhaseImage image;
  image.width = width;
  image.height = height;
  image.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 128);
  return EncodePhaseImage(image, false);
}

inline std::string PatientInfoText(const std::string& name, const std::string& number,
                                   const std::string& years = "12", const std::string& sex = "m") {
  return name + "\r\n" + number + "\r\n" + years + "\r\n3\r\n" + sex + "\r\n05/07/94\r\n";
}

}  // namespace vx::test
