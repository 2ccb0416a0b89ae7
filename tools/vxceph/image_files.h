// The radiograph and photo files of the import commands: DICOM read here
// through the library, every other format through Qt's readers, which live
// in a module beside vxceph (platform/image_reader_module.h) loaded the
// first time such a file comes. Results as platform/image_reader.h; when the
// module cannot be loaded, a failure that says so.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "acquire/dicom_reader.h"
#include "acquire/grey_image.h"
#include "acquire/photo_import.h"
#include "mem/result.h"

namespace vx::cli {

// With kInBytes a DICOM file's greys may stay in `bytes` (see
// acquire::DecodeDicom), which must then outlive the result.
Result<acquire::Radiograph> ReadRadiographFile(const std::string& path,
                                               std::span<const std::uint8_t> bytes,
                                               acquire::DicomDecoding dicom);
Result<acquire::RgbaImage> ReadPhotoFile(const std::string& path,
                                         std::span<const std::uint8_t> bytes);

}  // namespace vx::cli
