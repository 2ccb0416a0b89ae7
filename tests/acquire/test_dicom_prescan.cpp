// Sequences nested deep enough to overflow the stack of DCMTK's recursive
// parse are refused before DCMTK sees them; what DCMTK reads as nested
// elements is followed however it is encoded, and real files still pass.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "acquire/dicom_prescan.h"
#include "acquire/dicom_reader.h"
#include "mem/atomic_file.h"
#include "support/deep_dicom.h"
#include "support/raw_deflate.h"
#include "support/source_images.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using vx::acquire::DecodeDicom;
using vx::acquire::PrescanDicom;
using vx::test::DeepNesting;

struct Encoding {
  const char* name;
  bool implicit_vr, defined_lengths, private_elements;
};
// Every way the fixture writes nesting; private elements of a defined length
// in implicit VR are sequences only if DCMTK's private dictionary says so.
const Encoding kEncodings[] = {
    {"explicit, undefined lengths", false, false, false},
    {"explicit, defined lengths", false, true, false},
    {"implicit, undefined lengths", true, false, false},
    {"implicit, defined lengths", true, true, false},
    {"implicit, private, undefined lengths", true, false, true},
    {"implicit, private, defined lengths", true, true, true},
    {"explicit, private, defined lengths", false, true, true},
};

DeepNesting Nesting(const Encoding& e, int depth) {
  return DeepNesting{depth, e.implicit_vr, e.defined_lengths, e.private_elements};
}

bool SaysTooDeep(const std::string& message) {
  return message.find("sequences are nested more than 64 deep") != std::string::npos;
}

TEST(PrescanDicom, SixtyFourLevelsPassSixtyFiveAreRefusedInEveryEncoding) {
  for (const Encoding& e : kEncodings) {
    const Bytes ok = vx::test::DeepDicomFile(Nesting(e, 64));
    EXPECT_TRUE(PrescanDicom(ok.data(), ok.size()).ok()) << e.name;
    // DCMTK parses it, and the reader finds no image in it.
    const auto decoded = DecodeDicom(ok, "ceph.dcm");
    EXPECT_EQ(decoded.message(), "ceph.dcm: the DICOM file holds no image") << e.name;

    const Bytes deep = vx::test::DeepDicomFile(Nesting(e, 65));
    const vx::Status s = PrescanDicom(deep.data(), deep.size());
    EXPECT_TRUE(SaysTooDeep(s.message())) << e.name << ": " << s.message();
  }
}

// Found by the identity fuzz target: a meta group length that wraps around
// 32 bits once DCMTK adds the group length element's 12 bytes ends the group
// there for DCMTK, and the walk took everything behind as meta elements.
TEST(PrescanDicom, AMetaGroupLengthThatWrapsAroundEndsTheGroup) {
  const auto with_group_length = [](std::uint32_t length, bool preamble, bool big_implicit,
                                    int depth) {
    Bytes b;
    if (preamble) {
      b.resize(128, 0);
      for (char c : {'D', 'I', 'C', 'M'}) b.push_back(static_cast<std::uint8_t>(c));
    }
    // (0002,0000) UL, explicit little endian, or as the fuzzer sent it: implicit big endian.
    const Bytes header = big_implicit ? Bytes{0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04}
                                      : Bytes{0x02, 0x00, 0x00, 0x00, 'U', 'L', 0x04, 0x00};
    b.insert(b.end(), header.begin(), header.end());
    for (int i = 0; i < 4; ++i)
      b.push_back(
          static_cast<std::uint8_t>(big_implicit ? length >> (24 - 8 * i) : length >> (8 * i)));
    const Bytes data = vx::test::DeepDataset(DeepNesting{depth, false, false, false});
    b.insert(b.end(), data.begin(), data.end());
    return b;
  };
  for (const std::uint32_t length : {0xFFFFFFFFu, 0xFFFFFFF4u}) {
    for (const bool preamble : {true, false}) {
      for (const bool big_implicit : {false, true}) {
        const Bytes deep = with_group_length(length, preamble, big_implicit, 6000);
        const vx::Status s = PrescanDicom(deep.data(), deep.size());
        EXPECT_TRUE(SaysTooDeep(s.message()))
            << length << " " << preamble << big_implicit << ": " << s.message();
        // What passes, DCMTK reads as the walk did: a data set without an image.
        const Bytes ok = with_group_length(length, preamble, big_implicit, 64);
        EXPECT_TRUE(PrescanDicom(ok.data(), ok.size()).ok()) << length;
        EXPECT_EQ(DecodeDicom(ok, "ceph.dcm").message(), "ceph.dcm: the DICOM file holds no image");
      }
    }
  }
}

// 6000 levels (217 KB) crashed the import with a stack overflow.
TEST(DecodeDicom, SixThousandLevelsAreRefusedWithTheFileName) {
  for (const Encoding& e : kEncodings) {
    const Bytes deep = vx::test::DeepDicomFile(Nesting(e, 6000));
    const auto decoded = DecodeDicom(deep, "ceph.dcm");
    ASSERT_FALSE(decoded.ok()) << e.name;
    EXPECT_EQ(decoded.message(), "ceph.dcm: sequences are nested more than 64 deep") << e.name;
  }
  // Deflated, the nesting is found in what the data set inflates to.
  const Bytes deflated = vx::test::DicomFileOf(
      vx::test::RawDeflate(vx::test::DeepDataset(DeepNesting{})), vx::test::kDeflatedUid);
  EXPECT_TRUE(SaysTooDeep(DecodeDicom(deflated, "ceph.dcm").message()));
  // Without preamble and meta group, the encoding is found as DCMTK finds it.
  for (bool implicit : {false, true}) {
    const Bytes bare = vx::test::DeepDataset(DeepNesting{6000, implicit, false, false});
    EXPECT_TRUE(SaysTooDeep(DecodeDicom(bare, "ceph.dcm").message())) << implicit;
  }
}

