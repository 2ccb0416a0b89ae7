/*
 * Checks the way from four landmarks and four clicks to an aligned photo. The fit maps X-ray
 * pixels to scan pixels, and the resampler walks the output, taking one scan byte for each pixel
 * or the background value where the source falls outside. The scalar reading is the yardstick: it
 * is held against values worked out by hand, and the fast path must then give the same bytes.
 * Further tests cover the refusals with their kinds and captions, and the layout of the written
 * file. Tests that provoke an allocation failure set the switch back to -1 afterwards.
 */
#include "align/photo_align.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "mem/kel_mem.h"
#include "support/temp_dir.h"

namespace {

using vx::AlignmentFit;
using vx::CephMarkPoint;
using vx::CephPointSet;

// Integer division makes the value constant within a block: (5, 9) lies in block (1, 2) and gives
// 1 + 13 * 2 = 27. Neighbouring blocks differ, and values stay below 150.
std::uint8_t BlockValue(int x, int y) {
  return static_cast<std::uint8_t>((x / 4 + 13 * (y / 4)) % 150);
}

// A scan made of 4 x 4 blocks, each block one value, so that near-identity
// transforms have pixels (block offsets 1 and 2) whose source is unambiguous.
std::vector<std::uint8_t> BlockScan(int w, int h) {
  std::vector<std::uint8_t> scan(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) scan[static_cast<std::size_t>(y) * w + x] = BlockValue(x, y);
  return scan;
}

// Puts the four points into the slots named by kAlignmentLandmarks, in that order, and leaves the
// other slots zero. The same order is used by Clicks, so point k and click k belong together.
CephPointSet Landmarks(std::array<std::pair<int, int>, 4> at) {
  CephPointSet set{};
  for (int k = 0; k < 4; ++k) {
    auto& p = set[static_cast<std::size_t>(vx::kAlignmentLandmarks[static_cast<std::size_t>(k)])];
    p = {static_cast<std::int16_t>(at[static_cast<std::size_t>(k)].first),
         static_cast<std::int16_t>(at[static_cast<std::size_t>(k)].second), 1};
  }
  return set;
}

// Each click is its landmark moved by (dx, dy), so the right fit is a pure translation by that
// amount, which makes the expected result known in advance.
std::array<CephMarkPoint, 4> Clicks(const CephPointSet& set, int dx, int dy) {
  std::array<CephMarkPoint, 4> clicks{};
  for (int k = 0; k < 4; ++k) {
    const auto& p =
        set[static_cast<std::size_t>(vx::kAlignmentLandmarks[static_cast<std::size_t>(k)])];
    clicks[static_cast<std::size_t>(k)] = {static_cast<std::int16_t>(p.X + dx),
                                           static_cast<std::int16_t>(p.Y + dy), 1};
  }
  return clicks;
}

std::vector<std::uint8_t> Reference(const AlignmentFit& fit, const std::vector<std::uint8_t>& scan,
                                    int sw, int sh, int ow, int oh) {
  // The 0xAA filling is 170, which BlockValue cannot produce. An output pixel the resampler forgot
  // to write would keep it and fail a comparison with the expected block.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(ow) * oh, 0xAA);
  vx::ResampleAlignedPhotoReference(fit, scan.data(), sw, sh, ow, oh, out.data());
  return out;
}

std::vector<std::uint8_t> Fast(const AlignmentFit& fit, const std::vector<std::uint8_t>& scan,
                               int sw, int sh, int ow, int oh) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(ow) * oh, 0xAA);
  vx::ResampleAlignedPhoto(fit, scan.data(), sw, sh, ow, oh, out.data());
  return out;
}

// These four points are well spread and not on one line, so they determine a fit; tests that need
// a valid set share them.
const CephPointSet kProfile = Landmarks({{{410, 300}, {425, 360}, {395, 520}, {120, 330}}});

struct ShiftCase {
  int dx, dy;
};

