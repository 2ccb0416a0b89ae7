/*
 * Checks the warped photo projection as a whole: apply_projection_warp, which leaves its result in
 * the display buffer, and project_photo, which writes to a separate one. Expected bytes come from
 * running xwarp, and for a vertical warp ywarp on its result, over the same noise photo and mesh;
 * they apply from the lip row down and from column 300 on, and elsewhere the photo must show.
 * project_photo is in turn held to the display that apply_projection_warp leaves. Forced
 * allocation failures outlast the call under test, so they are switched off before anything is
 * asserted.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "mem/kel_mem.h"
#include "warp/projection_warp.h"

namespace vx {
namespace {

constexpr int W = 636;
constexpr int H = 664;

// Source and destination start as the same regular grid, which means no movement; tests move only
// dx and dy. mask is needed because grid_control_points writes it.
struct Meshes {
  std::array<float, kMeshPoints> sx{}, sy{}, dx{}, dy{};
  std::array<unsigned char, kMeshPoints> mask{};
  Meshes() { grid_control_points(W, H, sx.data(), sy.data(), dx.data(), dy.data(), mask.data()); }
};

std::vector<unsigned char> Noise(std::uint32_t seed) {
  std::vector<unsigned char> img(static_cast<std::size_t>(W) * H);
  for (auto& b : img) {
    // Unsigned wrap-around is intended. The top byte is used because the low bits of such a
    // sequence repeat after short periods.
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<unsigned char>(seed >> 24);
  }
  return img;
}

// A mandibular-like move: the points of mesh rows 4 ... 6, columns 4 ... 8
// shifted by (6, 4).
Meshes MovedJaw() {
  Meshes m;
  // Mesh lines lie 63.5 columns and 66.3 rows apart, so the block spans columns 254 to 508 and
  // rows 265 to 398. It keeps clear of the mesh border, since a pass fails when a border point
  // leaves the image edge.
  for (int i = 4; i <= 6; ++i) {
    for (int j = 4; j <= 8; ++j) {
      m.dx[i * kMeshSide + j] += 6.0f;
      m.dy[i * kMeshSide + j] += 4.0f;
    }
  }
  return m;
}

TEST(ProjectionWarp, UnwarpedColumnsOfTheProjection) {
  EXPECT_EQ(unwarped_columns(636), 300);
  EXPECT_EQ(unwarped_columns(36), 17);
}

TEST(ProjectionWarp, TopRowsAndLeftColumnsAreTheUnwarpedPhoto) {
  const Meshes m = MovedJaw();
  const std::vector<unsigned char> photo = Noise(21);
  for (bool vertical : {false, true}) {
    for (std::int16_t lip : {std::int16_t{200}, std::int16_t{30}}) {
      const WarpParams p{W, H, lip, vertical};
      std::vector<unsigned char> display = photo;
      std::vector<unsigned char> projected(photo.size(), 0);
      const std::vector<unsigned char> saved = photo;
      ASSERT_TRUE(apply_projection_warp(p, m.sx.data(), m.sy.data(), m.dx.data(), m.dy.data(),
                                        display.data(), projected.data(), saved.data())
                      .ok());

      // What the passes alone make of the photo.
      std::vector<unsigned char> pass1(photo.size(), 0), expected(photo.size(), 0);
      ASSERT_TRUE(
          xwarp(p, m.sx.data(), m.sy.data(), m.dx.data(), m.dy.data(), photo.data(), pass1.data())
              .ok());
      if (vertical) {
        // ywarp writes only inside its window, so the rest of this buffer keeps what it held
        // before.
        expected = photo;
        ASSERT_TRUE(ywarp(p, m.sx.data(), m.sy.data(), m.dx.data(), m.dy.data(), pass1.data(),
                          expected.data())
                        .ok());
      } else {
        expected = pass1;
      }

      int changed = 0;
      for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
          const std::size_t i = static_cast<std::size_t>(y) * W + x;
          // The passes already write from column 210 at this width, so columns 210 to 299 hold
          // warped pixels in pass1 but must still show the photo here.
          if (y < lip || x < 300) {
            ASSERT_EQ(display[i], photo[i]) << "unwarped part at " << x << "," << y;
          } else {
            ASSERT_EQ(display[i], expected[i]) << "warped part at " << x << "," << y;
            changed += display[i] != photo[i];
          }
        }
      }
      // Guards against a mesh without effect, where the comparisons above would pass on a plain
      // copy.
      EXPECT_GT(changed, 1000) << "the move must show in the projection";
      // Both buffers began as zeros, so this also covers the pixels outside the pass's window.
      EXPECT_EQ(projected, pass1) << "the horizontal pass result stays in the projected buffer";
    }
  }
}

TEST(ProjectionWarp, StatusHookRunsOnlyBeforeAVerticalPass) {
  const Meshes m = MovedJaw();
  const std::vector<unsigned char> photo = Noise(4);
  for (bool vertical : {false, true}) {
    std::vector<unsigned char> display = photo, projected(photo.size(), 0);
    int calls = 0;
    ASSERT_TRUE(apply_projection_warp(WarpParams{W, H, 200, vertical}, m.sx.data(), m.sy.data(),
                                      m.dx.data(), m.dy.data(), display.data(), projected.data(),
                                      photo.data(), [&calls] { ++calls; })
                    .ok());
    EXPECT_EQ(calls, vertical ? 1 : 0);
  }
}

// Projecting into a separate buffer gives the display's bytes exactly and
// leaves the photo as it was.
TEST(ProjectionWarp, ProjectPhotoEqualsTheDisplayOfTheInPlaceWarp) {
  const Meshes m = MovedJaw();
  const std::vector<unsigned char> photo = Noise(33);
  for (bool vertical : {false, true}) {
    for (std::int16_t lip : {std::int16_t{200}, std::int16_t{0}, std::int16_t{20},
                             std::int16_t{-30}, std::int16_t{700}}) {
      const WarpParams p{W, H, lip, vertical};
      // The in-place warp's buffer holds an earlier projection, as in the program.
      std::vector<unsigned char> display = photo, projected = Noise(34);
      ASSERT_TRUE(apply_projection_warp(p, m.sx.data(), m.sy.data(), m.dx.data(), m.dy.data(),
                                        display.data(), projected.data(), photo.data())
                      .ok());
      const std::vector<unsigned char> kept = photo;
      // The fills 7 and 9 differ from the other buffer's old contents, so a byte left unwritten
      // shows up as a mismatch.
      std::vector<unsigned char> projection(photo.size(), 7), scratch(photo.size(), 9);
      int calls = 0;
      ASSERT_TRUE(project_photo(p, m.sx.data(), m.sy.data(), m.dx.data(), m.dy.data(), kept.data(),
                                projection.data(), scratch.data(), [&calls] { ++calls; })
                      .ok());
      EXPECT_EQ(projection, display) << vertical << ' ' << lip;
      EXPECT_EQ(kept, photo);
      EXPECT_EQ(calls, vertical ? 1 : 0);
    }
  }
  std::vector<unsigned char> projection(photo.size()), scratch(photo.size());
  mem::SetAllocationFailureAfter(0);
  const Status s = project_photo(WarpParams{W, H, 200, true}, m.sx.data(), m.sy.data(), m.dx.data(),
                                 m.dy.data(), photo.data(), projection.data(), scratch.data());
  // Must come before the check, or later tests would inherit the setting.
  mem::SetAllocationFailureAfter(-1);
  EXPECT_FALSE(s.ok());
}

TEST(ProjectionWarp, FailedPassLeavesTheUnwarpedPhotoOnDisplay) {
  const Meshes m = MovedJaw();
  const std::vector<unsigned char> photo = Noise(9);
  // Each pass takes 17 blocks before its first row (12 buffers, then the 5
  // spline work arrays its spline calls share): fail the horizontal pass's
  // first buffer, its first and last spline work array, and the vertical
  // pass's first buffer and spline work array.
  for (int successes : {0, 12, 16, 17, 29}) {
    std::vector<unsigned char> display = photo, projected(photo.size(), 0);
    // The count is of allocations that still succeed: 29 is the 17 of the horizontal pass plus the
    // 12 buffers of the vertical one.
    mem::SetAllocationFailureAfter(successes);
    Status s =
        apply_projection_warp(WarpParams{W, H, 200, true}, m.sx.data(), m.sy.data(), m.dx.data(),
                              m.dy.data(), display.data(), projected.data(), photo.data());
    mem::SetAllocationFailureAfter(-1);
    ASSERT_FALSE(s.ok()) << successes;
    // rfind with position 0 tests for a prefix; the buffer name after it varies with the count.
    EXPECT_EQ(s.message().rfind("memory allocation - ", 0), 0u) << s.message();
    // With 17 and 29 the horizontal pass has already finished, and even then none of its result
    // may show.
    EXPECT_EQ(display, photo) << successes;
  }
}

}  // namespace
}  // namespace vx
