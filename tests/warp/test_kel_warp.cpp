#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "mem/kel_mem.h"
#include "warp/kel_rsmp.h"
#include "warp/kel_spln.h"
#include "warp/kel_warp.h"

namespace vx {
namespace {

constexpr int W = 636;
constexpr int H = 664;

struct Meshes {
  std::array<float, kMeshPoints> sx{}, sy{}, dx{}, dy{};
  std::array<unsigned char, kMeshPoints> mask{};
  Meshes() { grid_control_points(W, H, sx.data(), sy.data(), dx.data(), dy.data(), mask.data()); }
  void MoveDst(int row, int col, float ddx, float ddy) {
    dx[row * kMeshSide + col] += ddx;
    dy[row * kMeshSide + col] += ddy;
  }
};

std::vector<unsigned char> Noise(std::uint32_t seed) {
  std::vector<unsigned char> img(static_cast<std::size_t>(W) * H);
  for (auto& b : img) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<unsigned char>(seed >> 24);
  }
  return img;
}

using Pass = Status (*)(const WarpParams&, const float*, const float*, const float*, const float*,
                        const unsigned char*, unsigned char*);

Status RunPass(Pass pass, const WarpParams& p, const Meshes& m,
               const std::vector<unsigned char>& in, std::vector<unsigned char>& out) {
  return pass(p, m.sx.data(), m.sy.data(), m.dx.data(), m.dy.data(), in.data(), out.data());
}

TEST(Grid, RegularMeshPositions) {
  std::array<float, kMeshPoints> sx, sy, dx, dy;
  std::array<unsigned char, kMeshPoints> mask;
  mask.fill(0xFF);
  grid_control_points(W, H, sx.data(), sy.data(), dx.data(), dy.data(), mask.data());
  EXPECT_EQ(sx[120], 635.0f);
  EXPECT_EQ(sy[120], 663.0f);
  EXPECT_EQ(sx[0], 0.0f);
  EXPECT_EQ(sx[1], 63.5f);
  EXPECT_EQ(sx[2], 127.0f);
  EXPECT_EQ(sx[5], 317.5f);
  EXPECT_EQ(sy[11], 0.1f * 663.0f);
  EXPECT_NEAR(sy[11], 66.3f, 1e-4f);
  for (int i = 0; i < kMeshPoints; ++i) {
    EXPECT_EQ(dx[i], sx[i]);
    EXPECT_EQ(dy[i], sy[i]);
    EXPECT_EQ(sx[i], sx[i % kMeshSide]) << "columns are straight";
    EXPECT_EQ(mask[i], 0);
  }

  // regrid resets only the destination.
  dx[60] = 1.0f;
  dy[60] = 2.0f;
  sx[60] = 3.0f;
  mask[60] = 1;
  regrid_control_points(W, H, dx.data(), dy.data());
  EXPECT_EQ(dx[60], 317.5f);
  EXPECT_EQ(dy[60], 0.5f * 663.0f);
  EXPECT_EQ(sx[60], 3.0f);
  EXPECT_EQ(mask[60], 1);
}

TEST(Warp, ProcessingWindow) {
  struct Case {
    std::int16_t lip;
    bool vertical;
    std::int32_t c0, r0x, r0y;
  };
  const Case cases[] = {
      {200, true, 210, 155, 155}, {200, false, 210, 200, 155}, {30, true, 210, 15, 15},
      {30, false, 210, 30, 15},   {0, false, 210, 0, 45},      {663, true, 210, 618, 618},
  };
  for (const Case& k : cases) {
    const WarpParams p{W, H, k.lip, k.vertical};
    EXPECT_EQ(warp_first_column(W), k.c0);
    EXPECT_EQ(xwarp_first_row(p), k.r0x) << k.lip;
    EXPECT_EQ(ywarp_first_row(p), k.r0y) << k.lip;
  }
  EXPECT_EQ(warp_first_column(100), 0);
}

// Identity mesh: each pass copies its window exactly and leaves the rest of
// `out` as it was.
TEST(Warp, IdentityMeshCopiesTheWindowAndNothingElse) {
  const Meshes m;
  const std::vector<unsigned char> in = Noise(7);
  struct Case {
    Pass pass;
    const char* name;
    std::int16_t lip;
    bool vertical;
    int first_row;
  };
  const Case cases[] = {
      {xwarp, "xwarp", 200, true, 155},
      {xwarp, "xwarp", 200, false, 200},
      {ywarp, "ywarp", 200, false, 155},
      {ywarp, "ywarp", 30, true, 15},
  };
  for (const Case& k : cases) {
    std::vector<unsigned char> out(in.size(), 0xAB);
    ASSERT_TRUE(RunPass(k.pass, WarpParams{W, H, k.lip, k.vertical}, m, in, out).ok());
    int wrong = 0;
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        const bool inside = y >= k.first_row && x >= 210;
        const unsigned char want = inside ? in[y * W + x] : 0xAB;
        if (out[y * W + x] != want && ++wrong < 5)
          ADD_FAILURE() << k.name << " lip " << k.lip << " at (" << x << "," << y << ")";
      }
    }
    EXPECT_EQ(wrong, 0) << k.name << " lip " << k.lip;
  }
}

