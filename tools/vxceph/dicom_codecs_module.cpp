// DCMTK's JPEG, JPEG-LS and colour support, loaded by an import the first
// time a file needs it: the entry registers them and gives what
// RegisterLinkedDicomCodecs said.
#include <string>

#include "acquire/dicom_codecs.h"

extern "C" __attribute__((visibility("default"))) const void* vx_dicom_codecs_entry() {
  static const std::string registered = vx::acquire::RegisterLinkedDicomCodecs();
  return &registered;
}