TEST(PhotoAlign, ClicksOnOrShiftedFromTheLandmarksGiveATranslation) {
  // Scan 120 x 100 with an output (the X-ray) of 140 x 90: the scan ends
  // inside the output horizontally.
  const int sw = 120, sh = 100, ow = 140, oh = 90;
  const std::vector<std::uint8_t> scan = BlockScan(sw, sh);
  for (ShiftCase s : {ShiftCase{0, 0}, ShiftCase{10, 20}}) {
    SCOPED_TRACE(testing::Message() << "shift " << s.dx << "," << s.dy);
    auto fit = vx::FitPhotoAlignment(kProfile, Clicks(kProfile, s.dx, s.dy));
    ASSERT_TRUE(fit.ok()) << fit.message();
    // Single precision: close to the exact map, not equal to it.
    EXPECT_NEAR(fit->a, 1.0f, 1e-3f);
    EXPECT_NEAR(fit->b, 0.0f, 1e-3f);
    EXPECT_NEAR(fit->c, 0.0f, 1e-3f);
    EXPECT_NEAR(fit->d, 1.0f, 1e-3f);
    // The fit runs from the X-ray to the scan, so its translation has the sign of the click's
    // shift: clicks 10 to the right mean that output column 0 reads scan column 10.
    EXPECT_NEAR(fit->t0, static_cast<float>(s.dx), 0.05f);
    EXPECT_NEAR(fit->t1, static_cast<float>(s.dy), 0.05f);

    std::vector<std::uint8_t> out = Fast(*fit, scan, sw, sh, ow, oh);
    EXPECT_EQ(out, Reference(*fit, scan, sw, sh, ow, oh));
    int checked = 0;
    for (int j = 0; j < oh; ++j) {
      for (int i = 0; i < ow; ++i) {
        // This is the source the exact translation would give; the fitted one may be off by a
        // small fraction of a pixel.
        int x = i + s.dx, y = j + s.dy;
        std::uint8_t v = out[static_cast<std::size_t>(j) * ow + i];
        // Truncation turns a tiny error at a whole number into a step of one pixel: 7.98 reads
        // column 7 where 8 was meant, which is another block. At offsets 1 and 2 a step either way
        // stays in the same block.
        if (x % 4 != 1 && x % 4 != 2) continue;
        if (y % 4 != 1 && y % 4 != 2) continue;
        // Sources within about two pixels of the scan's end are not judged, since the fit's error
        // may put them on either side. For a width of 120, x up to 117 must show the block, and x
        // from 122 on must show the background.
        if (x < sw - 2 && y < sh - 2) {
          ASSERT_EQ(v, BlockValue(x, y)) << i << "," << j;
          ++checked;
        } else if (x > sw + 1 || y > sh + 1) {
          ASSERT_EQ(v, vx::kOutsideScanPixel) << i << "," << j;
        }
      }
    }
    // Guards against a loop that skips everything and passes. Without a shift 59 columns and 45
    // rows qualify, so 2655 pixels are compared.
    EXPECT_GT(checked, 1000);
  }
}

// The linear part is the identity in these cases, so in row 0 the source is simply the column plus
// the first translation, and the second translation alone gives the scan row. The expected value
// is used as an index into the whole scan: 2 * 8 + 3 = 19 is column 3 of row 2.
struct EdgeCase {
  float t0, t1;
  int column;    // output column looked at in row 0
  int expected;  // scan column taken, or -1 for outside
};

