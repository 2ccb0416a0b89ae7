#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>

#include "acquire/dicom_codecs.h"
#include "acquire/dicom_reader.h"
#include "acquire/field_resample.h"
#include "casefiles/calibration_file.h"
#include "mem/atomic_file.h"
#include "support/source_images.h"
#include "support/temp_dir.h"

namespace {

// This test links DCMTK's JPEG, JPEG-LS and colour support.
[[maybe_unused]] const bool kCodecs =
    (vx::acquire::SetDicomCodecs(&vx::acquire::RegisterLinkedDicomCodecs), true);

using vx::test::DicomOptions;
using vx::test::GreySource;
using vx::test::TempDir;

// 64 x 48, background 1000, a patch of 3000 at x 10..19, y 10..19.
GreySource Patch() {
  GreySource s;
  s.width = 64;
  s.height = 48;
  s.pixels.assign(64 * 48, 1000);
  for (int y = 10; y < 20; ++y)
    for (int x = 10; x < 20; ++x) s.at(x, y) = 3000;
  return s;
}

// Writes src to x.dcm in dir, replacing the file of an earlier call, and decodes it under the name
// "x.dcm", which is the prefix of the messages expected below. WriteDicom returns an empty string
// on success.
vx::Result<vx::acquire::Radiograph> Decode(const TempDir& dir, const GreySource& src,
                                           const DicomOptions& o) {
  const std::string path = dir.File("x.dcm");
  const std::string why = vx::test::WriteDicom(path, src, o);
  EXPECT_EQ(why, "");
  auto bytes = vx::ReadWholeFile(path);
  EXPECT_TRUE(bytes.ok());
  return vx::acquire::DecodeDicom(*bytes, "x.dcm");
}

// The decoded sample before windowing; rows are stored one after another, so the index is y *
// width + x.
int Grey(const vx::acquire::Radiograph& r, int x, int y) {
  return r.grey.pixels[static_cast<std::size_t>(y) * r.grey.width + x];
}

// 64 x 48, 8-bit greys: background 60, a patch of 200 at x 16..31, y 16..31
// (whole JPEG blocks, so a lossy coding keeps its inside).
GreySource Patch8() {
  GreySource s;
  s.width = 64;
  s.height = 48;
  s.pixels.assign(64 * 48, 60);
  for (int y = 16; y < 32; ++y)
    for (int x = 16; x < 32; ++x) s.at(x, y) = 200;
  return s;
}

// The level after the display window is applied. In the tests below the bottom of the window gives
// 0 and its top 63.
int Level(const vx::acquire::Radiograph& r, int x, int y) {
  return vx::acquire::GreyLevel(
      static_cast<float>(r.grey.pixels[static_cast<std::size_t>(y) * r.grey.width + x]), r.window);
}

TEST(DecodeDicom, PixelSpacingAndTheVoiWindow) {
  TempDir dir;
  DicomOptions o;
  o.bits_stored = 12;
  o.pixel_spacing = {{0.125, 0.1}};
  o.imager_spacing = {{0.2, 0.2}};  // ignored: Pixel Spacing comes first
  o.window = {{2000, 2000}};        // 1000 .. 3000
  auto r = Decode(dir, Patch(), o);
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r->grey.width, 64);
  EXPECT_EQ(r->grey.height, 48);
  EXPECT_DOUBLE_EQ(r->spacing.x_mm, 0.1);
  EXPECT_DOUBLE_EQ(r->spacing.y_mm, 0.125);
  EXPECT_EQ(vx::SpacingSourceName(r->spacing.source), vx::kSpacingFromPixelSpacing);
  EXPECT_FALSE(r->spacing.at_detector);
  EXPECT_EQ(Level(*r, 15, 15), 63);
  EXPECT_EQ(Level(*r, 40, 30), 0);
}

TEST(DecodeDicom, ImagerSpacingWithAndWithoutMagnification) {
  TempDir dir;
  DicomOptions o;
  o.imager_spacing = {{0.15, 0.15}};
  o.magnification = 1.1;
  auto r = Decode(dir, Patch(), o);
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_NEAR(r->spacing.x_mm, 0.15 / 1.1, 1e-12);
  EXPECT_EQ(vx::SpacingSourceName(r->spacing.source), vx::kSpacingFromImagerMagnified);
  EXPECT_FALSE(r->spacing.at_detector);

  o.magnification.reset();
  r = Decode(dir, Patch(), o);
  ASSERT_TRUE(r.ok());
  EXPECT_DOUBLE_EQ(r->spacing.x_mm, 0.15);
  EXPECT_EQ(vx::SpacingSourceName(r->spacing.source), vx::kSpacingFromImager);
  EXPECT_TRUE(r->spacing.at_detector);

  o.imager_spacing.reset();
  r = Decode(dir, Patch(), o);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->spacing.known());
}

TEST(DecodeDicom, AVoiLutIsAppliedWhenThereIsNoWindow) {
  TempDir dir;
  DicomOptions o;
  o.bits_stored = 12;
  o.inverting_voi_lut = true;
  auto r = Decode(dir, Patch(), o);
  ASSERT_TRUE(r.ok()) << r.message();
  // The table turns the greys round: the bright patch comes out dark.
  EXPECT_LT(Level(*r, 15, 15), Level(*r, 40, 30));
  // The table maps 3000 to 4095 - 3000 = 1095, and 1095 * 64 / 4096 is level 17. One level of
  // slack covers rounding.
  EXPECT_NEAR(Level(*r, 15, 15), (4095 - 3000) * 64 / 4096, 1);
}

