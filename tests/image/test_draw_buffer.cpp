#include "image/draw_buffer.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "image/intensity_palette.h"
#include "image/system_palette.h"

namespace {

using vx::PaletteEntry;
using Points = std::vector<std::pair<long, long>>;

constexpr long kW = 20;
constexpr long kH = 16;

struct Buffer {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kW * kH, 0);
  // Picture coordinates, y down; rows are stored bottom-up.
  std::uint8_t At(long x, long y) const { return bytes[(kH - 1 - y) * kW + x]; }
  int Count() const {
    int n = 0;
    for (auto b : bytes) n += b != 0;
    return n;
  }
};

Buffer Dots(const Points& centres, std::uint8_t value) {
  Buffer b;
  for (auto [x, y] : centres) vx::draw_pixel(b.bytes.data(), kW, kH, x, y, value);
  return b;
}

TEST(DrawBuffer, DotIsThirteenPixelsInBottomUpRows) {
  Buffer b;
  vx::draw_pixel(b.bytes.data(), kW, kH, 2, 3, 9);
  // Picture row 3 is buffer row 12.
  EXPECT_EQ(b.bytes[12 * kW + 2], 9);
  const char* expected[] = {
      "..9..",  // row 1
      ".999.",  // row 2
      "99999",  // row 3, the centre row
      ".999.",  // row 4
      "..9..",  // row 5
  };
  for (long r = 0; r < 5; ++r)
    for (long c = 0; c < 5; ++c)
      EXPECT_EQ(b.At(c, r + 1) != 0, expected[r][c] == '9') << "pixel " << c << "," << r + 1;
  EXPECT_EQ(b.Count(), 13);
}

TEST(DrawBuffer, DotsTooCloseToTheBorderAreNotDrawnAtAll) {
  struct Case {
    long x, y;
    bool drawn;
  } cases[] = {
      {1, 5, false},    {2, 5, true},     {kW - 3, 5, true}, {kW - 2, 5, false},
      {5, 1, false},    {5, 2, true},     {5, kH - 3, true}, {5, kH - 2, false},
      {-100, 5, false}, {5, 1000, false}, {0, 0, false},     {kW - 1, kH - 1, false},
  };
  for (const Case& c : cases) {
    Buffer b;
    vx::draw_pixel(b.bytes.data(), kW, kH, c.x, c.y, 3);
    EXPECT_EQ(b.Count(), c.drawn ? 13 : 0) << c.x << "," << c.y;
  }
}

TEST(DrawBuffer, LinesPutOneDotPerMajorStepAndEndAtTheEndPoint) {
  struct Case {
    const char* what;
    long x1, y1, x2, y2;
    Points centres;
  };
  std::vector<Case> cases = {
      {"horizontal", 3, 4, 8, 4, {{3, 4}, {4, 4}, {5, 4}, {6, 4}, {7, 4}, {8, 4}}},
      {"horizontal leftwards", 8, 4, 5, 4, {{8, 4}, {7, 4}, {6, 4}, {5, 4}}},
      {"vertical", 5, 3, 5, 9, {{5, 3}, {5, 4}, {5, 5}, {5, 6}, {5, 7}, {5, 8}, {5, 9}}},
      {"steep", 3, 3, 5, 10, {{3, 3}, {3, 4}, {3, 5}, {4, 6}, {4, 7}, {4, 8}, {5, 9}, {5, 10}}},
      {"shallow, both signs negative",
       10,
       8,
       4,
       5,
       {{10, 8}, {9, 8}, {8, 7}, {7, 7}, {6, 6}, {5, 6}, {4, 5}}},
      {"diagonal", 3, 3, 6, 6, {{3, 3}, {4, 4}, {5, 5}, {6, 6}}},
      {"single point", 7, 7, 7, 7, {{7, 7}}},
  };
  for (const Case& c : cases) {
    Buffer line;
    vx::draw_line_value(line.bytes.data(), kW, kH, c.x1, c.y1, c.x2, c.y2, 5);
    EXPECT_EQ(line.bytes, Dots(c.centres, 5).bytes) << c.what;
  }
}

TEST(DrawBuffer, ShallowLineStepsOnlyWhenTheErrorExceedsTheRun) {
  // dx 4, dy 2: e starts at 2; the minor step happens on e > 4 (strictly).
  // Dots at x = 3, 4, 5, 6 then the end (7, 6); y steps after x = 4 and x = 6.
  Buffer line;
  vx::draw_line_value(line.bytes.data(), kW, kH, 3, 4, 7, 6, 5);
  EXPECT_EQ(line.bytes, Dots({{3, 4}, {4, 4}, {5, 5}, {6, 5}, {7, 6}}, 5).bytes);
}

TEST(DrawBuffer, LineLeavingTheBufferDrawsOnlyTheDotsInside) {
  Buffer line;
  vx::draw_line_value(line.bytes.data(), kW, kH, -50, 4, 100, 4, 5);
  Points inside;
  for (long x = 2; x < kW - 2; ++x) inside.push_back({x, 4});
  EXPECT_EQ(line.bytes, Dots(inside, 5).bytes);

  // Start outside, end inside: the end dot is still drawn.
  Buffer end_only;
  vx::draw_line_value(end_only.bytes.data(), kW, kH, 0, 0, 2, 2, 5);
  EXPECT_EQ(end_only.bytes, Dots({{2, 2}}, 5).bytes);
}

TEST(DrawBuffer, OverlayValueIs236PlusTheNearestOfTheFirstTwenty) {
  // The 20 static colours themselves as the head: the pure colours find their own slot.
  EXPECT_EQ(vx::OverlayColourValue(vx::MakeColourRef(255, 0, 0), vx::kSystemStaticColours),
            236 + 13);
  EXPECT_EQ(vx::OverlayColourValue(vx::MakeColourRef(0, 0, 255), vx::kSystemStaticColours),
            236 + 16);
  EXPECT_EQ(vx::OverlayColourValue(vx::MakeColourRef(0, 255, 255), vx::kSystemStaticColours),
            236 + 18);

  // The head as an 8-bit display holds it with the window palette realized:
  // positions 0-9 static, 10-19 the first grey levels. Red then comes out dark red.
  auto device = vx::BuildDevicePalette(vx::InitialWindowPalette());
  std::span<const PaletteEntry> head(device.data(), 20);
  EXPECT_EQ(vx::OverlayColourValue(vx::MakeColourRef(255, 0, 0), head), 236 + 1);
  // Grey 30 lies as near to level 28 (position 17) as to 32 (18): the first wins.
  EXPECT_EQ(vx::OverlayColourValue(vx::MakeColourRef(30, 30, 30), head), 236 + 17);
  EXPECT_EQ(vx::OverlayColourValue(vx::MakeColourRef(31, 31, 31), head), 236 + 18);

  Buffer b;
  vx::draw_line(b.bytes.data(), kW, kH, 4, 5, 9, 5, vx::MakeColourRef(255, 255, 0),
                vx::kSystemStaticColours);
  EXPECT_EQ(b.bytes, Dots({{4, 5}, {5, 5}, {6, 5}, {7, 5}, {8, 5}, {9, 5}}, 236 + 15).bytes);
}

}  // namespace
