/*
 * Runs the tool's warp and mask commands and checks exit codes, error text and output. A generated
 * photo and a mesh go to disk as files, the tool warps them, and the result is compared byte for
 * byte with what the library gives for the same input in this process. The cases expect exit code
 * 0 for success, 1 for input files that cannot be used and 2 for wrong arguments. Rejected input
 * must also leave an existing output file as it was.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "warp/kel_warp.h"
#include "warp/projection_warp.h"

namespace {

using vx::test::ReadFile;
using vx::test::RunVxceph;
using vx::test::TempDir;

constexpr int W = 636;
constexpr int H = 664;

// Grey noise from a fixed seed, so each call returns the same W * H bytes. Neighbouring pixels are
// unrelated, so a shift of even one pixel shows in a byte comparison. The unsigned seed wraps at
// 32 bits, and its top byte becomes the pixel.
std::string Photo() {
  std::string img(static_cast<std::size_t>(W) * H, '\0');
  std::uint32_t seed = 99;
  for (auto& c : img) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return img;
}

// A control mesh in which source and destination start equal, so an unedited one is the identity.
// Tests move points by changing dx and dy; sx and sy stay on the regular grid, and Text() leaves
// them out.
struct Mesh {
  std::array<float, vx::kMeshPoints> sx{}, sy{}, dx{}, dy{};
  std::array<unsigned char, vx::kMeshPoints> mask{};
  Mesh() { vx::grid_control_points(W, H, sx.data(), sy.data(), dx.data(), dy.data(), mask.data()); }
  // The file form: 121 x then 121 y, one row of the mesh per line.
  std::string Text() const {
    std::string t;
    char buf[32];
    for (const auto* a : {&dx, &dy}) {
      for (int i = 0; i < vx::kMeshPoints; ++i) {
        // Nine significant digits are enough for a float to read back as the same value, so the
        // tool and Expected() work from identical meshes.
        std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>((*a)[i]));
        t += buf;
        t += (i % vx::kMeshSide == vx::kMeshSide - 1) ? '\n' : ' ';
      }
    }
    return t;
  }
};

// Moves an inner block, rows 4 to 6 and columns 4 to 8, by 6 pixels right and 4 down. The
// outermost rows and columns stay put, because a mesh with a moved border is refused.
Mesh JawMoved() {
  Mesh m;
  for (int i = 4; i <= 6; ++i) {
    for (int j = 4; j <= 8; ++j) {
      m.dx[i * vx::kMeshSide + j] += 6.0f;
      m.dy[i * vx::kMeshSide + j] += 4.0f;
    }
  }
  return m;
}

// The projection computed in this process by the library the tool uses.
std::string Expected(const std::string& photo, const Mesh& m, int lip, bool vertical) {
  // The display buffer is both input and result, so the untouched original is passed separately as
  // saved, and projected starts out zeroed.
  std::vector<unsigned char> display(photo.begin(), photo.end());
  const std::vector<unsigned char> saved = display;
  std::vector<unsigned char> projected(display.size(), 0);
  vx::Status s = vx::apply_projection_warp(
      vx::WarpParams{W, H, static_cast<std::int16_t>(lip), vertical}, m.sx.data(), m.sy.data(),
      m.dx.data(), m.dy.data(), display.data(), projected.data(), saved.data());
  EXPECT_TRUE(s.ok()) << s.message();
  return std::string(display.begin(), display.end());
}

// Counts newline characters, so a message without a final newline counts as 0 lines.
int Lines(const std::string& s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

TEST(VxcephWarp, IdentityMeshLeavesThePhotoUnchanged) {
  TempDir dir;
  const std::string photo = Photo();
  dir.Write("in.raw", photo);
  dir.Write("mesh.txt", Mesh().Text());
  for (bool vertical : {false, true}) {
    std::vector<std::string> args = {"warp",   dir.File("in.raw"),   dir.File("out.raw"),
                                     "--mesh", dir.File("mesh.txt"), "--lip-limit",
                                     "200"};
    if (vertical) args.push_back("--vertical");
    auto run = RunVxceph(args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Comparing inside EXPECT_TRUE keeps a failure short; EXPECT_EQ would print both images.
    EXPECT_TRUE(ReadFile(dir.File("out.raw")) == photo) << "vertical " << vertical;
  }
}

TEST(VxcephWarp, VerticalPassIsOptionalAndMatchesTheLibrary) {
  TempDir dir;
  const std::string photo = Photo();
  const Mesh m = JawMoved();
  dir.Write("in.raw", photo);
  dir.Write("mesh.txt", m.Text());
  auto flat = RunVxceph({"warp", dir.File("in.raw"), dir.File("h.raw"), "--mesh",
                         dir.File("mesh.txt"), "--lip-limit", "150"});
  auto both = RunVxceph({"warp", dir.File("in.raw"), dir.File("hv.raw"), "--vertical", "--mesh",
                         dir.File("mesh.txt"), "--lip-limit", "150"});
  ASSERT_EQ(flat.exit_code, 0) << flat.err;
  ASSERT_EQ(both.exit_code, 0) << both.err;
  const std::string h = ReadFile(dir.File("h.raw"));
  const std::string hv = ReadFile(dir.File("hv.raw"));
  ASSERT_EQ(h.size(), photo.size());
  EXPECT_TRUE(h == Expected(photo, m, 150, false));
  EXPECT_TRUE(hv == Expected(photo, m, 150, true));
  EXPECT_FALSE(h == hv);
  EXPECT_FALSE(h == photo);
  // Above the lip limit and left of column 300 the photo is untouched.
  for (int y = 0; y < H; ++y) {
    // Mesh column 4 lies at x = 254 (4 * 63.5) and was moved, so the columns left of 300 stay
    // unchanged because of the column limit, not because the mesh is still there.
    for (int x = 0; x < W; ++x) {
      if (y < 150 || x < 300) {
        ASSERT_EQ(hv[y * W + x], photo[y * W + x]) << x << "," << y;
      }
    }
  }
}

// Rows run from 0 to H - 1, so 663 is the last accepted value and 664 the first refused. Leaving
// the option out is a usage error as well, so there is no default.
TEST(VxcephWarp, LipLimitMustBeARowOfTheImage) {
  TempDir dir;
  dir.Write("in.raw", Photo());
  dir.Write("mesh.txt", Mesh().Text());
  struct Case {
    std::vector<std::string> lip;  // the option and its value, or nothing
    int exit_code;
  };
  const Case cases[] = {
      {{"--lip-limit", "0"}, 0},  {{"--lip-limit", "663"}, 0},  {{"--lip-limit", "664"}, 2},
      {{"--lip-limit", "-1"}, 2}, {{"--lip-limit", "12.5"}, 2}, {{}, 2},
  };
  for (const Case& k : cases) {
    std::vector<std::string> args = {"warp", dir.File("in.raw"), dir.File("out.raw"), "--mesh",
                                     dir.File("mesh.txt")};
    args.insert(args.end(), k.lip.begin(), k.lip.end());
    auto run = RunVxceph(args);
    EXPECT_EQ(run.exit_code, k.exit_code) << (k.lip.empty() ? "none" : k.lip[1]) << ": " << run.err;
  }
}

TEST(VxcephWarp, BadInputIsOneLineNamingTheFileAndKeepsOut) {
  TempDir dir;
  const std::string photo = Photo();
  dir.Write("in.raw", photo);
  dir.Write("short.raw", photo.substr(0, photo.size() - 1));
  dir.Write("long.raw", photo + photo);  // a file of some other kind
  Mesh moved_border;
  // Pulls one point of the last mesh row 3 pixels inward. The file itself parses, so this reaches
  // the check on the mesh's shape.
  moved_border.dy[10 * vx::kMeshSide + 5] -= 3.0f;
  std::string few = Mesh().Text();
  // The cut also takes the closing newline, which is put back when few.txt is written; 241 of the
  // 242 numbers remain.
  few.erase(few.find_last_of(' '));  // drops the last number
  std::string word = Mesh().Text();
  word.replace(0, 1, "x");
  dir.Write("few.txt", few + "\n");
  dir.Write("word.txt", word);
  dir.Write("more.txt", Mesh().Text() + " 5\n");
  // Dropping two characters removes the first number and its space, because the grid starts at 0
  // and prints as a single digit. The count stays at 242, so the bad token is the one thing wrong.
  dir.Write("nan.txt", "nan " + Mesh().Text().substr(2));
  dir.Write("border.txt", moved_border.Text());
  dir.Write("good.txt", Mesh().Text());
  dir.Write("control.txt", "1\x1b[2J\x07 " + Mesh().Text().substr(2));  // a terminal escape
  struct Case {
    // The last field is text the error line must contain: a file name, or the reason itself.
    std::string in, mesh, names;
  };
  const Case cases[] = {
      {"in.raw", "few.txt", "few.txt"},
      {"in.raw", "more.txt", "more.txt"},
      {"in.raw", "word.txt", "word.txt"},
      {"in.raw", "nan.txt", "nan.txt"},
      {"in.raw", "missing.txt", "missing.txt"},
      {"short.raw", "good.txt", "short.raw"},
      {"missing.raw", "good.txt", "missing.raw"},
      {"in.raw", "border.txt", "upper-end"},
      {"in.raw", "control.txt", "'1\\x1b[2J\\x07' is not a number"},
      {"long.raw", "good.txt", "long.raw: expected 422304 bytes (636 x 664 pixels), found 844608"},
  };
  // Written before the runs, so a failing command that truncated or replaced its output would be
  // noticed.
  dir.Write("out.raw", "previous");
  for (const Case& k : cases) {
    auto run = RunVxceph({"warp", dir.File(k.in), dir.File("out.raw"), "--mesh", dir.File(k.mesh),
                          "--lip-limit", "200"});
    EXPECT_EQ(run.exit_code, 1) << k.mesh << " " << k.in;
    EXPECT_EQ(Lines(run.err), 1) << run.err;
    EXPECT_NE(run.err.find(k.names), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(dir.File("out.raw")), "previous");
  }
}

// The output is a status line, then 11 rows of 11 digits. The nearest mesh lines outside the
// rectangle, columns at 63.5 and 317.5 and rows at 66.3 and 265.2, must stay 0.
TEST(VxcephMask, RectangleMarksTheMeshPointsInside) {
  // Rows 100 ... 199 hold mesh rows 2 (132.6) and 3 (198.9); columns
  // 100 ... 299 hold mesh columns 2, 3 and 4 (127, 190.5, 254).
  auto run = RunVxceph({"mask", "4", "100", "100", "300", "100", "300.7", "200", "100", "200.2"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out,
            "0\n"
            "00000000000\n"
            "00000000000\n"
            "00111000000\n"
            "00111000000\n"
            "00000000000\n"
            "00000000000\n"
            "00000000000\n"
            "00000000000\n"
            "00000000000\n"
            "00000000000\n"
            "00000000000\n");
}

TEST(VxcephMask, FlatPolygonReturnsOneAndBadArgumentsAreUsageErrors) {
  // The y values 50, 50 and 50.9 share the whole part 50, so the polygon has no height in whole
  // pixels. That is reported as status 1 with an empty mask, while the exit code stays 0.
  auto flat = RunVxceph({"mask", "3", "10", "50", "600", "50", "300", "50.9"});
  ASSERT_EQ(flat.exit_code, 0) << flat.err;
  EXPECT_EQ(flat.out.substr(0, 2), "1\n");
  EXPECT_EQ(flat.out.find('1', 2), std::string::npos);
  EXPECT_EQ(Lines(flat.out), 12);

  // N must be followed by exactly 2 * N coordinates.
  const std::vector<std::vector<std::string>> bad = {
      {"mask", "2", "1", "2", "3"},  // one coordinate short
      {"mask", "1", "1", "2", "3"},  // one too many
      {"mask", "1", "1", "y"},       // not a number
      {"mask", "x"},                 // N not a count
      {"mask", "-1"},
  };
  for (const auto& args : bad) {
    auto run = RunVxceph(args);
    EXPECT_EQ(run.exit_code, 2) << args[1] << " " << run.err;
  }
}

}  // namespace
