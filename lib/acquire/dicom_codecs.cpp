#include "acquire/dicom_codecs.h"

#include <cstdlib>
#include <mutex>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmimage/diregist.h"  // colour rendering (RGB, YBR), registered by being linked
#include "dcmtk/dcmjpeg/djdecode.h"
#include "dcmtk/dcmjpls/djdecode.h"

namespace vx::acquire {

std::string RegisterLinkedDicomCodecs() {
  // Taken back at exit before DCMTK's list of codecs goes (else what the
  // list held is lost for a leak checker, depending on which library ends
  // first).
  static std::once_flag registered;
  std::call_once(registered, [] {
    DJDecoderRegistration::registerCodecs();
    DJLSDecoderRegistration::registerCodecs();
    std::atexit([] {
      DJLSDecoderRegistration::cleanup();
      DJDecoderRegistration::cleanup();
    });
  });
  return {};
}

}  // namespace vx::acquire
