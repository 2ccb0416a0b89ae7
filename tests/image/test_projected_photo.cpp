/*
 * Feeds hand-made byte vectors and in-memory photos to the projected photo code and checks both
 * directions, parsing into pixels and colours and encoding back into bytes. File() lays out input
 * for the parser, while Photo() makes images for the encoder and the writer. The layout is 256
 * header bytes, one byte per pixel, a four-byte little-endian colour count and three bytes per
 * colour. The write tests work in a new temporary folder and compare its whole listing, so a stray
 * or missing file shows up.
 */
#include "image/projected_photo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "casefiles/file_size_limit.h"
#include "support/temp_dir.h"

namespace {

using vx::PhaseImage;
using vx::Rgb;
using vx::test::ReadFile;
using vx::test::TempDir;

using Bytes = std::vector<std::uint8_t>;

constexpr std::int32_t kW = 636;
constexpr std::int32_t kH = 664;
// 636 x 664 makes 422304 pixels. The widening comes before the multiplication, so the product is
// formed in size_t.
constexpr std::size_t kPixels = static_cast<std::size_t>(kW) * kH;

// A file laid out by hand, independent of the encoder under test: `header`
// fills the 256 bytes nobody reads, pixel k is k % 251, then the count and
// `listed` colours (i, 2i, 255 - i).
Bytes File(std::size_t pixels, std::int32_t count, std::int32_t listed, std::uint8_t header = 0) {
  Bytes b(256, header);
  for (std::size_t k = 0; k < pixels; ++k) b.push_back(static_cast<std::uint8_t>(k % 251));
  // The shifts work on the unsigned value, so a count of -1 is written as four 0xff bytes. The
  // count is independent of the number of colours that follow, which lets a file promise more than
  // it holds.
  const auto u = static_cast<std::uint32_t>(count);
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
  for (std::int32_t i = 0; i < listed; ++i) {
    b.push_back(static_cast<std::uint8_t>(i));
    b.push_back(static_cast<std::uint8_t>(2 * i));
    b.push_back(static_cast<std::uint8_t>(255 - i));
  }
  return b;
}

// Sizes must not be negative here, since the cast to size_t would turn them into huge loop bounds.
// Pixel values run through all of 0 to 255 and are not held below the number of colours.
PhaseImage Photo(std::int32_t w, std::int32_t h, std::size_t colours) {
  PhaseImage p;
  p.width = w;
  p.height = h;
  for (std::size_t k = 0; k < static_cast<std::size_t>(w) * h; ++k)
    p.pixels.push_back(static_cast<std::uint8_t>((k * 7) % 256));
  for (std::size_t i = 0; i < colours; ++i)
    p.colours.push_back(Rgb{static_cast<std::uint8_t>(i), 20, static_cast<std::uint8_t>(255 - i)});
  return p;
}

// Lists names only and does not descend, so a subfolder counts as one entry. The set is sorted,
// which the version lookup in the history check relies on.
std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename());
  return names;
}

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// What a save writes: 256 zero bytes, the pixels, the count 172 and the
// photo's palette entries 64 ... 235; the same bytes again after a load.
TEST(ProjectedPhoto, ASaveOfTheWindowPaletteRoundTripsByteForByte) {
  // Each entry carries its own index in red and a different function of it in green and blue, so a
  // shifted range or swapped channels changes the result. Entry 64 becomes 64, 21, 191.
  vx::LogicalPalette palette{};
  for (int i = 0; i < vx::kLogicalPaletteSize; ++i)
    palette[static_cast<std::size_t>(i)] =
        vx::PaletteEntry{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i ^ 0x55),
                         static_cast<std::uint8_t>(255 - i), vx::kPcReserved};
  PhaseImage photo = Photo(kW, kH, 0);
  photo.colours = vx::ProjectedPhotoColours(palette);
  ASSERT_EQ(photo.colours.size(), 172u);
  EXPECT_EQ(photo.colours.front(), (Rgb{64, 64 ^ 0x55, 191}));
  EXPECT_EQ(photo.colours.back(), (Rgb{235, 235 ^ 0x55, 20}));

  const Bytes bytes = vx::EncodeProjectedPhoto(photo);
  // 256 header bytes + 422304 pixels + 4 count bytes + 172 x 3 colour bytes = 423080.
  ASSERT_EQ(bytes.size(), 423080u);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 256), Bytes(256, 0));
  EXPECT_TRUE(Bytes(bytes.begin() + 256, bytes.begin() + 256 + kPixels) == photo.pixels);
  EXPECT_EQ(Bytes(bytes.begin() + 256 + kPixels, bytes.begin() + 260 + kPixels),
            (Bytes{0xac, 0, 0, 0}));
  EXPECT_EQ(Bytes(bytes.begin() + 260 + kPixels, bytes.begin() + 263 + kPixels),
            (Bytes{64, 64 ^ 0x55, 191}));

  auto back = vx::ParseProjectedPhoto(bytes, "startd.kel", kW, kH);
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_EQ(back->width, kW);
  EXPECT_EQ(back->height, kH);
  EXPECT_TRUE(back->pixels == photo.pixels);
  EXPECT_EQ(back->colours, photo.colours);
  EXPECT_TRUE(vx::EncodeProjectedPhoto(*back) == bytes);
}