TEST(DecodeDicom, MonochromeOneShowsBoneBright) {
  TempDir dir;
  DicomOptions o;
  o.photometric = "MONOCHROME1";
  auto r = Decode(dir, Patch(), o);
  ASSERT_TRUE(r.ok()) << r.message();
  // High stored values are dark in MONOCHROME1: the patch is darker.
  EXPECT_LT(Level(*r, 15, 15), Level(*r, 40, 30));
  // The same stored values under the opposite interpretation must give the opposite order.
  o.photometric = "MONOCHROME2";
  r = Decode(dir, Patch(), o);
  ASSERT_TRUE(r.ok());
  EXPECT_GT(Level(*r, 15, 15), Level(*r, 40, 30));
}

TEST(DecodeDicom, CompressedTransferSyntaxesDecodeToTheSamePixels) {
  TempDir dir;
  DicomOptions o;
  o.window = {{2000, 4000}};
  auto plain = Decode(dir, Patch(), o);
  ASSERT_TRUE(plain.ok()) << plain.message();
  struct Case {
    const char* name;
    // A pointer to member, so that one loop can switch on a different option of DicomOptions per
    // case.
    bool DicomOptions::*flag;
    const char* uid;
  };
  for (const Case& c :
       {Case{"JPEG lossless", &DicomOptions::jpeg_lossless, "1.2.840.10008.1.2.4.70"},
        Case{"JPEG-LS", &DicomOptions::jpeg_ls, "1.2.840.10008.1.2.4.80"},
        Case{"RLE", &DicomOptions::rle, "1.2.840.10008.1.2.5"}}) {
    DicomOptions compressed = o;
    // Set on a copy, so the compression of one case does not carry over to the next.
    compressed.*c.flag = true;
    auto r = Decode(dir, Patch(), compressed);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.message();
    // The file really carries that transfer syntax.
    EXPECT_NE(vx::test::ReadFile(dir.File("x.dcm")).find(c.uid), std::string::npos) << c.name;
    // These codings are lossless, so the pixels have to match exactly and no tolerance is given.
    EXPECT_EQ(r->grey.pixels, plain->grey.pixels) << c.name;
  }
}

TEST(DecodeDicom, RefusesWhatIsNotOneGreyImage) {
  TempDir dir;
  DicomOptions multi;
  multi.frames = 3;
  auto r = Decode(dir, Patch(), multi);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.message().find("multi-frame"), std::string::npos) << r.message();
  for (const char* photometric : {"RGB", "YBR_FULL_422"}) {
    // The frames are grey in content, so colour cannot be the ground for refusal; the frame count
    // must be the reason reported.
    DicomOptions grey_frames;  // grey in colour, but three of them
    grey_frames.rgb = true;
    grey_frames.photometric = photometric;
    grey_frames.frames = 3;
    r = Decode(dir, Patch8(), grey_frames);
    ASSERT_FALSE(r.ok()) << photometric;
    EXPECT_NE(r.message().find("multi-frame"), std::string::npos) << r.message();
  }

  DicomOptions rgb;
  rgb.rgb = true;
  // Channels of v, v / 2 and 0 are far apart: a sample of 187 becomes 187, 93, 0.
  rgb.colour = [](int, int, int v) { return std::array{v, v / 2, 0}; };
  GreySource small = Patch();
  // Brings the greys into 8 bits: 3000 / 16 = 187 and 1000 / 16 = 62.
  for (auto& v : small.pixels) v = static_cast<std::uint16_t>(v / 16);
  r = Decode(dir, small, rgb);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.message().find("colour"), std::string::npos) << r.message();

  const std::string text = "this is a letter, not a radiograph";
  // Bytes that are no DICOM at all must still give a message that opens with the file name; the
  // wording after it is left open.
  r = vx::acquire::DecodeDicom(std::vector<std::uint8_t>(text.begin(), text.end()), "letter.dcm");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message().rfind("letter.dcm: ", 0), 0u) << r.message();

  // Cut in the middle of the pixel data.
  ASSERT_EQ(vx::test::WriteDicom(dir.File("cut.dcm"), Patch(), DicomOptions{}), "");
  auto bytes = vx::ReadWholeFile(dir.File("cut.dcm"));
  ASSERT_TRUE(bytes.ok());
  bytes->resize(bytes->size() - 2000);
  EXPECT_FALSE(vx::acquire::DecodeDicom(*bytes, "cut.dcm").ok());
  // An empty buffer is refused as well, with an ordinary error result.
  EXPECT_FALSE(vx::acquire::DecodeDicom({}, "empty.dcm").ok());
}

TEST(DecodeDicom, ImagerSpacingComesBeforeTheScannedSpacing) {
  TempDir dir;
  DicomOptions o;
  o.nominal_scanned_spacing = {{0.0847, 0.0423}};  // a film digitiser's, row first
  auto r = Decode(dir, Patch(), o);
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_DOUBLE_EQ(r->spacing.x_mm, 0.0423);
  EXPECT_DOUBLE_EQ(r->spacing.y_mm, 0.0847);
  EXPECT_EQ(vx::SpacingSourceName(r->spacing.source), vx::kSpacingFromNominalScanned);
  EXPECT_FALSE(r->spacing.at_detector);  // the scan's spacing is at the film

  DicomOptions both = o;
  both.pixel_spacing = {{0.1, 0.1}};
  r = Decode(dir, Patch(), both);
  ASSERT_TRUE(r.ok());
  EXPECT_DOUBLE_EQ(r->spacing.x_mm, 0.1);
  EXPECT_EQ(vx::SpacingSourceName(r->spacing.source), vx::kSpacingFromPixelSpacing);

  both = o;
  both.imager_spacing = {{0.15, 0.15}};
  r = Decode(dir, Patch(), both);
  ASSERT_TRUE(r.ok());
  EXPECT_DOUBLE_EQ(r->spacing.x_mm, 0.15);
  EXPECT_EQ(vx::SpacingSourceName(r->spacing.source), vx::kSpacingFromImager);

  // Two positive finite values, or none at all.
  for (const auto& bad : {std::pair{0.0847, 0.0}, std::pair{-0.1, 0.1}}) {
    both = o;
    both.nominal_scanned_spacing = bad;
    r = Decode(dir, Patch(), both);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r->spacing.known()) << bad.first << " " << bad.second;
  }
}

