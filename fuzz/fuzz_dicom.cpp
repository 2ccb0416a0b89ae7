// Fuzz target: the DICOM radiograph decoder of the X-ray import.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "acquire/dicom_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  (void)vx::acquire::LooksLikeDicom(bytes);
  (void)vx::acquire::DecodeDicom(bytes, "ceph.dcm");
  return 0;
}
