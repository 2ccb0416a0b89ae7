/*
 * Saves and loads a photo whose file carries no size, by reusing the phase image encoder and
 * parser. A load is told the size by its caller, so a save first checks that pixels, size and
 * colour count agree, and then commits photo and parameters together.
 */
#include "image/projected_photo.h"

#include "mem/file_commit.h"

namespace vx {

std::vector<Rgb> ProjectedPhotoColours(const LogicalPalette& palette) {
  std::vector<Rgb> colours;
  colours.reserve(kProjectedPhotoSavedColours);
  // Saved colour 0 is palette entry kPhotoPaletteFirst, and the order is kept; the entries' flags
  // are dropped.
  for (int i = kPhotoPaletteFirst; i < kIntensityPaletteEnd; ++i) {
    const PaletteEntry& e = palette[static_cast<std::size_t>(i)];
    colours.push_back(Rgb{e.red, e.green, e.blue});
  }
  return colours;
}

std::vector<std::uint8_t> EncodeProjectedPhoto(const PhaseImage& photo) {
  // A phase image photo of size 0 x 0 has exactly the zero header.
  PhaseImage unsized;
  unsized.pixels = photo.pixels;
  unsized.colours = photo.colours;
  return EncodePhaseImage(unsized, true);
}

Result<PhaseImage> ParseProjectedPhoto(const std::vector<std::uint8_t>& bytes,
                                       const std::string& name, std::int32_t width,
                                       std::int32_t height) {
  // Asking for kPhoto, not kAuto, makes a file that ends right after its pixels an error instead
  // of an X-ray.
  return ParsePhaseImageOfSize(bytes, name, PhaseImageKind::kPhoto, width, height);
}

namespace {

// A photo whose file would not load again is not written.
Status CheckSavable(const std::string& name, const PhaseImage& photo) {
  // Widened before multiplying: 70000 x 70000 is 4.9 billion, too large for 32 bits.
  const std::int64_t count = std::int64_t{photo.width} * photo.height;
  if (photo.width <= 0 || photo.height <= 0 || count > kMaxPhaseImagePixels ||
      photo.pixels.size() != static_cast<std::size_t>(count)) {
    return Status::Error(name + ": " + std::to_string(photo.pixels.size()) +
                         " pixels do not make a " + std::to_string(photo.width) + " x " +
                         std::to_string(photo.height) + " projection");
  }
  if (photo.colours.size() > static_cast<std::size_t>(kMaxPhotoColours)) {
    return Status::Error(name + ": " + std::to_string(photo.colours.size()) +
                         " colours are more than a projection can load");
  }
  return Status::Ok();
}

}  // namespace

Status WriteProjectedPhoto(const std::string& folder, const std::string& photo_name,
                           const PhaseImage& photo, const std::string& params_name,
                           std::string_view params, bool* photo_failed) {
  // Set before the check, so that a refused photo is reported as the photo's failure.
  if (photo_failed != nullptr) *photo_failed = true;
  if (Status savable = CheckSavable(photo_name, photo); !savable.ok()) return savable;
  const std::vector<std::uint8_t> bytes = EncodeProjectedPhoto(photo);
  // This is a view into bytes, which must therefore outlive the commit below.
  const std::string_view photo_bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::size_t failed = 0;
  Status s =
      WriteFilesTogether(folder, {{photo_name, photo_bytes}, {params_name, params}}, &failed);
  // The photo is item 0 of the list, and failed also starts at 0, so the status has to be tested
  // as well.
  if (photo_failed != nullptr) *photo_failed = !s.ok() && failed == 0;
  return s;
}

}  // namespace vx
