/*
 * Builds small BMP files in memory and checks that the parser turns them into a palette plus one
 * index byte per pixel, top row first. MakeBmp lays out headers, colour table, optional gap and
 * rows from a BmpSpec, so a test sets just the fields it is about. The accepted layouts come
 * first, at 8, 4 and 1 bits per pixel; then a table of damaged files checks the refusals, and the
 * last test goes through the disk.
 */
#include "image/kel_bmp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

using vx::BmpImage;
using vx::PaletteEntry;
using Bytes = std::vector<std::uint8_t>;

// BMP integers are little-endian, so the low byte goes first. The caller must have sized b
// already, since nothing is appended here.
void PutU16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void PutU32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The defaults describe an uncompressed 1 x 1 8-bit image but leave rows empty, so a test has to
// supply them, padding included, to get a valid file.
struct BmpSpec {
  std::int32_t width = 1;
  std::int32_t height = 1;
  std::uint16_t bits = 8;
  std::uint32_t compression = 0;
  std::uint32_t table_entries = 0;  // 0: 2^bits
  std::uint32_t gap = 0;            // bytes between the colour table and the rows
  Bytes rows;                       // stored rows exactly as in the file (bottom row first)
};

// Colour-table entry i is stored as (blue i, green 100 + i, red 200 + i, 0x55).
Bytes MakeBmp(const BmpSpec& s) {
  // The shift makes 256 entries for 8 bits but would make 16777216 for 24, so the 24-bit case sets
  // table_entries itself.
  std::uint32_t entries = s.table_entries ? s.table_entries : (1u << s.bits);
  // 54 is the 14-byte file header plus the 40-byte information header; with 8 bits and no gap the
  // rows start at 54 + 1024 = 1078.
  std::uint32_t bits_at = 54 + 4 * entries + s.gap;
  Bytes b(bits_at, 0xEE);  // the gap is filled with junk that must not be read
  b[0] = 'B';
  b[1] = 'M';
  PutU32(b, 2, static_cast<std::uint32_t>(bits_at + s.rows.size()));
  PutU32(b, 6, 0);
  PutU32(b, 10, bits_at);
  PutU32(b, 14, 40);
  PutU32(b, 18, static_cast<std::uint32_t>(s.width));
  PutU32(b, 22, static_cast<std::uint32_t>(s.height));
  PutU16(b, 26, 1);
  PutU16(b, 28, s.bits);
  PutU32(b, 30, s.compression);
  for (std::size_t at = 34; at < 54; ++at) b[at] = 0;
  for (std::uint32_t i = 0; i < entries; ++i) {
    std::size_t at = 54 + 4 * i;
    b[at] = static_cast<std::uint8_t>(i);
    b[at + 1] = static_cast<std::uint8_t>(100 + i);
    // The sums wrap to one byte: entry 255 gets red 455 & 0xff = 199.
    b[at + 2] = static_cast<std::uint8_t>(200 + i);
    b[at + 3] = 0x55;
  }
  b.insert(b.end(), s.rows.begin(), s.rows.end());
  return b;
}

// The size is the bit count rounded up to whole 32-bit words: 9 pixels of 4 bits are 36 bits, so
// two words or 8 bytes.
TEST(KelBmp, RowSizeRoundsUpToFourBytes) {
  struct Case {
    std::int64_t width;
    std::uint32_t bits;
    std::uint64_t bytes;
  } cases[] = {{1, 4, 4},  {8, 4, 4}, {9, 4, 8}, {1, 1, 4}, {32, 1, 4},
               {33, 1, 8}, {3, 8, 4}, {4, 8, 4}, {5, 8, 8}, {330, 8, 332}};
  for (const Case& c : cases)
    EXPECT_EQ(vx::BmpRowBytes(c.width, c.bits), c.bytes) << c.width << "x" << c.bits;
}

