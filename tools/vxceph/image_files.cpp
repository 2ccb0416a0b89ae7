#include "image_files.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "platform/image_reader_module.h"

namespace vx::cli {

namespace {

// The module beside the program (as the build puts it), loaded once.
const platform::ImageReaders* Readers(std::string& why) {
  static std::string failure;
  static const platform::ImageReaders* readers = [] {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::string module = (exe.parent_path() / VX_IMAGE_READERS_FILE).string();
    void* handle = ec ? nullptr : ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* e = ec ? nullptr : ::dlerror();
      failure =
          "the image readers cannot be loaded (" + (e != nullptr ? std::string(e) : module) + ")";
      return static_cast<const platform::ImageReaders*>(nullptr);
    }
    auto entry = reinterpret_cast<const platform::ImageReaders* (*)()>(
        ::dlsym(handle, platform::kImageReadersSymbol));
    if (entry == nullptr) failure = "the image readers cannot be loaded (" + module + ")";
    return entry != nullptr ? entry() : nullptr;
  }();
  why = failure;
  return readers;
}

}  // namespace

Result<acquire::Radiograph> ReadRadiographFile(const std::string& path,
                                               const std::vector<std::uint8_t>& bytes,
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
                                         const std::vector<std::uint8_t>& bytes) {
  std::string why;
  const platform::ImageReaders* r = Readers(why);
  if (r == nullptr)
    return Result<acquire::RgbaImage>::Error(std::filesystem::path(path).filename().string() +
                                             ": " + why);
  return r->read_photo(path, bytes);
}

}  // namespace vx::cli
