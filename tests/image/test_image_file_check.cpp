// The structure checks made before an image decoder sees a file.
#include "image/image_file_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(RleBitmapIsWhole, FollowsRunsRowEndsJumpsAndLiteralsToTheEnd) {
  // Behind 4 bytes of something else, 3 rows.
  const Bytes head = {9, 9, 9, 9};
  auto file = [&](const Bytes& rle) {
    Bytes b = head;
    b.insert(b.end(), rle.begin(), rle.end());
    return b;
  };
  // A zero byte is an escape: 0 0 ends a row, 0 1 the bitmap, 0 2 jumps, and 0 n from 3 up starts
  // n literal pixels, padded to an even byte count. Five nibbles take 3 bytes plus 1 of padding.
  // The jump goes from row 0 to row 2, so one row end completes the three.
  const struct {
    const char* what;
    Bytes rle;
    bool rle4, whole;
  } cases[] = {
      {"three rows, end of bitmap", {5, 1, 0, 0, 5, 2, 0, 0, 5, 3, 0, 1}, false, true},
      {"three rows without the end mark", {5, 1, 0, 0, 5, 2, 0, 0, 5, 3, 0, 0}, false, true},
      {"the end mark after one row", {5, 1, 0, 0, 0, 1}, false, true},
      {"a jump down two rows", {0, 2, 0, 2, 5, 3, 0, 0}, false, true},
      {"a literal of 3 bytes, padded", {0, 3, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0}, false, true},
      {"a literal of 5 nibbles, padded", {0, 5, 0x12, 0x34, 0x50, 0, 0, 0, 0, 0, 0, 0}, true, true},
      {"cut after two rows", {5, 1, 0, 0, 5, 2, 0, 0}, false, false},
      {"cut in a pair", {5, 1, 0, 0, 5, 2, 0, 0, 5}, false, false},
      {"cut in a jump", {5, 1, 0, 0, 0, 2, 0}, false, false},
      {"a literal running past the end", {0, 3, 1, 2, 3, 0, 0, 0, 0, 0}, false, false},
      {"nothing at all", {}, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vx::RleBitmapIsWhole(file(c.rle), head.size(), 3, c.rle4), c.whole) << c.what;
  }
  EXPECT_FALSE(vx::RleBitmapIsWhole(head, 100, 3, false)) << "pixel data beyond the file";
}

// The declared length and the bytes held are separate, so a chunk can claim more than the file
// has. The extra 12 bytes are length, type and CRC, four each.
Bytes Chunk(const char* type, std::uint32_t declared, std::size_t held) {
  Bytes b;
  b.reserve(12 + held);
  for (int shift = 24; shift >= 0; shift -= 8)
    b.push_back(static_cast<std::uint8_t>(declared >> shift));
  for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>(type[k]));
  b.resize(12 + held, 0);  // data and CRC (not checked here)
  return b;
}

TEST(PngChunksFit, EveryChunkWithinTheFileUpToIend) {
  const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto png = [&](std::initializer_list<Bytes> chunks) {
    Bytes b = signature;
    for (const Bytes& c : chunks) b.insert(b.end(), c.begin(), c.end());
    return b;
  };
  const Bytes ihdr = Chunk("IHDR", 13, 13), idat = Chunk("IDAT", 5, 5), iend = Chunk("IEND", 0, 0);
  EXPECT_TRUE(vx::PngChunksFit(png({ihdr, idat, iend})));
  EXPECT_FALSE(vx::PngChunksFit(png({ihdr, Chunk("tEXt", 0x7F000000u, 20), idat, iend})))
      << "a text chunk of 2 GiB in a file of a hundred bytes";
  EXPECT_FALSE(vx::PngChunksFit(png({ihdr, idat}))) << "no IEND";
  Bytes cut = png({ihdr, idat, iend});
  // The signature takes 8 bytes and the IHDR chunk 25, so a cut at 30 falls inside the CRC of that
  // first chunk.
  cut.resize(30);
  EXPECT_FALSE(vx::PngChunksFit(cut));
}

// The frame declares 0x2800 rows of 0x4812 pixels, that is 10240 x 18450. The segments take 21
// bytes, so a smaller size would cut the frame header itself.
Bytes Jpeg(std::uint8_t frame, std::size_t size) {
  Bytes b = {0xFF, 0xD8, 0xFF, 0xE0, 0,    4,    0, 0, 0xFF, frame, 0,
             11,   8,    0x28, 0,    0x48, 0x12, 1, 1, 0x11, 0};
  b.resize(size, 0);
  return b;
}

TEST(JpegMaxPixels, HuffmanFramesAreBoundByTheFileArithmeticOnesAreNot) {
  // The bound is 512 pixels per file byte: 573 bytes give 293376, although the header declares far
  // more.
  for (std::uint8_t frame : {0xC0, 0xC1, 0xC2, 0xC3})
    EXPECT_EQ(vx::JpegMaxPixels(Jpeg(frame, 573)), 573u * 512) << int{frame};
  for (std::uint8_t frame : {0xC9, 0xCA, 0xCB})
    EXPECT_EQ(vx::JpegMaxPixels(Jpeg(frame, 573)), 0u) << int{frame};
  EXPECT_EQ(vx::JpegMaxPixels(Bytes{0xFF, 0xD8, 0xFF, 0xDA, 0, 2, 0, 0}), 0u) << "a scan first";
  EXPECT_EQ(vx::JpegMaxPixels(Bytes{0xFF, 0xD8, 0x12, 0x34, 0, 0}), 0u) << "no markers";
}

TEST(DecodeMemoryBudget, AFloorForSmallFilesThenInProportion) {
  EXPECT_EQ(vx::DecodeMemoryBudget(0), 240u << 20);
  // At 1 MiB the budget is 256 bytes per file byte, already above the 240 MiB floor. 100 MiB gives
  // 25600 MiB, which needs 64 bits.
  EXPECT_EQ(vx::DecodeMemoryBudget(1u << 20), 256u << 20);
  EXPECT_EQ(vx::DecodeMemoryBudget(std::uint64_t{100} << 20), std::uint64_t{25600} << 20);
}

}  // namespace
