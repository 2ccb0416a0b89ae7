// The projected photo file: the display a treatment projection made, saved
// as stem + "d.kel" (dental) or stem + "s.kel" (mandibular) together with its
// parameters, stem + "d.dat" / "s.dat" (casefiles/projection_params.h).
//
// Layout: a phase image photo (image/phase_image.h) whose 256 header bytes
// are written as zeros and never read: the file holds no size, the reader is
// told the projection window's. Then W x H pixel bytes, the int32 colour
// count n and n RGB triples; colour i is the window palette's entry
// kPhotoPaletteFirst + i. Bytes behind the colour list are ignored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "image/intensity_palette.h"
#include "image/phase_image.h"
#include "mem/result.h"

namespace vx {

// A save carries the photo's whole part of the window palette: 172 colours.
inline constexpr int kProjectedPhotoSavedColours = kIntensityPaletteEnd - kPhotoPaletteFirst;
// The largest file a load reads; a larger one is refused unread.
inline constexpr std::uint64_t kMaxProjectedPhotoFileBytes = std::uint64_t{1} << 26;

// Entries kPhotoPaletteFirst ... kIntensityPaletteEnd - 1 of `palette`: the
// colours a save writes.
std::vector<Rgb> ProjectedPhotoColours(const LogicalPalette& palette);

// The file's bytes for `photo.pixels` and `photo.colours`; the header stays
// zero whatever `photo.width` and `photo.height` say.
std::vector<std::uint8_t> EncodeProjectedPhoto(const PhaseImage& photo);

// Checks the whole of `bytes` as the file of a `width` x `height` projection
// before anything is taken; `name` is used in messages. Fails as
// ParsePhaseImageOfSize does for a photo: W or H <= 0 or W x H above
// kMaxPhaseImagePixels (kTooLarge), a file that ends inside the header, the
// pixels, the count or the colour list (kShortFile), a negative count, and a
// count above kMaxPhotoColours (kTooManyColours; the message is exactly
// kTooManyColoursMessage).
Result<PhaseImage> ParseProjectedPhoto(const std::vector<std::uint8_t>& bytes,
                                       const std::string& name, std::int32_t width,
                                       std::int32_t height);

// Replaces the photo file `photo_name` and its parameters' file `params_name`
// (their text as casefiles/projection_params.h encodes it) in `folder` as one
// commit (mem/file_commit.h): never a new photo with old numbers. A photo
// that could not be read back (pixels not width x height, a size
// ParseProjectedPhoto refuses, more colours than kMaxPhotoColours) is refused
// with nothing written. On a failure neither file was replaced;
// `photo_failed` (when given) tells whether the photo was the one that could
// not be written.
Status WriteProjectedPhoto(const std::string& folder, const std::string& photo_name,
                           const PhaseImage& photo, const std::string& params_name,
                           std::string_view params, bool* photo_failed = nullptr);

}  // namespace vx
