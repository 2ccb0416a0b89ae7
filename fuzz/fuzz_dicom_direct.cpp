// Fuzz target: the direct reading of a grey DICOM frame against DCMTK's
// rendering of it. Both must accept or refuse alike and, where they accept,
// give the same greys and window to the bit; any difference stops here.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "acquire/dicom_codecs.h"
#include "acquire/dicom_reader.h"

// DCMTK's JPEG, JPEG-LS and colour support, as the window program has it.
[[maybe_unused]] static const bool kCodecs =
    (vx::acquire::SetDicomCodecs(&vx::acquire::RegisterLinkedDicomCodecs), true);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vx::acquire::DicomDecoding;
  const std::vector<std::uint8_t> bytes(data, data + size);
  const auto rendered = vx::acquire::DecodeDicom(bytes, "ceph.dcm", DicomDecoding::kRendered);
  const auto direct = vx::acquire::DecodeDicom(bytes, "ceph.dcm", DicomDecoding::kInBytes);
  if (rendered.ok() != direct.ok()) std::abort();
  if (!rendered.ok()) return 0;
  const vx::acquire::GreyImage& a = rendered->grey;
  const vx::acquire::GreyImage& b = direct->grey;
  if (a.width != b.width || a.height != b.height || a.size() != b.size()) std::abort();
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a.data()[i] != b.data()[i]) std::abort();
  if (rendered->window.low != direct->window.low || rendered->window.high != direct->window.high)
    std::abort();
  return 0;
}
