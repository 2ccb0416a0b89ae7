#include "image_files.h"

#include <filesystem>
#include <span>

#include "modules.h"
#include "platform/image_reader_module.h"

namespace vx::cli {

namespace {

const platform::ImageReaders* Readers(std::string& why) {
  const void* r = ModuleEntry(VX_IMAGE_READERS_FILE, platform::kImageReadersSymbol, why);
  if (r == nullptr) why = "the image readers " + why;
  return static_cast<const platform::ImageReaders*>(r);
}

}  // namespace

Result<acquire::Radiograph> ReadRadiographFile(const std::string& path,
                                               std::span<const std::uint8_t> bytes,
                                               acquire::DicomDecoding dicom) {
  // As platform::ReadRadiograph decides, without Qt.
  if (acquire::ReadsAsDicom(path, bytes))
    return acquire::DecodeDicom(bytes, std::filesystem::path(path).filename().string(), dicom);
  std::string why;
  const platform::ImageReaders* r = Readers(why);
  if (r == nullptr)
    return Result<acquire::Radiograph>::Error(std::filesystem::path(path).filename().string() +
                                              ": " + why);
  return r->read_radiograph(path, bytes, dicom);
}

Result<acquire::RgbaImage> ReadPhotoFile(const std::string& path,
                                         std::span<const std::uint8_t> bytes) {
  std::string why;
  const platform::ImageReaders* r = Readers(why);
  if (r == nullptr)
    return Result<acquire::RgbaImage>::Error(std::filesystem::path(path).filename().string() +
                                             ": " + why);
  return r->read_photo(path, bytes);
}

}  // namespace vx::cli
