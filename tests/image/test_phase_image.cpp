/*
 * Checks reading and writing of image files that hold a 256-byte header, one byte per pixel and,
 * for photos, a colour count with RGB triples. Small helpers assemble input bytes by hand;
 * ParsePhaseImage is run on them in memory, and the Read and Write functions on files in a
 * temporary folder. The kind passed in decides whether bytes behind the pixels are ignored,
 * required, or used to tell a photo from an X-ray. Later tests pin the order of the size checks,
 * the error kinds and what a failed write leaves behind.
 */
#include "image/phase_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

using vx::PhaseImage;
using vx::PhaseImageKind;
using vx::Rgb;
using vx::test::ReadFile;
using vx::test::TempDir;

using Bytes = std::vector<std::uint8_t>;

// A file laid out by hand, independent of the encoder under test.
Bytes Header(std::uint16_t w, std::uint16_t h) {
  // Width sits at offset 18 and height at 20, each as 16 bits with the low byte first; the other
  // header bytes stay zero. A width of 636 is 0x027C and is stored as 7C 02.
  Bytes b(256, 0);
  b[18] = static_cast<std::uint8_t>(w & 0xff);
  b[19] = static_cast<std::uint8_t>(w >> 8);
  b[20] = static_cast<std::uint8_t>(h & 0xff);
  b[21] = static_cast<std::uint8_t>(h >> 8);
  return b;
}

void AppendPixels(Bytes& b, std::size_t count) {
  // The values repeat after 64 pixels, so a pixel's expected value follows from its position
  // alone.
  for (std::size_t i = 0; i < count; ++i) b.push_back(static_cast<std::uint8_t>(i % 64));
}

void AppendInt32(Bytes& b, std::int32_t v) {
  // Going through unsigned shifts plain bits, so -1 becomes four 0xFF bytes.
  auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

// Photo of w x h with `n` colours where colour i is (i, 2i, 255 - i); `listed`
// limits how many triples are actually written.
Bytes Photo(std::uint16_t w, std::uint16_t h, std::int32_t n, std::int32_t listed) {
  Bytes b = Header(w, h);
  // size_t{w} widens the product first; two uint16 values would otherwise be multiplied as int,
  // which 65535 * 65535 overflows.
  AppendPixels(b, std::size_t{w} * h);
  // The count is written as given, whether or not listed agrees with it; that is how the tests
  // make cut lists and false counts.
  AppendInt32(b, n);
  for (std::int32_t i = 0; i < listed; ++i) {
    b.push_back(static_cast<std::uint8_t>(i));
    b.push_back(static_cast<std::uint8_t>(2 * i));
    b.push_back(static_cast<std::uint8_t>(255 - i));
  }
  return b;
}

TEST(PhaseImage, FullSizeXRayWithNothingBehindThePixelsIsComplete) {
  Bytes b = Header(636, 664);
  AppendPixels(b, 422304);
  // With exactly 256 + 422304 bytes, kAuto must reach the same result as kXRay.
  for (PhaseImageKind kind : {PhaseImageKind::kXRay, PhaseImageKind::kAuto}) {
    auto r = vx::ParsePhaseImage(b, "start.kel", kind);
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(r->width, 636);
    EXPECT_EQ(r->height, 664);
    ASSERT_EQ(r->pixels.size(), 422304u);
    // Row 1 starts at pixel 636: checks the block is taken from offset 256 in order.
    EXPECT_EQ(r->pixels[0], 0);
    // 636 % 64 is 60, so a reader that is off by one pixel would not match here.
    EXPECT_EQ(r->pixels[636], 636 % 64);
    EXPECT_EQ(r->pixels[422303], 422303 % 64);
    EXPECT_TRUE(r->colours.empty());
  }
}

TEST(PhaseImage, XRayReaderIgnoresBytesBehindThePixels) {
  Bytes b = Header(3, 2);
  AppendPixels(b, 6);
  b.push_back(0xff);  // not a valid colour count, never looked at for an X-ray
  auto r = vx::ParsePhaseImage(b, "start.kel", PhaseImageKind::kXRay);
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_TRUE(r->colours.empty());
}

TEST(PhaseImage, BadSizesAndShortFilesAreRefusedNamingTheFile) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  Bytes short_pixels = Header(10, 5);
  AppendPixels(short_pixels, 49);
  Bytes short_header = Header(10, 5);
  short_header.resize(255);
  // The height's high byte is at offset 21, so 21 bytes end just before the size is complete.
  Bytes tiny(21, 0);
  std::vector<Case> cases = {
      {"zero width", Header(0, 5)},
      {"zero height", Header(5, 0)},
      {"negative width 0xFFFF", Header(0xFFFF, 5)},
      {"negative height 0x8000", Header(5, 0x8000)},
      {"pixel block one byte short", short_pixels},
      {"header cut at 255 bytes", short_header},
      {"header cut at 21 bytes", tiny},
      {"empty file", Bytes{}},
  };
  for (const Case& c : cases) {
    // These faults lie in the size or in the length up to the last pixel, which the three kinds
    // have in common, so each kind must refuse each case.
    for (PhaseImageKind kind :
         {PhaseImageKind::kXRay, PhaseImageKind::kPhoto, PhaseImageKind::kAuto}) {
      auto r = vx::ParsePhaseImage(c.bytes, "case7/start.kel", kind);
      EXPECT_FALSE(r.ok()) << c.what;
      EXPECT_NE(r.message().find("case7/start.kel"), std::string::npos)
          << c.what << ": " << r.message();
    }
  }
}

