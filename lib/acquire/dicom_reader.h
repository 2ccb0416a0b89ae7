// Decoding a DICOM radiograph from bytes (DCMTK): uncompressed, deflated,
// JPEG, JPEG-LS and RLE compressed transfer syntaxes and JPEG 2000 (OpenJPEG,
// see dicom_jpeg2000.h), the modality rescale, the
// first VOI window (centre/width, else the first VOI LUT), MONOCHROME1 shown
// with bone bright, a grey saved in colour (RGB or YBR whose channels are
// nearly equal), and the stated pixel spacing in this order: Pixel Spacing;
// Imager Pixel Spacing over the Estimated Radiographic Magnification Factor;
// Imager Pixel Spacing alone (at the detector); a film digitiser's Nominal
// Scanned Pixel Spacing.
//
// Frame: file pixels, x right, y down, top row first.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "acquire/grey_image.h"
#include "mem/result.h"

namespace vx::acquire {

// Largest source accepted, either way, in pixels.
inline constexpr int kMaxSourceSide = 30000;
inline constexpr std::uint64_t kMaxSourcePixels = 200'000'000;

// Starts DCMTK's set-up for decoding (the codecs, and its data dictionary,
// some 7 ms of parsing text unless LoadDicomDictionary made it from the
// compiled table) on a thread of its own, once per process,
// so that it overlaps the reading of a file about to be decoded; DecodeDicom
// waits for it, or does it itself when nobody started it (or no thread
// could be had).
void PrepareDicomDecoding() noexcept;

// How DecodeDicom gets DCMTK's JPEG and JPEG-LS decoders and its colour
// rendering (dicom_codecs.h), which it needs for a frame DCMTK renders:
// `provide` makes them ready and returns "" or, in the reader's words, why
// it cannot. It is called for every such frame, from any thread (cheap once
// done). Without one such frames fail; RegisterLinkedDicomCodecs is the
// provider of a program that links them.
using DicomCodecProvider = std::string (*)();
void SetDicomCodecs(DicomCodecProvider provide) noexcept;

// True when the bytes carry the DICOM preamble mark ("DICM" at offset 128).
bool LooksLikeDicom(std::span<const std::uint8_t> bytes);
// True for a file read as DICOM whatever else it might be: one with the mark
// or named *.dcm (in any case); `path` is only looked at for its extension.
bool ReadsAsDicom(const std::string& path, std::span<const std::uint8_t> bytes);

// Decodes one grey frame; the greys come out at 16 bits after the VOI
// window (window 0..65536), or, without a window, after the rescale with the
// percentile window; a frame of three samples a pixel counts as grey when
// DCMTK's 8-bit rendering of it passes NearlyGreyPixel everywhere, and gives
// the 8-bit greys of GreyOfRgb (window 0..256). Fails, with `name` and the
// reason in the message, on anything that is not such a single-frame image
// DCMTK (or, for JPEG 2000, OpenJPEG) can decode, and on pixel data shorter
// than the frame; a
// source above kMaxSourceSide or kMaxSourcePixels has kind kTooLarge. An
// element declaring more bytes than the file holds fails as a cut file does,
// before anything of that length is allocated.
// DCMTK throws nothing of its own and takes its pixel buffers without
// throwing (a buffer it cannot have is a failure), so the only exception is
// std::bad_alloc from its smaller allocations, its rendered frame or the
// pixel copy here. OpenJPEG returns its failures, to allocate its decoded
// frame too, which read as a codestream that does not decode.
//
// A grey frame of one sample is read straight from its stored values where
// that gives the greys DCMTK's rendering would (kDirect); kInBytes does the
// same and, where the stored values are the greys, leaves them in `bytes`
// (GreyImage::borrowed), which must then outlive the result. kRendered takes
// every frame through DCMTK's rendering: the reference the direct reading is
// held to, byte for byte.
enum class DicomDecoding { kDirect, kInBytes, kRendered };
Result<Radiograph> DecodeDicom(std::span<const std::uint8_t> bytes, const std::string& name,
                               DicomDecoding decoding = DicomDecoding::kDirect);

}  // namespace vx::acquire
