// A look at the element structure of a DICOM file before DCMTK parses it.
// DCMTK reads a sequence by recursion, a few stack frames for every level,
// so a file of a few hundred kilobytes with sequences nested some thousand
// deep overflows the stack of whatever thread reads it. This walk follows the
// same structure with a stack of its own (file preamble and meta group,
// explicit and implicit VR, either byte order, defined and undefined lengths,
// item and sequence delimiters, pixel fragments, a deflated data set
// inflated on the way) and refuses a file that nests deeper than any real
// object does.
//
// Where DCMTK could read an element either as a sequence or as plain bytes
// (a private element of a defined length in implicit VR: only the private
// dictionary knows; one sent as UN, should DCMTK be told to look up its VR)
// both readings are followed; a file on which the two
// would go on at different places is refused as well. Where DCMTK stops on a
// fault, the walk stops too and lets DCMTK report it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "mem/result.h"

namespace vx::acquire {

// Sequences inside sequences: a radiograph needs a handful.
inline constexpr int kMaxDicomNesting = 64;

// Largest inflated data set: a radiograph at the largest size, 16 bits a
// pixel, with room for the rest of the data set. The walk, the reader's
// memory stream and so the node all stop there.
inline constexpr std::size_t kMaxInflatedDicomBytes = (std::size_t{1} << 30);

// Samples a pixel as the uncompressed pixel data stores them: 4:2:2 colour
// (YBR_FULL_422, YBR_PARTIAL_422) keeps its two colour samples once for each
// pair of pixels. Shared by the reader's and the DICOM node's length checks.
inline std::uint64_t StoredSamplesPerPixel(std::uint64_t samples, std::string_view photometric) {
  const bool half_chroma = samples == 3 && photometric.size() >= 4 &&
                           photometric.substr(photometric.size() - 4) == "_422";
  return half_chroma ? 2 : samples;
}

// Ok when DCMTK may parse the bytes (which may still be no DICOM at all);
// otherwise a one-line reason, without the file's name. Reads each byte
// once and allocates nothing in proportion to the input beyond a deflated
// data set's window.
Status PrescanDicom(const std::uint8_t* data, std::size_t size);
// The same for a file on disk, read in blocks; fails as well when the file
// cannot be read.
Status PrescanDicomFile(const std::filesystem::path& file);

}  // namespace vx::acquire