TEST(PhotoAlign, SourcesOutsideTheScanGiveTheBackgroundValue) {
  const int sw = 8, sh = 3;
  std::vector<std::uint8_t> scan(sw * sh);
  // The 24 bytes run from 100 to 123 without a repeat, so a value found in the output tells
  // exactly which scan pixel was read.
  for (int k = 0; k < sw * sh; ++k)
    scan[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(100 + k);
  const EdgeCase cases[] = {
      {-0.5f, 0, 0, -1},  // sx = -0.5 is outside although it truncates to 0
      {-0.5f, 0, 1, 0},   // sx = 0.5
      {0, 0, 7, 7},       // sx = 7, the last column
      {0, 0, 8, -1},      // sx = 8 = scan width: outside
      {0.5f, 0, 7, 7},    // sx = 7.5
      {0.5f, 0, 8, -1},
      {0, -0.25f, 3, -1},         // sy below 0
      {0, 2.75f, 3, 2 * sw + 3},  // sy = 2.75: last row
      {0, 3.0f, 3, -1},           // sy = scan height
  };
  for (const EdgeCase& k : cases) {
    // Four rows so that the fast path runs its four-row kernel too.
    AlignmentFit fit{1, 0, 0, 1, k.t0, k.t1};
    // The scalar result is compared with the table first, and the fast path then with the scalar
    // result over the whole 10 x 4 output, so the other pixels are covered too.
    std::vector<std::uint8_t> out = Reference(fit, scan, sw, sh, 10, 4);
    int got = out[static_cast<std::size_t>(k.column)];
    int want = k.expected < 0 ? vx::kOutsideScanPixel : scan[static_cast<std::size_t>(k.expected)];
    EXPECT_EQ(got, want) << "t " << k.t0 << "," << k.t1 << " column " << k.column;
    EXPECT_EQ(Fast(fit, scan, sw, sh, 10, 4), out);
  }
}

TEST(PhotoAlign, RowsAndColumnsStepByTheLinearPart) {
  // Rotation by 90 degrees: output (i, j) takes scan (j, 5 - i).
  const int sw = 6, sh = 6;
  std::vector<std::uint8_t> scan(sw * sh);
  for (int k = 0; k < sw * sh; ++k)
    scan[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(k);
  // The halves in the translation keep each source in the middle of a pixel, away from the edges
  // where rounding could change it. Output (2, 1) has its source at (1.5, 3.5) and so takes scan
  // (1, 3), value 3 * 6 + 1 = 19.
  AlignmentFit fit{0, 1, -1, 0, 0.5f, 5.5f};
  std::vector<std::uint8_t> out = Reference(fit, scan, sw, sh, 6, 6);
  for (int j = 0; j < 6; ++j)
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(out[static_cast<std::size_t>(j) * 6 + i], (5 - i) * sw + j);
  EXPECT_EQ(Fast(fit, scan, sw, sh, 6, 6), out);
}

TEST(PhotoAlign, FastPathEqualsTheScalarReadingOnRandomTransforms) {
  // The fixed seed gives the same transforms on each run with a given library, so a failing trial
  // can be repeated.
  std::mt19937 gen(42);
  std::uniform_real_distribution<float> angle(-3.2f, 3.2f), scale(0.3f, 3.0f), shift(-400, 900);
  std::uniform_int_distribution<int> byte(0, 171);
  struct Size {
    int sw, sh, ow, oh;
  };
  // Heights that leave rows after the groups of four; the widest scan is
  // beyond what the four-row kernel's 16-bit index halves take.
  // Outputs of several tiles with partial ones at the right and bottom, and
  // the clinic's full-size scan.
  const Size sizes[] = {{37, 23, 19, 41},         {636, 664, 636, 664},    {700, 500, 333, 257},
                        {300, 900, 1000, 70},     {40000, 3, 64, 9},       {517, 389, 301, 133},
                        {1935, 2400, 1935, 2400}, {1201, 1000, 1501, 1403}};
  for (const Size& s : sizes) {
    std::vector<std::uint8_t> scan(static_cast<std::size_t>(s.sw) * s.sh);
    for (auto& v : scan) v = static_cast<std::uint8_t>(byte(gen));
    for (int trial = 0; trial < 6; ++trial) {
      // The range of angles covers a full turn, and the scales run from reducing to enlarging. The
      // factors 1.1 and 0.9 below spoil the pure rotation, so the four linear terms are
      // independent enough to reveal a mix-up between them.
      float th = angle(gen), sc = scale(gen);
      AlignmentFit fit{sc * std::cos(th), -sc * std::sin(th) * 1.1f,
                       sc * std::sin(th), sc * std::cos(th) * 0.9f,
                       shift(gen),        shift(gen)};
      // Near the identity, sources lie just beside whole numbers, where rounding matters most.
      // Output (0, 0) has its source at x = -0.0001, outside the scan, while (0, 1) has it at
      // 0.00003, inside column 0.
      if (trial == 0) fit = {1.0001f, 0.00013f, -0.00007f, 0.99991f, -0.0001f, 0.00004f};
      auto want = Reference(fit, scan, s.sw, s.sh, s.ow, s.oh);
      auto got = Fast(fit, scan, s.sw, s.sh, s.ow, s.oh);
      ASSERT_EQ(std::memcmp(got.data(), want.data(), got.size()), 0)
          << s.ow << "x" << s.oh << " trial " << trial;
    }
  }
}

// On a scan too large for the core's cache the walk also asks for the scan
// ahead of itself; those requests must stay inside it whatever the fit, and
// the pixels still come from the exact walk.
TEST(PhotoAlign, FitsFarFromTheScanEqualTheScalarReadingOnALargeScan) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The table takes sources that stay on one spot, jump in large steps, lie out of range or aren't
  // finite. In the last row the steps are so small that the source remains in the scan's final
  // column and row, at the very end of the buffer.
  const AlignmentFit fits[] = {
      {0.0f, 0.0f, 0.0f, 0.0f, 1000.5f, 1200.25f},     // every pixel from one spot
      {50.0f, -3.0f, 2.5f, 40.0f, -30000.0f, 200.0f},  // steep zoom, mostly outside
      {1.0f, 0.0f, 0.0f, 1.0f, 1e30f, -1e30f},         // far away
      {1.0f, 0.0f, 0.0f, 1.0f, inf, 0.0f},
      {nan, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f},
      {1.0f, 0.0f, nan, 1.0f, 0.0f, 0.0f},
      {-1.0f, 0.0f, 0.0f, -1.0f, 1934.0f, 2399.0f},  // half a turn, from the far corner
      {0.0f, 1.0f, -1.0f, 0.0f, 0.0f, 2399.5f},      // a quarter turn
      {1e-7f, 0.0f, 0.0f, 1e-7f, 1934.99f, 2399.99f},
  };
  // The scan holds 1935 * 2400 = 4,644,000 bytes. The output is smaller, and its 701 rows leave
  // one over after groups of four.
  const int sw = 1935, sh = 2400, ow = 1000, oh = 701;
  std::vector<std::uint8_t> scan(static_cast<std::size_t>(sw) * sh);
  std::mt19937 gen(7);
  for (auto& v : scan) v = static_cast<std::uint8_t>(gen() % 172);
  for (std::size_t k = 0; k < std::size(fits); ++k) {
    auto want = Reference(fits[k], scan, sw, sh, ow, oh);
    auto got = Fast(fits[k], scan, sw, sh, ow, oh);
    EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size()), 0) << "fit " << k;
  }
}