TEST(PhaseImage, NegativeSizeIsShownAsSigned) {
  auto r = vx::ParsePhaseImage(Header(0xFFFF, 4), "x.kel", PhaseImageKind::kXRay);
  ASSERT_FALSE(r.ok());
  // 0xFFFF is read as a signed 16-bit width, and the message shows -1, not 65535.
  EXPECT_NE(r.message().find("-1"), std::string::npos) << r.message();
}

TEST(PhaseImage, PhotoColourCountLimits) {
  auto ok = vx::ParsePhaseImage(Photo(4, 3, 192, 192), "startp.kel", PhaseImageKind::kPhoto);
  ASSERT_TRUE(ok.ok()) << ok.message();
  ASSERT_EQ(ok->colours.size(), 192u);
  EXPECT_EQ(ok->colours[0], (Rgb{0, 0, 255}));
  EXPECT_EQ(ok->colours[191], (Rgb{191, 126, 64}));  // 2 * 191 = 382 -> low byte 126

  // The first refused count is 193, although the text speaks of 256 colours. The message is
  // compared whole and carries no file name, unlike the refusals after it in this test.
  auto too_many = vx::ParsePhaseImage(Photo(4, 3, 193, 193), "startp.kel", PhaseImageKind::kPhoto);
  ASSERT_FALSE(too_many.ok());
  EXPECT_EQ(too_many.message(), "We do not yet support images of more than 256 colors");

  auto negative = vx::ParsePhaseImage(Photo(4, 3, -1, 0), "startp.kel", PhaseImageKind::kPhoto);
  ASSERT_FALSE(negative.ok());
  EXPECT_NE(negative.message().find("startp.kel"), std::string::npos);

  auto cut = vx::ParsePhaseImage(Photo(4, 3, 5, 4), "startp.kel", PhaseImageKind::kPhoto);
  ASSERT_FALSE(cut.ok());
  EXPECT_NE(cut.message().find("startp.kel"), std::string::npos);

  Bytes no_count = Header(4, 3);
  AppendPixels(no_count, 12);
  no_count.push_back(0);
  no_count.push_back(0);
  no_count.push_back(0);  // three of the four count bytes
  auto missing = vx::ParsePhaseImage(no_count, "startp.kel", PhaseImageKind::kPhoto);
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.message().find("startp.kel"), std::string::npos);
}

TEST(PhaseImage, PhotoReaderNeedsTheColourCount) {
  Bytes b = Header(2, 2);
  AppendPixels(b, 4);
  // The same bytes load as an X-ray under kAuto, as the next test shows; asking for kPhoto makes
  // the count mandatory.
  EXPECT_FALSE(vx::ParsePhaseImage(b, "startupp.kel", PhaseImageKind::kPhoto).ok());
}

