// Fuzz target: the patient and study read from an X-ray's original (a file a
// PACS sent or a user brought) and written back into the objects sent to the
// PACS.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/oflog/oflog.h"
#include "dicomnet/dicom_inbox.h"
#include "dicomnet/pacs_objects.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = [] {
    OFLog::configure(OFLogger::OFF_LOG_LEVEL);
    return "/tmp/vx-fuzz-identity-" + std::to_string(::getpid());
  }();
  const std::string original = path + ".dcm", sent = path + "-sc.dcm";
  std::FILE* f = std::fopen(original.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  const auto who = vx::ReadDicomIdentity(original);
  if (who.ok()) {
    if (!vx::IsValidUid(who->study_uid)) __builtin_trap();
    vx::SeriesOf series{"1.2.3.4", "1.2.3.4.5", 1, "traced X-ray"};
    vx::CapturedImage image{1, 1, {1, 2, 3}, 0, 0};
    (void)vx::WriteSecondaryCapture(sent, *who, series, image);
    std::remove(sent.c_str());
  }
  std::remove(original.c_str());
  return 0;
}
