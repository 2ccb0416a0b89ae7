/*
 * Runs the vxceph align command on small made-up case folders and checks its exit code, its
 * messages and the startp.kel it writes. CaseFolder lays down an X-ray, a landmarks file and a
 * scan; AlignArgs turns the same four landmarks into click coordinates. Since the clicks are the
 * landmarks plus a fixed shift, the alignment must amount to that shift, and BlockValue then
 * predicts the checked output pixels. The refused runs also check that startp.kel is neither
 * created nor changed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "image/phase_image.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace {

using vx::test::FileExists;
using vx::test::ReadFile;
using vx::test::RunVxceph;
using vx::test::TempDir;

// One block to the right changes the value by 1, one down by 3, a diagonal step by 4 or 2 (mod 5),
// so touching blocks differ and an output off by one block is noticed. (9, 6) gives (2 + 3 * 1) %
// 5 = 0.
std::uint8_t BlockValue(int x, int y) {
  return static_cast<std::uint8_t>((x / 4 + 3 * (y / 4)) % 5);
}

// Landmarks 0, 1, 4 and 5 of the fixture; the others sit at (7, 7).
const int kLandmarks[4][2] = {{10, 5}, {30, 8}, {25, 25}, {5, 20}};
// Pairs with kLandmarks by position: entry k is the line of the points file, counted from 0, that
// gets kLandmarks[k].
const int kLandmarkIndex[4] = {0, 1, 4, 5};

std::string PointsText(const int (&at)[4][2]) {
  std::string text;
  for (int i = 0; i < 22; ++i) {
    int x = 7, y = 7;
    for (int k = 0; k < 4; ++k)
      if (kLandmarkIndex[k] == i) x = at[k][0], y = at[k][1];
    text += std::to_string(x) + " " + std::to_string(y) + "\r\n";
  }
  return text;
}

// A negative colours means no palette at all: the loop adds nothing and EncodePhaseImage is passed
// false.
std::vector<std::uint8_t> Image(int w, int h, int colours, bool blocks) {
  vx::PhaseImage image;
  image.width = w;
  image.height = h;
  image.pixels.resize(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image.pixels[static_cast<std::size_t>(y) * w + x] = blocks ? BlockValue(x, y) : 9;
  // The first component, i + 1, keeps the entries distinct; 2 * i wraps in its byte from i = 128
  // on, which the 193-colour scan reaches.
  for (int i = 0; i < colours; ++i)
    image.colours.push_back(
        {static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(2 * i), 200});
  return vx::EncodePhaseImage(image, colours >= 0);
}

// An X-ray of 60 x 30, landmarks, and a 48 x 40 scan in 4 x 4 blocks of 5 colours.
struct CaseFolder {
  TempDir dir;
  CaseFolder() {
    dir.Write("start.kel", Image(60, 30, -1, false));
    dir.Write("start.ana", PointsText(kLandmarks));
    dir.Write("startupp.kel", Image(48, 40, 5, true));
  }
  std::string Path(const std::string& name) const { return dir.File(name); }
};

// The clicks: every landmark shifted by (dx, dy).
std::vector<std::string> AlignArgs(const std::string& dir, int dx, int dy) {
  // The coordinates take indices 3 to 10, x before y, in the order of kLandmarks;
  // BadArgumentsAreUsageErrors overwrites entries by these positions.
  std::vector<std::string> args = {"align", dir, "start"};
  for (const auto& p : kLandmarks) {
    args.push_back(std::to_string(p[0] + dx));
    args.push_back(std::to_string(p[1] + dy));
  }
  return args;
}

int Lines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST(VxcephAlign, WritesTheAlignedPhotoAtTheXRaySize) {
  CaseFolder c;
  c.dir.Write("startp.kel", std::string("stale"));
  auto run = RunVxceph(AlignArgs(c.dir.path(), 8, 4));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("startp.kel: 60 x 30 aligned photo\n"), std::string::npos) << run.out;

  std::string bytes = ReadFile(c.Path("startp.kel"));
  // 256 + 1800 + 4 + 516 = 2576 bytes. A missing file reads as "" and stops the test here.
  ASSERT_EQ(bytes.size(), 256u + 60 * 30 + 4 + 172 * 3);
  auto photo = vx::ParsePhaseImage(std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
                                   "startp.kel", vx::PhaseImageKind::kPhoto);
  ASSERT_TRUE(photo.ok()) << photo.message();
  EXPECT_EQ(photo->width, 60);
  EXPECT_EQ(photo->height, 30);
  ASSERT_EQ(photo->colours.size(), 172u);
  for (int i = 0; i < 172; ++i) {
    vx::Rgb want =
        i < 5 ? vx::Rgb{static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(2 * i), 200}
              : vx::Rgb{};
    EXPECT_EQ(photo->colours[static_cast<std::size_t>(i)], want) << i;
  }
  // Output (i, j) shows scan (i + 8, j + 4), up to truncation at block edges.
  int inside = 0, outside = 0;
  for (int j = 0; j < 30; ++j) {
    for (int i = 0; i < 60; ++i) {
      int x = i + 8, y = j + 4;
      std::uint8_t v = photo->pixels[static_cast<std::size_t>(j) * 60 + i];
      // The scan is 48 wide, so x from 50 to 67 lies beyond it. Columns 46 to 49 are left
      // unchecked, as is the rim of each block, because truncation may pick the neighbouring pixel
      // there.
      if (x > 49) {
        ASSERT_EQ(v, 58) << i << "," << j;
        ++outside;
      } else if (x < 46 && (x % 4 == 1 || x % 4 == 2) && (y % 4 == 1 || y % 4 == 2)) {
        ASSERT_EQ(v, BlockValue(x, y)) << i << "," << j;
        ++inside;
      }
    }
  }
  // The loops should count 19 * 15 = 285 pixels inside and 18 * 30 = 540 outside; the lower bounds
  // make sure that neither branch was skipped.
  EXPECT_GT(inside, 100);
  EXPECT_GT(outside, 200);
}

TEST(VxcephAlign, ScanWithMoreThan192ColoursIsRefused) {
  CaseFolder c;
  // The pixels still use only values 0 to 4, so it is the length of the palette, 193, that gets
  // the scan refused.
  c.dir.Write("startupp.kel", Image(48, 40, 193, true));
  c.dir.Write("startp.kel", std::string("earlier alignment"));
  auto run = RunVxceph(AlignArgs(c.dir.path(), 8, 4));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(Lines(run.err), 1);
  EXPECT_NE(run.err.find("We do not yet support images of more than 256 colors"), std::string::npos)
      << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(ReadFile(c.Path("startp.kel")), "earlier alignment");
}

struct BadInput {
  const char* what;
  const char* file;  // replaced, or removed without content
  std::optional<std::string> content;
  const char* named;  // the file the message must name
};

TEST(VxcephAlign, BadInputIsOneLineAndWritesNothing) {
  const int collinear[4][2] = {{10, 10}, {20, 20}, {30, 30}, {40, 40}};
  const int unplaced[4][2] = {{0, 0}, {30, 8}, {25, 25}, {5, 20}};
  const std::string collinear_text = PointsText(collinear);
  const std::string unplaced_text = PointsText(unplaced);
  std::string short_header(256, '\0');  // a zero width
  short_header[20] = 30;
  std::string huge_claim(22, '\0');
  // Width sits in bytes 18 and 19, height in 20 and 21, low byte first: ff 7f reads as 0x7fff =
  // 32767. The string ends right after the height.
  huge_claim[18] = huge_claim[20] = '\xff';
  huge_claim[19] = huge_claim[21] = '\x7f';
  const BadInput cases[] = {
      {"no landmarks", "start.ana", std::nullopt, "start.ana"},
      {"text in the landmarks", "start.ana", "10 5\r\nnose 8\r\n", "start.ana"},
      {"no X-ray", "start.kel", std::nullopt, "start.kel"},
      {"X-ray of width 0", "start.kel", short_header, "start.kel"},
      {"X-ray header cut short", "start.kel", "0123456789", "start.kel"},
      {"X-ray header claiming 32767 x 32767 without pixels", "start.kel", huge_claim,
       "start.kel: image size 32767 x 32767 is larger than"},
      {"no scan", "startupp.kel", std::nullopt, "startupp.kel"},
      {"scan cut short", "startupp.kel", ReadFile(CaseFolder().Path("startupp.kel")).substr(0, 900),
       "startupp.kel"},
      {"landmarks on one line", "start.ana", collinear_text, "start.ana"},
      {"Tip of Nose not placed", "start.ana", unplaced_text, "start.ana"},
  };
  for (const BadInput& k : cases) {
    SCOPED_TRACE(k.what);
    // A new folder for each case, so that the damage done by one does not reach the next.
    CaseFolder c;
    if (k.content) {
      c.dir.Write(k.file, *k.content);
    } else {
      std::remove(c.Path(k.file).c_str());
    }
    auto run = RunVxceph(AlignArgs(c.dir.path(), 8, 4));
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_EQ(Lines(run.err), 1) << run.err;
    EXPECT_NE(run.err.find(k.named), std::string::npos) << run.err;
    EXPECT_FALSE(FileExists(c.Path("startp.kel")));
  }
  // Clicks that all coincide: no transform, nothing written.
  CaseFolder c;
  auto run = RunVxceph({"align", c.dir.path(), "start", "5", "5", "5", "5", "5", "5", "5", "5"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(Lines(run.err), 1);
  EXPECT_NE(run.err.find("alignment points"), std::string::npos) << run.err;
  EXPECT_FALSE(FileExists(c.Path("startp.kel")));
}

TEST(VxcephAlign, BadArgumentsAreUsageErrors) {
  CaseFolder c;
  std::vector<std::vector<std::string>> cases;
  cases.push_back({"align", c.dir.path(), "start", "1", "2", "3"});  // too few
  auto too_many = AlignArgs(c.dir.path(), 0, 0);
  too_many.push_back("9");
  cases.push_back(too_many);
  auto not_number = AlignArgs(c.dir.path(), 0, 0);
  not_number[5] = "12px";
  cases.push_back(not_number);
  auto out_of_range = AlignArgs(c.dir.path(), 0, 0);
  // The last coordinate, one above the largest 16-bit signed value, 32767.
  out_of_range[10] = "32768";
  cases.push_back(out_of_range);
  auto bad_stem = AlignArgs(c.dir.path(), 0, 0);
  bad_stem[2] = "begin";
  cases.push_back(bad_stem);
  for (const auto& args : cases) {
    auto run = RunVxceph(args);
    EXPECT_EQ(run.exit_code, 2) << run.err;
    EXPECT_NE(run.err.find("usage: vxceph align"), std::string::npos) << run.err;
  }
  EXPECT_FALSE(FileExists(c.Path("startp.kel")));
  // Negative clicks are numbers, not options.
  auto run = RunVxceph(AlignArgs(c.dir.path(), -20, -3));
  // A shift of -20 makes the first x -10 and the last -15. This run succeeds, so it has to come
  // after the check that no startp.kel exists.
  EXPECT_EQ(run.exit_code, 0) << run.err;
}

}  // namespace
