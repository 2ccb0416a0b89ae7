// vxceph import-xray / import-photo on radiographs and photos the tests make
// themselves, and measure --precise on what they give.
#include <gtest/gtest.h>
#include <zlib.h>

#include <QImage>
#include <QImageWriter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "casefiles/calibration_file.h"
#include "casefiles/points_file.h"
#include "image/phase_image.h"
#include "mem/atomic_file.h"
#include "support/run_tool.h"
#include "support/source_images.h"
#include "support/temp_dir.h"

namespace {

using vx::test::DicomOptions;
using vx::test::GreySource;
using vx::test::RunVxceph;
using vx::test::TempDir;

// The way from source pixels to pixels of the .kel image: x becomes sx * x + ox and y becomes sy *
// y + oy.
struct Map {
  double sx = 0, ox = 0, sy = 0, oy = 0;
};

// The S-N distance `vxceph measure` prints for DIR/start (its fifth row),
// checked valid; NaN when the row is not there.
double MeasuredSellaNasion(const std::string& dir, bool precise) {
  std::vector<std::string> args = {"measure", dir, "start"};
  if (precise) args.push_back("--precise");
  const auto run = vx::test::RunVxceph(args);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  std::istringstream in(run.out);
  std::string line;
  for (int k = 0; k <= 5; ++k) std::getline(in, line);
  std::istringstream f(line);
  std::string slot, name, valid, value;
  std::getline(f, slot, '\t');
  std::getline(f, name, '\t');
  std::getline(f, valid, '\t');
  std::getline(f, value, '\t');
  EXPECT_EQ(name, "SellaNasion") << run.out;
  EXPECT_EQ(valid, "1");
  return name == "SellaNasion" ? std::stod(value) : std::nan("");
}

// Reads "MAP sx ox sy oy" from the start of the tool's output; what follows is ignored. The check
// of the word does not end the test, so a wrong output shows up again in the measurements made
// with the map.
Map ParseMap(const std::string& out) {
  Map m;
  std::istringstream in(out);
  std::string word;
  in >> word >> m.sx >> m.ox >> m.sy >> m.oy;
  EXPECT_EQ(word, "MAP") << out;
  return m;
}

// 2000 x 2000, background 500, a bar of 3500 from x 500 to 1500 (1000
// pixels: 100.0 mm at 0.1 mm a pixel) on rows 998 .. 1002.
GreySource Bar16() { return vx::test::BarSource(2000, 2000, 500, 3500, 500, 1500, 1000); }
// The same bar in 8-bit greys. Four greys make one X-ray level, so the background of 40 becomes
// level 10 and the bar of 220 becomes level 55.
GreySource Bar8() { return vx::test::BarSource(2000, 2000, 40, 220, 500, 1500, 1000); }

// Sella and Nasion on the bar's two ends through the printed map, the other
// landmarks anywhere; then S-N from measure --precise and from measure.
void ExpectBarMeasures100(const TempDir& dir, const Map& m, double bar_x0 = 500,
                          double bar_x1 = 1500, double bar_y = 1000.5) {
  vx::CephPointSet set{};
  for (int i = 0; i < vx::kLandmarkCount; ++i)
    set[static_cast<std::size_t>(i)] = {static_cast<std::int16_t>(100 + 20 * i), 300, 1};
  auto px = [&](double x, double y) {
    return vx::CephMarkPoint{static_cast<std::int16_t>(std::lround(m.sx * x + m.ox)),
                             static_cast<std::int16_t>(std::lround(m.sy * y + m.oy)), 1};
  };
  set[vx::kSella] = px(bar_x0, bar_y);
  set[vx::kNasion] = px(bar_x1, bar_y);
  ASSERT_TRUE(vx::WritePointsFile(dir.File("start.ana"), set).ok());
  auto sn = [&](bool precise) { return MeasuredSellaNasion(dir.path(), precise); };
  EXPECT_NEAR(sn(true), 100.0, 0.3);
  EXPECT_NEAR(sn(false), 100.0, 1.0);
}

// A file that cannot be read is reported and gives an empty image, so callers find a width of 0
// and no pixels.
vx::PhaseImage ReadXRay(const std::string& path) {
  auto img = vx::ReadPhaseImage(path, vx::PhaseImageKind::kXRay);
  EXPECT_TRUE(img.ok()) << img.message();
  return img.ok() ? *img : vx::PhaseImage{};
}

// The level at a source position. The cast drops the fraction, which picks the pixel that contains
// the mapped point. The position must fall inside the image, as there is no range check.
int LevelAt(const vx::PhaseImage& img, const Map& m, double x, double y) {
  const int ix = static_cast<int>(m.sx * x + m.ox), iy = static_cast<int>(m.sy * y + m.oy);
  return img.pixels[static_cast<std::size_t>(iy) * img.width + ix];
}

TEST(ImportXRay, DicomWithPixelSpacingGivesTrueMillimetres) {
  TempDir dir;
  DicomOptions o;
  o.pixel_spacing = {{0.1, 0.1}};
  o.window = {{2000, 4000}};  // 0 .. 4000
  ASSERT_EQ(vx::test::WriteDicom(dir.File("ceph.dcm"), Bar16(), o), "");
  const auto run = RunVxceph({"import-xray", dir.File("ceph.dcm"), dir.File("start.kel")});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const Map m = ParseMap(run.out);
  // The 186.563 mm field at 0.1 mm over 1272 pixels, centred on the source.
  EXPECT_NEAR(m.sx, 1272 / 1865.63, 1e-3);
  EXPECT_NEAR(m.sx * 1000 + m.ox, 636, 1e-6);
  const vx::PhaseImage img = ReadXRay(dir.File("start.kel"));
  EXPECT_EQ(img.width, 1272);
  EXPECT_EQ(img.height, 1328);
  EXPECT_NEAR(LevelAt(img, m, 1000, 1000.5), 3500 * 64 / 4000, 1);
  EXPECT_NEAR(LevelAt(img, m, 1000, 600), 500 * 64 / 4000, 1);
  auto cal = vx::ReadCalibrationFile(dir.File("startx.cal"));
  ASSERT_TRUE(cal.ok()) << cal.message();
  EXPECT_EQ(cal->spacing_source_name(), vx::kSpacingFromPixelSpacing);
  EXPECT_EQ(cal->source_name, "ceph.dcm");
  EXPECT_EQ(cal->source_sha256.size(), 64u);
  EXPECT_DOUBLE_EQ(cal->map_sx, m.sx);
  ExpectBarMeasures100(dir, m);
}

TEST(ImportXRay, ExportCsvPreciseGivesTheTrueDistancesOfEveryPhase) {
  TempDir dir;
  // export-csv takes the folder above the cases, so the image goes into a case folder of its own
  // with patient details.
  const std::string case_dir = dir.MakeDir("root/1001");
  dir.Write("root/1001/patinfo.dat", "Bar Patient\r\n1001\r\n30\r\n0\r\nf\r\n2026-12-01\r\n");
  DicomOptions o;
  o.pixel_spacing = {{0.1, 0.1}};
  ASSERT_EQ(vx::test::WriteDicom(dir.File("ceph.dcm"), Bar16(), o), "");
  const auto run = RunVxceph({"import-xray", dir.File("ceph.dcm"), case_dir + "/start.kel"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const Map m = ParseMap(run.out);
  vx::CephPointSet set{};
  for (int i = 0; i < vx::kLandmarkCount; ++i)
    set[static_cast<std::size_t>(i)] = {static_cast<std::int16_t>(100 + 20 * i), 300, 1};
  // Both ends are on row 600, so the distance depends on the columns alone: about 682 pixels for
  // the 1000 source pixels.
  set[vx::kSella] = {static_cast<std::int16_t>(std::lround(m.sx * 500 + m.ox)), 600, 1};
  set[vx::kNasion] = {static_cast<std::int16_t>(std::lround(m.sx * 1500 + m.ox)), 600, 1};
  ASSERT_TRUE(vx::WritePointsFile(case_dir + "/start.ana", set).ok());
  const auto csv = RunVxceph({"export-csv", dir.File("root"), "--precise"});
  ASSERT_EQ(csv.exit_code, 0) << csv.err;
  std::istringstream in(csv.out);
  std::string header, row;
  std::getline(in, header);
  std::getline(in, row);
  std::vector<std::string> h, r;
  // Each round adds an empty string and reads the next field into it. The last read fails and
  // leaves one empty string at the end, in the header and in the row alike, so the indices still
  // match. Fields are split at plain commas, which is enough as the patient's name has none.
  for (std::istringstream hs(header); std::getline(hs, h.emplace_back(), ',');) {
  }
  for (std::istringstream rs(row); std::getline(rs, r.emplace_back(), ',');) {
  }
  const auto at = std::find(h.begin(), h.end(), "SellaNasion") - h.begin();
  // If the column is missing, the index equals the size of the header, and this stops the test
  // before the row is read past its end.
  ASSERT_LT(static_cast<std::size_t>(at), r.size());
  const std::string sn = r[static_cast<std::size_t>(at)];
  // The point and two digits make 3 characters: in "100.02" the size is 6 and the point is at 3.
  EXPECT_EQ(sn.size() - sn.find('.'), 3u) << sn;  // two decimals
  EXPECT_NEAR(std::stod(sn), 100.0, 0.3) << row;
}

// DICOM is read without Qt's readers, which vxceph loads from beside it for
// other formats only: a vxceph without them still imports DICOM and says,
// naming the file, why it cannot import a PNG.
TEST(ImportXRay, DicomNeedsNoImageReaderModule) {
  TempDir dir;
  const std::string alone = dir.File("vxceph");
  std::filesystem::copy_file(VXCEPH_PATH, alone);
  DicomOptions o;
  o.pixel_spacing = {{0.1, 0.1}};
  ASSERT_EQ(vx::test::WriteDicom(dir.File("ceph.dcm"), Bar16(), o), "");
  const auto dicom =
      vx::test::RunProgram(alone, {"import-xray", dir.File("ceph.dcm"), dir.File("start.kel")});
  ASSERT_EQ(dicom.exit_code, 0) << dicom.err;
  ExpectBarMeasures100(dir, ParseMap(dicom.out));
  ASSERT_EQ(vx::test::WriteGreyImage(dir.File("ceph.png"), Bar8(), false, "png"), "");
  const auto png = vx::test::RunProgram(
      alone, {"import-xray", dir.File("ceph.png"), dir.File("other.kel"), "--film"});
  EXPECT_EQ(png.exit_code, 1);
  EXPECT_EQ(png.err.rfind("vxceph: ceph.png: the image readers cannot be loaded (", 0), 0u)
      << png.err;
  EXPECT_FALSE(std::filesystem::exists(dir.File("other.kel")));
}

TEST(ImportXRay, DicomFilesWithoutAnExtension) {
  TempDir dir;
  DicomOptions o;
  o.pixel_spacing = {{0.1, 0.1}};
  ASSERT_EQ(vx::test::WriteDicom(dir.File("IM0001"), Bar16(), o), "");
  // The second file is written without the preamble. A DICOM file normally has 128 bytes and then
  // the letters DICM, so the four bytes at offset 128 must differ between the two files, or the
  // test would try the same form twice.
  o.bare_dataset = true;
  ASSERT_EQ(vx::test::WriteDicom(dir.File("IM0002"), Bar16(), o), "");
  EXPECT_NE(vx::test::ReadFile(dir.File("IM0001")).substr(128, 4),
            vx::test::ReadFile(dir.File("IM0002")).substr(128, 4));
  for (const char* name : {"IM0001", "IM0002"}) {
    const auto run = RunVxceph({"import-xray", dir.File(name), dir.File("start.kel")});
    ASSERT_EQ(run.exit_code, 0) << name << ": " << run.err;
    ExpectBarMeasures100(dir, ParseMap(run.out));
  }
}

TEST(ImportXRay, DicomImagerSpacingIsCorrectedByTheMagnification) {
  TempDir dir;
  DicomOptions o;
  o.imager_spacing = {{0.11, 0.11}};
  o.magnification = 1.1;
  ASSERT_EQ(vx::test::WriteDicom(dir.File("ceph.dcm"), Bar16(), o), "");
  const auto run = RunVxceph({"import-xray", dir.File("ceph.dcm"), dir.File("start.kel")});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ExpectBarMeasures100(dir, ParseMap(run.out));

  // Without the factor the spacing is taken at the detector, and said so.
  o.magnification.reset();
  ASSERT_EQ(vx::test::WriteDicom(dir.File("ceph.dcm"), Bar16(), o), "");
  const auto raw = RunVxceph({"import-xray", dir.File("ceph.dcm"), dir.File("start.kel")});
  ASSERT_EQ(raw.exit_code, 0) << raw.err;
  EXPECT_NE(raw.err.find("at the detector, magnification not corrected"), std::string::npos)
      << raw.err;
  auto cal = vx::ReadCalibrationFile(dir.File("startx.cal"));
  ASSERT_TRUE(cal.ok());
  EXPECT_EQ(cal->spacing_source_name(), vx::kSpacingFromImager);
}

// A film digitiser's Secondary Capture: the grey film in JPEG-coded colour,
// its spacing only as Nominal Scanned Pixel Spacing.
TEST(ImportXRay, AScannedFilmInColourDicomWithItsScanSpacing) {
  TempDir dir;
  DicomOptions o;
  o.rgb = true;
  o.jpeg_baseline = true;
  o.nominal_scanned_spacing = {{0.1, 0.1}};
  ASSERT_EQ(vx::test::WriteDicom(dir.File("film.dcm"), Bar8(), o), "");
  const auto run = RunVxceph({"import-xray", dir.File("film.dcm"), dir.File("start.kel")});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");  // at the film, not at the detector
  const Map m = ParseMap(run.out);
  const vx::PhaseImage img = ReadXRay(dir.File("start.kel"));
  EXPECT_NEAR(LevelAt(img, m, 1000, 1000.5), 220 / 4, 2);
  EXPECT_NEAR(LevelAt(img, m, 1000, 600), 40 / 4, 1);
  auto cal = vx::ReadCalibrationFile(dir.File("startx.cal"));
  ASSERT_TRUE(cal.ok()) << cal.message();
  EXPECT_EQ(cal->spacing_source_name(), vx::kSpacingFromNominalScanned);
  EXPECT_DOUBLE_EQ(cal->spacing.x_mm, 0.1);
  ExpectBarMeasures100(dir, m);
}

TEST(ImportXRay, MonochromeOneAndJpegCompressedDicom) {
  TempDir dir;
  DicomOptions o;
  o.pixel_spacing = {{0.1, 0.1}};
  // In MONOCHROME1 the lowest value is the brightest, so the bar, which has the high value, must
  // come out darker than its surroundings.
  o.photometric = "MONOCHROME1";
  o.window = {{2000, 4000}};
  ASSERT_EQ(vx::test::WriteDicom(dir.File("m1.dcm"), Bar16(), o), "");
  auto run = RunVxceph({"import-xray", dir.File("m1.dcm"), dir.File("start.kel")});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  Map m = ParseMap(run.out);
  vx::PhaseImage img = ReadXRay(dir.File("start.kel"));
  EXPECT_LT(LevelAt(img, m, 1000, 1000.5), LevelAt(img, m, 1000, 600));  // the bar is dark
  ExpectBarMeasures100(dir, m);

  // The spacing and the window set above stay in force for the next two files, which differ in
  // their compression alone.
  o.photometric = "MONOCHROME2";
  ASSERT_EQ(vx::test::WriteDicom(dir.File("plain.dcm"), Bar16(), o), "");
  o.jpeg_lossless = true;
  ASSERT_EQ(vx::test::WriteDicom(dir.File("jpeg.dcm"), Bar16(), o), "");
  ASSERT_EQ(RunVxceph({"import-xray", dir.File("plain.dcm"), dir.File("plain.kel")}).exit_code, 0);
  run = RunVxceph({"import-xray", dir.File("jpeg.dcm"), dir.File("start.kel")});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Lossless compression gives back the same pixels, so the two imported images must agree byte
  // for byte.
  EXPECT_EQ(vx::test::ReadFile(dir.File("start.kel")), vx::test::ReadFile(dir.File("plain.kel")));
  ExpectBarMeasures100(dir, ParseMap(run.out));
}

// What an import writes, pinned for a table of sources of every kind the
// reader takes (transfer syntaxes, sample depths and signs, polarity, modality
// rescale, VOI window, a grey saved in colour, the spacing's sources): the
// hash of the phase image and the map it prints. The pins were taken with
// the import as it was before it read the file into pages of its own, drew
// on a compiled dictionary and loaded its codecs on demand; any change to a
// byte of the output shows here.
std::string Fnv1a64(const std::string& bytes) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char text[24];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

TEST(ImportXRay, WritesThePinnedBytesForEveryKindOfSource) {
  // A smooth picture with noise over the whole 16 bits, larger than the
  // field at 0.2 mm, and odd in both sides.
  GreySource picture;
  picture.width = 1001;
  picture.height = 1103;
  picture.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height);
  std::mt19937 gen(11);
  std::uniform_int_distribution<int> noise(0, 900);
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x)
      picture.at(x, y) = static_cast<std::uint16_t>(
          30000 + 24000 * std::sin(x * 5.0 / picture.width) * std::cos(y * 4.0 / picture.height) +
          noise(gen));
  GreySource twelve = picture;
  for (auto& v : twelve.pixels) v = static_cast<std::uint16_t>(v >> 4);
  struct Case {
    const char* name;
    const GreySource* source;
    std::function<void(DicomOptions&)> options;
    const char* pinned;
  };
  const Case cases[] = {
      {"plain", &picture, [](DicomOptions&) {}, "c902e59fdf2ed90e f912c28028d9bb64"},
      {"12 bits, window", &twelve,
       [](DicomOptions& o) {
         o.bits_stored = 12;
         o.window = {{2000, 3000}};
       },
       "03ca30b065e0115f f912c28028d9bb64"},
      {"MONOCHROME1", &picture, [](DicomOptions& o) { o.photometric = "MONOCHROME1"; },
       "77152efaedbfd4f0 f912c28028d9bb64"},
      {"rescale", &twelve,
       [](DicomOptions& o) {
         o.bits_stored = 12;
         o.rescale = {{2.0, -1000.0}};
       },
       "95d9e44ab41d4b4b f912c28028d9bb64"},
      {"signed", &twelve,
       [](DicomOptions& o) {
         o.bits_stored = 12;
         o.signed_samples = true;
       },
       "6d584c4198e9416a f912c28028d9bb64"},
      {"JPEG lossless", &picture, [](DicomOptions& o) { o.jpeg_lossless = true; },
       "c902e59fdf2ed90e f912c28028d9bb64"},
      {"JPEG-LS", &picture, [](DicomOptions& o) { o.jpeg_ls = true; },
       "c902e59fdf2ed90e f912c28028d9bb64"},
      {"RLE", &picture, [](DicomOptions& o) { o.rle = true; }, "c902e59fdf2ed90e f912c28028d9bb64"},
      {"deflated", &picture, [](DicomOptions& o) { o.deflated = true; },
       "c902e59fdf2ed90e f912c28028d9bb64"},
      {"big endian", &picture, [](DicomOptions& o) { o.big_endian = true; },
       "c902e59fdf2ed90e f912c28028d9bb64"},
      {"JPEG 2000, one fragment", &picture, [](DicomOptions& o) { o.jpeg2000_fragments = 1; },
       "c902e59fdf2ed90e f912c28028d9bb64"},
      {"JPEG 2000, three fragments", &twelve,
       [](DicomOptions& o) {
         o.bits_stored = 12;
         o.jpeg2000_fragments = 3;
       },
       "955a9e9c796aa1b0 f912c28028d9bb64"},
      {"grey in colour", &twelve,
       [](DicomOptions& o) {
         o.bits_stored = 12;
         o.rgb = true;
       },
       "4957aed91df876d0 f912c28028d9bb64"},
      {"imager spacing, magnified", &picture,
       [](DicomOptions& o) {
         o.pixel_spacing.reset();
         o.imager_spacing = {{0.22, 0.22}};
         o.magnification = 1.1;
       },
       "c902e59fdf2ed90e 230edbf8f53016dd"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DicomOptions o;
    o.pixel_spacing = {{0.2, 0.2}};
    c.options(o);
    ASSERT_EQ(vx::test::WriteDicom(dir.File("in.dcm"), *c.source, o), "");
    std::error_code ec;
    std::filesystem::remove(dir.File("out.kel"), ec);
    std::filesystem::remove(dir.File("outx.cal"), ec);
    const auto run = RunVxceph({"import-xray", dir.File("in.dcm"), dir.File("out.kel")});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(Fnv1a64(vx::test::ReadFile(dir.File("out.kel"))) + " " + Fnv1a64(run.out), c.pinned);
  }
}

// An import maps only the libraries its file needs: an uncompressed DICOM
// none of DCMTK's JPEG, JPEG-LS or colour libraries (nor Qt's, OpenCV's or
// the network's), a JPEG one DCMTK's JPEG decoder, loaded on demand, and a
// plain PNG Qt's readers. The dynamic loader names every library it starts.
TEST(ImportXRay, MapsOnlyTheLibrariesItsFileNeeds) {
  TempDir dir;
  DicomOptions o;
  o.pixel_spacing = {{0.1, 0.1}};
  ASSERT_EQ(vx::test::WriteDicom(dir.File("plain.dcm"), Bar16(), o), "");
  o.jpeg_lossless = true;
  ASSERT_EQ(vx::test::WriteDicom(dir.File("jpeg.dcm"), Bar16(), o), "");
  ASSERT_EQ(vx::test::WriteGreyImage(dir.File("plain.png"), Bar16(), false, "png", 254), "");
  struct Case {
    const char* file;
    std::vector<std::string> loaded, not_loaded;
  };
  const std::vector<std::string> heavy = {"libdcmjpeg", "libdcmjpls", "libdcmimage.", "libtiff",
                                          "libQt6",     "libopencv",  "libdcmnet",    "libdcmtls"};
  const Case cases[] = {
      {"plain.dcm", {"libdcmdata"}, heavy},
      {"jpeg.dcm",
       {"libdcmjpeg", "libdcmimage."},
       {"libQt6", "libopencv", "libdcmnet", "libdcmtls"}},
      {"plain.png", {"libQt6Gui"}, {"libdcmjpeg", "libopencv", "libdcmnet"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto run = vx::test::RunProgram(
        "/usr/bin/env", {"LD_DEBUG=libs", VXCEPH_PATH, "import-xray", dir.File(c.file),
                         dir.File(std::string(c.file) + ".kel"), "--spacing", "0.1"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::vector<std::string> started;
    std::istringstream lines(run.err);
    for (std::string line; std::getline(lines, line);)
      if (line.find("calling init: ") != std::string::npos) started.push_back(line);
    auto any = [&](const std::string& name) {
      return std::any_of(started.begin(), started.end(),
                         [&](const std::string& l) { return l.find(name) != std::string::npos; });
    };
    ASSERT_TRUE(any("libstdc++")) << "no loader trace:\n" << run.err;
    for (const std::string& name : c.loaded) EXPECT_TRUE(any(name)) << name;
    for (const std::string& name : c.not_loaded) EXPECT_FALSE(any(name)) << name;
  }
}

// A cephalostat's JPEG 2000 (lossless) file: the same case files as the
// uncompressed one, at true millimetres.
TEST(ImportXRay, Jpeg2000Dicom) {
  TempDir dir;
  DicomOptions o;
  o.bits_stored = 12;
  o.pixel_spacing = {{0.1, 0.1}};
  o.window = {{2000, 4000}};
  ASSERT_EQ(vx::test::WriteDicom(dir.File("plain.dcm"), Bar16(), o), "");
  o.jpeg2000_fragments = 2;
  ASSERT_EQ(vx::test::WriteDicom(dir.File("ceph.dcm"), Bar16(), o), "");
  EXPECT_NE(vx::test::ReadFile(dir.File("ceph.dcm")).find("1.2.840.10008.1.2.4.90"),
            std::string::npos);
  ASSERT_EQ(RunVxceph({"import-xray", dir.File("plain.dcm"), dir.File("plain.kel")}).exit_code, 0);
  const auto run = RunVxceph({"import-xray", dir.File("ceph.dcm"), dir.File("start.kel")});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(vx::test::ReadFile(dir.File("start.kel")), vx::test::ReadFile(dir.File("plain.kel")));
  const Map m = ParseMap(run.out);
  EXPECT_NEAR(LevelAt(ReadXRay(dir.File("start.kel")), m, 1000, 1000.5), 3500 * 64 / 4000, 1);
  ExpectBarMeasures100(dir, m);

  // A damaged one is refused with its name and why, and nothing is written.
  o.jpeg2000_edit = [](std::vector<std::uint8_t>& c) { c.resize(c.size() / 2); };
  ASSERT_EQ(vx::test::WriteDicom(dir.File("cut.dcm"), Bar16(), o), "");
  const auto cut = RunVxceph({"import-xray", dir.File("cut.dcm"), dir.File("cut.kel")});
  EXPECT_NE(cut.exit_code, 0);
  EXPECT_NE(cut.err.find("cut.dcm: the pixel data is cut short"), std::string::npos) << cut.err;
  EXPECT_FALSE(std::filesystem::exists(dir.File("cut.kel")));
}

TEST(ImportXRay, TiffAtItsStatedResolutionAnd16BitTiffWindowed) {
  TempDir dir;
  // 254 dpi is 0.1 mm a pixel.
  ASSERT_EQ(vx::test::WriteGreyImage(dir.File("ceph8.tif"), Bar8(), false, "tiff", 254), "");
  auto run = RunVxceph({"import-xray", dir.File("ceph8.tif"), dir.File("start.kel")});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  Map m = ParseMap(run.out);
  vx::PhaseImage img = ReadXRay(dir.File("start.kel"));
  EXPECT_EQ(LevelAt(img, m, 1000, 1000.5), 220 / 4);  // 8-bit greys over their full range
  EXPECT_EQ(LevelAt(img, m, 1000, 600), 40 / 4);
  auto cal = vx::ReadCalibrationFile(dir.File("startx.cal"));
  ASSERT_TRUE(cal.ok());
  EXPECT_EQ(cal->spacing_source_name(), vx::kSpacingFromFileResolution);
  ExpectBarMeasures100(dir, m);

  // 16 bits, no stated resolution: the spacing comes from the command line;
  // the greys are windowed between their percentiles.
  ASSERT_EQ(vx::test::WriteGreyImage(dir.File("ceph16.tif"), Bar16(), true, "tiff"), "");
  EXPECT_EQ(RunVxceph({"import-xray", dir.File("ceph16.tif"), dir.File("start.kel")}).exit_code, 1);
  run =
      RunVxceph({"import-xray", dir.File("ceph16.tif"), dir.File("start.kel"), "--spacing", "0.1"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  m = ParseMap(run.out);
  img = ReadXRay(dir.File("start.kel"));
  EXPECT_EQ(LevelAt(img, m, 1000, 1000.5), 63);
  EXPECT_EQ(LevelAt(img, m, 1000, 600), 0);
  ExpectBarMeasures100(dir, m);
}

TEST(ImportXRay, PngWithoutResolutionNeedsASpacingOrFilmScale) {
  TempDir dir;
  ASSERT_EQ(vx::test::WriteGreyImage(dir.File("qt.png"), Bar8(), false, "png"), "");
  auto bytes = vx::ReadWholeFile(dir.File("qt.png"));
  ASSERT_TRUE(bytes.ok());
  // The PNG that Qt wrote is passed on without its resolution, so that the file says nothing about
  // its scale.
  dir.Write("ceph.png", vx::test::StripPngResolution(*bytes));
  auto run = RunVxceph({"import-xray", dir.File("ceph.png"), dir.File("start.kel")});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("ceph.png"), std::string::npos) << run.err;
  EXPECT_FALSE(vx::test::FileExists(dir.File("start.kel")));

  run = RunVxceph({"import-xray", dir.File("ceph.png"), dir.File("start.kel"), "--film"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const Map m = ParseMap(run.out);
  // The whole 2000 x 2000 source within 1272 x 1328: scale 0.636, centred
  // down, black above and below.
  EXPECT_DOUBLE_EQ(m.sx, 0.636);
  // At 0.636 the source is 1272 rows high. The 56 rows left over are shared out, 28 above and 28
  // below.
  EXPECT_DOUBLE_EQ(m.oy, (1328 - 1272) / 2.0);
  const vx::PhaseImage img = ReadXRay(dir.File("start.kel"));
  // Pixel 10 is in the first row, so within the black band above the picture.
  EXPECT_EQ(img.pixels[10], 0);
  auto cal = vx::ReadCalibrationFile(dir.File("startx.cal"));
  ASSERT_TRUE(cal.ok());
  EXPECT_TRUE(cal->film());

  // At a spacing given on the command line the bar is 100 mm again.
  run = RunVxceph({"import-xray", dir.File("ceph.png"), dir.File("start.kel"), "--spacing", "0.1"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ExpectBarMeasures100(dir, ParseMap(run.out));
}

TEST(ImportXRay, AGreyRadiographSavedInColourIsStillGrey) {
  TempDir dir;
  const GreySource bar = Bar8();
  QImage img(bar.width, bar.height, QImage::Format_RGB32);
  // The grey bar is written as a colour picture whose channels differ by up to 5 levels, which the
  // import must still take for grey.
  for (int y = 0; y < bar.height; ++y)
    for (int x = 0; x < bar.width; ++x) {
      const int v = bar.pixels[static_cast<std::size_t>(y) * bar.width + x];
      // The channels a few levels apart, as a colour encoder leaves them.
      img.setPixel(x, y, qRgb(v, std::min(v + 3, 255), std::max(v - 2, 0)));
    }
  ASSERT_TRUE(img.save(QString::fromStdString(dir.File("ceph.png")), "PNG"));
  const auto run =
      RunVxceph({"import-xray", dir.File("ceph.png"), dir.File("start.kel"), "--spacing", "0.1"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const Map m = ParseMap(run.out);
  const vx::PhaseImage x = ReadXRay(dir.File("start.kel"));
  EXPECT_NEAR(LevelAt(x, m, 1000, 1000.5), 220 / 4, 2);
  EXPECT_NEAR(LevelAt(x, m, 1000, 600), 40 / 4, 1);
  ExpectBarMeasures100(dir, m);
}

TEST(ImportXRay, FieldFlipAndRotationMoveTheMap) {
  TempDir dir;
  ASSERT_EQ(vx::test::WriteGreyImage(dir.File("ceph.tif"), Bar8(), false, "tiff", 254), "");
  auto run = RunVxceph(
      {"import-xray", dir.File("ceph.tif"), dir.File("start.kel"), "--field", "800", "900"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  Map m = ParseMap(run.out);
  // The source point given with --field lands in the middle of the image, 636 across and 664 down.
  EXPECT_NEAR(m.sx * 800 + m.ox, 636, 1e-6);
  EXPECT_NEAR(m.sy * 900 + m.oy, 664, 1e-6);
  ExpectBarMeasures100(dir, m);

  // Turned left, the bar stands upright: x 1000.5, y from 1500 to 500.
  run = RunVxceph(
      {"import-xray", dir.File("ceph.tif"), dir.File("start.kel"), "--rotate", "90", "--flip"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  m = ParseMap(run.out);
  const vx::PhaseImage img = ReadXRay(dir.File("start.kel"));
  EXPECT_EQ(LevelAt(img, m, 1000.5, 1000), 220 / 4);
  // A hundred pixels to the side there is background again. Were the bar still lying flat, this
  // spot would be inside it, so the check proves the turn.
  EXPECT_EQ(LevelAt(img, m, 1000.5 - 100, 1000), 40 / 4);
  auto cal = vx::ReadCalibrationFile(dir.File("startx.cal"));
  ASSERT_TRUE(cal.ok());
  EXPECT_TRUE(cal->flip);
  EXPECT_EQ(cal->rotate, 90);
}

// Pixels twice as tall as wide, the source turned a quarter either way: the
// file's spacing down its rows becomes the spacing across the turned source,
// so a bar 100 mm long measures 100 mm whichever way it lies. With x and y
// swapped the wrong way round each bar would measure 50 or 200 mm.
TEST(ImportXRay, AQuarterTurnOfNonSquarePixelsMeasuresTrueMillimetres) {
  // 0.1 mm a column, 0.2 mm a row: a bar across the file, columns 500 to
  // 1500 on rows 998 .. 1002, and one down it, rows 750 to 1250 on columns
  // 998 .. 1002; each 100 mm long.
  GreySource source = vx::test::BarSource(2000, 2000, 40, 220, 500, 1500, 1000);
  for (int y = 750; y < 1250; ++y)
    for (int x = 998; x <= 1002; ++x) source.at(x, y) = 220;
  DicomOptions o;
  o.bits_stored = 8;
  o.pixel_spacing = {{0.2, 0.1}};
  o.window = {{128, 256}};
  for (const int rotate : {90, -90}) {
    SCOPED_TRACE(rotate);
    TempDir dir;
    ASSERT_EQ(vx::test::WriteDicom(dir.File("ceph.dcm"), source, o), "");
    const auto run = RunVxceph({"import-xray", dir.File("ceph.dcm"), dir.File("start.kel"),
                                "--rotate", std::to_string(rotate)});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const Map m = ParseMap(run.out);
    auto cal = vx::ReadCalibrationFile(dir.File("startx.cal"));
    ASSERT_TRUE(cal.ok()) << cal.message();
    EXPECT_EQ(cal->spacing.x_mm, 0.2);  // per turned pixel
    EXPECT_EQ(cal->spacing.y_mm, 0.1);
    // A file point (continuous) in turned pixels: 90 turns left, -90 right.
    auto turned = [&](double x, double y) {
      return rotate == 90 ? std::pair{y, 2000 - x} : std::pair{2000 - y, x};
    };
    const vx::PhaseImage img = ReadXRay(dir.File("start.kel"));
    auto level = [&](std::pair<double, double> t) { return LevelAt(img, m, t.first, t.second); };
    EXPECT_EQ(level(turned(600, 1000.5)), 220 / 4);  // on the bar across
    EXPECT_EQ(level(turned(600, 900)), 40 / 4);
    EXPECT_EQ(level(turned(1000.5, 800)), 220 / 4);  // on the bar down
    EXPECT_EQ(level(turned(1100, 800)), 40 / 4);

    struct Bar {
      std::pair<double, double> from, to;  // file pixels
    };
    for (const Bar& bar :
         {Bar{{500, 1000.5}, {1500, 1000.5}}, Bar{{1000.5, 750}, {1000.5, 1250}}}) {
      vx::CephPointSet set{};
      for (int i = 0; i < vx::kLandmarkCount; ++i)
        set[static_cast<std::size_t>(i)] = {static_cast<std::int16_t>(100 + 20 * i), 300, 1};
      auto px = [&](std::pair<double, double> file) {
        const auto [x, y] = turned(file.first, file.second);
        return vx::CephMarkPoint{static_cast<std::int16_t>(std::lround(m.sx * x + m.ox)),
                                 static_cast<std::int16_t>(std::lround(m.sy * y + m.oy)), 1};
      };
      set[vx::kSella] = px(bar.from);
      set[vx::kNasion] = px(bar.to);
      ASSERT_TRUE(vx::WritePointsFile(dir.File("start.ana"), set).ok());
      EXPECT_NEAR(MeasuredSellaNasion(dir.path(), true), 100.0, 0.3)
          << "bar from " << bar.from.first << "," << bar.from.second;
    }
  }
}

TEST(ImportXRay, RefusesWhatIsNotAnImageWithTheFileName) {
  TempDir dir;
  dir.Write("letter.tif", "Dear colleague, the radiograph follows.");
  // An image from before. The refusals below must leave it as it is, which shows that the output
  // is not touched until the input has been accepted.
  dir.Write("start.kel", "old");
  auto run =
      RunVxceph({"import-xray", dir.File("letter.tif"), dir.File("start.kel"), "--spacing", "0.1"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("letter.tif"), std::string::npos) << run.err;
  EXPECT_EQ(vx::test::ReadFile(dir.File("start.kel")), "old");
  EXPECT_EQ(RunVxceph({"import-xray", dir.File("missing.dcm"), dir.File("x.kel")}).exit_code, 1);
  // A colour picture is not a radiograph.
  QImage colour(64, 64, QImage::Format_RGB32);
  colour.fill(qRgb(200, 30, 30));
  ASSERT_TRUE(colour.save(QString::fromStdString(dir.File("holiday.png")), "PNG"));
  run = RunVxceph(
      {"import-xray", dir.File("holiday.png"), dir.File("start.kel"), "--spacing", "0.1"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("holiday.png: a colour image is not a radiograph"), std::string::npos)
      << run.err;
  EXPECT_EQ(vx::test::ReadFile(dir.File("start.kel")), "old");
  // A field centred off the radiograph would be all black film.
  ASSERT_EQ(vx::test::WriteGreyImage(dir.File("ceph.tif"), Bar8(), false, "tiff", 254), "");
  // The source is 2000 pixels wide, so 2001 is just past its right edge and -1 just before its
  // top. 1e300 is a valid number that fits no integer type.
  for (const auto& [x, y] :
       {std::pair{"2001", "900"}, std::pair{"800", "-1"}, std::pair{"1e300", "5"}}) {
    run = RunVxceph({"import-xray", dir.File("ceph.tif"), dir.File("start.kel"), "--field", x, y});
    EXPECT_EQ(run.exit_code, 1) << x << " " << y;
    EXPECT_NE(run.err.find("ceph.tif: the field centre"), std::string::npos) << run.err;
    EXPECT_EQ(vx::test::ReadFile(dir.File("start.kel")), "old");
  }
  // The files a and b do not exist, yet the code is 2 and not 1: the options are judged before a
  // file is opened. --film and --spacing exclude each other, as both set the scale.
  EXPECT_EQ(RunVxceph({"import-xray", "a", "b", "--rotate", "45"}).exit_code, 2);
  EXPECT_EQ(RunVxceph({"import-xray", "a", "b", "--film", "--spacing", "0.1"}).exit_code, 2);
}

// A flatbed scan of a 10 x 12 inch film at 600 dpi is 43 million pixels; Qt's
// default allocation limit refused it.
TEST(ImportXRay, AFilmScanAt600DpiImports) {
  TempDir dir;
  for (const bool sixteen : {false, true}) {
    QImage scan(6000, 7200, sixteen ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8);
    scan.fill(0);
    ASSERT_TRUE(scan.save(QString::fromStdString(dir.File("scan.png")), "PNG"));
    const auto run = RunVxceph(
        {"import-xray", dir.File("scan.png"), dir.File("start.kel"), "--spacing", "0.0423"});
    EXPECT_EQ(run.exit_code, 0) << sixteen << ": " << run.err;
    EXPECT_TRUE(vx::ReadPhaseImage(dir.File("start.kel"), vx::PhaseImageKind::kXRay).ok())
        << sixteen;
  }
}

// Address-space limits and the sanitizers' shadow memory do not mix.
#if !defined(__SANITIZE_ADDRESS__)
TEST(ImportXRay, RunningOutOfMemoryIsARefusalNotACrash) {
  TempDir dir;
  // Qt decodes these 196 million grey pixels within the limit; the 16-bit
  // working copy does not fit beside them. A private chunk of 4 MB makes the
  // file one that may take that much memory to read.
  QImage huge(14000, 14000, QImage::Format_Grayscale8);
  huge.fill(0);
  ASSERT_TRUE(huge.save(QString::fromStdString(dir.File("huge.png")), "PNG"));
  huge = QImage();
  {
    std::string png = vx::test::ReadFile(dir.File("huge.png"));
    std::string chunk(
        "\x00\x40\x00\x00"
        "vxPd",
        8);
    chunk.append(4u << 20, '\0');
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4),
                            static_cast<uInt>(chunk.size() - 4));
    for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<char>(crc >> shift));
    png.insert(png.size() - 12, chunk);  // before IEND
    dir.Write("huge.png", png);
  }
  dir.Write("start.kel", "old");
  const auto run = vx::test::RunProgram(
      "/usr/bin/prlimit", {"--as=500000000", VXCEPH_PATH, "import-xray", dir.File("huge.png"),
                           dir.File("start.kel"), "--spacing", "0.1"});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_EQ(run.err.rfind("vxceph", 0), 0u) << run.err;
  EXPECT_EQ(vx::test::ReadFile(dir.File("start.kel")), "old");
}
#endif

TEST(ImportPhoto, UprightFittedAndWithinThePhotoColours) {
  TempDir dir;
  // 1200 x 800, tall when turned by its orientation tag (90 degrees).
  QImage img(1200, 800, QImage::Format_RGB32);
  for (int y = 0; y < 800; ++y)
    for (int x = 0; x < 1200; ++x)
      img.setPixel(x, y, qRgb(x * 255 / 1200, y * 255 / 800, (x ^ y) & 255));
  // The left edge red, so that we see where it goes.
  for (int y = 0; y < 800; ++y)
    for (int x = 0; x < 40; ++x) img.setPixel(x, y, qRgb(255, 0, 0));
  QImageWriter w(QString::fromStdString(dir.File("face.jpg")), "jpeg");
  // The pixels stay 1200 by 800 in the file, and the turn is recorded as a tag that the import has
  // to apply.
  w.setTransformation(QImageIOHandler::TransformationRotate90);
  w.setQuality(95);
  ASSERT_TRUE(w.write(img)) << w.errorString().toStdString();
  const auto run = RunVxceph({"import-photo", dir.File("face.jpg"), dir.File("startupp.kel")});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto photo = vx::ReadPhaseImage(dir.File("startupp.kel"), vx::PhaseImageKind::kPhoto);
  ASSERT_TRUE(photo.ok()) << photo.message();
  // Upright: 800 x 1200 fitted to 443 x 664.
  EXPECT_EQ(photo->width, 443);
  EXPECT_EQ(photo->height, 664);
  // The source has far more colours than this, so the import has to reduce them to a list that the
  // .kel format can hold.
  EXPECT_LE(photo->colours.size(), 172u);
  // Turned right, the red left edge is now the top edge.
  const vx::Rgb top =
      photo->colours[photo->pixels[static_cast<std::size_t>(5) * photo->width + 220]];
  EXPECT_GT(top.red, 200);
  EXPECT_LT(top.green, 60);
  EXPECT_EQ(run.out, "SIZE 443 664 COLOURS " + std::to_string(photo->colours.size()) + "\n");

  // The bytes start like a JPEG file and then break off, so the failure comes in decoding, and no
  // output file may appear.
  dir.Write("bad.jpg", std::string("\xff\xd8\xff\xe0 cut short", 14));
  EXPECT_EQ(RunVxceph({"import-photo", dir.File("bad.jpg"), dir.File("intr1upp.kel")}).exit_code,
            1);
  EXPECT_FALSE(vx::test::FileExists(dir.File("intr1upp.kel")));
}

}  // namespace