// The header is not read and bytes behind the colours are ignored: such a
// file loads, and a save of it writes the header as zeros again.
TEST(ProjectedPhoto, TheHeaderAndTrailingBytesAreNotRead) {
  Bytes file = File(kPixels, 3, 3, 0xee);
  file.insert(file.end(), {9, 9, 9, 9, 9});
  auto photo = vx::ParseProjectedPhoto(file, "starts.kel", kW, kH);
  ASSERT_TRUE(photo.ok()) << photo.message();
  EXPECT_EQ(photo->colours, (std::vector<Rgb>{{0, 0, 255}, {1, 2, 254}, {2, 4, 253}}));
  // The last pixel is 422303 % 251 = 121. A parser that started one byte early or late would get a
  // different value here.
  EXPECT_EQ(photo->pixels[kPixels - 1], (kPixels - 1) % 251);
  EXPECT_EQ(vx::EncodeProjectedPhoto(*photo), File(kPixels, 3, 3));
}

// Everything that does not hold a whole projection is refused before any
// pixel is taken, naming the file; the colour limit has the palette's own
// message, which the window shows as it is.
TEST(ProjectedPhoto, TruncatedGarbageAndOverfullFilesAreRefused) {
  Bytes pixels_cut = File(kPixels, 2, 2);
  // One pixel byte is missing, the smallest cut that must be refused.
  pixels_cut.resize(256 + kPixels - 1);
  Bytes count_cut = File(kPixels, 2, 2);
  // Leaves three of the four count bytes, so the pixels are whole but the count cannot be read.
  count_cut.resize(256 + kPixels + 3);
  const Bytes text = {'7', '.', '5', ' ', ' ', '-', '2', '\r', '\n'};
  struct Case {
    const char* what;
    Bytes bytes;
    std::string message;
  };
  // The messages also fix the order of the checks. A count of 2^31 - 1 with no colours behind it
  // must hit the colour limit and not the short-list message, so the limit is tested before the
  // list length.
  const std::vector<Case> cases = {
      {"empty file", {}, "startd.kel: image header is cut short"},
      {"a data file's text", text, "startd.kel: image header is cut short"},
      {"header only", Bytes(256, 0),
       "startd.kel: pixel data is cut short (636 x 664 pixels expected)"},
      {"cut inside the pixels", pixels_cut,
       "startd.kel: pixel data is cut short (636 x 664 pixels expected)"},
      {"cut inside the count", count_cut, "startd.kel: colour count is missing"},
      {"cut inside the colours", File(kPixels, 172, 171),
       "startd.kel: colour list is cut short (172 colours expected)"},
      {"negative count", File(kPixels, -1, 0), "startd.kel: colour count -1 is not valid"},
      {"193 colours", File(kPixels, 193, 193), vx::kTooManyColoursMessage},
      {"a count of 2^31 - 1", File(kPixels, 0x7fffffff, 0), vx::kTooManyColoursMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = vx::ParseProjectedPhoto(c.bytes, "startd.kel", kW, kH);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), c.message);
  }
  // The limits themselves load.
  for (std::int32_t n : {0, 1, 192}) {
    auto r = vx::ParseProjectedPhoto(File(kPixels, n, n), "startd.kel", kW, kH);
    ASSERT_TRUE(r.ok()) << n << ": " << r.message();
    EXPECT_EQ(r->colours.size(), static_cast<std::size_t>(n));
  }
}

