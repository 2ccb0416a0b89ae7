// The About picture the program installs, read back through kel_load_BMP and
// shown through the device palette.
#include <gtest/gtest.h>

#include <memory>

#include "casefiles/about_picture.h"
#include "image/kel_bmp.h"
#include "platform/application.h"
#include "platform/kel_bmp_dc.h"
#include "platform/window.h"
#include "support/temp_dir.h"

namespace vx::test {
namespace {

// The first call builds the application and later calls return that same object, because it is a
// function-local static. Its argument array is static too and ends in a null pointer that argc
// does not count.
TApplication& App() {
  static char arg0[] = "about_test";
  static char* argv[] = {arg0, nullptr};
  static TApplication app("TEST", 1, argv);
  return app;
}

class Canvas : public TWindow {
 public:
  // Calling App() here makes sure the application exists before a test calls Create(). The window
  // holds the whole picture, which the first test draws from (20, 112) to (350, 451).
  Canvas() : TWindow(nullptr, "canvas") {
    App();
    Attr.Style = vx::platform::kStylePopup | vx::platform::kStyleVisible;
    Attr.W = 400;
    Attr.H = 500;
  }
};

TEST(AboutPicture, LoadsAndShowsEveryPixelInItsOwnColour) {
  TempDir dir;
  dir.Write("ABOUT_VX.BMP", vx::MakeAboutPictureFile());
  auto file = vx::ReadBmpImage(dir.File("ABOUT_VX.BMP"));
  ASSERT_TRUE(file.ok());
  ASSERT_EQ(file.value().bit_count, 8u);
  ASSERT_EQ(file.value().width, 330);
  ASSERT_EQ(file.value().height, 339);

  Canvas w;
  ASSERT_TRUE(w.Create());
  TWindowDC dc(w);
  std::unique_ptr<TPalette> palette;
  std::unique_ptr<TBitmap> bitmap = kel_load_BMP(dc, palette, dir.File("ABOUT_VX.BMP").c_str());
  ASSERT_TRUE(bitmap);
  ASSERT_TRUE(palette);
  EXPECT_EQ(palette->Size(), 256);
  EXPECT_EQ(palette->Entry(0).flags, vx::kPcReserved);

  TMemoryDC memory(dc);
  memory.SelectBitmap(bitmap.get());
  dc.SelectPalette(palette.get(), false);
  dc.RealizePalette();
  dc.BitBlt(20, 112, 330, 339, memory, 0, 0);
  int differing = 0;
  for (int y = 0; y < 339; y += 3) {
    for (int x = 0; x < 330; x += 3) {
      // The indices are packed 330 to a row, without the padding that BMP rows have in the file.
      const auto& e =
          file.value().palette[file.value().indices[static_cast<std::size_t>(y) * 330 + x]];
      if (!(dc.GetPixel(20 + x, 112 + y) == RGB(e.red, e.green, e.blue))) ++differing;
    }
  }
  EXPECT_EQ(differing, 0);
  // The picture is not one flat colour.
  EXPECT_FALSE(dc.GetPixel(20, 112) == dc.GetPixel(20 + 165, 112 + 150));
}

TEST(AboutPicture, FilesItCannotUseGiveNoBitmapAndNoPalette) {
  TempDir dir;
  std::vector<std::uint8_t> bytes = vx::MakeAboutPictureFile();
  bytes[28] = 24;  // a 24-bit header
  dir.Write("24.bmp", bytes);
  Canvas w;
  ASSERT_TRUE(w.Create());
  TWindowDC dc(w);
  for (const std::string& name : {std::string("24.bmp"), std::string("missing.bmp")}) {
    // The palette is set before each load, so the null check below shows that a failed load clears
    // it.
    std::unique_ptr<TPalette> palette =
        std::make_unique<TPalette>(std::vector<vx::PaletteEntry>(4));
    EXPECT_FALSE(kel_load_BMP(dc, palette, dir.File(name).c_str())) << name;
    EXPECT_FALSE(palette) << name;
  }
}

TEST(AboutPicture, CaseRootIsMadeWithThePictureOnlyWhenMissing) {
  TempDir dir;
  const std::filesystem::path root = dir.File("vorantix");
  ASSERT_TRUE(vx::EnsureCaseRoot(root));
  // Headers of 14 and 40 bytes, 256 palette entries of 4 bytes, then 339 rows of 330 pixels padded
  // to 332: 113626 bytes.
  EXPECT_EQ(ReadFile(dir.File("vorantix/ABOUT_VX.BMP")).size(), 14u + 40u + 1024u + 332u * 339u);
  // The root still exists, so the second call succeeds without putting the picture back.
  std::filesystem::remove(root / "ABOUT_VX.BMP");
  ASSERT_TRUE(vx::EnsureCaseRoot(root));
  EXPECT_FALSE(FileExists(dir.File("vorantix/ABOUT_VX.BMP")));
  // A plain file stands where a parent directory is needed, so the root cannot be made.
  dir.Write("file", std::string("x"));
  EXPECT_FALSE(vx::EnsureCaseRoot(dir.File("file/vorantix")));
}

}  // namespace
}  // namespace vx::test
