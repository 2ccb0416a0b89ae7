// JPEG 2000 pixel data (lossless-only and lossy transfer syntaxes) decoded
// through OpenJPEG, since DCMTK has no codec of its own for it. The frame's
// fragments are joined into one codestream (a JP2 file wrapper is taken
// off), checked against the data set, decoded, and put back as the data
// set's uncompressed pixel data, so that DicomImage reads the data set as
// explicit little endian from then on. Three components come out as RGB,
// pixel by pixel: OpenJPEG undoes the codestream's colour transform.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcxfer.h"
#include "mem/file_bytes.h"

namespace vx::acquire {

bool IsJpeg2000(E_TransferSyntax xfer);

// Decompresses the single frame of `d` (its Rows, Columns and Samples per
// Pixel already checked by the caller against the size limits) in place; returns "" or
// the reason it cannot, in the reader's words. The codestream's size,
// component count and precision must be the data set's; a codestream that
// ends early or does not decode is "the pixel data is cut short". Holds at
// most the joined fragments (bytes the file holds), OpenJPEG's decoded
// frame (bounded by the checked size) and the data set's new pixel data;
// OpenJPEG stays silent.
//
// With `codes`, a frame of one 16-bit sample goes there instead (its stored
// values, as the pixel data would hold them, counted as they are made), and
// the data set keeps its fragments; PutJpeg2000Samples puts them into it
// when they are wanted there after all.
struct Jpeg2000Codes {
  std::shared_ptr<FileBytes> buffer;  // pages nobody zeroed first
  std::size_t count = 0;
  std::vector<std::uint32_t> histogram;  // how often each of the 65536 occurs
  std::uint16_t* data() const { return reinterpret_cast<std::uint16_t*>(buffer->data()); }
};
std::string DecompressJpeg2000(DcmDataset& d, Jpeg2000Codes* codes = nullptr);
std::string PutJpeg2000Samples(DcmDataset& d, std::span<const std::uint16_t> samples);

}  // namespace vx::acquire