// The file holds no size: one the caller gives that no image can have is
// refused before anything is sized from it.
TEST(ProjectedPhoto, SizesOutsideTheImageLimitsAreRefused) {
  struct Case {
    std::int32_t w, h;
    const char* message;
  };
  // 65536 x 2048 is exactly 134217728, so 2049 rows are one row over. The product of the two
  // largest values needs 64-bit arithmetic. The lowest 32-bit value is written as a difference
  // because 2147483648 does not fit an int.
  const Case cases[] = {
      {0, kH, "p.kel: image size 0 x 664 is not valid"},
      {kW, -1, "p.kel: image size 636 x -1 is not valid"},
      {-2147483647 - 1, kH, "p.kel: image size -2147483648 x 664 is not valid"},
      {65536, 2049, "p.kel: image size 65536 x 2049 is larger than 134217728 pixels"},
      {2147483647, 2147483647,
       "p.kel: image size 2147483647 x 2147483647 is larger than 134217728 pixels"},
  };
  const Bytes small = File(12, 0, 0);
  for (const Case& c : cases) {
    auto r = vx::ParseProjectedPhoto(small, "p.kel", c.w, c.h);
    ASSERT_FALSE(r.ok()) << c.w << " x " << c.h;
    EXPECT_EQ(r.message(), c.message);
  }
  // The same 12-pixel file loads at 4 x 3, so the refusals above come from the sizes and not from
  // the bytes.
  auto r = vx::ParseProjectedPhoto(small, "p.kel", 4, 3);
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r->pixels.size(), 12u);
}

TEST(ProjectedPhoto, ThePhotoAndItsParametersAreWrittenTogether) {
  TempDir dir;
  dir.Write("startd.kel", std::string("old photo"));
  dir.Write("startd.dat", std::string("1  2  3\r\n4  5  6\r\n"));
  const PhaseImage photo = Photo(kW, kH, 172);
  const std::string params = "7.5  -2.5  3\r\n-5  0  -2\r\n";
  // Starts as true so that a successful save has to clear it.
  bool photo_failed = true;
  ASSERT_TRUE(
      vx::WriteProjectedPhoto(dir.path(), "startd.kel", photo, "startd.dat", params, &photo_failed)
          .ok());
  EXPECT_FALSE(photo_failed);
  EXPECT_TRUE(ReadFile(dir.File("startd.kel")) == Text(vx::EncodeProjectedPhoto(photo)));
  EXPECT_EQ(ReadFile(dir.File("startd.dat")), params);
  // Both replaced files are kept as one save, and nothing else is left behind.
  EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"history", "startd.dat", "startd.kel"}));
  const auto kept = Entries(dir.File("history"));
  ASSERT_EQ(kept.size(), 3u);
  // The commit file has to sort first for this to work, since the version is taken from the first
  // name up to its first dot. The two kept files must then end in that same version.
  const std::string version = kept.begin()->substr(0, kept.begin()->find('.'));
  EXPECT_EQ(kept, (std::set<std::string>{version + ".commit", "startd.dat." + version,
                                         "startd.kel." + version}));
}

