/*
 * Follows a source file from disk into a stored X-ray, and then the clearing away of what a new
 * import replaces. The tests that touch the disk work in a TempDir and compare the files, digests
 * or error kinds that come back. SmallXRay stands for a finished import, while the source is
 * either read by ReadSourceFile or built by hand. For a replacement the list of stale files is
 * made first and handed to MoveToBin, which returns the folder they went to.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "acquire/import_store.h"
#include "acquire/sha256.h"
#include "casefiles/calibration_file.h"
#include "support/temp_dir.h"

namespace {

using vx::test::FileExists;
using vx::test::ReadFile;
using vx::test::TempDir;

// The eight greys differ and come from both ends of the 0 to 63 range, so a swapped row or a lost
// pixel shows when the image is read back.
vx::acquire::ImportedXRay SmallXRay() {
  vx::acquire::ImportedXRay x;
  x.image.width = 4;
  x.image.height = 2;
  x.image.pixels = {0, 1, 2, 3, 60, 61, 62, 63};
  x.calibration.spacing.x_mm = x.calibration.spacing.y_mm = 0.1;
  x.calibration.spacing.source = vx::SpacingSource::kTyped;
  x.calibration.map_sx = x.calibration.map_sy = 0.5;
  return x;
}

// The other digest checks here compare against Sha256Hex itself, so this standard test message
// with its published digest is what anchors them.
TEST(Sha256, KnownDigest) {
  const std::string abc = "abc";
  EXPECT_EQ(vx::acquire::Sha256Hex(std::vector<std::uint8_t>(abc.begin(), abc.end())),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The digest taken on the second thread as the file comes in, piece by
// piece, is the digest of the whole: for an empty file, one piece, several
// and a piece's end falling anywhere, with threads faulting the pages in
// ahead of the reader (the larger two).
TEST(ReadSourceFile, TheDigestTakenWhileReadingIsTheWholeFilesDigest) {
  TempDir dir;
  for (std::size_t size : {std::size_t{0}, std::size_t{1000}, (std::size_t{9} << 20) + 3,
                           (std::size_t{33} << 20) + 5}) {
    SCOPED_TRACE(size);
    std::string content(size, '\0');
    // A lost or doubled byte shifts the pattern after it and changes the digest. Byte 3, for
    // example, is 23757 >> 3 = 2969, of which the cast keeps the low eight bits, 153.
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 7919) >> 3);
    dir.Write("source.dcm", content);
    auto file = vx::acquire::ReadSourceFile(dir.File("source.dcm"), 1u << 30);
    ASSERT_TRUE(file.ok()) << file.message();
    EXPECT_EQ(file->path, dir.File("source.dcm"));
    ASSERT_EQ(file->bytes.size(), size);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of content.
    EXPECT_TRUE(std::string(file->bytes.begin(), file->bytes.end()) == content);
    const std::string whole = vx::acquire::Sha256Hex(file->bytes);
    EXPECT_EQ(vx::acquire::SourceSha256(*file), whole);
    // Moved, as the callers move it, the digest goes with the bytes.
    const vx::acquire::SourceFile moved(std::move(file).value());
    EXPECT_EQ(vx::acquire::CalibrationWithSource(SmallXRay(), moved).source_sha256, whole);
  }
}

TEST(ReadSourceFile, RefusesAsReadWholeFileDoes) {
  TempDir dir;
  auto missing = vx::acquire::ReadSourceFile(dir.File("none.dcm"), 1u << 30);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.kind(), vx::ErrorKind::kCannotOpen);
  EXPECT_NE(missing.message().find("none.dcm"), std::string::npos);
  dir.Write("big.dcm", std::string(100, 'x'));
  // The file holds 100 bytes, one more than the limit given.
  auto big = vx::acquire::ReadSourceFile(dir.File("big.dcm"), 99);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.kind(), vx::ErrorKind::kTooLarge);
  EXPECT_EQ(big.message(), dir.File("big.dcm") + ": file is too large");
  // Linux lets a folder be opened for reading, so refusing it with its own kind takes more than a
  // failed open.
  auto folder = vx::acquire::ReadSourceFile(dir.path(), 1u << 30);
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.kind(), vx::ErrorKind::kNotRegularFile);
}

TEST(StoreXRay, WritesTheImageTheCalibrationAndTheOriginal) {
  TempDir dir;
  // The test never creates this path, so the stored original has to come from the bytes. The
  // upper-case extension becomes lower case in the stored name, while the calibration keeps the
  // file name as it was.
  const vx::acquire::SourceFile src{"/somewhere/Ceph Lateral.DCM", {1, 2, 3, 4, 5}};
  ASSERT_TRUE(vx::acquire::StoreXRay(dir.path(), "intr2", SmallXRay(), src).ok());
  EXPECT_EQ(ReadFile(dir.File("originals/intr2-xray.dcm")), std::string("\1\2\3\4\5"));
  auto img = vx::ReadPhaseImage(dir.File("intr2.kel"), vx::PhaseImageKind::kXRay);
  ASSERT_TRUE(img.ok());
  EXPECT_EQ(img->pixels, SmallXRay().image.pixels);
  auto cal = vx::ReadCalibrationFile(dir.File("intr2x.cal"));
  ASSERT_TRUE(cal.ok()) << cal.message();
  EXPECT_EQ(cal->source_name, "Ceph Lateral.DCM");
  EXPECT_EQ(cal->source_size, 5u);
  EXPECT_EQ(cal->source_sha256, vx::acquire::Sha256Hex(src.bytes));
  EXPECT_EQ(cal->map_sx, 0.5);
}

TEST(StaleFiles, ANewXRayMakesWhatWasMadeOnTheOldOneStaleButNotTheScan) {
  TempDir dir;
  for (const char* f :
       {"start.kel", "startx.cal", "start.ana", "startp.kel", "startd.kel", "starts.dat",
        "startupp.kel", "starti.dat", "final.ana", "originals/start-xray.tif",
        "originals/start-photo.jpg", "originals/start-xrayold.tif"})
    dir.Write(f, "x");
  // Paths are made relative to the temporary folder and sorted, so the order in which the lists
  // are built does not matter.
  auto names = [&](const std::vector<std::string>& paths) {
    std::vector<std::string> n;
    for (const auto& p : paths)
      n.push_back(std::filesystem::path(p).lexically_relative(dir.path()).string());
    std::sort(n.begin(), n.end());
    return n;
  };
  // The final phase, the photo's original and start-xrayold.tif stay off this list: a shared
  // beginning of the name is not enough to match.
  EXPECT_EQ(
      names(vx::acquire::StaleFilesForXRay(dir.path(), "start")),
      (std::vector<std::string>{"originals/start-xray.tif", "start.ana", "start.kel", "startd.kel",
                                "starti.dat", "startp.kel", "starts.dat", "startx.cal"}));
  // The points, the X-ray and its calibration outlast a new photo; startp.kel, startd.kel and
  // starts.dat go stale either way.
  EXPECT_EQ(names(vx::acquire::StaleFilesForPhoto(dir.path(), "start")),
            (std::vector<std::string>{"originals/start-photo.jpg", "startd.kel", "startp.kel",
                                      "starts.dat", "startupp.kel"}));
}

TEST(MoveToBin, MovesEverythingIntoOneDatedFolder) {
  TempDir dir;
  dir.Write("start.ana", "points");
  dir.Write("startp.kel", "photo");
  auto moved = vx::acquire::MoveToBin(dir.path(), "start", "xray",
                                      vx::acquire::StaleFilesForXRay(dir.path(), "start"), 0);
  ASSERT_TRUE(moved.ok()) << moved.message();
  EXPECT_FALSE(FileExists(dir.File("start.ana")));
  EXPECT_EQ(ReadFile(*moved + "/start.ana"), "points");
  EXPECT_EQ(ReadFile(*moved + "/startp.kel"), "photo");
  EXPECT_EQ(std::filesystem::path(*moved).parent_path().filename(), "deleted");
  // rfind from position 0 tests for a prefix, so the rest of the folder's name is left open.
  EXPECT_EQ(std::filesystem::path(*moved).filename().string().rfind("start-xray-", 0), 0u);
}

}  // namespace
