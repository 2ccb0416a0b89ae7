// What an image file's own structure says before a decoder is let at it:
// whether a run-length coded bitmap holds all its rows, how many pixels a
// JPEG of its size can describe at all, and how much memory a decode may
// take for a file of a given size. Qt's decoders do not refuse here: a cut
// RLE bitmap comes out with its missing rows black, and a JPEG whose coded
// data ends early is filled in at whatever size its header declares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vx {

// Whether the RLE8 (or, `rle4`, RLE4) pixel data of a bitmap file, from
// byte `offset` of `file`, reaches its end-of-bitmap mark or the end of its
// `rows` rows before the file ends.
bool RleBitmapIsWhole(std::span<const std::uint8_t> file, std::uint64_t offset, std::uint64_t rows,
                      bool rle4);

// Whether every chunk of a PNG file (from its signature) lies within the
// file, up to its IEND chunk: libpng allocates a chunk at its declared
// length, up to 2 GiB, before it finds the file shorter.
bool PngChunksFit(std::span<const std::uint8_t> file);

// The most pixels a JPEG file (from its SOI) can describe: a Huffman-coded
// scan spends a bit at least on every 8 x 8 block, so the file's bytes bound
// them. 0 when the file has no Huffman frame header before its first scan
// (arithmetic coding can describe a plain picture of any size in a few bytes).
std::uint64_t JpegMaxPixels(std::span<const std::uint8_t> file);

// The memory a decode of a file of `file_bytes` bytes may take: 240 MiB for
// any file up to 1 MiB, so that reading one stays below 300 MB whatever it
// declares; beyond that 256 bytes for each of the file's bytes, far more than
// any real picture's compression asks.
std::uint64_t DecodeMemoryBudget(std::uint64_t file_bytes);

}  // namespace vx