// An affine fit needs points that span a plane. Landmarks on a line or on one spot can't supply
// that, and clicks on a line would flatten the photo onto it. The two refusals have separate
// messages, so the user can be told which set to place again.
TEST(PhotoAlign, DegeneratePointsAreRefused) {
  struct Case {
    CephPointSet set;
    int dx, dy;
    bool collapse_clicks;
    const char* message;
  };
  const Case cases[] = {
      {Landmarks({{{10, 10}, {20, 20}, {30, 30}, {55, 55}}}), 3, 4, false,
       vx::kAlignLandmarksDegenerateMessage},
      {Landmarks({{{10, 10}, {10, 10}, {10, 10}, {10, 10}}}), 0, 0, false,
       vx::kAlignLandmarksDegenerateMessage},
      {CephPointSet{}, 5, 5, false, vx::kAlignLandmarksDegenerateMessage},  // nothing placed
      {Landmarks({{{0, 10}, {0, 40}, {0, 90}, {0, 7}}}), 1, 1, false,
       vx::kAlignLandmarksDegenerateMessage},  // the normal matrix has a zero row
      {kProfile, 0, 0, true, vx::kAlignPointsDegenerateMessage},
  };
  for (const Case& k : cases) {
    auto clicks = Clicks(k.set, k.dx, k.dy);
    // The replaced clicks are (100, 50), (107, 47), (114, 44) and (121, 41): all different, yet on
    // one line. The landmarks are good here, so the message must blame the clicks.
    if (k.collapse_clicks) {
      for (int i = 0; i < 4; ++i)
        clicks[static_cast<std::size_t>(i)] = {static_cast<std::int16_t>(100 + 7 * i),
                                               static_cast<std::int16_t>(50 - 3 * i), 1};
    }
    auto fit = vx::FitPhotoAlignment(k.set, clicks);
    ASSERT_FALSE(fit.ok());
    EXPECT_EQ(fit.message(), k.message);
  }
  EXPECT_STREQ(vx::AlignmentFailureCaption(vx::ErrorKind::kAlignPointsDegenerate),
               "TRANS POINTS INVALID");
  // Three points on a line and one off it are fine.
  auto fit =
      vx::FitPhotoAlignment(Landmarks({{{10, 10}, {20, 20}, {30, 30}, {30, 10}}}),
                            Clicks(Landmarks({{{10, 10}, {20, 20}, {30, 30}, {30, 10}}}), 1, 2));
  EXPECT_TRUE(fit.ok());
}