// Channels 12 apart at most: 12 up in red and blue gives qGray's weights
// (11 r + 16 g + 5 b) / 32 a grey 6 above the green one (the mean would give
// 8, Rec. 601 5).
std::array<int, 3> RedAndBlueUp12(int, int, int v) { return {v + 12, v, v + 12}; }

TEST(DecodeDicom, AGreySavedInColourReadsAsItsGreys) {
  struct Case {
    const char* name;
    DicomOptions options;
    // Flat values inside and outside the patch, after the colour has been reduced to one grey.
    int patch, background;  // greys expected
    // 0 for plain RGB, 1 for the rounding of a YBR conversion, 2 for the losses of baseline JPEG.
    int tolerance;
    const char* uid;  // the transfer syntax the file must carry
  };
  DicomOptions rgb;
  rgb.rgb = true;
  // Turns 200 into 212, 200, 212, which reads as 206, and 60 into 66; the spread of 12 is the
  // largest accepted.
  rgb.colour = RedAndBlueUp12;
  DicomOptions planar = rgb;
  planar.planar = 1;
  DicomOptions ybr;
  ybr.rgb = true;
  ybr.photometric = "YBR_FULL";
  DicomOptions ybr422 = ybr;
  ybr422.photometric = "YBR_FULL_422";
  DicomOptions jpeg;
  jpeg.rgb = true;
  jpeg.jpeg_baseline = true;
  // The channels are 7 apart, within the tolerance, and shift the grey by (11 * 4 - 5 * 3) / 32,
  // less than 1, so 200 and 60 still hold.
  jpeg.colour = [](int, int, int v) { return std::array{v + 4, v, v - 3}; };
  const Case cases[] = {
      {"RGB, pixel by pixel", rgb, 206, 66, 0, "1.2.840.10008.1.2.1"},
      {"RGB, plane by plane", planar, 206, 66, 0, "1.2.840.10008.1.2.1"},
      {"YBR_FULL", ybr, 200, 60, 1, "1.2.840.10008.1.2.1"},
      {"YBR_FULL_422", ybr422, 200, 60, 1, "1.2.840.10008.1.2.1"},
      {"JPEG baseline", jpeg, 200, 60, 2, "1.2.840.10008.1.2.4.50"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Decode(dir, Patch8(), c.options);
    ASSERT_TRUE(r.ok()) << r.message();
    const std::string file = vx::test::ReadFile(dir.File("x.dcm"));
    EXPECT_NE(file.find(c.uid), std::string::npos);
    if (c.options.jpeg_baseline) {
      // The compressed file states a different colour model from the RGB that was given to the
      // writer.
      EXPECT_NE(file.find("YBR_FULL_422"), std::string::npos);
    }
    EXPECT_EQ(r->grey.width, 64);
    EXPECT_EQ(r->grey.height, 48);
    // These files set no window, so the range of 8-bit samples is expected, with the high end one
    // past 255.
    EXPECT_EQ(r->window.low, 0);
    EXPECT_EQ(r->window.high, 256);
    // Both points lie inside the patch and the next three well outside it, away from edges that
    // lossy coding or shared chroma would blur.
    for (const auto& [x, y] : {std::pair{20, 20}, std::pair{27, 28}})
      EXPECT_NEAR(Grey(*r, x, y), c.patch, c.tolerance) << x << "," << y;
    for (const auto& [x, y] : {std::pair{3, 3}, std::pair{50, 20}, std::pair{20, 40}})
      EXPECT_NEAR(Grey(*r, x, y), c.background, c.tolerance) << x << "," << y;
  }
}

TEST(DecodeDicom, ColourBeyondTheToleranceIsRefused) {
  TempDir dir;
  struct Case {
    const char* name;
    std::function<std::array<int, 3>(int, int, int)> colour;
  };
  const Case cases[] = {
      {"red 13 up",
       [](int, int, int v) {
         // A spread of 13, one more than the 12 accepted in the test above.
         return std::array{v + 13, v, v};
       }},
      {"blue 7 down, red 6 up",
       [](int, int, int v) {
         // Neither channel is more than 7 from green, but red and blue are 13 apart: the spread
         // between the extreme channels counts, not the distance from green.
         return std::array{v + 6, v, v - 7};
       }},
      // One coloured pixel in a grey picture.
      {"one pixel",
       [](int x, int y, int v) {
         // The last pixel of the last row, so a check that samples the picture or stops early
         // would miss it.
         return x == 63 && y == 47 ? std::array{v, v + 40, v} : std::array{v, v, v};
       }},
  };
  for (const Case& c : cases) {
    // Run in both layouts, because the channels of a pixel lie side by side in one and in separate
    // planes in the other.
    for (int planar : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + (planar ? ", plane by plane" : ""));
      DicomOptions o;
      o.rgb = true;
      o.planar = planar;
      o.colour = c.colour;
      auto r = Decode(dir, Patch8(), o);
      ASSERT_FALSE(r.ok());
      // The whole message is compared, so a refusal for some other reason does not pass.
      EXPECT_EQ(r.message(), "x.dcm: a colour image is not a radiograph");
    }
  }
}

