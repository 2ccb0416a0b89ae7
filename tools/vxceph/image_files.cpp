/*
 * Decodes source files for the import commands and loads decoder modules only when a file calls
 * for them. DICOM is decoded directly through the acquire library; other radiographs and all
 * photos go to a table of readers fetched from a module. Both routes are given LoadDicomCodecs as
 * a callback, so the codec module stays unloaded until a decoder asks for it.
 */
#include "image_files.h"

#include <filesystem>
#include <span>
#include <string>

#include "acquire/dicom_reader.h"
#include "modules.h"
#include "platform/image_reader_module.h"

namespace vx::cli {

namespace {

// DCMTK's JPEG, JPEG-LS and colour support from its module, for a DICOM
// file that needs it.
std::string LoadDicomCodecs() {
  // The text returned is either the load failure or a copy of what the module's registration
  // reported.
  std::string why;
  const void* registered = ModuleEntry(VX_DICOM_CODECS_FILE, "vx_dicom_codecs_entry", why);
  if (registered == nullptr) return "the decoders for compressed and colour images " + why;
  return *static_cast<const std::string*>(registered);
}

// Null means failure, with why already a full phrase for the caller to put after the file name.
const platform::ImageReaders* Readers(std::string& why) {
  const void* r = ModuleEntry(VX_IMAGE_READERS_FILE, platform::kImageReadersSymbol, why);
  if (r == nullptr) {
    why = "the image readers " + why;
    return nullptr;
  }
  const auto* readers = static_cast<const platform::ImageReaders*>(r);
  // The module gets the hook before its readers are handed out, since a reader may need the
  // codecs.
  readers->set_dicom_codecs(&LoadDicomCodecs);
  return readers;
}

}  // namespace

Result<acquire::Radiograph> ReadRadiographFile(const std::string& path,
                                               std::span<const std::uint8_t> bytes,
                                               acquire::DicomDecoding dicom) {
  // As platform::ReadRadiograph decides, without Qt.
  acquire::SetDicomCodecs(&LoadDicomCodecs);
  // The hook is set before this branch because DecodeDicom may call it. A DICOM file returns here
  // without the readers module being loaded.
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