TEST(PhotoAlign, OutOfMemoryDuringTheFitIsReported) {
  vx::mem::SetAllocationFailureAfter(3);
  auto fit = vx::FitPhotoAlignment(kProfile, Clicks(kProfile, 1, 1));
  // The switch goes back before the first ASSERT, because a failed ASSERT leaves the test at once
  // and would carry the simulated failure into later tests.
  vx::mem::SetAllocationFailureAfter(-1);
  ASSERT_FALSE(fit.ok());
  EXPECT_EQ(fit.message(), vx::kAlignNoMemoryMessage);
  EXPECT_STREQ(vx::AlignmentFailureCaption(fit.kind()), "GLOBAL_ALLOC ERROR");
}

// The image window and vxceph align pick their message and caption by the
// failure's kind, from the fit and from the whole alignment alike.
TEST(PhotoAlign, RefusalsCarryTheKindCallersTellApart) {
  using vx::ErrorKind;
  // The two bad sets differ in kind: these landmarks are distinct but lie on a line, while the
  // collapsed clicks are one point four times over.
  const CephPointSet on_a_line = Landmarks({{{10, 10}, {20, 20}, {30, 30}, {55, 55}}});
  std::array<CephMarkPoint, 4> collapsed{};
  collapsed.fill(CephMarkPoint{100, 50, 1});
  const struct {
    const char* what;
    CephPointSet set;
    std::array<CephMarkPoint, 4> clicks;
    int failing_allocation;  // -1: none
    ErrorKind kind;
    const char* message;
    const char* caption;
  } cases[] = {
      {"landmarks on a line", on_a_line, Clicks(on_a_line, 3, 4), -1,
       ErrorKind::kAlignLandmarksDegenerate, vx::kAlignLandmarksDegenerateMessage,
       "CEPH POINTS INVALID"},
      {"clicks coincide", kProfile, collapsed, -1, ErrorKind::kAlignPointsDegenerate,
       vx::kAlignPointsDegenerateMessage, "TRANS POINTS INVALID"},
      {"no work memory", kProfile, Clicks(kProfile, 1, 1), 3, ErrorKind::kNoMemory,
       vx::kAlignNoMemoryMessage, "GLOBAL_ALLOC ERROR"},
  };
  vx::PhaseImage scan;
  scan.width = 60;
  scan.height = 50;
  scan.pixels = BlockScan(60, 50);
  const std::array<vx::Rgb, 256> palette{};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    vx::mem::SetAllocationFailureAfter(c.failing_allocation);
    auto fit = vx::FitPhotoAlignment(c.set, c.clicks);
    // The failure is set again so that the whole alignment starts from the same count as the fit
    // did, whatever the first call used up.
    vx::mem::SetAllocationFailureAfter(c.failing_allocation);
    auto aligned = vx::ComputeAlignedPhoto(c.set, c.clicks, scan, 70, 40, palette);
    vx::mem::SetAllocationFailureAfter(-1);
    EXPECT_EQ(fit.kind(), c.kind);
    EXPECT_EQ(fit.message(), c.message);
    EXPECT_EQ(aligned.kind(), c.kind);
    EXPECT_EQ(aligned.message(), c.message);
    EXPECT_STREQ(vx::AlignmentFailureCaption(c.kind), c.caption);
  }
  EXPECT_STREQ(vx::AlignmentFailureCaption(ErrorKind::kOther), "PHOTO ALIGNMENT ERROR");
  // The points are valid here, so the output width of 0 is what causes the refusal, and it must
  // not be reported as a fault of the points or of memory.
  auto bad_size = vx::ComputeAlignedPhoto(kProfile, Clicks(kProfile, 1, 1), scan, 0, 40, palette);
  EXPECT_EQ(bad_size.kind(), ErrorKind::kOther);
}

