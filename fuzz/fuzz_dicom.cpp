// Fuzz target: the DICOM radiograph decoder of the X-ray import.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "acquire/dicom_codecs.h"
#include "acquire/dicom_reader.h"

// DCMTK's JPEG, JPEG-LS and colour support, as the window program has it.
[[maybe_unused]] static const bool kCodecs =
    (vx::acquire::SetDicomCodecs(&vx::acquire::RegisterLinkedDicomCodecs), true);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  (void)vx::acquire::LooksLikeDicom(bytes);
  (void)vx::acquire::DecodeDicom(bytes, "ceph.dcm");
  return 0;
}
