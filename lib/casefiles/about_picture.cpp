/*
 * Draws a stylised X-ray of a head as palette indices and packs it into a bitmap file in memory.
 * Draw paints back to front on one canvas, from the backdrop to the landmark dots and the name, so
 * later steps cover earlier ones. The pixel values index the colour table written before them, so
 * the drawing constants and Palette must change together. EnsureCaseRoot saves the picture, but
 * not when the folder is already there.
 */
#include "casefiles/about_picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <system_error>

#include "mem/atomic_file.h"

namespace vx {
namespace {

constexpr int kW = kAboutPictureWidth;
constexpr int kH = kAboutPictureHeight;

// Palette layout: 0-63 night-blue backdrop ramp, 64-127 film greys,
// 128 white, 129 gold, 130 red, 131 light blue, 132 dark outline.
constexpr int kSky = 0, kGrey = 64, kWhite = 128, kGold = 129, kRed = 130, kIce = 131, kInk = 132;
constexpr int kColours = 133;

struct Rgb {
  int r, g, b;
};

// Both ramps stay within a byte at their last step: the sky ends at (29, 79, 205), the greys at
// (219, 221, 225).
std::array<Rgb, 256> Palette() {
  std::array<Rgb, 256> p{};
  for (int i = 0; i < 64; ++i) p[kSky + i] = Rgb{8 + i / 3, 16 + i, 48 + (i * 5) / 2};
  for (int i = 0; i < 64; ++i) p[kGrey + i] = Rgb{30 + i * 3, 32 + i * 3, 36 + i * 3};
  p[kWhite] = {255, 255, 255};
  p[kGold] = {236, 190, 64};
  p[kRed] = {230, 40, 40};
  p[kIce] = {170, 210, 250};
  p[kInk] = {10, 14, 30};
  return p;
}

using Canvas = std::vector<std::uint8_t>;  // top row first

// Drops pixels outside the canvas, so the shapes built on it need no clipping of their own.
void Put(Canvas& c, int x, int y, int v) {
  if (x >= 0 && y >= 0 && x < kW && y < kH)
    c[static_cast<std::size_t>(y) * kW + x] = static_cast<std::uint8_t>(v);
}

void Disc(Canvas& c, int cx, int cy, int r, int v) {
  for (int y = -r; y <= r; ++y)
    for (int x = -r; x <= r; ++x)
      if (x * x + y * y <= r * r) Put(c, cx + x, cy + y, v);
}

void Line(Canvas& c, int x0, int y0, int x1, int y1, int v) {
  int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1, dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  // Integer error stepping: dy is kept negative, and both tests may pass in one turn, which gives
  // a diagonal step. Both ends are drawn, and the extra pixel below each point thickens the line.
  int err = dx + dy;
  while (true) {
    Put(c, x0, y0, v);
    Put(c, x0, y0 + 1, v);
    if (x0 == x1 && y0 == y1) break;
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

// Even-odd rule: a point is inside when a ray to its right crosses an odd number of edges. j
// trails i and starts at the last vertex, which closes the outline. A horizontal edge fails the
// first test, so yj - yi is never 0 in the division.
bool InPolygon(const std::vector<std::array<int, 2>>& poly, int x, int y) {
  bool in = false;
  for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    int xi = poly[i][0], yi = poly[i][1], xj = poly[j][0], yj = poly[j][1];
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / static_cast<double>(yj - yi) + xi)
      in = !in;
  }
  return in;
}

// 5 x 7 capitals for the name line.
const char* Glyph(char ch) {
  // Seven rows of five dots, '1' for a set one; a letter without a case comes out blank.
  switch (ch) {
    case 'V':
      return "10001100011000110001100010101000100";
    case 'O':
      return "01110100011000110001100011000101110";
    case 'R':
      return "11110100011000111110101001001010001";
    case 'A':
      return "01110100011000111111100011000110001";
    case 'N':
      return "10001110011010110011100011000110001";
    case 'T':
      return "11111001000010000100001000010000100";
    case 'I':
      return "01110001000010000100001000010001110";
    case 'X':
      return "10001100010101000100010101000110001";
    default:
      return "00000000000000000000000000000000000";
  }
}

void Text(Canvas& c, const char* s, int x, int y, int scale, int v) {
  for (; *s != '\0'; ++s, x += 6 * scale) {
    const char* g = Glyph(*s);
    for (int gy = 0; gy < 7; ++gy)
      for (int gx = 0; gx < 5; ++gx)
        if (g[gy * 5 + gx] == '1')
          for (int py = 0; py < scale; ++py)
            for (int px = 0; px < scale; ++px) Put(c, x + gx * scale + px, y + gy * scale + py, v);
  }
}

Canvas Draw() {
  Canvas c(static_cast<std::size_t>(kW) * kH);
  // Brightens towards the bottom right, where the corner reaches 47 + 14 = 61, inside the ramp of
  // 64.
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) Put(c, x, y, kSky + std::min(63, (y * 48) / kH + (x * 15) / kW));

