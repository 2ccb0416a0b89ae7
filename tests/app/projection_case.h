// The case both projection tests run on: an X-ray that fills the 636 x 664
// projection window at the normal zoom, a banded aligned photo, landmarks
// with a horizontal FOP, the norms and the patient.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "casefiles/norms_file.h"
#include "casefiles/points_file.h"
#include "image/phase_image.h"
#include "vorantix_script.h"

namespace vx::test {

// The X-ray fills the 636 x 664 projection window at the normal zoom of 2.
inline constexpr int kW = 1272;
inline constexpr int kH = 1328;
inline constexpr int kDispW = 636;
inline constexpr int kDispH = 664;
inline constexpr std::size_t kDisp = static_cast<std::size_t>(kDispW) * kDispH;

// Vertical bands, so that a horizontal move of the tissue shows.
inline std::string PhotoFile() {
  PhaseImage img;
  img.width = kW;
  img.height = kH;
  img.pixels.resize(static_cast<std::size_t>(kW) * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      img.pixels[static_cast<std::size_t>(y) * kW + x] = static_cast<std::uint8_t>((x / 6) % 4);
  img.colours = {{200, 40, 40}, {40, 200, 40}, {40, 40, 200}, {220, 220, 220}};
  return Bytes(EncodePhaseImage(img, true));
}

// Image pixels; the projection window shows them halved. Sub-Nasale row 200,
// Point B row 420, a horizontal FOP.
inline CephPointSet Landmarks() {
  const int xy[22][2] = {{1040, 340}, {1000, 400}, {1010, 560}, {1000, 740}, {980, 960}, {200, 500},
                         {220, 480},  {400, 300},  {900, 260},  {820, 420},  {900, 520}, {900, 500},
                         {960, 700},  {600, 720},  {1000, 720}, {940, 690},  {880, 900}, {900, 840},
                         {900, 960},  {860, 1040}, {890, 1010}, {300, 900}};
  CephPointSet s{};
  for (int i = 0; i < 22; ++i)
    s[i] =
        CephMarkPoint{static_cast<std::int16_t>(xy[i][0]), static_cast<std::int16_t>(xy[i][1]), 1};
  return s;
}

// The log line of a warning box answered OK.
inline std::string Box(const std::string& caption, const std::string& text) {
  return vx::test::Box(caption, text, "exclamation", "OK", "OK");
}

// A projected photo file: 256 zero bytes, the pixels, the colour count and
// `count` colours.
inline std::string ProjectedFile(std::uint8_t fill, std::int32_t count) {
  std::string bytes(256, '\0');
  for (std::size_t k = 0; k < kDisp; ++k) bytes += static_cast<char>(fill + (k / 7) % 3);
  for (int k = 0; k < 4; ++k) bytes += static_cast<char>((count >> (8 * k)) & 0xff);
  for (int i = 0; i < count; ++i) bytes += std::string{char(10 + i % 200), char(20), char(30)};
  return bytes;
}

class ProjectionCaseTest : public ::testing::Test {
 protected:
  ScratchDrive drive;

  void SetUp() override {
    drive.WriteCase("1042", {"Jane Doe", "1042", "12", "3", "f", "05/07/94"});
    Put("treatpln.def", NormsFileText("12", "f"));
    Put("start.kel", DiagonalXRayFile(kW, kH));
    Put("startp.kel", PhotoFile());
    Put("start.ana", EncodePointsFile(Landmarks()));
  }
  void Put(const std::string& name, const std::string& bytes) const {
    drive.Write("vorantix/1042/" + name, bytes);
  }
  std::string Get(const std::string& name) const { return ReadFile(drive.CaseFile("1042", name)); }
  std::string Dumped(const std::string& name) const { return ReadFile(drive.path() + "/" + name); }
  ScriptRun Run(const std::string& script) const {
    return drive.Run(kOpenCase + kLoadStart + script);
  }
};

}  // namespace vx::test