// A disk that fills up: whichever file cannot be written, neither is
// replaced, and the caller learns which one it was.
TEST(ProjectedPhoto, AFailedWriteReplacesNeitherFileAndSaysWhichFailed) {
  struct Case {
    const char* what;
    PhaseImage photo;
    std::string params;
    bool photo_failed;
  };
  // The limit is 1024 bytes. The first photo is over 422000 bytes and its parameters are 7, so the
  // photo fails. The second photo takes 256 + 12 + 4 + 6 = 278 bytes and fits, while its 4096
  // bytes of parameters do not.
  const std::vector<Case> cases = {
      {"the photo", Photo(kW, kH, 172), "10  0\r\n", true},
      {"the parameters", Photo(4, 3, 2), std::string(4096, '1'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("starts.kel", std::string("old photo"));
    dir.Write("starts.dat", std::string("1  2\r\n"));
    // Starts as the opposite of the expected answer, so a writer that leaves the flag alone fails
    // the test.
    bool photo_failed = !c.photo_failed;
    vx::Status s = vx::Status::Ok();
    {
      // The limit lives only in this block, while the status is declared outside so it can be
      // checked afterwards.
      vx::test::FileSizeLimit limit(1024);
      s = vx::WriteProjectedPhoto(dir.path(), "starts.kel", c.photo, "starts.dat", c.params,
                                  &photo_failed);
    }
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(photo_failed, c.photo_failed);
    EXPECT_EQ(ReadFile(dir.File("starts.kel")), "old photo");
    EXPECT_EQ(ReadFile(dir.File("starts.dat")), "1  2\r\n");
    // The listing has neither a temporary file nor a history folder, so a failed save leaves no
    // trace even when the photo itself would have fitted.
    EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"starts.dat", "starts.kel"}));
  }
}

// A photo whose file would not load again is not written at all.
TEST(ProjectedPhoto, APhotoThatWouldNotLoadAgainIsNotWritten) {
  // One pixel is removed after the sizes are set, leaving 422303 for a 636 x 664 image. The next
  // photo keeps its 12 pixels but claims a width of 0.
  PhaseImage short_pixels = Photo(kW, kH, 172);
  short_pixels.pixels.pop_back();
  PhaseImage no_size = Photo(4, 3, 2);
  no_size.width = 0;
  struct Case {
    const char* what;
    PhaseImage photo;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"a pixel short", short_pixels,
       "startd.kel: 422303 pixels do not make a 636 x 664 projection"},
      {"no size", no_size, "startd.kel: 12 pixels do not make a 0 x 3 projection"},
      {"193 colours", Photo(4, 3, 193),
       "startd.kel: 193 colours are more than a projection can load"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    bool photo_failed = false;
    vx::Status s =
        vx::WriteProjectedPhoto(dir.path(), "startd.kel", c.photo, "startd.dat", "", &photo_failed);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.message(), c.message);
    // The flag must be set for a photo refused by its contents too, not just for a failed disk
    // write. It starts as false to show that.
    EXPECT_TRUE(photo_failed);
    // The parameters are not written either, so the photo is checked before the folder is touched.
    EXPECT_TRUE(Entries(dir.path()).empty());
  }
}

// The projection's Load tells the palette error from the rest by its kind.
TEST(ProjectedPhoto, RefusalsCarryTheKindTheLoadTellsApart) {
  using vx::ErrorKind;
  Bytes count_cut = File(kPixels, 2, 2);
  count_cut.resize(256 + kPixels + 3);
  // A negative count is kOther although no colours follow it, and kNone marks a file that loaded.
  const struct {
    const char* what;
    Bytes bytes;
    ErrorKind kind;
  } cases[] = {
      {"193 colours", File(kPixels, 193, 193), ErrorKind::kTooManyColours},
      {"a count of 2^31 - 1", File(kPixels, 0x7fffffff, 0), ErrorKind::kTooManyColours},
      {"header only", Bytes(256, 0), ErrorKind::kShortFile},
      {"cut inside the count", count_cut, ErrorKind::kShortFile},
      {"cut inside the colours", File(kPixels, 172, 171), ErrorKind::kShortFile},
      {"negative count", File(kPixels, -1, 0), ErrorKind::kOther},
      {"192 colours", File(kPixels, 192, 192), ErrorKind::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(vx::ParseProjectedPhoto(c.bytes, "startd.kel", kW, kH).kind(), c.kind);
  }
  // 32767 x 32767 is 1073676289 pixels, above the limit, while the file holds 4. The kind is
  // kTooLarge and not kShortFile, so the size check comes before the pixel data is measured.
  EXPECT_EQ(vx::ParseProjectedPhoto(File(4, 0, 0), "p.kel", 32767, 32767).kind(),
            ErrorKind::kTooLarge);
}

}  // namespace
