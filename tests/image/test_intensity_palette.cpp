/*
 * Checks how scale, offset and limit settings turn colour levels into display palette entries, and
 * how those settings travel to and from a small text file. CalcPaletteValue handles one level;
 * ApplyIntensitySettings is then tested on whole palettes, with a grey ramp in entries 0 to 63 and
 * photo colours in 64 to 235. The later tests encode settings as text, parse text over a set of
 * earlier values, and do both through real files in a temporary folder.
 */
#include "image/intensity_palette.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace {

using vx::IntensitySettings;
using vx::LogicalPalette;
using vx::PaletteEntry;
using vx::test::ReadFile;
using vx::test::TempDir;

// The expected result is v * scale / 100 + offset, truncated and then clamped to 0..255, but a v
// at or above limit skips all of that. With scale 150 and limit 180, level 179 gives 268 and
// clamps to 255, while 180 comes back as 180.
TEST(IntensityPalette, CalcPaletteValue) {
  struct Case {
    std::int16_t v, scale, offset, limit, result;
  } cases[] = {
      {100, 150, 0, 256, 150}, {200, 150, 0, 256, 255},  // clamped
      {200, 150, 0, 180, 200},                           // at or above the limit: unchanged
      {180, 150, 0, 180, 180}, {179, 150, 0, 180, 255},
      {10, 0, 30, 256, 30},    {3, 33, 0, 256, 0},  // 0.99 truncated
      {199, 1, 0, 256, 1},                          // 1.99 truncated
      {255, 100, 0, 255, 255}, {255, 0, 0, 256, 0},
      {300, 100, 0, 400, 255},  // a level above 255 is clamped when below the limit
      {300, 100, 0, 200, 300},  // ... and returned as is at or above it
      {50, 100, -80, 256, 0},   // negative offset from a settings file
      {-150, 100, 0, 256, 0},  {63, 200, 100, 256, 226},  // 126 + 100
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vx::CalcPaletteValue(c.v, c.scale, c.offset, c.limit), c.result)
        << c.v << " " << c.scale << " " << c.offset << " " << c.limit;
  }
  // Scale 100 with offset 0 must be the identity for each byte level, on either side of the limit;
  // the neutral-settings test further down rests on this.
  for (std::int16_t v = 0; v <= 255; ++v) {
    for (std::int16_t limit : {0, 100, 255, 256})
      ASSERT_EQ(vx::CalcPaletteValue(v, 100, 0, limit), v);
  }
}

TEST(IntensityPalette, SettingsDefaultsAndReset) {
  IntensitySettings s;
  // The aggregate order is X-ray scale, offset, limit, then the same three for the photo. A
  // default object has limit 255 and Reset() gives 256, which matters for level 255: it meets the
  // first limit and stays unchanged, but is scaled under the second.
  EXPECT_EQ(s, (IntensitySettings{100, 0, 255, 100, 0, 255}));
  IntensitySettings r = IntensitySettings::Reset();
  EXPECT_EQ(r.XRayScale, 100);
  EXPECT_EQ(r.XRayOffset, 0);
  EXPECT_EQ(r.XRayLimit, 256);
  EXPECT_EQ(r.PhotoScale, 100);
  EXPECT_EQ(r.PhotoOffset, 0);
  EXPECT_EQ(r.PhotoLimit, 256);
}

TEST(IntensityPalette, InitialWindowPaletteIsTheGreyRamp) {
  LogicalPalette p = vx::InitialWindowPalette();
  EXPECT_EQ(p[0], (PaletteEntry{0, 0, 0, 1}));
  EXPECT_EQ(p[1], (PaletteEntry{4, 4, 4, 1}));
  EXPECT_EQ(p[63], (PaletteEntry{252, 252, 252, 1}));
  // The ramp gives entry k the grey 4k and so ends at 252; the rest stay value-initialised, last
  // field included.
  for (int k = 64; k < 256; ++k) ASSERT_EQ(p[k], PaletteEntry{}) << k;
}

LogicalPalette SamplePhotoBase() {
  LogicalPalette base = vx::InitialWindowPalette();
  // Each channel follows a different formula, so swapped channels or a wrong index would show.
  // Entry 64, for instance, is (64, 191, 32).
  for (int k = 64; k < 256; ++k)
    base[k] = PaletteEntry{static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(255 - k),
                           static_cast<std::uint8_t>(k / 2), 1};
  return base;
}

TEST(IntensityPalette, NeutralSettingsReproduceTheLoadedColours) {
  LogicalPalette base = SamplePhotoBase();
  for (const IntensitySettings& s : {IntensitySettings{}, IntensitySettings::Reset()}) {
    LogicalPalette display{};
    // A marker that a write beyond entry 235 would overwrite.
    display[240] = PaletteEntry{9, 8, 7, 0};
    vx::ApplyIntensitySettings(base, s, display);
    for (int k = 0; k < 236; ++k) ASSERT_EQ(display[k], base[k]) << k;
    EXPECT_EQ(display[240], (PaletteEntry{9, 8, 7, 0})) << "entries from 236 on are left alone";
    EXPECT_EQ(display[236], PaletteEntry{});
  }
}