TEST(DecodeDicom, PixelDataCutShortIsRefused) {
  TempDir dir;
  // The element shorter than the frame, in an otherwise whole file.
  DicomOptions rgb;
  rgb.rgb = true;
  for (int planar : {0, 1}) {
    rgb.planar = planar;
    // A whole frame would be 64 * 48 * 3 = 9216 bytes in either layout.
    rgb.short_pixel_bytes = 600;
    auto r = Decode(dir, Patch8(), rgb);
    ASSERT_FALSE(r.ok()) << planar;
    EXPECT_EQ(r.message(), "x.dcm: the pixel data is cut short");
  }
  DicomOptions ybr422;
  ybr422.rgb = true;
  // In 4:2:2 two pixels share their chroma, so a frame takes two bytes a pixel, 6144 here, and the
  // size check must not count three.
  ybr422.photometric = "YBR_FULL_422";
  ybr422.short_pixel_bytes = 2;
  auto r = Decode(dir, Patch8(), ybr422);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "x.dcm: the pixel data is cut short");
  DicomOptions grey;
  grey.short_pixel_bytes = 600;
  r = Decode(dir, Patch(), grey);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "x.dcm: the pixel data is cut short");

  // The file itself cut in its pixel data: the message of every cut file.
  rgb.short_pixel_bytes = 0;
  for (const DicomOptions& o : {rgb, DicomOptions{}}) {
    ASSERT_EQ(vx::test::WriteDicom(dir.File("cut.dcm"), o.rgb ? Patch8() : Patch(), o), "");
    auto bytes = vx::ReadWholeFile(dir.File("cut.dcm"));
    ASSERT_TRUE(bytes.ok());
    bytes->resize(bytes->size() - 2000);
    r = vx::acquire::DecodeDicom(*bytes, "cut.dcm");
    ASSERT_FALSE(r.ok());
    // A cut file fails while it is being parsed and gets another message than a complete file
    // whose pixel element is too short.
    EXPECT_EQ(r.message().rfind("cut.dcm: not a readable DICOM file (", 0), 0u) << r.message();
  }
}

}  // namespace

namespace {

constexpr const char* kJpeg2000LosslessUid = "1.2.840.10008.1.2.4.90";

// 64 x 48, 16-bit greys reaching the top: background 300, a patch of 65000
// at x 10..19, y 10..19, and a ramp along the bottom row.
GreySource Patch16() {
  GreySource s = Patch();
  // Relies on Patch holding just two values: 3000 becomes 65000 and the rest 300. 65000 is above
  // 32767, so samples taken as signed would show.
  for (auto& v : s.pixels) v = v == 3000 ? 65000 : 300;
  // Reaches 63 * 1000 = 63000, which still fits 16 bits; row 47 lies below the patch and leaves it
  // intact.
  for (int x = 0; x < 64; ++x) s.at(x, 47) = static_cast<std::uint16_t>(x * 1000);
  return s;
}

// Decodes each source twice, plain and as JPEG 2000, and requires the same pixels, window and
// spacing. The codestream comes in one or two fragments, bare or inside a JP2 wrapper.
TEST(DecodeDicom, Jpeg2000LosslessReadsAsTheUncompressedImage) {
  struct Case {
    const char* name;
    GreySource source;
    DicomOptions options;
  };
  DicomOptions grey8;
  grey8.bits_stored = 8;
  DicomOptions grey12;
  grey12.bits_stored = 12;
  grey12.window = {{2000, 2000}};
  grey12.pixel_spacing = {{0.125, 0.1}};
  DicomOptions grey16;
  DicomOptions mono1;
  mono1.bits_stored = 12;
  mono1.photometric = "MONOCHROME1";
  DicomOptions rgb;
  rgb.rgb = true;
  rgb.colour = RedAndBlueUp12;
  const Case cases[] = {
      {"8-bit grey", Patch8(), grey8},
      {"12-bit grey with a window and spacing", Patch(), grey12},
      {"16-bit grey", Patch16(), grey16},
      {"MONOCHROME1", Patch(), mono1},
      {"grey-looking RGB", Patch8(), rgb},
  };
  TempDir dir;
  for (const Case& c : cases) {
    for (int fragments : {1, 2}) {
      for (bool jp2 : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(fragments) + " fragment(s)" +
                     (jp2 ? ", JP2 wrapper" : ""));
        // Decoded before the compressed version: both use x.dcm, and the file searched below must
        // be the compressed one.
        auto plain = Decode(dir, c.source, c.options);
        ASSERT_TRUE(plain.ok()) << plain.message();
        DicomOptions o = c.options;
        o.jpeg2000_fragments = fragments;
        o.jpeg2000_jp2 = jp2;
        auto r = Decode(dir, c.source, o);
        ASSERT_TRUE(r.ok()) << r.message();
        const std::string file = vx::test::ReadFile(dir.File("x.dcm"));
        EXPECT_NE(file.find(kJpeg2000LosslessUid), std::string::npos);
        // The codestream really is in the file, not the samples.
        EXPECT_LT(file.size(), c.source.pixels.size() * (c.options.rgb ? 3 : 1));
        EXPECT_EQ(r->grey.width, 64);
        EXPECT_EQ(r->grey.height, 48);
        EXPECT_EQ(r->window.low, plain->window.low);
        EXPECT_EQ(r->window.high, plain->window.high);
        EXPECT_EQ(r->spacing.x_mm, plain->spacing.x_mm);
        EXPECT_EQ(r->spacing.source, plain->spacing.source);
        EXPECT_EQ(r->grey.pixels, plain->grey.pixels);
        // The patch stands out from the background as in the source.
        const bool bright = c.options.photometric != "MONOCHROME1";
        EXPECT_EQ(Grey(*r, 18, 18) > Grey(*r, 40, 30), bright) << Grey(*r, 18, 18);
      }
    }
  }
  // The grey in colour comes out as its greys, as an uncompressed one does.
  rgb.jpeg2000_fragments = 1;
  auto r = Decode(dir, Patch8(), rgb);
  ASSERT_TRUE(r.ok()) << r.message();
  // 200 and 60 with red and blue 12 up, each read as 6 higher.
  EXPECT_EQ(Grey(*r, 20, 20), 206);
  EXPECT_EQ(Grey(*r, 3, 3), 66);
}