// Column ramp: pixel value = source column mod 256, so the column each output
// pixel came from can be read back near a known position.
std::vector<unsigned char> ColumnRamp() {
  std::vector<unsigned char> img(static_cast<std::size_t>(W) * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) img[y * W + x] = static_cast<unsigned char>(x & 0xFF);
  return img;
}

std::vector<unsigned char> RowRamp() {
  std::vector<unsigned char> img(static_cast<std::size_t>(W) * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) img[y * W + x] = static_cast<unsigned char>(y & 0xFF);
  return img;
}

// How far the content at `pos` has moved: pos minus the source index it holds.
int Shift(unsigned char value, int pos) {
  int source = (pos & ~0xFF) | value;
  if (source - pos > 128) source -= 256;
  if (pos - source > 128) source += 256;
  return pos - source;
}

TEST(Warp, MovedPointShiftsPixelsAlongTheRowAndFallsOff) {
  Meshes m;
  m.MoveDst(5, 5, 5.0f, 0.0f);  // (317.5, 331.5) -> (322.5, 331.5)
  const std::vector<unsigned char> in = ColumnRamp();
  std::vector<unsigned char> out(in.size(), 0);
  ASSERT_TRUE(RunPass(xwarp, WarpParams{W, H, 100, false}, m, in, out).ok());

  const int y = 331;
  const unsigned char* row = &out[y * W];
  EXPECT_GE(Shift(row[322], 322), 4);
  EXPECT_LE(Shift(row[322], 322), 6);
  // The shift shrinks towards the unmoved neighbours at columns 254 and 381.
  EXPECT_GT(Shift(row[300], 300), Shift(row[270], 270));
  EXPECT_GT(Shift(row[340], 340), Shift(row[370], 370));
  EXPECT_LE(Shift(row[254], 254), 1);
  EXPECT_GE(Shift(row[254], 254), 0);
  EXPECT_LE(Shift(row[381], 381), 1);
  EXPECT_GE(Shift(row[381], 381), 0);
  // The spline rings a little between the other mesh columns but passes
  // through them unmoved; far rows stay put.
  for (int x = 210; x < W; ++x) EXPECT_LE(std::abs(Shift(row[x], x)), 6) << x;
  for (int x : {444, 508, 571, 635}) EXPECT_EQ(row[x], in[y * W + x]) << x;
  for (int yy : {100, 200, 596, 663})
    for (int x = 210; x < W; ++x) ASSERT_EQ(out[yy * W + x], in[yy * W + x]) << x << "," << yy;
  // The same point moved in the other direction moves the pixels back.
  Meshes back;
  back.MoveDst(5, 5, -5.0f, 0.0f);
  ASSERT_TRUE(RunPass(xwarp, WarpParams{W, H, 100, false}, back, in, out).ok());
  EXPECT_LE(Shift(out[y * W + 312], 312), -4);
}

