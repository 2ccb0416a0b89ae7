#include "platform/image_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "acquire/dicom_reader.h"
#include "mem/atomic_file.h"
#include "support/source_images.h"
#include "support/temp_dir.h"

namespace {

using vx::ErrorKind;
using vx::test::GreySource;
using vx::test::TempDir;

GreySource Flat(int width, int height) {
  GreySource s;
  s.width = width;
  s.height = height;
  s.pixels.assign(static_cast<std::size_t>(width) * height, 500);
  return s;
}

// A source wider than any reader takes is refused by its size, whichever
// decoder reads it, and nothing is thrown for a file that is only bad.
TEST(ImageReader, RefusalsCarryTheirKind) {
  TempDir dir;
  const int wide = vx::acquire::kMaxSourceSide + 1;
  ASSERT_EQ(vx::test::WriteGreyImage(dir.File("wide.png"), Flat(wide, 1), false, "PNG"), "");
  ASSERT_EQ(vx::test::WriteDicom(dir.File("wide.dcm"), Flat(wide, 1), {}), "");
  ASSERT_EQ(vx::test::WriteGreyImage(dir.File("small.png"), Flat(40, 30), false, "PNG"), "");
  ASSERT_EQ(vx::test::WriteDicom(dir.File("small.dcm"), Flat(40, 30), {}), "");
  dir.Write("letter.png", "this is a letter, not a picture");
  const struct {
    const char* name;
    ErrorKind radiograph, photo;
  } cases[] = {
      {"wide.png", ErrorKind::kTooLarge, ErrorKind::kTooLarge},
      {"wide.dcm", ErrorKind::kTooLarge, ErrorKind::kOther},  // Qt does not read DICOM
      {"small.png", ErrorKind::kNone, ErrorKind::kNone},
      {"small.dcm", ErrorKind::kNone, ErrorKind::kOther},
      {"letter.png", ErrorKind::kOther, ErrorKind::kOther},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = vx::ReadWholeFile(dir.File(c.name));
    ASSERT_TRUE(bytes.ok()) << bytes.message();
    auto radiograph = vx::platform::ReadRadiograph(dir.File(c.name), *bytes);
    EXPECT_EQ(radiograph.kind(), c.radiograph) << radiograph.message();
    auto photo = vx::platform::ReadPhoto(dir.File(c.name), *bytes);
    EXPECT_EQ(photo.kind(), c.photo) << photo.message();
  }
}

}  // namespace
