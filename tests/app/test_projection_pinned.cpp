// End-to-end results of both projections on the generated case, pinned by
// the hash of the display's bytes: any change to the resampler, the spline,
// the mesh warp or the guides they are driven by shows here, even one that
// every unit test of those parts lets through. When a change is meant, the
// failure message gives the new hash to pin.
#include <gtest/gtest.h>

#include <QImage>

#include <cstdint>
#include <cstdio>
#include <string>

#include "projection_case.h"

namespace vx::test {
namespace {

// FNV-1a, 64 bits: enough to tell two displays apart, and easy to state.
std::string Fnv1a(const std::string& bytes) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char text[24];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

// The window's picture as shown (photo, markers, guides), row by row in
// 32-bit RGB, hashed.
std::string PictureHash(const std::string& png) {
  const QImage shown(QString::fromStdString(png));
  if (shown.isNull()) return "no picture";
  const QImage rgb = shown.convertToFormat(QImage::Format_RGB32);
  std::string bytes;
  for (int y = 0; y < rgb.height(); ++y)
    bytes.append(reinterpret_cast<const char*>(rgb.constScanLine(y)),
                 static_cast<std::size_t>(rgb.width()) * 4);
  return std::to_string(rgb.width()) + "x" + std::to_string(rgb.height()) + " " + Fnv1a(bytes);
}

class PinnedProjectionTest : public ProjectionCaseTest {};

TEST_F(PinnedProjectionTest, MandibularProjectionOfTheGeneratedCase) {
  // Projection line above the upper lip to the lips, 9 steps forward.
  const ScriptRun run = Run("menu image 145\npress 109\nclick 480 250\nclick 500 330\n" +
                            Presses(111, 9) + "press 104\ndump displaybits @/proj.bin\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  const std::string bits = Dumped("proj.bin");
  ASSERT_EQ(bits.size(), kDisp);
  EXPECT_EQ(Fnv1a(bits), "c2bcd758ab2a3987");
}

TEST_F(PinnedProjectionTest, DentalProjectionOfTheGeneratedCase) {
  // Upper incisor 4 steps forward and tipped once, lower incisor 8 steps forward.
  const ScriptRun run = Run("post Vorantix:MAIN 409\n" + Presses(116, 4) + Presses(118, 1) +
                            Presses(122, 8) + "press 104\ndump displaybits @/proj.bin\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  const std::string bits = Dumped("proj.bin");
  ASSERT_EQ(bits.size(), kDisp);
  EXPECT_EQ(Fnv1a(bits), "ab0560bcb944d95f");
}

// What the projection window shows after Project, after Projects again on
// the unchanged mesh, and through Toggle to the photo and back: each repaint
// gives exactly the pixels a repaint of the whole picture gave when every
// marker and guide was drawn line by line.
TEST_F(PinnedProjectionTest, MandibularProjectionWindowPicture) {
  const std::string dir = drive.path() + "/";
  const ScriptRun run =
      Run("menu image 145\npress 109\nclick 480 250\nclick 500 330\n" + Presses(111, 9) +
          "press 104\ndump window image @/first.png\n" + Presses(104, 2) +
          "dump window image @/third.png\n" + "press 103\ndump window image @/photo.png\n" +
          "press 103\ndump window image @/back.png\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  const std::string projected = "636x664 0b812d86da75ff1c";
  EXPECT_EQ(PictureHash(dir + "first.png"), projected);
  EXPECT_EQ(PictureHash(dir + "third.png"), projected);
  EXPECT_EQ(PictureHash(dir + "photo.png"), "636x664 62f9cf14dd7f87b8");
  EXPECT_EQ(PictureHash(dir + "back.png"), projected);
}

TEST_F(PinnedProjectionTest, DentalProjectionWindowPicture) {
  const std::string dir = drive.path() + "/";
  const ScriptRun run = Run("post Vorantix:MAIN 409\n" + Presses(116, 4) + Presses(118, 1) +
                            Presses(122, 8) + "press 104\ndump window image @/first.png\n" +
                            "press 104\ndump window image @/again.png\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_EQ(PictureHash(dir + "first.png"), "636x664 0b424a6f9c99d418");
  EXPECT_EQ(PictureHash(dir + "again.png"), "636x664 0b424a6f9c99d418");
}

}  // namespace
}  // namespace vx::test