TEST(Warp, MovedPointShiftsPixelsAlongTheColumn) {
  Meshes m;
  m.MoveDst(5, 5, 0.0f, 6.0f);  // (317.5, 331.5) -> (317.5, 337.5)
  const std::vector<unsigned char> in = RowRamp();
  std::vector<unsigned char> out(in.size(), 0);
  ASSERT_TRUE(RunPass(ywarp, WarpParams{W, H, 100, true}, m, in, out).ok());
  const int x = 317;
  EXPECT_GE(Shift(out[337 * W + x], 337), 5);
  EXPECT_LE(Shift(out[337 * W + x], 337), 7);
  EXPECT_LE(Shift(out[265 * W + x], 265), 1);  // mesh row 4 at 265.2
  EXPECT_EQ(out[337 * W + 500], in[337 * W + 500]);
}

// A plain reading of both passes: every map evaluated over its whole row or
// column from sample 0, one row or column at a time.
std::vector<unsigned char> ReferencePass(bool vertical, const WarpParams& p,
                                         const std::vector<float>& sx, const std::vector<float>& sy,
                                         const std::vector<float>& dx, const std::vector<float>& dy,
                                         const std::vector<unsigned char>& in,
                                         std::vector<unsigned char> out) {
  const int w = p.width, h = p.height;
  const int along = vertical ? w : h;   // where the mesh curves are sampled
  const int across = vertical ? h : w;  // the length of one map
  std::vector<float> along_idx(along), across_idx(across);
  for (int k = 0; k < along; ++k) along_idx[k] = static_cast<float>(k);
  for (int k = 0; k < across; ++k) across_idx[k] = static_cast<float>(k);
  std::vector<float> src_curves(kMeshSide * along), dst_curves(kMeshSide * along);
  std::vector<float> k1(kMeshSide), v1(kMeshSide), k2(kMeshSide), v2(kMeshSide);
  for (int c = 0; c < kMeshSide; ++c) {
    for (int i = 0; i < kMeshSide; ++i) {
      // vertical pass: mesh row c as y over x; horizontal: mesh column c as x over y
      const int at = vertical ? c * kMeshSide + i : i * kMeshSide + c;
      k1[i] = vertical ? sx[at] : sy[at];
      v1[i] = vertical ? sy[at] : sx[at];
      k2[i] = vertical ? dx[at] : dy[at];
      v2[i] = vertical ? dy[at] : dx[at];
    }
    EXPECT_TRUE(
        spline(kMeshSide, k1.data(), v1.data(), along, along_idx.data(), &src_curves[c * along])
            .ok());
    EXPECT_TRUE(
        spline(kMeshSide, k2.data(), v2.data(), along, along_idx.data(), &dst_curves[c * along])
            .ok());
  }
  const int first_line = vertical ? warp_first_column(w) : xwarp_first_row(p);
  const int first_sample = vertical ? ywarp_first_row(p) : warp_first_column(w);
  std::vector<float> map(across);
  std::vector<unsigned char> line(across, 0), moved(across, 0);
  for (int l = first_line; l < along; ++l) {
    for (int c = 0; c < kMeshSide; ++c) {
      k1[c] = src_curves[c * along + l];
      v1[c] = dst_curves[c * along + l];
    }
    EXPECT_TRUE(
        spline(kMeshSide, k1.data(), v1.data(), across, across_idx.data(), map.data()).ok());
    auto at = [&](int s) { return vertical ? s * w + l : l * w + s; };
    for (int s = first_sample; s < across; ++s) line[s] = in[at(s)];
    rough_resample(map.data(), line.data(), moved.data(), across, first_sample);
    for (int s = first_sample; s < across; ++s) out[at(s)] = moved[s];
  }
  return out;
}