  // A lateral head in film greys: cranium and the facial profile facing right.
  const std::vector<std::array<int, 2>> head = {
      {70, 60},   {120, 34},  {185, 30},  {235, 52},  {258, 92},  {262, 118},
      {282, 150}, {270, 160}, {266, 178}, {276, 192}, {268, 204}, {272, 218},
      {262, 232}, {258, 252}, {236, 262}, {200, 258}, {176, 236}, {150, 214},
      {118, 206}, {96, 228},  {84, 206},  {56, 168},  {48, 118}};
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if (InPolygon(head, x, y)) {
        double d = std::hypot(x - 160.0, y - 130.0);
        // Brightest at (160, 130) and darker outwards: at distance 100 the level is 63 - 31 = 32.
        // The cap of 50 keeps it at 13 or above.
        int level = 63 - std::min(50, static_cast<int>(d / 3.2));
        Put(c, x, y, kGrey + std::clamp(level, 0, 63));
      }
  for (std::size_t i = 0; i < head.size(); ++i) {
    const auto& a = head[i];
    const auto& b = head[(i + 1) % head.size()];
    Line(c, a[0], a[1], b[0], b[1], kIce);
  }

  // Landmarks and the lines of an analysis.
  const int sella[2] = {140, 112}, nasion[2] = {250, 104}, point_a[2] = {252, 182},
            pogonion[2] = {250, 246}, gonion[2] = {170, 226}, porion[2] = {100, 132};
  Line(c, sella[0], sella[1], nasion[0], nasion[1], kGold);
  Line(c, nasion[0], nasion[1], point_a[0], point_a[1], kGold);
  Line(c, point_a[0], point_a[1], pogonion[0], pogonion[1], kGold);
  Line(c, gonion[0], gonion[1], pogonion[0], pogonion[1], kGold);
  Line(c, porion[0], porion[1], nasion[0], nasion[1], kIce);
  for (const int* p : {sella, nasion, point_a, pogonion, gonion, porion}) {
    Disc(c, p[0], p[1], 4, kInk);
    Disc(c, p[0], p[1], 3, kRed);
  }

  // Eight letters of 6 x 4 pixels less the last gap make 188, so the name starts at 150 - 94 = 56
  // and is centred on x = 150.
  Text(c, "VORANTIX", 150 - (8 * 6 * 4 - 4) / 2, 268, 4, kWhite);
  for (int x = 30; x < kW - 50; ++x) Put(c, x, 302, kGold);
  return c;
}

void Le16(std::vector<std::uint8_t>& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Le32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  Le16(b, v & 0xFFFF);
  Le16(b, v >> 16);
}

}  // namespace

std::vector<std::uint8_t> MakeAboutPictureFile() {
  // 330 bytes rounded up to a multiple of 4 give 332, so two padding bytes follow the pixels of a
  // row.
  const std::uint32_t row = ((kW * 8 + 31) / 32) * 4;
  const std::uint32_t image = row * kH;
  const std::uint32_t offset = 14 + 40 + 256 * 4;
  std::vector<std::uint8_t> b;
  b.reserve(offset + image);
  b.push_back('B');
  b.push_back('M');
  Le32(b, offset + image);
  Le32(b, 0);
  Le32(b, offset);
  Le32(b, 40);
  Le32(b, kW);
  // A positive height tells readers that the bottom row comes first, which the pixel loop below
  // keeps to.
  Le32(b, kH);
  Le16(b, 1);
  Le16(b, 8);
  Le32(b, 0);  // no compression
  Le32(b, image);
  Le32(b, 2835);
  Le32(b, 2835);
  Le32(b, 256);
  Le32(b, 0);
  const auto pal = Palette();
  for (int i = 0; i < 256; ++i) {
    const Rgb& p = i < kColours ? pal[i] : Rgb{0, 0, 0};
    // Bitmap colour entries are stored as blue, green, red and a zero byte.
    b.push_back(static_cast<std::uint8_t>(p.b));
    b.push_back(static_cast<std::uint8_t>(p.g));
    b.push_back(static_cast<std::uint8_t>(p.r));
    b.push_back(0);
  }
  const Canvas c = Draw();
  for (int y = kH - 1; y >= 0; --y) {
    const std::uint8_t* src = c.data() + static_cast<std::size_t>(y) * kW;
    b.insert(b.end(), src, src + kW);
    b.insert(b.end(), row - kW, 0);
  }
  return b;
}

bool EnsureCaseRoot(const std::filesystem::path& case_root) {
  std::error_code ec;
  if (std::filesystem::is_directory(case_root, ec)) return true;
  // create_directories also returns false when the folder already exists, so one made meanwhile by
  // another process still counts as success.
  if (!std::filesystem::create_directories(case_root, ec) &&
      !std::filesystem::is_directory(case_root, ec)) {
    return false;
  }
  (void)WriteFileAtomically((case_root / "ABOUT_VX.BMP").string(), MakeAboutPictureFile());
  return true;
}

}  // namespace vx