// The lossy syntax (.91): irreversible 9/7 and, in colour, the irreversible
// colour transform; at full rate the greys stay within a level or two.
TEST(DecodeDicom, Jpeg2000LossyReadsCloseToTheUncompressedImage) {
  TempDir dir;
  DicomOptions grey;
  grey.bits_stored = 12;
  grey.window = {{2000, 4000}};
  DicomOptions rgb;
  rgb.rgb = true;
  for (const auto& [o, source] : {std::pair{grey, Patch()}, std::pair{rgb, Patch8()}}) {
    // The option says RGB, but a lossy colour file is stated as YBR_ICT, the colour space its
    // transform leaves.
    SCOPED_TRACE(o.rgb ? "YBR_ICT" : "grey");
    auto plain = Decode(dir, source, o);
    ASSERT_TRUE(plain.ok()) << plain.message();
    DicomOptions lossy = o;
    lossy.jpeg2000_fragments = 1;
    lossy.jpeg2000_lossy = true;
    auto r = Decode(dir, source, lossy);
    ASSERT_TRUE(r.ok()) << r.message();
    const std::string file = vx::test::ReadFile(dir.File("x.dcm"));
    EXPECT_NE(file.find("1.2.840.10008.1.2.4.91"), std::string::npos);
    // Shows that the writer changed the stated colour model for colour and left the grey one
    // alone.
    EXPECT_NE(file.find(o.rgb ? "YBR_ICT" : "MONOCHROME2"), std::string::npos);
    // Checked first and fatally, since the points below are indexed in both pictures.
    ASSERT_EQ(r->grey.pixels.size(), plain->grey.pixels.size());
    EXPECT_EQ(r->window.high, plain->window.high);
    // Levels are compared instead of raw greys: with a window of 4000 one of the 64 levels spans
    // 62.5 greys, so small coding errors vanish.
    for (const auto& [x, y] : {std::pair{18, 18}, std::pair{3, 3}, std::pair{50, 40}})
      EXPECT_NEAR(Level(*r, x, y), Level(*plain, x, y), 1) << x << "," << y;
  }
}