TEST(PhaseImage, AutoTakesAPhotoOnlyWhenBytesFollowThePixels) {
  Bytes xray = Header(2, 2);
  AppendPixels(xray, 4);
  auto a = vx::ParsePhaseImage(xray, "a.kel", PhaseImageKind::kAuto);
  ASSERT_TRUE(a.ok()) << a.message();
  EXPECT_TRUE(a->colours.empty());

  auto p = vx::ParsePhaseImage(Photo(2, 2, 3, 3), "b.kel", PhaseImageKind::kAuto);
  ASSERT_TRUE(p.ok()) << p.message();
  ASSERT_EQ(p->colours.size(), 3u);
  EXPECT_EQ(p->colours[2], (Rgb{2, 4, 253}));

  // Once it is a photo, the photo checks apply.
  EXPECT_EQ(vx::ParsePhaseImage(Photo(2, 2, 193, 0), "c.kel", PhaseImageKind::kAuto).message(),
            "We do not yet support images of more than 256 colors");
}

TEST(PhaseImage, EncodeWritesOnlySizesPixelsAndColours) {
  PhaseImage img;
  img.width = 0x12345;  // only the low 16 bits go to the file
  img.height = 2;
  img.pixels = {1, 2, 3, 4};  // deliberately not width * height: the encoder copies what it gets
  img.colours = {{10, 20, 30}, {40, 50, 60}};

  Bytes with = vx::EncodePhaseImage(img, true);
  // Header, four pixels, four count bytes and two triples.
  ASSERT_EQ(with.size(), 256u + 4 + 4 + 6);
  for (std::size_t i = 0; i < 256; ++i) {
    if (i >= 18 && i < 22) continue;
    EXPECT_EQ(with[i], 0) << "header byte " << i;
  }
  // 0x12345 is cut to 0x2345 and stored as 45 23.
  EXPECT_EQ(with[18], 0x45);
  EXPECT_EQ(with[19], 0x23);
  EXPECT_EQ(with[20], 2);
  EXPECT_EQ(with[21], 0);
  EXPECT_EQ((Bytes(with.begin() + 256, with.begin() + 260)), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ((Bytes(with.begin() + 260, with.end())), (Bytes{2, 0, 0, 0, 10, 20, 30, 40, 50, 60}));

  // The flag decides, not the colour list: img still has two colours, yet neither count nor
  // triples are written.
  Bytes without = vx::EncodePhaseImage(img, false);
  EXPECT_EQ(without.size(), 260u);
}

TEST(PhaseImage, WriteAndReadBackRoundTrip) {
  TempDir dir;
  PhaseImage photo;
  photo.width = 5;
  photo.height = 3;
  for (int i = 0; i < 15; ++i) photo.pixels.push_back(static_cast<std::uint8_t>(i * 7));
  photo.colours = {{1, 2, 3}, {250, 251, 252}, {0, 128, 255}};
  ASSERT_TRUE(vx::WritePhaseImage(dir.File("startp.kel"), photo, true).ok());
  auto back = vx::ReadPhaseImage(dir.File("startp.kel"), PhaseImageKind::kPhoto);
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_EQ(back->width, 5);
  EXPECT_EQ(back->height, 3);
  EXPECT_EQ(back->pixels, photo.pixels);
  EXPECT_EQ(back->colours, photo.colours);

  PhaseImage xray = photo;
  xray.colours.clear();
  ASSERT_TRUE(vx::WritePhaseImage(dir.File("start.kel"), xray, false).ok());
  // 256 + 15 bytes and nothing behind them, which is what lets kAuto see an X-ray on the way back.
  EXPECT_EQ(ReadFile(dir.File("start.kel")).size(), 256u + 15);
  auto auto_back = vx::ReadPhaseImage(dir.File("start.kel"), PhaseImageKind::kAuto);
  ASSERT_TRUE(auto_back.ok()) << auto_back.message();
  EXPECT_TRUE(auto_back->colours.empty());
  EXPECT_EQ(auto_back->pixels, xray.pixels);

  auto header = vx::ReadPhaseImageHeader(dir.File("start.kel"));
  ASSERT_TRUE(header.ok()) << header.message();
  EXPECT_EQ(header->width, 5);
  EXPECT_EQ(header->height, 3);
}

TEST(PhaseImage, HeaderReaderReturnsSignedSizesAndRefusesShortFiles) {
  TempDir dir;
  Bytes b = Header(0xFFFE, 7);
  // Just enough bytes to hold both sizes. A negative width is passed on here rather than refused,
  // so a caller of the header reader has to check the sign; ParsePhaseImage refuses such a size
  // itself.
  b.resize(22);
  dir.Write("a.kel", b);
  auto h = vx::ReadPhaseImageHeader(dir.File("a.kel"));
  ASSERT_TRUE(h.ok()) << h.message();
  EXPECT_EQ(h->width, -2);
  EXPECT_EQ(h->height, 7);

  b.resize(21);
  dir.Write("b.kel", b);
  auto cut = vx::ReadPhaseImageHeader(dir.File("b.kel"));
  ASSERT_FALSE(cut.ok());
  EXPECT_NE(cut.message().find("b.kel"), std::string::npos);
}

// A header alone must not size anything: the file has to hold the pixels it
// claims, and no claim may pass the bound.
TEST(PhaseImage, HeaderReaderChecksThePixelsAreThereAndTheBound) {
  TempDir dir;
  Bytes claim = Header(4000, 3000);
  // 12000000 pixels are within the bound, so what stops this file is its length: 22 bytes hold
  // none of them.
  claim.resize(22);
  dir.Write("claim.kel", claim);
  auto cut = vx::ReadPhaseImageHeader(dir.File("claim.kel"));
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.message(),
            dir.File("claim.kel") + ": pixel data is cut short (4000 x 3000 pixels expected)");
  // 32767 squared is 1073676289, above the bound of 134217728. The file is just as short as the
  // one before, so the message shows that the bound is checked before the length.
  Bytes largest = Header(32767, 32767);
  largest.resize(22);
  dir.Write("largest.kel", largest);
  auto refused = vx::ReadPhaseImageHeader(dir.File("largest.kel"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(),
            dir.File("largest.kel") + ": image size 32767 x 32767 is larger than 134217728 pixels");

  Bytes one_short = Header(10, 5);
  AppendPixels(one_short, 49);
  dir.Write("short.kel", one_short);
  EXPECT_FALSE(vx::ReadPhaseImageHeader(dir.File("short.kel")).ok());
  // The fiftieth pixel completes the file at 306 bytes.
  one_short.push_back(0);
  dir.Write("whole.kel", one_short);
  auto whole = vx::ReadPhaseImageHeader(dir.File("whole.kel"));
  ASSERT_TRUE(whole.ok()) << whole.message();
  EXPECT_EQ(whole->width, 10);

  // 20000 x 20000 pixels are all there (a sparse file) but above the bound.
  dir.Write("huge.kel", Header(20000, 20000));
  // resize_file extends the file without the test writing 400000000 bytes; the length is then
  // right, leaving the bound as the reason to refuse.
  std::filesystem::resize_file(dir.File("huge.kel"), 256 + 20000ull * 20000ull);
  auto huge = vx::ReadPhaseImageHeader(dir.File("huge.kel"));
  ASSERT_FALSE(huge.ok());
  EXPECT_NE(huge.message().find("is larger than 134217728 pixels"), std::string::npos)
      << huge.message();
  // The buffer holds just the header, so the bound must be tested before the missing pixels here
  // as well.
  auto parsed = vx::ParsePhaseImage(Header(20000, 20000), "huge.kel", PhaseImageKind::kXRay);
  ASSERT_FALSE(parsed.ok());
  EXPECT_NE(parsed.message().find("is larger than"), std::string::npos) << parsed.message();
}

TEST(PhaseImage, MissingFileIsReportedWithItsName) {
  TempDir dir;
  auto r = vx::ReadPhaseImage(dir.File("final.kel"), PhaseImageKind::kAuto);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.message().find("final.kel"), std::string::npos);
  EXPECT_FALSE(vx::ReadPhaseImageHeader(dir.File("final.kel")).ok());
}