TEST(PrescanDicom, AFileOnDiskIsReadInBlocks) {
  vx::test::TempDir dir;
  const Bytes deep = vx::test::DeepDicomFile(DeepNesting{});
  ASSERT_TRUE(vx::WriteFileAtomically(dir.File("deep.dcm"), deep).ok());
  EXPECT_TRUE(SaysTooDeep(vx::acquire::PrescanDicomFile(dir.File("deep.dcm")).message()));
  const Bytes flat = vx::test::DeepDicomFile(DeepNesting{3});
  ASSERT_TRUE(vx::WriteFileAtomically(dir.File("flat.dcm"), flat).ok());
  EXPECT_TRUE(vx::acquire::PrescanDicomFile(dir.File("flat.dcm")).ok());
  EXPECT_EQ(vx::acquire::PrescanDicomFile(dir.File("missing.dcm")).kind(),
            vx::ErrorKind::kCannotOpen);
}

// A private element of a defined length in implicit VR whose value starts
// like an item: DCMTK reads it as a sequence or as bytes, by its private
// dictionary. Plain bytes that merely start so pass; a "sequence" that would
// make DCMTK go on elsewhere than behind the element is refused.
TEST(PrescanDicom, APrivateValueThatMayBeASequenceIsFollowedBothWays) {
  using vx::test::deep_detail::Header;
  using vx::test::deep_detail::Put16;
  using vx::test::deep_detail::Put32;
  auto file = [](const Bytes& value) {
    Bytes b;
    Header(b, true, 0x0008, 0x0016, "UI", 0);
    Header(b, true, 0x0009, 0x0010, "LO", 8);
    b.insert(b.end(), {'V', 'X', ' ', 'T', 'E', 'S', 'T', ' '});
    Header(b, true, 0x0009, 0x1010, "UN", static_cast<std::uint32_t>(value.size()));
    b.insert(b.end(), value.begin(), value.end());
    Header(b, true, 0x0010, 0x0020, "LO", 0);
    return vx::test::DicomFileOf(b, vx::test::kImplicitLittleUid);
  };
  Bytes bytes;  // an "item" whose length runs past the value
  Put16(bytes, 0xFFFE);
  Put16(bytes, 0xE000);
  Put32(bytes, 0x7FFF0000u);
  bytes.resize(40, 0x55);
  const Bytes plain = file(bytes);
  EXPECT_TRUE(PrescanDicom(plain.data(), plain.size()).ok());

  Bytes early;  // a sequence delimiter half way: DCMTK would read on from there
  Put16(early, 0xFFFE);
  Put16(early, 0xE0DD);
  Put32(early, 0);
  early.resize(24, 0);
  const Bytes parted = file(early);
  EXPECT_EQ(PrescanDicom(parted.data(), parted.size()).message(),
            "an element cannot be told from a sequence");

  // Explicit VR: nesting sent as UN of a defined length, its items in
  // implicit VR as UN values are.
  const Bytes nested = vx::test::DeepDataset(DeepNesting{6000, true, true, true});
  Bytes un;
  Header(un, false, 0x0009, 0x0010, "LO", 8);
  un.insert(un.end(), {'V', 'X', ' ', 'T', 'E', 'S', 'T', ' '});
  Header(un, false, 0x0009, 0x1010, "UN", static_cast<std::uint32_t>(nested.size() + 8));
  Put16(un, 0xFFFE);
  Put16(un, 0xE000);
  Put32(un, static_cast<std::uint32_t>(nested.size()));
  un.insert(un.end(), nested.begin(), nested.end());
  const Bytes wrapped = vx::test::DicomFileOf(un, vx::test::kExplicitLittleUid);
  EXPECT_TRUE(SaysTooDeep(PrescanDicom(wrapped.data(), wrapped.size()).message()));
}

// Files as scanners and archives write them pass untouched.
TEST(PrescanDicom, RealObjectsPass) {
  vx::test::TempDir dir;
  const auto source = vx::test::BarSource(64, 48, 500, 3500, 10, 50, 20);
  vx::test::DicomOptions plain, deflated, jpeg, rle, bare, j2k;
  plain.pixel_spacing = std::make_pair(0.1, 0.1);
  deflated.deflated = true;
  jpeg.jpeg_lossless = true;
  rle.rle = true;
  bare.bare_dataset = true;
  j2k.jpeg2000_fragments = 2;
  int n = 0;
  for (const auto* o : {&plain, &deflated, &jpeg, &rle, &bare, &j2k}) {
    const std::string path = dir.File("f" + std::to_string(++n) + ".dcm");
    ASSERT_EQ(vx::test::WriteDicom(path, source, *o), "");
    const auto bytes = vx::ReadWholeFile(path);
    ASSERT_TRUE(bytes.ok());
    EXPECT_TRUE(PrescanDicom(bytes->data(), bytes->size()).ok()) << n;
    EXPECT_TRUE(vx::acquire::PrescanDicomFile(path).ok()) << n;
  }
}

}  // namespace
