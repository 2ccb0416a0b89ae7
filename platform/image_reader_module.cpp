/*
 * Hands the loader one static table of reader functions through a single unmangled symbol.
 */
#include "platform/image_reader_module.h"

extern "C" __attribute__((visibility("default"))) const void* vx_image_readers() {
  static const vx::platform::ImageReaders readers{
      &vx::platform::ReadRadiograph, &vx::platform::ReadPhoto, &vx::acquire::SetDicomCodecs};
  return &readers;
}