// The window and vxceph tell these refusals apart by their kind: the palette
// error gets its own box, and the file readers' kinds pass through unchanged.
TEST(PhaseImage, RefusalsCarryTheKindCallersTellApart) {
  using vx::ErrorKind;
  struct Case {
    const char* what;
    Bytes bytes;
    PhaseImageKind kind;
    ErrorKind expected;
  };
  Bytes short_pixels = Header(10, 5);
  AppendPixels(short_pixels, 49);
  Bytes no_count = Header(4, 3);
  AppendPixels(no_count, 12);
  no_count.resize(no_count.size() + 3);  // three of the four count bytes
  Bytes too_large = Header(32767, 32767);
  // The kAuto case with 193 colours lists none of them: the limit on the count is tested before
  // the list length, so the kind is kTooManyColours and not kShortFile.
  const std::vector<Case> cases = {
      {"193 colours", Photo(4, 3, 193, 193), PhaseImageKind::kPhoto, ErrorKind::kTooManyColours},
      {"193 colours, kind by content", Photo(4, 3, 193, 0), PhaseImageKind::kAuto,
       ErrorKind::kTooManyColours},
      {"colour list cut short", Photo(4, 3, 5, 4), PhaseImageKind::kPhoto, ErrorKind::kShortFile},
      {"colour count missing", no_count, PhaseImageKind::kPhoto, ErrorKind::kShortFile},
      {"pixel block one byte short", short_pixels, PhaseImageKind::kXRay, ErrorKind::kShortFile},
      {"header cut at 21 bytes", Bytes(21, 0), PhaseImageKind::kXRay, ErrorKind::kShortFile},
      {"32767 x 32767", too_large, PhaseImageKind::kXRay, ErrorKind::kTooLarge},
      {"zero width", Header(0, 5), PhaseImageKind::kXRay, ErrorKind::kOther},
      {"negative colour count", Photo(4, 3, -1, 0), PhaseImageKind::kPhoto, ErrorKind::kOther},
      {"192 colours", Photo(4, 3, 192, 192), PhaseImageKind::kPhoto, ErrorKind::kNone},
  };
  TempDir dir;
  // The same bytes go through the in-memory parser and through a file, and both must report the
  // same kind. kNone stands for success.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto parsed = vx::ParsePhaseImage(c.bytes, "startp.kel", c.kind);
    EXPECT_EQ(parsed.kind(), c.expected) << parsed.message();
    dir.Write("startp.kel", c.bytes);
    auto read = vx::ReadPhaseImage(dir.File("startp.kel"), c.kind);
    EXPECT_EQ(read.kind(), c.expected) << read.message();
    if (c.expected == ErrorKind::kTooManyColours) {
      EXPECT_EQ(read.message(), vx::kTooManyColoursMessage);
    }
  }

  // What the file layer refuses keeps its kind through both readers.
  dir.MakeDir("folder.kel");
  Bytes claim = Header(4000, 3000);
  claim.resize(22);
  dir.Write("claim.kel", claim);
  dir.Write("large.kel", Header(32767, 32767));
  // The full reader and the header reader must refuse each file with the same kind. claim.kel and
  // large.kel both lack their pixels, so the size they claim decides between kShortFile and
  // kTooLarge.
  const struct {
    const char* name;
    ErrorKind image, header;
  } files[] = {
      {"absent.kel", ErrorKind::kCannotOpen, ErrorKind::kCannotOpen},
      {"folder.kel", ErrorKind::kNotRegularFile, ErrorKind::kNotRegularFile},
      {"claim.kel", ErrorKind::kShortFile, ErrorKind::kShortFile},
      {"large.kel", ErrorKind::kTooLarge, ErrorKind::kTooLarge},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(vx::ReadPhaseImage(dir.File(f.name), PhaseImageKind::kAuto).kind(), f.image);
    EXPECT_EQ(vx::ReadPhaseImageHeader(dir.File(f.name)).kind(), f.header);
  }
}

TEST(PhaseImage, FailedWriteKeepsWhatIsThere) {
  TempDir dir;
  // A consistent 1 x 1 image, so the failures below come from the target path.
  PhaseImage img;
  img.width = 1;
  img.height = 1;
  img.pixels = {9};

  // Folder missing: nothing is created and the failure names the file.
  vx::Status missing = vx::WritePhaseImage(dir.File("nope/start.kel"), img, false);
  EXPECT_FALSE(missing.ok());
  EXPECT_NE(missing.message().find("start.kel"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.File("nope")));

  // A folder in the way of the target: the rename fails late, after the data
  // was written; what was there stays and no temporary is left beside it.
  dir.Write("startp.kel/keep.txt", "x");
  vx::Status blocked = vx::WritePhaseImage(dir.File("startp.kel"), img, true);
  EXPECT_FALSE(blocked.ok());
  EXPECT_EQ(ReadFile(dir.File("startp.kel/keep.txt")), "x");
  std::size_t entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  // The one entry is the startp.kel folder itself; directory_iterator does not descend, so
  // keep.txt is not counted and a leftover temporary would make it two.
  EXPECT_EQ(entries, 1u);
}

}  // namespace
