/*
 * Converts small phase images to PNG with vxceph to-png and checks the result pixel by pixel. A
 * test builds an image in memory with Image and Put, writes it as a .kel file, runs the tool on it
 * and decodes the output with ReadPng, which relies on libpng and not on the tool's own code.
 * Further tests cover how the output file is put in place, what happens to it when the input is
 * bad, and the usage errors.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "image/phase_image.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace {

using vx::test::RunVxceph;
using vx::test::TempDir;
using Bytes = std::vector<std::uint8_t>;

// A decoded picture as packed RGB, three bytes a pixel, rows from the top without padding. Pixel
// (x, y) starts at 3 * (y * width + x). The accessors do not check their arguments, so the tests
// compare the size before reading pixels.
struct Png {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  std::uint8_t R(std::uint32_t x, std::uint32_t y) const { return rgb[3 * (y * width + x)]; }
  std::uint8_t G(std::uint32_t x, std::uint32_t y) const { return rgb[3 * (y * width + x) + 1]; }
  std::uint8_t B(std::uint32_t x, std::uint32_t y) const { return rgb[3 * (y * width + x) + 2]; }
};

// Decodes with libpng into RGB, whatever format the file holds.
Png ReadPng(const std::string& path) {
  Png p;
  png_image image{};
  // libpng's simplified reader wants the version set before the first call, and the output format
  // set between the two calls. PNG_IMAGE_SIZE depends on that format, so the buffer is sized after
  // it.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    ADD_FAILURE() << "not a readable PNG: " << path << " (" << image.message << ")";
    // Width and height are still 0 here, so the caller's check of the size ends the test.
    return p;
  }
  image.format = PNG_FORMAT_RGB;
  p.width = image.width;
  p.height = image.height;
  p.rgb.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 lets libpng use the packed width, which is the layout that Png reads.
  if (!png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr)) {
    ADD_FAILURE() << "cannot decode " << path << " (" << image.message << ")";
    p.rgb.clear();
  }
  return p;
}

// A w by h image with each pixel 0 and no colour list. The cast makes the product a size_t, so
// that it is not computed in 32 bits.
vx::PhaseImage Image(std::int32_t w, std::int32_t h) {
  vx::PhaseImage img;
  img.width = w;
  img.height = h;
  img.pixels.assign(static_cast<std::size_t>(w) * h, 0);
  return img;
}

// Sets one pixel by column and row; both must lie within the image, as nothing checks them.
void Put(vx::PhaseImage& img, int x, int y, std::uint8_t v) { img.pixels[y * img.width + x] = v; }

TEST(VxcephToPng, XRayBecomesTheGreyRamp) {
  TempDir dir;
  // An odd width, and marks at the corners, show up a row that is padded, shifted or turned over.
  vx::PhaseImage xray = Image(7, 5);
  Put(xray, 0, 0, 0);
  Put(xray, 1, 0, 1);
  Put(xray, 6, 0, 63);
  Put(xray, 0, 4, 32);
  Put(xray, 6, 4, 64);  // not an X-ray level: white, not wrapped to black
  Put(xray, 5, 4, 200);
  ASSERT_TRUE(vx::WritePhaseImage(dir.File("start.kel"), xray, false).ok());

  auto run = RunVxceph({"to-png", dir.File("start.kel"), dir.File("start.png")});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  Png png = ReadPng(dir.File("start.png"));
  ASSERT_EQ(png.width, 7u);
  ASSERT_EQ(png.height, 5u);
  // A level is four greys: 1 gives 4, 32 gives 128 and 63 gives 252. Level 64 would give 256,
  // which is 0 in a byte, hence the check for white. The spot at 3,2 was not set and stays black.
  struct Spot {
    std::uint32_t x, y;
    std::uint8_t grey;
  } spots[] = {{0, 0, 0}, {1, 0, 4}, {6, 0, 252}, {0, 4, 128}, {6, 4, 255}, {5, 4, 255}, {3, 2, 0}};
  for (const Spot& s : spots) {
    EXPECT_EQ(png.R(s.x, s.y), s.grey) << s.x << "," << s.y;
    EXPECT_EQ(png.G(s.x, s.y), s.grey) << s.x << "," << s.y;
    EXPECT_EQ(png.B(s.x, s.y), s.grey) << s.x << "," << s.y;
  }
}

TEST(VxcephToPng, PhotoIsDrawnInItsOwnColours) {
  TempDir dir;
  vx::PhaseImage photo = Image(4, 3);
  // Three colours, so the valid indices are 0 to 2. Index 3 is the first one past the list and 171
  // is far past it; the pixels that are not set take colour 0.
  photo.colours = {{10, 20, 30}, {255, 0, 128}, {1, 2, 3}};
  Put(photo, 0, 0, 1);
  Put(photo, 3, 0, 2);
  Put(photo, 3, 2, 3);  // beyond the list: black
  Put(photo, 1, 2, 171);
  ASSERT_TRUE(vx::WritePhaseImage(dir.File("startp.kel"), photo, true).ok());

  auto run = RunVxceph({"to-png", dir.File("startp.kel"), dir.File("p.png")});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  Png png = ReadPng(dir.File("p.png"));
  ASSERT_EQ(png.width, 4u);
  ASSERT_EQ(png.height, 3u);
  struct Spot {
    std::uint32_t x, y;
    vx::Rgb colour;
  } spots[] = {{0, 0, {255, 0, 128}},
               {3, 0, {1, 2, 3}},
               {1, 1, {10, 20, 30}},
               {3, 2, {0, 0, 0}},
               {1, 2, {0, 0, 0}}};
  for (const Spot& s : spots) {
    EXPECT_EQ((vx::Rgb{png.R(s.x, s.y), png.G(s.x, s.y), png.B(s.x, s.y)}), s.colour)
        << s.x << "," << s.y;
  }
}

TEST(VxcephToPng, ReplacesAnExistingOutputFile) {
  TempDir dir;
  dir.Write("out.png", "old contents");
  vx::PhaseImage xray = Image(2, 2);
  Put(xray, 1, 1, 10);
  ASSERT_TRUE(vx::WritePhaseImage(dir.File("start.kel"), xray, false).ok());
  auto run = RunVxceph({"to-png", dir.File("start.kel"), dir.File("out.png")});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  Png png = ReadPng(dir.File("out.png"));
  ASSERT_EQ(png.width, 2u);
  // Level 10 times four.
  EXPECT_EQ(png.R(1, 1), 40);
  std::size_t entries = 0;
  // Two entries are expected, start.kel and out.png.
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 2u) << "no temporary file left behind";
}

TEST(VxcephToPng, BadInputIsOneLineNamingTheFileAndLeavesTheOutputAlone) {
  TempDir dir;
  Bytes truncated = vx::EncodePhaseImage(Image(10, 10), false);
  // One byte short is enough for the file to be refused.
  truncated.pop_back();
  dir.Write("short.kel", truncated);
  vx::PhaseImage many = Image(2, 2);
  // 193 list entries are already too many for the reader, and the message it gives speaks of 256.
  many.colours.assign(193, vx::Rgb{1, 1, 1});
  dir.Write("many.kel", vx::EncodePhaseImage(many, true));
  dir.Write("out.png", "keep");

  struct Case {
    std::string file;
    std::string says;
  } cases[] = {
      {"short.kel", "cut short"},
      {"many.kel", "We do not yet support images of more than 256 colors"},
      {"missing.kel", "missing.kel"},
  };
  for (const Case& c : cases) {
    auto run = RunVxceph({"to-png", dir.File(c.file), dir.File("out.png")});
    EXPECT_EQ(run.exit_code, 1) << c.file;
    EXPECT_NE(run.err.find(c.file), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    // Exactly one line break, so that the message stays a single line even when it joins the file
    // name and the reason.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(vx::test::ReadFile(dir.File("out.png")), "keep") << c.file;
  }

  // An output folder that does not exist is bad input too, naming the output.
  vx::PhaseImage xray = Image(2, 2);
  ASSERT_TRUE(vx::WritePhaseImage(dir.File("start.kel"), xray, false).ok());
  auto run = RunVxceph({"to-png", dir.File("start.kel"), dir.File("nope/out.png")});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("out.png"), std::string::npos) << run.err;
}

// After the rename that puts a new file in place, the folder itself is
// flushed, or a power loss can undo the rename. Seen from outside with
// strace: a rename onto OUT, then the folder opened and fsynced.
TEST(VxcephToPng, TheFolderIsFlushedAfterTheRename) {
  // A non-zero status means that strace could not be run, and the test is skipped instead of
  // failing.
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  TempDir dir;
  const std::string in = dir.File("in.kel");
  ASSERT_TRUE(vx::WritePhaseImage(in, Image(4, 4), false).ok());
  // strace writes to its own file, which keeps the trace out of the tool's error output.
  const std::string log = dir.File("trace.txt");
  // The leak checker cannot work under ptrace (sanitizer builds).
  auto run = vx::test::RunProgram(
      "/usr/bin/env", {"ASAN_OPTIONS=detect_leaks=0", "strace", "-f", "-qq", "-o", log, "-e",
                       "trace=rename,renameat,renameat2,openat,fsync", VXCEPH_PATH, "to-png", in,
                       dir.File("out.png")});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::istringstream trace(vx::test::ReadFile(log));
  bool renamed = false;
  std::string folder_fd;
  bool folder_synced = false;
  // The three steps must come in this order: the rename first, then the opening of the folder,
  // then the fsync of the descriptor which that opening gave. Folder openings before the rename
  // are passed over, as they prove nothing about it.
  for (std::string line; std::getline(trace, line);) {
    if (line.find("rename") != std::string::npos && line.find("out.png\"") != std::string::npos &&
        line.find("= 0") != std::string::npos)
      renamed = true;
    if (renamed && line.find("openat(") != std::string::npos &&
        line.find("O_DIRECTORY") != std::string::npos &&
        line.find(dir.path()) != std::string::npos) {
      // The descriptor is what follows the last "= ": a line ending in "= 5" gives "5", and the
      // search is then for "fsync(5)". The closing bracket keeps 5 from matching 51.
      folder_fd = line.substr(line.rfind("= ") + 2);
    }
    if (!folder_fd.empty() && line.find("fsync(" + folder_fd + ")") != std::string::npos)
      folder_synced = true;
  }
  EXPECT_TRUE(renamed) << vx::test::ReadFile(log);
  EXPECT_TRUE(folder_synced) << vx::test::ReadFile(log);
}

TEST(VxcephToPng, UsageErrors) {
  // No file, one file, three files and an unknown option. The exit code is 2 and the usage goes to
  // the error output, whereas help that was asked for goes to the standard output with 0.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"to-png"},
                                               {"to-png", "a.kel"},
                                               {"to-png", "a.kel", "b.png", "c"},
                                               {"to-png", "--scale", "a.kel", "b.png"}}) {
    auto run = RunVxceph(args);
    EXPECT_EQ(run.exit_code, 2) << args.size();
    EXPECT_NE(run.err.find("to-png IN.kel OUT.png"), std::string::npos) << run.err;
  }
  auto help = RunVxceph({"to-png", "--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("to-png IN.kel OUT.png"), std::string::npos);
}

}  // namespace