TEST(KelBmp, EightBitRowsAreFlippedToTopFirstAndPaddingSkipped) {
  BmpSpec s;
  s.width = 3;
  s.height = 2;
  s.rows = {7, 8, 9,   0xAA,   // bottom row, one byte of padding
            1, 2, 255, 0xAA};  // top row
  auto r = vx::ParseBmpImage(MakeBmp(s), "about.bmp");
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r->width, 3);
  EXPECT_EQ(r->height, 2);
  EXPECT_EQ(r->bit_count, 8u);
  EXPECT_EQ(r->indices, (Bytes{1, 2, 255, 7, 8, 9}));
  ASSERT_EQ(r->palette.size(), 256u);
  // The file stores blue, green, red and a fourth byte; the parsed entry is in red, green, blue
  // order, and its last field is 1, not the stored 0x55.
  EXPECT_EQ(r->palette[0], (PaletteEntry{200, 100, 0, 1}));
  EXPECT_EQ(r->palette[5], (PaletteEntry{205, 105, 5, 1}));
  EXPECT_EQ(r->palette[255], (PaletteEntry{(200 + 255) & 0xff, (100 + 255) & 0xff, 255, 1}));
}

TEST(KelBmp, FourBitPixelsTakeTheHighNibbleFirst) {
  // Width 9: nine nibbles fill five bytes, padded to a row of 8 bytes.
  BmpSpec s;
  s.width = 9;
  s.height = 2;
  s.bits = 4;
  s.rows = {0x01, 0x23, 0x45, 0x67, 0x8F, 0, 0, 0,   // bottom
            0xFE, 0xDC, 0xBA, 0x98, 0x70, 0, 0, 0};  // top
  auto r = vx::ParseBmpImage(MakeBmp(s), "a.bmp");
  ASSERT_TRUE(r.ok()) << r.message();
  ASSERT_EQ(r->palette.size(), 16u);
  EXPECT_EQ(r->palette[15], (PaletteEntry{215, 115, 15, 1}));
  // The fifth byte of a row holds one pixel: in the bottom row 0x8F gives 8, and its low nibble F
  // is dropped.
  EXPECT_EQ(r->indices, (Bytes{15, 14, 13, 12, 11, 10, 9, 8, 7, 0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(KelBmp, FourBitWidthOneHasRowsOfFourBytes) {
  BmpSpec s;
  s.width = 1;
  s.height = 3;
  s.bits = 4;
  s.rows = {0x30, 0, 0, 0, 0x20, 0, 0, 0, 0x10, 0, 0, 0};
  auto r = vx::ParseBmpImage(MakeBmp(s), "a.bmp");
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r->indices, (Bytes{1, 2, 3}));

  s.rows.pop_back();  // one byte of padding short is still short
  EXPECT_FALSE(vx::ParseBmpImage(MakeBmp(s), "a.bmp").ok());
}

TEST(KelBmp, OneBitPixelsTakeTheHighBitFirst) {
  BmpSpec s;
  s.width = 10;
  s.height = 1;
  s.bits = 1;
  s.rows = {0b10110001, 0b01000000, 0, 0};
  auto r = vx::ParseBmpImage(MakeBmp(s), "a.bmp");
  ASSERT_TRUE(r.ok()) << r.message();
  ASSERT_EQ(r->palette.size(), 2u);
  EXPECT_EQ(r->palette[1], (PaletteEntry{201, 101, 1, 1}));
  // The first byte gives eight indices from bit 7 down, and the top two bits of the next byte give
  // 0 and 1.
  EXPECT_EQ(r->indices, (Bytes{1, 0, 1, 1, 0, 0, 0, 1, 0, 1}));
}

TEST(KelBmp, PixelDataOffsetIsHonoured) {
  BmpSpec s;
  s.width = 2;
  s.height = 1;
  s.bits = 4;
  s.gap = 6;
  s.rows = {0x5A, 0, 0, 0};
  auto r = vx::ParseBmpImage(MakeBmp(s), "gap.bmp");
  ASSERT_TRUE(r.ok()) << r.message();
  // Reading straight after the colour table would hit the 0xEE filler and give 14, 14.
  EXPECT_EQ(r->indices, (Bytes{5, 10}));
}

TEST(KelBmp, BadFilesAreRefusedNamingTheFile) {
  BmpSpec good;
  good.width = 2;
  good.height = 2;
  good.bits = 8;
  good.rows = Bytes(8, 1);
  // The unchanged image has to load, or the refusals below would prove nothing about the change
  // each case makes.
  ASSERT_TRUE(vx::ParseBmpImage(MakeBmp(good), "x.bmp").ok());

  struct Case {
    const char* what;
    Bytes bytes;
  };
  std::vector<Case> cases;
  auto with = [&](const char* what, auto change) {
    BmpSpec s = good;
    change(s);
    cases.push_back({what, MakeBmp(s)});
  };
  with("24-bit", [](BmpSpec& s) {
    s.bits = 24;
    s.table_entries = 1;
    s.rows = Bytes(16, 0);
  });
  with("run-length compressed 8-bit", [](BmpSpec& s) { s.compression = 1; });
  with("run-length compressed 4-bit", [](BmpSpec& s) {
    // At 4 bits a width of 2 still takes 4 bytes a row, so the 8 bytes of rows remain enough and
    // the compression field is the reason to refuse.
    s.bits = 4;
    s.compression = 2;
  });
  with("2 bits per pixel", [](BmpSpec& s) { s.bits = 2; });
  with("0 bits per pixel", [](BmpSpec& s) {
    s.bits = 0;
    s.table_entries = 1;
  });
  with("zero width", [](BmpSpec& s) { s.width = 0; });
  with("negative height", [](BmpSpec& s) { s.height = -2; });
  with("absurd width", [](BmpSpec& s) { s.width = 40000; });
  // At 4 bytes a row this needs 8589934588 bytes, more than 32 bits can hold.
  with("absurd height", [](BmpSpec& s) { s.height = 0x7fffffff; });
  with("rows cut by one byte", [](BmpSpec& s) { s.rows.pop_back(); });
  with("colour table cut short", [](BmpSpec& s) {
    // The file ends after 100 entries, at byte 454, while 8-bit pixels call for 256 entries.
    s.table_entries = 100;
    s.rows.clear();
  });

  Bytes no_signature = MakeBmp(good);
  no_signature[0] = 'X';
  cases.push_back({"no BM signature", no_signature});
  Bytes header_only = MakeBmp(good);
  header_only.resize(53);
  cases.push_back({"information header cut short", header_only});
  Bytes offset_inside = MakeBmp(good);
  PutU32(offset_inside, 10, 54);  // inside the colour table
  cases.push_back({"pixel offset inside the headers", offset_inside});
  Bytes offset_beyond = MakeBmp(good);
  PutU32(offset_beyond, 10, static_cast<std::uint32_t>(offset_beyond.size() + 1));
  cases.push_back({"pixel offset beyond the file", offset_beyond});
  Bytes small_info = MakeBmp(good);
  PutU32(small_info, 14, 12);
  cases.push_back({"information header too small", small_info});
  cases.push_back({"empty", Bytes{}});

  for (const Case& c : cases) {
    auto r = vx::ParseBmpImage(c.bytes, "vorantix/ABOUT_VX.BMP");
    EXPECT_FALSE(r.ok()) << c.what;
    // rfind with position 0 matches just at the start, so the message must begin with the path as
    // passed in.
    EXPECT_EQ(r.message().rfind("vorantix/ABOUT_VX.BMP: ", 0), 0u) << c.what << ": " << r.message();
  }
}

TEST(KelBmp, ReadsFilesAndReportsMissingOnes) {
  vx::test::TempDir dir;
  BmpSpec s;
  s.width = 1;
  s.height = 1;
  s.rows = {42, 0, 0, 0};
  dir.Write("ABOUT_VX.BMP", MakeBmp(s));
  auto r = vx::ReadBmpImage(dir.File("ABOUT_VX.BMP"));
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r->indices, (Bytes{42}));

  auto missing = vx::ReadBmpImage(dir.File("NONE.BMP"));
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.message().find("NONE.BMP"), std::string::npos);
}

}  // namespace