TEST(DecodeDicom, Jpeg2000ThatDisagreesOrIsDamagedIsRefused) {
  // Offsets into the codestream: SIZ's Xsiz at 8, Ysiz at 12.
  auto put32 = [](std::vector<std::uint8_t>& c, std::size_t at, std::uint32_t v) {
    // JPEG 2000 stores its numbers high byte first, unlike the little-endian DICOM elements around
    // it: the shift runs 24, 16, 8, 0.
    for (int i = 0; i < 4; ++i) c[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  };
  struct Case {
    const char* name;
    // Applied to the common 12-bit options, so a case states just what differs.
    std::function<void(DicomOptions&)> make;
    const char* message;
  };
  const Case cases[] = {
      {"codestream narrower than Columns",
       [](DicomOptions& o) {
         // Changes the codestream while Columns stays 64, so the two disagree.
         o.jpeg2000_size = {{60, 48}};
       },
       "x.dcm: the JPEG 2000 image is 60 x 48, the file says 64 x 48"},
      {"codestream taller than Rows",
       [](DicomOptions& o) {
         o.jpeg2000_size = {{64, 50}};
       },
       "x.dcm: the JPEG 2000 image is 64 x 50, the file says 64 x 48"},
      {"a second component", [](DicomOptions& o) { o.jpeg2000_extra_components = 1; },
       "x.dcm: the JPEG 2000 image has 2 components, the file says 1 samples a pixel"},
      {"codestream cut in half",
       [](DicomOptions& o) {
         o.jpeg2000_edit = [](std::vector<std::uint8_t>& c) { c.resize(c.size() / 2); };
       },
       "x.dcm: the pixel data is cut short"},
      {"codestream cut before its end marker",
       [](DicomOptions& o) {
         // Loses the end of the data with the end marker, while the header stays readable; so this
         // counts as cut and not as unreadable.
         o.jpeg2000_edit = [](std::vector<std::uint8_t>& c) { c.resize(c.size() - 40); };
       },
       "x.dcm: the pixel data is cut short"},
      {"garbage instead of a codestream",
       [](DicomOptions& o) {
         o.jpeg2000_edit = [](std::vector<std::uint8_t>& c) {
           // Begins 00 25 4A, not with FF 4F, the marker that opens a codestream.
           for (std::size_t i = 0; i < c.size(); ++i) c[i] = static_cast<std::uint8_t>(i * 37);
         };
       },
       "x.dcm: the JPEG 2000 codestream cannot be read"},
      {"garbage after the header",
       [](DicomOptions& o) {
         o.jpeg2000_edit = [](std::vector<std::uint8_t>& c) {
           // The first third is kept, so the header still parses and the failure comes in the
           // coded data.
           for (std::size_t i = c.size() / 3; i < c.size(); ++i) c[i] = 0xff;
         };
       },
       "x.dcm: the pixel data is cut short"},
      {"a huge declared size",
       [put32](DicomOptions& o) {
         o.jpeg2000_edit = [put32](std::vector<std::uint8_t>& c) {
           // The largest signed 32-bit value in both directions. The message shows that the size
           // is compared with Rows and Columns, before memory for such an image is needed.
           put32(c, 8, 0x7fffffff);
           put32(c, 12, 0x7fffffff);
         };
       },
       "x.dcm: the JPEG 2000 image is 2147483647 x 2147483647, the file says 64 x 48"},
      {"a JP2 wrapper without its codestream",
       [](DicomOptions& o) {
         o.jpeg2000_jp2 = true;
         // Leaves the wrapper with nothing inside, which must give the message for an unreadable
         // codestream.
         o.jpeg2000_edit = [](std::vector<std::uint8_t>& c) { c.clear(); };
       },
       "x.dcm: the JPEG 2000 codestream cannot be read"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DicomOptions o;
    o.bits_stored = 12;
    o.jpeg2000_fragments = 2;
    c.make(o);
    auto r = Decode(dir, Patch(), o);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), c.message);
  }

  // A codestream of more bits a sample than Bits Stored.
  DicomOptions o;
  o.bits_stored = 12;
  o.jpeg2000_fragments = 1;
  // Ssiz of the first component is at 42, behind the 2-byte component count at 40, and holds the
  // depth less one: 15 means 16 bits.
  o.jpeg2000_edit = [](std::vector<std::uint8_t>& c) { c[42] = 15; };  // Ssiz: 16 bits
  auto r = Decode(dir, Patch(), o);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "x.dcm: the JPEG 2000 image has 16 bits a sample, the file says 12");
  // Signed samples where the file states unsigned ones.
  o.jpeg2000_edit = [](std::vector<std::uint8_t>& c) { c[42] = 0x80 | 11; };  // Ssiz: signed 12
  r = Decode(dir, Patch(), o);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "x.dcm: the JPEG 2000 image has signed samples, the file says unsigned");

  // Rows and Columns at the largest a file can state are refused before
  // anything of that size is decoded.
  o.jpeg2000_edit = nullptr;
  ASSERT_EQ(vx::test::WriteDicom(dir.File("huge.dcm"), Patch(), o), "");
  auto bytes = vx::ReadWholeFile(dir.File("huge.dcm"));
  ASSERT_TRUE(bytes.ok());
  // Rows (0028,0010) and Columns (0028,0011), explicit VR US: tag, "US", length 2, value.
  for (const std::uint8_t element : {0x10, 0x11}) {
    // Eight bytes of tag, VR and length, so the value to patch is at offsets 8 and 9 from the
    // match.
    const std::uint8_t tag[] = {0x28, 0x00, element, 0x00, 'U', 'S', 0x02, 0x00};
    auto at = std::search(bytes->begin(), bytes->end(), std::begin(tag), std::end(tag));
    // Without a match, writing through the iterator below would run past the end of the buffer.
    ASSERT_NE(at, bytes->end());
    at[8] = 0xff;
    at[9] = 0xff;
  }
  r = vx::acquire::DecodeDicom(*bytes, "huge.dcm");
  ASSERT_FALSE(r.ok());
  // The kind is checked as well as the text, so that a size limit can be told from a damaged file.
  EXPECT_EQ(r.kind(), vx::ErrorKind::kTooLarge);
  EXPECT_EQ(r.message(), "huge.dcm: the image is too large (65535 x 65535)");

  // A colour image within the grey limit whose three components would take
  // three times its memory: file and codestream agree on 10000 x 8000 in
  // one tile, so nothing else stops OpenJPEG from setting it all up.
  DicomOptions colour;
  colour.rgb = true;
  colour.jpeg2000_fragments = 1;
  colour.jpeg2000_edit = [put32](std::vector<std::uint8_t>& c) {
    put32(c, 8, 10000);   // Xsiz
    put32(c, 12, 8000);   // Ysiz
    // The tile is made as large as the image; a smaller one would split it into several tiles.
    put32(c, 24, 10000);  // XTsiz
    put32(c, 28, 8000);   // YTsiz
  };
  ASSERT_EQ(vx::test::WriteDicom(dir.File("wide.dcm"), Patch(), colour), "");
  bytes = vx::ReadWholeFile(dir.File("wide.dcm"));
  ASSERT_TRUE(bytes.ok());
  // Patches the DICOM header to agree with the codestream, or the file would be refused for the
  // mismatch. 8000 is 0x1F40, stored as 40 1F, and 10000 is 0x2710, stored as 10 27.
  for (const auto& [element, value] : {std::pair<std::uint8_t, int>{0x10, 8000}, {0x11, 10000}}) {
    const std::uint8_t tag[] = {0x28, 0x00, element, 0x00, 'U', 'S', 0x02, 0x00};
    auto at = std::search(bytes->begin(), bytes->end(), std::begin(tag), std::end(tag));
    ASSERT_NE(at, bytes->end());
    at[8] = static_cast<std::uint8_t>(value & 0xff);
    at[9] = static_cast<std::uint8_t>(value >> 8);
  }
  r = vx::acquire::DecodeDicom(*bytes, "wide.dcm");
  ASSERT_FALSE(r.ok());
  // 80 million pixels make 240 million samples in three components, so the limit has to take the
  // component count into account.
  EXPECT_EQ(r.message(), "wide.dcm: the image is too large (10000 x 8000)");
}

}  // namespace

