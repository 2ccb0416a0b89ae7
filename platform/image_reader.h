// Decoding the image files a clinic brings: radiographs (DICOM through the
// library's DCMTK reader; TIFF, PNG, JPEG, BMP through Qt's readers, 16-bit
// greys kept at 16 bits) and profile photos (turned upright by their EXIF
// orientation). Only QtGui is used, so vxceph links this without widgets.
//
// Frame: file pixels, x right, y down, top row first. Failures carry the
// file's name and the reader's reason; a source above kMaxSourceSide or
// kMaxSourcePixels (acquire/dicom_reader.h), or one whose decode would take
// more memory than DecodeMemoryBudget (image/image_file_check.h) allows a
// file of its size, is refused with kind kTooLarge before it is decoded.
//
// Exceptions: every fault of the file is a failed Result. Qt's readers do
// not throw: a decoding error, or an image above QImageReader's allocation
// limit, comes back as a null image with a reason; DCMTK answers with status
// codes (acquire/dicom_reader.h). The only exception a read lets through is
// std::bad_alloc, when the buffers made here, Qt's strings and byte arrays or
// DCMTK's allocations cannot be had; nothing is leaked then.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "acquire/dicom_reader.h"
#include "acquire/grey_image.h"
#include "acquire/photo_import.h"
#include "mem/result.h"

namespace vx::platform {

// `bytes` is the whole file at `path` (only its name and extension are
// used). DICOM by its mark or a ".dcm" extension, or when no Qt reader
// knows a file without extension. Other files: one frame, grey (a colour
// image is refused; one whose channels pass acquire::NearlyGreyPixel is a
// grey saved in colour and takes acquire::GreyOfRgb, as in DICOM); 8-bit
// greys windowed over 0..255, 16-bit greys from the 0.5th to the 99.5th
// percentile; the spacing from the stated resolution unless it is one of the
// usual 72 or 96 dpi defaults. `dicom` says how a DICOM file is decoded
// (acquire::DecodeDicom): with kInBytes its greys may stay in `bytes`, which
// must then outlive the result.
Result<acquire::Radiograph> ReadRadiograph(
    const std::string& path, std::span<const std::uint8_t> bytes,
    acquire::DicomDecoding dicom = acquire::DicomDecoding::kDirect);

// A photo in any format Qt reads, upright, as straight RGBA.
Result<acquire::RgbaImage> ReadPhoto(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace vx::platform
