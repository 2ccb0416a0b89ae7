// The image readers of image_reader.h as a module that vxceph loads only
// when a file is not DICOM: Qt and the forty libraries it brings are then
// not mapped and relocated at every start of a command that does not use
// them. The module carries its own copy of the library code the readers
// call and shows only its entry point.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/image_reader.h"

namespace vx::platform {

struct ImageReaders {
  Result<acquire::Radiograph> (*read_radiograph)(const std::string& path,
                                                 std::span<const std::uint8_t> bytes,
                                                 acquire::DicomDecoding dicom);
  Result<acquire::RgbaImage> (*read_photo)(const std::string& path,
                                           std::span<const std::uint8_t> bytes);
  // How the module's own copy of the DICOM decoder gets DCMTK's JPEG and
  // colour support (acquire::SetDicomCodecs): from vxceph, which loads it
  // only when a file needs it.
  void (*set_dicom_codecs)(acquire::DicomCodecProvider provide) noexcept;
};

// The module's one symbol: extern "C" const void* vx_image_readers(), which
// gives its ImageReaders.
inline constexpr const char* kImageReadersSymbol = "vx_image_readers";

}  // namespace vx::platform