namespace {

// 97 x 61 (odd sizes), every value a 16-bit sample can take somewhere, bits
// above Bits Stored too (DCMTK masks them), or 0..255 for 8-bit samples.
GreySource Noise(bool eight_bit, unsigned seed) {
  GreySource s;
  s.width = 97;
  s.height = 61;
  s.pixels.resize(97 * 61);
  std::uint32_t v = seed;
  for (auto& p : s.pixels) {
    v = v * 1664525u + 1013904223u;
    p = static_cast<std::uint16_t>(eight_bit ? (v >> 24) : (v >> 16));
  }
  return s;
}

// A narrow range: what the window and the percentiles make the most of.
GreySource Narrow() {
  GreySource s = Noise(false, 3);
  for (auto& p : s.pixels) p = static_cast<std::uint16_t>(1000 + p % 200);
  return s;
}

// The greys read directly (and left in the file's bytes) against those of
// DCMTK's rendering of the same file, to the bit, over what a file may
// state: depth, sign, polarity, rescale, window, VOI LUT, presentation
// shape, overlay, syntax; the import's output follows from them alone.
TEST(DecodeDicom, DirectReadingGivesTheRenderedGreysToTheBit) {
  struct Case {
    const char* name;
    std::function<void(DicomOptions&)> set;
    bool eight_bit = false;
    bool narrow = false;
  };
  const Case cases[] = {
      {"16 bits", [](DicomOptions&) {}},
      {"12 bits", [](DicomOptions& o) { o.bits_stored = 12; }},
      {"10 bits, narrow", [](DicomOptions& o) { o.bits_stored = 10; }, false, true},
      {"16 bits, narrow", [](DicomOptions&) {}, false, true},
      {"8 bits", [](DicomOptions& o) { o.bits_stored = 8; }, true},
      {"8 bits, MONOCHROME1",
       [](DicomOptions& o) {
         o.bits_stored = 8;
         o.photometric = "MONOCHROME1";
       },
       true},
      {"MONOCHROME1", [](DicomOptions& o) { o.photometric = "MONOCHROME1"; }},
      {"MONOCHROME1, 12 bits, window",
       [](DicomOptions& o) {
         o.photometric = "MONOCHROME1";
         o.bits_stored = 12;
         o.window = {{1500, 900}};
       }},
      {"window",
       [](DicomOptions& o) {
         o.window = {{30000, 20000}};
       }},
      {"window, narrow",
       [](DicomOptions& o) {
         o.window = {{1100, 150}};
       },
       false, true},
      {"VOI LUT",
       [](DicomOptions& o) {
         o.bits_stored = 12;
         o.inverting_voi_lut = true;
       }},
      {"rescale",
       [](DicomOptions& o) {
         o.rescale = {{1, -1024}};
       }},
      {"fractional rescale, 12 bits",
       [](DicomOptions& o) {
         o.bits_stored = 12;
         o.rescale = {{0.5, 10}};
       }},
      {"rescale and window",
       [](DicomOptions& o) {
         o.rescale = {{2.5, 0}};
         o.window = {{50000, 40000}};
       }},
      {"signed", [](DicomOptions& o) { o.signed_samples = true; }},
      {"signed, 12 bits, rescale",
       [](DicomOptions& o) {
         o.signed_samples = true;
         o.bits_stored = 12;
         o.rescale = {{1, 2048}};
       }},
      {"presentation INVERSE", [](DicomOptions& o) { o.presentation_inverse = true; }},
      {"overlay", [](DicomOptions& o) { o.overlay = true; }},
      {"big endian", [](DicomOptions& o) { o.big_endian = true; }},
      {"deflated", [](DicomOptions& o) { o.deflated = true; }},
      {"bare data set", [](DicomOptions& o) { o.bare_dataset = true; }},
      {"JPEG 2000", [](DicomOptions& o) { o.jpeg2000_fragments = 2; }},
      {"JPEG 2000, 12 bits, MONOCHROME1",
       [](DicomOptions& o) {
         o.jpeg2000_fragments = 1;
         o.bits_stored = 12;
         o.photometric = "MONOCHROME1";
       }},
      {"RLE", [](DicomOptions& o) { o.rle = true; }},
  };
  TempDir dir;
  using vx::acquire::DicomDecoding;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DicomOptions o;
    o.pixel_spacing = {{0.1, 0.12}};
    c.set(o);
    GreySource src = c.narrow ? Narrow() : Noise(c.eight_bit, 11);
    if (o.bits_stored == 12 && o.jpeg2000_fragments > 0)
      for (auto& p : src.pixels) p &= 0x0fff;  // the codestream holds 12 bits alone
    ASSERT_EQ(vx::test::WriteDicom(dir.File("x.dcm"), src, o), "");
    auto bytes = vx::ReadWholeFile(dir.File("x.dcm"));
    ASSERT_TRUE(bytes.ok());
    const auto rendered = vx::acquire::DecodeDicom(*bytes, "x.dcm", DicomDecoding::kRendered);
    ASSERT_TRUE(rendered.ok()) << rendered.message();
    for (DicomDecoding d : {DicomDecoding::kDirect, DicomDecoding::kInBytes}) {
      const auto direct = vx::acquire::DecodeDicom(*bytes, "x.dcm", d);
      ASSERT_TRUE(direct.ok()) << direct.message();
      ASSERT_EQ(direct->grey.width, rendered->grey.width);
      ASSERT_EQ(direct->grey.height, rendered->grey.height);
      ASSERT_EQ(direct->grey.size(), rendered->grey.size());
      EXPECT_TRUE(std::equal(direct->grey.data(), direct->grey.data() + direct->grey.size(),
                             rendered->grey.data()));
      EXPECT_EQ(direct->window.low, rendered->window.low);
      EXPECT_EQ(direct->window.high, rendered->window.high);
      EXPECT_EQ(direct->spacing.x_mm, rendered->spacing.x_mm);
      EXPECT_EQ(direct->spacing.y_mm, rendered->spacing.y_mm);
    }
  }
}