// The passes evaluate maps only from shortly before the processing window and
// move blocks of columns; every byte must still be that of the plain reading,
// also where the window starts exactly on a knot (331 wide: c0 = 66; 665 high
// with the lip limit at 377: the vertical pass starts at row 332).
TEST(Warp, PassesEqualAPlainReading) {
  struct Case {
    int w, h;
    std::int16_t lip;
  };
  for (const Case& c : {Case{636, 664, 200}, Case{331, 665, 377}, Case{200, 120, 50}}) {
    std::vector<float> sx(kMeshPoints), sy(kMeshPoints), dx(kMeshPoints), dy(kMeshPoints);
    std::vector<unsigned char> mask(kMeshPoints);
    grid_control_points(c.w, c.h, sx.data(), sy.data(), dx.data(), dy.data(), mask.data());
    const float ux = static_cast<float>(c.w) / 160.0f, uy = static_cast<float>(c.h) / 160.0f;
    dx[6 * kMeshSide + 7] += 4 * ux, dy[6 * kMeshSide + 7] += 9 * uy;
    dx[7 * kMeshSide + 5] -= 3 * ux, dy[7 * kMeshSide + 5] -= 6.5f * uy;
    dx[8 * kMeshSide + 8] += 2.5f * ux, dy[8 * kMeshSide + 8] += 5 * uy;
    if (c.w == 331) {
      // The knot the window starts on moves half a pixel, so that a map value
      // there rounded one way or the other picks a different source pixel;
      // every other interior point moves a little so that rows (columns) differ.
      std::uint32_t r = 5;
      auto jitter = [&r] {
        return static_cast<float>((r = r * 1664525u + 1013904223u) >> 28) / 8.0f;
      };
      for (int i = 1; i < 10; ++i)
        for (int j = 1; j < 10; ++j) {
          dx[i * kMeshSide + j] += jitter();
          dy[i * kMeshSide + j] += jitter();
        }
      for (int k = 0; k < kMeshSide; ++k) {
        dx[k * kMeshSide + 2] = 66.5f;   // mesh column 2 lies on column 66 = c0
        dy[5 * kMeshSide + k] = 332.5f;  // mesh row 5 lies on row 332 = r0
      }
    }
    WarpParams p{c.w, c.h, c.lip, true};
    std::vector<unsigned char> in(static_cast<std::size_t>(c.w) * c.h);
    std::uint32_t seed = 11;
    for (auto& b : in) b = static_cast<unsigned char>((seed = seed * 1664525u + 1013904223u) >> 24);
    for (bool vertical : {false, true}) {
      std::vector<unsigned char> out(in.size(), 0x5a);
      Pass pass = vertical ? ywarp : xwarp;
      ASSERT_TRUE(pass(p, sx.data(), sy.data(), dx.data(), dy.data(), in.data(), out.data()).ok());
      EXPECT_EQ(out, ReferencePass(vertical, p, sx, sy, dx, dy, in,
                                   std::vector<unsigned char>(in.size(), 0x5a)))
          << c.w << " x " << c.h << (vertical ? " vertical" : " horizontal");
    }
  }
}

TEST(Warp, PointLeftOfTheWindowLeavesThoseColumnsAlone) {
  Meshes m;
  m.MoveDst(5, 2, 8.0f, 8.0f);  // (127, 331.5), left of column 210
  const std::vector<unsigned char> in = Noise(3);
  for (Pass pass : {xwarp, ywarp}) {
    std::vector<unsigned char> out(in.size(), 0xAB);
    ASSERT_TRUE(RunPass(pass, WarpParams{W, H, 100, true}, m, in, out).ok());
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < 210; ++x) ASSERT_EQ(out[y * W + x], 0xAB) << x << "," << y;
  }
}

// A destination mesh folded far past its neighbours: the maps stop
// increasing, yet every output pixel of a row (column) is a pixel of that
// row (column) of the input, or 0 where the pass never loaded one.
TEST(Warp, FoldedMeshReadsOnlyItsOwnLine) {
  Meshes m;
  m.MoveDst(5, 5, 250.0f, -200.0f);
  m.MoveDst(6, 7, -300.0f, 280.0f);
  // Each row (xwarp) or column (ywarp) gets its own band of values, 0 unused.
  std::vector<unsigned char> by_row(static_cast<std::size_t>(W) * H);
  std::vector<unsigned char> by_col(by_row.size());
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      by_row[y * W + x] = static_cast<unsigned char>(1 + (y % 5) * 50 + x % 50);
      by_col[y * W + x] = static_cast<unsigned char>(1 + (x % 5) * 50 + y % 50);
    }
  }
  std::vector<unsigned char> out(by_row.size(), 0);
  ASSERT_TRUE(RunPass(xwarp, WarpParams{W, H, 100, false}, m, by_row, out).ok());
  for (int y = 100; y < H; ++y) {
    for (int x = 210; x < W; ++x) {
      const int v = out[y * W + x];
      ASSERT_TRUE(v == 0 || (v - 1) / 50 == y % 5) << x << "," << y << " holds " << v;
    }
  }
  ASSERT_TRUE(RunPass(ywarp, WarpParams{W, H, 100, false}, m, by_col, out).ok());
  for (int x = 210; x < W; ++x) {
    for (int y = 55; y < H; ++y) {
      const int v = out[y * W + x];
      ASSERT_TRUE(v == 0 || (v - 1) / 50 == x % 5) << x << "," << y << " holds " << v;
    }
  }
}

