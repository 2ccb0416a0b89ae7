#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "mem/kel_mem.h"
#include "warp/kel_poly.h"
#include "warp/kel_warp.h"

namespace vx {
namespace {

struct Mesh {
  std::array<float, kMeshPoints> x{};
  std::array<float, kMeshPoints> y{};
  std::array<unsigned char, kMeshPoints> mask{};

  // Every point far outside any test polygon until placed.
  Mesh() {
    x.fill(-5000.0f);
    y.fill(-5000.0f);
  }
  void Place(int row, int col, float px, float py) {
    x[row * kMeshSide + col] = px;
    y[row * kMeshSide + col] = py;
  }
  // Interior point (k, l) on pixel (l - 1, k - 1): the 81 interior points tile
  // the 9 x 9 pixels at the origin, so the mask is a picture of the spans.
  static Mesh PixelGrid() {
    Mesh m;
    for (int k = 1; k <= 9; ++k)
      for (int l = 1; l <= 9; ++l)
        m.Place(k, l, static_cast<float>(l - 1), static_cast<float>(k - 1));
    return m;
  }
  bool Marked(int row, int col) const { return mask[row * kMeshSide + col] == 1; }
  std::vector<std::string> Picture() const {
    std::vector<std::string> rows;
    for (int k = 1; k <= 9; ++k) {
      std::string r;
      for (int l = 1; l <= 9; ++l) r += Marked(k, l) ? '#' : '.';
      rows.push_back(r);
    }
    return rows;
  }
  int MarkedCount() const {
    int n = 0;
    for (unsigned char b : mask) n += b;
    return n;
  }
  std::int16_t Test(const std::vector<point_type>& polygon) {
    return TEST_POLYGON(static_cast<std::int16_t>(polygon.size()), polygon.data(), x.data(),
                        y.data(), mask.data());
  }
};

TEST(TestPolygon, AxisRectangleCoversTopAndLeftEdgesOnly) {
  Mesh m;
  m.Place(1, 1, 100.0f, 100.0f);   // top-left corner
  m.Place(1, 2, 300.0f, 150.0f);   // on the right edge
  m.Place(1, 3, 150.0f, 200.0f);   // on the bottom edge
  m.Place(2, 1, 299.0f, 199.0f);   // last covered pixel
  m.Place(2, 2, 99.9f, 150.0f);    // truncates to column 99
  m.Place(2, 3, 100.99f, 150.0f);  // truncates to column 100
  m.Place(2, 4, 200.0f, 99.0f);    // row above the top
  EXPECT_EQ(m.Test({{100, 100}, {300, 100}, {300, 200}, {100, 200}}), 0);
  EXPECT_TRUE(m.Marked(1, 1));
  EXPECT_FALSE(m.Marked(1, 2));
  EXPECT_FALSE(m.Marked(1, 3));
  EXPECT_TRUE(m.Marked(2, 1));
  EXPECT_FALSE(m.Marked(2, 2));
  EXPECT_TRUE(m.Marked(2, 3));
  EXPECT_FALSE(m.Marked(2, 4));
  EXPECT_EQ(m.MarkedCount(), 3);
}

TEST(TestPolygon, PointedTopRowIsNotCovered) {
  Mesh m;
  m.Place(3, 3, 200.0f, 50.0f);
  m.Place(3, 4, 200.0f, 51.0f);
  EXPECT_EQ(m.Test({{200, 50}, {300, 150}, {100, 150}}), 0);
  EXPECT_FALSE(m.Marked(3, 3));
  EXPECT_TRUE(m.Marked(3, 4));
}

// The spans of a pointed-top triangle, worked out by hand: left edge
// x = 4 + ceil(-y/2), right edge (one pixel in) x = 3 + ceil(y/2); rows 1..7.
const std::vector<std::string> kTriangle = {
    ".........",  //
    "....#....",  //
    "...##....",  //
    "...###...",  //
    "..####...",  //
    "..#####..",  //
    ".######..",  //
    ".#######.",  //
    ".........",  //
};

TEST(TestPolygon, WindingAndStartVertexDoNotChangeTheSpans) {
  const std::vector<std::vector<point_type>> orders = {
      {{4, 0}, {8, 8}, {0, 8}},  // clockwise on screen
      {{4, 0}, {0, 8}, {8, 8}},  // counter-clockwise
      {{8, 8}, {0, 8}, {4, 0}},
      {{0, 8}, {8, 8}, {4, 0}},
  };
  for (const auto& polygon : orders) {
    Mesh m = Mesh::PixelGrid();
    EXPECT_EQ(m.Test(polygon), 0);
    EXPECT_EQ(m.Picture(), kTriangle) << polygon[0].x << "," << polygon[0].y << " first";
  }
}

TEST(TestPolygon, FlatTopQuadrilateralInBothWindings) {
  // Flat top row 1; left edge x = 2 + ceil((y - 1) * -1/3), right edge (one
  // pixel in) x = 5 + ceil((y - 1) / 2); rows 1 ... 6, worked out by hand.
  const std::vector<std::string> expected = {
      ".........",  //
      "..####...",  //
      "..#####..",  //
      "..#####..",  //
      ".#######.",  //
      ".#######.",  //
      ".########",  //
      ".........",  //
      ".........",  //
  };
  const std::vector<std::vector<point_type>> orders = {
      {{2, 1}, {6, 1}, {9, 7}, {0, 7}},
      {{0, 7}, {9, 7}, {6, 1}, {2, 1}},
      {{6, 1}, {2, 1}, {0, 7}, {9, 7}},
  };
  for (const auto& polygon : orders) {
    Mesh m = Mesh::PixelGrid();
    EXPECT_EQ(m.Test(polygon), 0);
    EXPECT_EQ(m.Picture(), expected) << polygon[0].x << "," << polygon[0].y << " first";
  }
}

TEST(TestPolygon, PolygonsWithoutScanLinesReturnOneAndMarkNothing) {
  const std::vector<std::vector<point_type>> cases = {
      {},                           // no vertices
      {{1, 3}, {8, 3}, {5, 3.9f}},  // all on row 3 once truncated
      {{5, 0}, {6, 1}, {4, 1}},     // pointed top with no row between top and bottom
      {{4, 4}},
  };
  for (const auto& polygon : cases) {
    Mesh m = Mesh::PixelGrid();
    EXPECT_EQ(m.Test(polygon), 1) << polygon.size() << " vertices";
    EXPECT_EQ(m.MarkedCount(), 0);
  }
}

TEST(TestPolygon, BorderOfTheMeshIsNeverMarked) {
  std::array<float, kMeshPoints> sx, sy, dx, dy;
  std::array<unsigned char, kMeshPoints> mask;
  grid_control_points(636, 664, sx.data(), sy.data(), dx.data(), dy.data(), mask.data());
  const std::vector<point_type> all = {{-10, -10}, {700, -10}, {700, 700}, {-10, 700}};
  EXPECT_EQ(TEST_POLYGON(4, all.data(), sx.data(), sy.data(), mask.data()), 0);
  for (int i = 0; i < kMeshSide; ++i) {
    for (int j = 0; j < kMeshSide; ++j) {
      const bool interior = i >= 1 && i <= 9 && j >= 1 && j <= 9;
      EXPECT_EQ(mask[i * kMeshSide + j], interior ? 1 : 0) << i << "," << j;
    }
  }
}

TEST(TestPolygon, DentalRectangleOnTheRegularMesh) {
  std::array<float, kMeshPoints> sx, sy, dx, dy;
  std::array<unsigned char, kMeshPoints> mask;
  grid_control_points(636, 664, sx.data(), sy.data(), dx.data(), dy.data(), mask.data());
  const std::vector<point_type> rect = {{212, 200}, {635, 200}, {635, 420}, {212, 420}};
  EXPECT_EQ(TEST_POLYGON(4, rect.data(), sx.data(), sy.data(), mask.data()), 0);
  for (int i = 0; i < kMeshSide; ++i) {
    for (int j = 0; j < kMeshSide; ++j) {
      const bool inside = i >= 4 && i <= 6 && j >= 4 && j <= 9;
      EXPECT_EQ(mask[i * kMeshSide + j], inside ? 1 : 0) << i << "," << j;
    }
  }
}

// Vertices beyond the 16-bit range: nothing may wrap round. A polygon far
// away marks nothing, one enclosing the image marks every interior point, and
// a triangle with a far vertex covers what its edges near the image cover.
TEST(TestPolygon, CoordinatesFarOutsideTheImageGiveTheGeometricAnswer) {
  std::array<float, kMeshPoints> sx, sy, dx, dy;
  std::array<unsigned char, kMeshPoints> unused;
  grid_control_points(636, 664, sx.data(), sy.data(), dx.data(), dy.data(), unused.data());
  struct Case {
    const char* what;
    std::vector<point_type> polygon;
    int marked;
  };
  const Case cases[] = {
      {"far left", {{-40000, 0}, {-40000, 600}, {-39000, 600}, {-39000, 0}}, 0},
      {"far right", {{40000, 0}, {40000, 600}, {41000, 600}, {41000, 0}}, 0},
      {"far above", {{0, -1e9f}, {600, -1e9f}, {600, -9e8f}, {0, -9e8f}}, 0},
      {"enclosing", {{-40000, -40000}, {40000, -40000}, {40000, 40000}, {-40000, 40000}}, 81},
      {"enclosing, huge", {{-1e30f, -1e30f}, {1e30f, -1e30f}, {1e30f, 1e30f}, {-1e30f, 1e30f}}, 81},
      // Mesh columns 1-4 (x 63.6 ... 254.4) in every row.
      {"far top and bottom", {{0, -1e20f}, {300, -1e20f}, {300, 1e20f}, {0, 1e20f}}, 36},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::array<unsigned char, kMeshPoints> mask{};
    EXPECT_EQ(TEST_POLYGON(static_cast<std::int16_t>(c.polygon.size()), c.polygon.data(), sx.data(),
                           sy.data(), mask.data()),
              0);
    int marked = 0;
    for (unsigned char b : mask) marked += b;
    EXPECT_EQ(marked, c.marked);
  }
}

TEST(TestPolygon, OnlySetsMaskBytesToOne) {
  Mesh m = Mesh::PixelGrid();
  m.mask.fill(7);
  EXPECT_EQ(m.Test({{4, 0}, {8, 8}, {0, 8}}), 0);
  EXPECT_EQ(m.mask[2 * kMeshSide + 5], 1);  // pixel (4, 1)
  EXPECT_EQ(m.mask[1 * kMeshSide + 1], 7);  // pixel (0, 0), outside
  EXPECT_EQ(m.mask[0], 7);
}

TEST(TestPolygon, SpanListAllocationFailureMarksNothing) {
  Mesh m = Mesh::PixelGrid();
  mem::SetAllocationFailureAfter(0);
  const std::int16_t result = m.Test({{4, 0}, {8, 8}, {0, 8}});
  mem::SetAllocationFailureAfter(-1);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(m.MarkedCount(), 0);
}

TEST(TestPolygon, ConcaveOutlineStaysInsideTheSpanList) {
  // The left chain runs down, back up and down again: more edge rows than
  // the span list has. The extra rows are dropped instead of written past it.
  Mesh m = Mesh::PixelGrid();
  EXPECT_EQ(m.Test({{0, 0}, {8, 0}, {8, 8}, {4, 2}, {0, 8}}), 0);
  for (unsigned char b : m.mask) EXPECT_LE(b, 1);
  EXPECT_TRUE(m.Marked(1, 1));  // pixel (0, 0) on the flat top
}

}  // namespace
}  // namespace vx