// Where the stored values are the greys, a plain file's greys stay where
// they lie in its bytes, and only when the caller allows it.
TEST(DecodeDicom, PlainGreysStayInTheBytesWhenAllowed) {
  TempDir dir;
  ASSERT_EQ(vx::test::WriteDicom(dir.File("x.dcm"), Noise(false, 5), DicomOptions{}), "");
  auto bytes = vx::ReadWholeFile(dir.File("x.dcm"));
  ASSERT_TRUE(bytes.ok());
  using vx::acquire::DicomDecoding;
  const auto in_bytes = vx::acquire::DecodeDicom(*bytes, "x.dcm", DicomDecoding::kInBytes);
  ASSERT_TRUE(in_bytes.ok()) << in_bytes.message();
  const auto* p = reinterpret_cast<const std::uint8_t*>(in_bytes->grey.borrowed);
  ASSERT_NE(p, nullptr);
  EXPECT_GE(p, bytes->data());
  EXPECT_LE(p + in_bytes->grey.size() * 2, bytes->data() + bytes->size());
  EXPECT_TRUE(in_bytes->grey.pixels.empty());
  const auto owned = vx::acquire::DecodeDicom(*bytes, "x.dcm");
  ASSERT_TRUE(owned.ok());
  EXPECT_EQ(owned->grey.borrowed, nullptr);
  EXPECT_EQ(owned->grey.pixels.size(), owned->grey.size());
}

// JPEG 2000 greys allowed to stay where they are made stay in the decoder's
// buffer, which the image holds: they outlive the file's bytes and are the
// greys an owning decode gives, with the same window, for one fragment read
// in place and for several joined.
TEST(DecodeDicom, Jpeg2000GreysStayInTheDecodersBufferWhenAllowed) {
  TempDir dir;
  using vx::acquire::DicomDecoding;
  for (int fragments : {1, 3}) {
    SCOPED_TRACE(fragments);
    DicomOptions o;
    o.jpeg2000_fragments = fragments;
    ASSERT_EQ(vx::test::WriteDicom(dir.File("j.dcm"), Noise(false, 5), o), "");
    auto bytes = vx::ReadWholeFile(dir.File("j.dcm"));
    ASSERT_TRUE(bytes.ok());
    const auto owned = vx::acquire::DecodeDicom(*bytes, "j.dcm");
    ASSERT_TRUE(owned.ok()) << owned.message();
    auto in_buffer = vx::acquire::DecodeDicom(*bytes, "j.dcm", DicomDecoding::kInBytes);
    ASSERT_TRUE(in_buffer.ok()) << in_buffer.message();
    // The file's bytes gone (and their pages with them) before the greys
    // are looked at.
    *bytes = std::vector<std::uint8_t>();
    bytes->shrink_to_fit();
    ASSERT_NE(in_buffer->grey.borrowed, nullptr);
    EXPECT_NE(in_buffer->grey.keep, nullptr);
    EXPECT_TRUE(in_buffer->grey.pixels.empty());
    ASSERT_EQ(in_buffer->grey.size(), owned->grey.pixels.size());
    EXPECT_TRUE(
        std::equal(owned->grey.pixels.begin(), owned->grey.pixels.end(), in_buffer->grey.data()));
    EXPECT_EQ(in_buffer->window.low, owned->window.low);
    EXPECT_EQ(in_buffer->window.high, owned->window.high);
  }
}

// A frame that needs DCMTK's JPEG or colour support fails in the reader's
// words when the program has none to give, or gives the reason it has none;
// an uncompressed grey frame never asks.
TEST(DecodeDicom, FramesNeedingCodecsSayWhenThereAreNone) {
  TempDir dir;
  DicomOptions jpeg;
  jpeg.jpeg_lossless = true;
  ASSERT_EQ(vx::test::WriteDicom(dir.File("j.dcm"), Noise(false, 5), jpeg), "");
  ASSERT_EQ(vx::test::WriteDicom(dir.File("p.dcm"), Noise(false, 5), DicomOptions{}), "");
  auto j = vx::ReadWholeFile(dir.File("j.dcm"));
  auto p = vx::ReadWholeFile(dir.File("p.dcm"));
  ASSERT_TRUE(j.ok() && p.ok());
  static int asked = 0;
  struct Case {
    vx::acquire::DicomCodecProvider provide;
    std::string message;
  };
  const Case cases[] = {
      {nullptr, "j.dcm: no decoder for compressed or colour images is at hand"},
      {[]() -> std::string {
         ++asked;
         return "the decoders for compressed and colour images cannot be loaded (gone)";
       },
       "j.dcm: the decoders for compressed and colour images cannot be loaded (gone)"},
  };
  for (const Case& c : cases) {
    asked = 0;
    vx::acquire::SetDicomCodecs(c.provide);
    EXPECT_EQ(vx::acquire::DecodeDicom(*j, "j.dcm").message(), c.message);
    EXPECT_TRUE(vx::acquire::DecodeDicom(*p, "p.dcm").ok());
    EXPECT_EQ(asked, c.provide != nullptr ? 1 : 0);  // once, for the JPEG file
  }
  vx::acquire::SetDicomCodecs(&vx::acquire::RegisterLinkedDicomCodecs);
  EXPECT_TRUE(vx::acquire::DecodeDicom(*j, "j.dcm").ok());
}

}  // namespace
