// Fuzz target: the Qt image readers of the X-ray and photo imports (TIFF,
// PNG, JPEG, BMP and the other formats Qt reads).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "acquire/dicom_codecs.h"
#include "acquire/dicom_reader.h"
#include "platform/image_reader.h"

// DCMTK's JPEG, JPEG-LS and colour support, as the window program has it.
[[maybe_unused]] static const bool kCodecs =
    (vx::acquire::SetDicomCodecs(&vx::acquire::RegisterLinkedDicomCodecs), true);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  (void)vx::platform::ReadRadiograph("ceph.tif", bytes);
  (void)vx::platform::ReadPhoto("face.jpg", bytes);
  return 0;
}