TEST(Warp, EveryBufferFailureIsNamedAndLeavesTheImage) {
  const Meshes m;
  const std::vector<unsigned char> in = Noise(11);
  const char* common[] = {"x_indices", "y_indices", "xrow1",   "yrow1", "xrow2",
                          "yrow2",     "spline1",   "spline2", "src",   "dst"};
  struct PassCase {
    Pass pass;
    const char* first_table;
    const char* second_table;
  };
  for (const PassCase& pc :
       {PassCase{xwarp, "SRCvs", "DSTvs"}, PassCase{ywarp, "SRChs", "DSThs"}}) {
    std::vector<std::string> names(std::begin(common), std::end(common));
    names.push_back(pc.first_table);
    names.push_back(pc.second_table);
    names.push_back("Yderiv");  // the first of the spline work arrays the pass keeps
    for (std::size_t k = 0; k < names.size(); ++k) {
      std::vector<unsigned char> out(in.size(), 0xAB);
      mem::SetAllocationFailureAfter(static_cast<int>(k));
      Status s = RunPass(pc.pass, WarpParams{W, H, 200, true}, m, in, out);
      mem::SetAllocationFailureAfter(-1);
      ASSERT_FALSE(s.ok()) << pc.first_table << " " << k;
      EXPECT_EQ(s.message(), "memory allocation - " + names[k]);
      bool untouched = true;
      for (unsigned char b : out) untouched = untouched && b == 0xAB;
      EXPECT_TRUE(untouched) << names[k];
    }
  }
}

TEST(Warp, MovedBorderIsReportedBySpline) {
  Meshes m;
  m.MoveDst(10, 5, 0.0f, -3.0f);  // bottom border of column 5 now ends at row 660
  const std::vector<unsigned char> in = Noise(5);
  std::vector<unsigned char> out(in.size(), 0);
  Status s = RunPass(xwarp, WarpParams{W, H, 200, false}, m, in, out);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.message(), "spline : upper-end of the control point set out of range!");

  Meshes left;
  left.MoveDst(4, 0, 2.0f, 0.0f);  // left border of row 4 starts at column 2
  s = RunPass(ywarp, WarpParams{W, H, 200, true}, left, in, out);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.message(), "spline : lower-end of the control point set out of range!");
}

TEST(Warp, UnsupportedSizesAreErrors) {
  const Meshes m;
  unsigned char pixel[4] = {1, 2, 3, 4};
  for (WarpParams p :
       {WarpParams{1, 4, 0, false}, WarpParams{4, 1, 0, false}, WarpParams{40000, 4, 0, false}}) {
    Status s = xwarp(p, m.sx.data(), m.sy.data(), m.dx.data(), m.dy.data(), pixel, pixel);
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.message().find("not supported"), std::string::npos);
    EXPECT_FALSE(ywarp(p, m.sx.data(), m.sy.data(), m.dx.data(), m.dy.data(), pixel, pixel).ok());
  }
}

TEST(Warp, SmallImagesWork) {
  // Fewer rows than mesh lines: the mesh line buffers still hold 11 knots.
  constexpr int w = 8, h = 6;
  std::array<float, kMeshPoints> sx, sy, dx, dy;
  std::array<unsigned char, kMeshPoints> mask;
  grid_control_points(w, h, sx.data(), sy.data(), dx.data(), dy.data(), mask.data());
  std::vector<unsigned char> in(w * h), out(w * h, 0);
  for (int i = 0; i < w * h; ++i) in[i] = static_cast<unsigned char>(i + 1);
  const WarpParams p{w, h, 0, false};
  ASSERT_TRUE(xwarp(p, sx.data(), sy.data(), dx.data(), dy.data(), in.data(), out.data()).ok());
  EXPECT_EQ(out, in);
}

}  // namespace
}  // namespace vx
