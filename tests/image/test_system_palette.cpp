#include "image/system_palette.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using vx::PaletteEntry;

TEST(SystemPalette, StaticColoursSitAtTheirDevicePositions) {
  struct Case {
    int position;
    PaletteEntry colour;
  } cases[] = {
      {0, {0, 0, 0, 0}},         {1, {128, 0, 0, 0}},       {7, {192, 192, 192, 0}},
      {8, {192, 220, 192, 0}},   {9, {166, 202, 240, 0}},   {246, {255, 251, 240, 0}},
      {247, {160, 160, 164, 0}}, {248, {128, 128, 128, 0}}, {249, {255, 0, 0, 0}},
      {252, {0, 0, 255, 0}},     {255, {255, 255, 255, 0}},
  };
  std::vector<PaletteEntry> logical(236, PaletteEntry{1, 2, 3, vx::kPcReserved});
  auto device = vx::BuildDevicePalette(logical);
  for (const Case& c : cases) EXPECT_EQ(device[c.position], c.colour) << "position " << c.position;
  EXPECT_EQ(vx::StaticColourPosition(9), 9);
  EXPECT_EQ(vx::StaticColourPosition(10), 246);
  EXPECT_EQ(vx::StaticColourPosition(19), 255);
}

TEST(SystemPalette, LogicalEntryKGoesToDevicePositionKPlusTen) {
  std::vector<PaletteEntry> logical(236);
  for (int k = 0; k < 236; ++k)
    logical[k] =
        PaletteEntry{static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(255 - k), 7, 1};
  auto device = vx::BuildDevicePalette(logical);
  for (int k = 0; k < 236; ++k) ASSERT_EQ(device[k + 10], logical[k]) << "logical " << k;
  EXPECT_EQ(device[9], (PaletteEntry{166, 202, 240, 0}));
  EXPECT_EQ(device[246], (PaletteEntry{255, 251, 240, 0}));

  // A 256-entry logical palette: entries past 235 have no device position.
  std::vector<PaletteEntry> full(256, PaletteEntry{9, 9, 9, 1});
  EXPECT_EQ(vx::BuildDevicePalette(full)[255], (PaletteEntry{255, 255, 255, 0}));
  // Missing logical entries leave zero.
  EXPECT_EQ(vx::BuildDevicePalette(std::vector<PaletteEntry>(3, {5, 5, 5, 1}))[13],
            (PaletteEntry{}));
}

TEST(SystemPalette, NearestEntryBySquaredDistanceFirstOnTies) {
  std::vector<PaletteEntry> entries = {
      {0, 0, 0, 0}, {100, 0, 0, 0}, {0, 100, 0, 0}, {100, 0, 0, 1}, {255, 255, 255, 0}};
  struct Case {
    std::uint8_t r, g, b;
    int index;
  } cases[] = {
      {0, 0, 0, 0},       {60, 0, 0, 1},  // 40^2 to entry 1 beats 60^2 to black
      {50, 0, 0, 0},                      // a tie between 0 and 1 goes to the first
      {100, 0, 0, 1},                     // equal colours 1 and 3: flags do not matter, first wins
      {50, 50, 0, 0},                     // 5000 to black, 50^2 + 50^2 to entries 1 and 2 as well
      {60, 50, 0, 1},                     // 1600 + 2500 vs 3600 + 2500
      {200, 200, 200, 4},
  };
  for (const Case& c : cases) EXPECT_EQ(vx::NearestPaletteIndex(entries, c.r, c.g, c.b), c.index);
  EXPECT_EQ(vx::NearestPaletteIndex({}, 1, 2, 3), -1);
}

TEST(SystemPalette, NearestStaticColourOfPureColours) {
  // Over all 20 static colours, the pure colours find themselves.
  EXPECT_EQ(vx::NearestPaletteIndex(vx::kSystemStaticColours, 255, 0, 0), 13);
  EXPECT_EQ(vx::NearestPaletteIndex(vx::kSystemStaticColours, 0, 255, 255), 18);
  EXPECT_EQ(vx::NearestPaletteIndex(vx::kSystemStaticColours, 250, 250, 250), 19);
}

}  // namespace