TEST(IntensityPalette, XRayAndPhotoChannelsAreIndependent) {
  LogicalPalette base = SamplePhotoBase();
  // The X-ray ramp comes from the levels 4k, not from base 0-63.
  base[10] = PaletteEntry{1, 2, 3, 0};

  IntensitySettings xray_only{50, 10, 256, 100, 0, 256};
  LogicalPalette display{};
  vx::ApplyIntensitySettings(base, xray_only, display);
  EXPECT_EQ(display[10], (PaletteEntry{30, 30, 30, 1}));  // 40 * 0.5 + 10
  // Entry 63 has level 252, and 252 * 0.5 + 10 = 136.
  EXPECT_EQ(display[63], (PaletteEntry{136, 136, 136, 1}));
  for (int k = 64; k < 236; ++k) ASSERT_EQ(display[k], base[k]) << k;

  IntensitySettings photo_only{100, 0, 256, 200, 5, 100};
  // display still holds the previous result, so getting 40 back in entry 10, not a value built on
  // 30, shows that the call starts from the source levels.
  vx::ApplyIntensitySettings(base, photo_only, display);
  EXPECT_EQ(display[10], (PaletteEntry{40, 40, 40, 1}));
  // base 64 = (64, 191, 32): 64 -> 133, 191 >= limit 100 stays, 32 -> 69
  EXPECT_EQ(display[64], (PaletteEntry{133, 191, 69, 1}));
  // base 150 = (150, 105, 75): 150 and 105 stay, 75 -> 155
  EXPECT_EQ(display[150], (PaletteEntry{150, 105, 155, 1}));
}

TEST(IntensityPalette, FileTextIsTwoLinesTwoSpacesApart) {
  EXPECT_EQ(vx::EncodeIntensitySettings(IntensitySettings::Reset()),
            "100  0  256\r\n100  0  256\r\n");
  EXPECT_EQ(vx::EncodeIntensitySettings(IntensitySettings{120, 10, 255, 90, 0, -3}),
            "120  10  255\r\n90  0  -3\r\n");
  EXPECT_EQ(vx::IntensitySettingsFileName("intr4"), "intr4i.dat");
}

TEST(IntensityPalette, ParseReadsSixNumbersAndKeepsEarlierValuesForMissingOnes) {
  // Six distinct values, so that a field left from here can be told from one that was parsed.
  IntensitySettings earlier{1, 2, 3, 4, 5, 6};
  struct Case {
    const char* text;
    IntensitySettings expected;
  } cases[] = {
      {"120  10  255\r\n90  0  256\r\n", {120, 10, 255, 90, 0, 256}},
      {"120 10\n255\t90 0 256 77", {120, 10, 255, 90, 0, 256}},  // any whitespace; extra ignored
      {"120  10  255\r\n", {120, 10, 255, 4, 5, 6}},
      {"", {1, 2, 3, 4, 5, 6}},
      {"7 x 9 9 9 9", {7, 2, 3, 4, 5, 6}},  // stops at the first unreadable token
      {"7 8 12abc 9 9 9", {7, 8, 3, 4, 5, 6}},
      {"7 32768 9 9 9 9", {7, 2, 3, 4, 5, 6}},  // outside int16
      {"-32768 32767 -5 +6 0 0", {-32768, 32767, -5, 6, 0, 0}},
      {"8 9 - 3", {8, 9, 3, 4, 5, 6}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vx::ParseIntensitySettings(c.text, earlier), c.expected) << c.text;
}

TEST(IntensityPalette, WriteAndReadTheSettingsFile) {
  TempDir dir;
  std::string path = dir.File(vx::IntensitySettingsFileName("start"));
  IntensitySettings s{120, 10, 255, 90, 0, 256};
  ASSERT_TRUE(vx::WriteIntensitySettings(path, s).ok());
  EXPECT_EQ(ReadFile(path), "120  10  255\r\n90  0  256\r\n");
  auto back = vx::ReadIntensitySettings(path, IntensitySettings{});
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_EQ(*back, s);

  // Only the first number is present; the other five must come from s.
  dir.Write("finali.dat", "150\r\n");
  auto shorter = vx::ReadIntensitySettings(dir.File("finali.dat"), s);
  ASSERT_TRUE(shorter.ok()) << shorter.message();
  EXPECT_EQ(*shorter, (IntensitySettings{150, 10, 255, 90, 0, 256}));

  // Unlike a short file, an absent one is an error and does not fall back to the earlier values.
  auto missing = vx::ReadIntensitySettings(dir.File("intr1i.dat"), s);
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.message().find("intr1i.dat"), std::string::npos);

  vx::Status no_folder = vx::WriteIntensitySettings(dir.File("gone/starti.dat"), s);
  EXPECT_FALSE(no_folder.ok());
  EXPECT_FALSE(std::filesystem::exists(dir.File("gone")));
}

}  // namespace
