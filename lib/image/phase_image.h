// The raw phase image file: X-rays, scanned and aligned photos; projected
// photos (image/projected_photo.h) have its layout without the sizes.
//
// Layout (little-endian): bytes 0-17 unused, int16 width at 18, int16 height at
// 20, bytes 22-255 unused, W x H pixel bytes from offset 256 (top row first, no
// row padding); photos then carry an int32 colour count n and n RGB triples.
// Coordinates are image pixels, x to the right, y down.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "mem/result.h"

namespace vx {

inline constexpr std::size_t kPhaseImagePixelOffset = 256;
inline constexpr int kMaxPhotoColours = 192;
inline constexpr const char* kTooManyColoursMessage =
    "We do not yet support images of more than 256 colors";

struct Rgb {
  std::uint8_t red = 0, green = 0, blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct PhaseImageHeader {
  std::int32_t width = 0;  // sign-extended from the file's int16
  std::int32_t height = 0;
};

struct PhaseImage {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height bytes, top row first
  std::vector<Rgb> colours;          // photos only; empty for an X-ray
};

enum class PhaseImageKind {
  kXRay,   // nothing behind the pixel block is looked at
  kPhoto,  // the colour count and list must be present, count <= 192
  kAuto,   // a photo when bytes follow the pixel block, else an X-ray
};

// The largest image any reader accepts: the format's 16-bit sizes allow
// 32767 x 32767 (1 GiB), but the program keeps an X-ray, a photo and their
// display copies at once, so a file that claims more than 2^27 pixels
// (128 Mi: a 10 x 12 inch film at 1000 dpi still fits) is refused before
// anything is sized from it.
inline constexpr std::int64_t kMaxPhaseImagePixels = std::int64_t{1} << 27;

// Reads only the 22-byte header. Fails when the file cannot be read (the kinds
// of ReadWholeFile) or is shorter than the header (kShortFile); W or H <= 0
// are returned as read (callers decide). For positive sizes it also fails
// when W x H exceeds kMaxPhaseImagePixels (kTooLarge) or the file is too
// short to hold the W x H pixels it claims (kShortFile), so that no caller
// sizes anything from a header alone. Throws only std::bad_alloc.
Result<PhaseImageHeader> ReadPhaseImageHeader(const std::string& path);

// Reads and checks the whole file. Failures (messages name the file): cannot
// be read (the kinds of ReadWholeFile), header cut short (kShortFile), W or
// H <= 0, W x H above kMaxPhaseImagePixels (kTooLarge), pixel block shorter
// than W x H (kShortFile); for photos a missing colour count (kShortFile), a
// count above 192 (kTooManyColours; the message is exactly
// kTooManyColoursMessage), a negative count or a colour list cut short
// (kShortFile). Throws only std::bad_alloc, when the file's bytes (up to
// ReadWholeFile's 2 GiB) or its pixels cannot be held.
Result<PhaseImage> ReadPhaseImage(const std::string& path, PhaseImageKind kind);

// The same checks on bytes already in memory; `name` is used in messages.
// Throws only std::bad_alloc, for the pixel copy.
Result<PhaseImage> ParsePhaseImage(const std::vector<std::uint8_t>& bytes, const std::string& name,
                                   PhaseImageKind kind);

// The same checks on a file whose header is not read, for an image of
// `width` x `height`: a projected photo (image/projected_photo.h) carries no
// size of its own.
Result<PhaseImage> ParsePhaseImageOfSize(const std::vector<std::uint8_t>& bytes,
                                         const std::string& name, PhaseImageKind kind,
                                         std::int32_t width, std::int32_t height);

// Encodes the file: zero header except the two size fields (low 16 bits), the
// pixels, and when `with_colours` the count and list of `image.colours`.
std::vector<std::uint8_t> EncodePhaseImage(const PhaseImage& image, bool with_colours);

// Writes the encoded file atomically (the previous file survives a failure;
// a replaced one is kept in the folder's history).
Status WritePhaseImage(const std::string& path, const PhaseImage& image, bool with_colours);

}  // namespace vx