TEST(PhotoAlign, AlignedPhotoFileHasTheXRaySizeAnd172Colours) {
  vx::PhaseImage scan;
  scan.width = 60;
  scan.height = 50;
  scan.pixels = BlockScan(60, 50);
  scan.colours.assign(5, vx::Rgb{1, 2, 3});
  std::array<vx::Rgb, 256> palette{};
  // Red equals the entry's number, so a colour read back from the image or the file shows which
  // palette entry it came from.
  for (int k = 0; k < 256; ++k)
    palette[static_cast<std::size_t>(k)] = {static_cast<std::uint8_t>(k),
                                            static_cast<std::uint8_t>(255 - k), 7};

  auto aligned = vx::ComputeAlignedPhoto(kProfile, Clicks(kProfile, -10, 5), scan, 70, 40, palette);
  ASSERT_TRUE(aligned.ok()) << aligned.message();
  EXPECT_EQ(aligned->width, 70);
  EXPECT_EQ(aligned->height, 40);
  // The aligned photo takes its colours from the palette argument, entries 64 to 235, which makes
  // 235 - 64 + 1 = 172. The scan's own five colours are not carried over.
  ASSERT_EQ(aligned->colours.size(), 172u);
  EXPECT_EQ(aligned->colours.front(), palette[64]);
  EXPECT_EQ(aligned->colours.back(), palette[235]);
  auto fit = vx::FitPhotoAlignment(kProfile, Clicks(kProfile, -10, 5));
  // Pixels are the resampled scan bytes themselves: 64 is not added to them, so value 0 stands for
  // palette entry 64.
  EXPECT_EQ(aligned->pixels, Reference(*fit, scan.pixels, 60, 50, 70, 40));

  vx::test::TempDir dir;
  const std::string path = dir.File("startp.kel");
  ASSERT_TRUE(vx::WriteAlignedPhoto(path, *aligned).ok());
  std::string bytes = vx::test::ReadFile(path);
  // The file is a 256-byte header, 70 * 40 = 2800 pixels, a 4-byte field that starts with the
  // colour count, and three bytes per colour: 256 + 2800 + 4 + 516 = 3576.
  ASSERT_EQ(bytes.size(), 256u + 70 * 40 + 4 + 172 * 3);
  // Only bytes 18 and 20 may differ from zero, which holds because 70 and 40 each fit in one byte.
  for (int k = 0; k < 256; ++k) {
    if (k == 18 || k == 20) continue;
    ASSERT_EQ(bytes[static_cast<std::size_t>(k)], 0) << k;
  }
  EXPECT_EQ(static_cast<unsigned char>(bytes[18]), 70);
  EXPECT_EQ(static_cast<unsigned char>(bytes[20]), 40);
  EXPECT_EQ(std::memcmp(bytes.data() + 256, aligned->pixels.data(), 70 * 40), 0);
  const std::size_t tail = 256 + 70 * 40;
  EXPECT_EQ(static_cast<unsigned char>(bytes[tail]), 172);
  EXPECT_EQ(bytes[tail + 1], 0);
  EXPECT_EQ(static_cast<unsigned char>(bytes[tail + 4]), 64);  // red of entry 64
  // The last colour is number 171 in the list, and its red byte is 64 + 171 = 235.
  EXPECT_EQ(static_cast<unsigned char>(bytes[tail + 4 + 3 * 171]), 235);

  // A list of any other length is not an aligned photo; nothing is written.
  vx::PhaseImage wrong = *aligned;
  // Five colours instead of 172 must be refused before the file is created, and the message has to
  // name the path so the caller can tell which file was meant.
  wrong.colours.resize(5);
  const std::string other = dir.File("finalp.kel");
  vx::Status st = vx::WriteAlignedPhoto(other, wrong);
  EXPECT_FALSE(st.ok());
  EXPECT_NE(st.message().find(other), std::string::npos);
  EXPECT_FALSE(vx::test::FileExists(other));
}

}  // namespace
