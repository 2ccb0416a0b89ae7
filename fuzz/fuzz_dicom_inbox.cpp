// Fuzz target: the DICOM node's check of a received object (a peer on the
// network writes the file). The request names the object's own class and
// instance when it has them, so that the checks after that match are reached.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "acquire/dicom_prescan.h"
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/oflog/oflog.h"
#include "dicomnet/dicom_inbox.h"

namespace {

std::string Text(DcmDataset* d, const DcmTagKey& tag) {
  OFString v;
  if (d == nullptr || d->findAndGetOFString(tag, v).bad()) return "";
  return std::string(v.c_str(), v.length());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = [] {
    OFLog::configure(OFLogger::OFF_LOG_LEVEL);
    return "/tmp/vx-fuzz-inbox-" + std::to_string(::getpid()) + ".dcm";
  }();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  DcmFileFormat file;
  std::string sop_class = "1.2.840.10008.5.1.4.1.1.7", instance = "1.2.3";
  // The harness's own look at the request must not overflow the stack on
  // what the check refuses.
  if (vx::acquire::PrescanDicomFile(path).ok() &&
      file.loadFile(path.c_str(), EXS_Unknown, EGL_noChange, 4096).good()) {
    sop_class = Text(file.getDataset(), DCM_SOPClassUID);
    instance = Text(file.getDataset(), DCM_SOPInstanceUID);
  }
  vx::InboxObject object;
  vx::InboxRefusal refusal;
  (void)vx::CheckReceivedObject(path, sop_class, instance, object, refusal);
  std::remove(path.c_str());
  return 0;
}
