// DICOM files whose elements declare far more bytes than they hold: refused
// like any cut file, without first allocating what they declare. This
// program replaces operator new to see the largest block asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "acquire/dicom_codecs.h"
#include "acquire/dicom_reader.h"
#include "mem/atomic_file.h"
#include "support/raw_deflate.h"
#include "support/source_images.h"
#include "support/temp_dir.h"

namespace {

// This test links DCMTK's JPEG, JPEG-LS and colour support.
[[maybe_unused]] const bool kCodecs =
    (vx::acquire::SetDicomCodecs(&vx::acquire::RegisterLinkedDicomCodecs), true);

// High-water mark of the sizes asked of operator new. The tests set it to 0 just before a decode
// and read it just after. Its constant initialiser has it ready before any start-up code of the
// program allocates.
std::atomic<std::size_t> g_largest{0};

// Notes the size before calling malloc, so a request that fails is counted too.
void* Allocate(std::size_t n) {
  std::size_t seen = g_largest.load(std::memory_order_relaxed);
  // A failed exchange reloads `seen`, so the loop ends when another thread has stored something
  // larger: with n = 500 and seen = 100, a rival's 800 makes the exchange fail, seen becomes 800
  // and 500 is dropped. Relaxed order is enough, as no other data hangs on this number.
  while (n > seen && !g_largest.compare_exchange_weak(seen, n, std::memory_order_relaxed)) {
  }
  // malloc(0) may return null, which operator new would take for a failure; asking for one byte
  // avoids that.
  return std::malloc(n == 0 ? 1 : n);
}

}  // namespace

// Counts what is requested through new, not direct calls of malloc.
void* operator new(std::size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}
// Forwards to the single-object form, so the size is recorded there and failure throws in the same
// way.
void* operator new[](std::size_t n) { return operator new(n); }
// The nothrow forms report failure as null, so they hand on Allocate's result unchanged.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
// Blocks now come from malloc, so each matching form of delete has to end in free; leaving one to
// the library would mix two allocators.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using Bytes = std::vector<std::uint8_t>;

// Fits the four-byte length field, is even as DICOM lengths must be, and differs from kUndefined,
// so a reader has to take it as a real length.
constexpr std::uint32_t kHuge = 0xC0000000u;  // 3 GiB
// The DICOM mark for "length not stated": the value runs until a delimiter item.
constexpr std::uint32_t kUndefined = 0xFFFFFFFFu;

// Low byte first, so 0x7FE0 is written as E0 7F.
void Put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Low half first, so kHuge is written as 00 00 00 C0.
void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, static_cast<std::uint16_t>(v));
  Put16(b, static_cast<std::uint16_t>(v >> 16));
}

// An explicit-VR element header; `vr` of two letters. OB, OW, SQ, UN and UT
// take the four-byte length.
void Header(Bytes& b, std::uint16_t group, std::uint16_t element, const char* vr,
            std::uint32_t length) {
  Put16(b, group);
  Put16(b, element);
  b.push_back(static_cast<std::uint8_t>(vr[0]));
  b.push_back(static_cast<std::uint8_t>(vr[1]));
  const std::string v(vr);
  // The long form is 12 bytes: tag, VR, two reserved zero bytes, four-byte length. The other VRs
  // take 8 bytes with a two-byte length.
  if (v == "OB" || v == "OW" || v == "SQ" || v == "UN" || v == "UT") {
    Put16(b, 0);
    Put32(b, length);
  } else {
    // Keeps only the low 16 bits: kHuge would become 0 here, so a huge length has to go with one
    // of the VRs listed above.
    Put16(b, static_cast<std::uint16_t>(length));
  }
}

void Element(Bytes& b, std::uint16_t group, std::uint16_t element, const char* vr,
             std::string value) {
  if (value.size() % 2) value += (std::string(vr) == "UI" ? '\0' : ' ');
  Header(b, group, element, vr, static_cast<std::uint32_t>(value.size()));
  b.insert(b.end(), value.begin(), value.end());
}

void ElementUs(Bytes& b, std::uint16_t group, std::uint16_t element, std::uint16_t v) {
  Header(b, group, element, "US", 2);
  Put16(b, v);
}

// An item or delimiter tag (always implicit: tag and length).
void ItemTag(Bytes& b, std::uint16_t element, std::uint32_t length) {
  Put16(b, 0xFFFE);
  Put16(b, element);
  Put32(b, length);
}

// Preamble, "DICM" and a meta group naming `transfer_syntax`.
Bytes FileStart(const std::string& transfer_syntax, bool huge_meta_element = false) {
  // The group is built apart first, because its length has to be written ahead of it.
  Bytes meta;
  if (huge_meta_element) {
    // Only the header is written, with no value, so the elements that follow stand where the 3 GiB
    // should be.
    Header(meta, 0x0002, 0x0001, "OB", kHuge);
  } else {
    Header(meta, 0x0002, 0x0001, "OB", 2);
    meta.push_back(0);
    meta.push_back(1);
  }
  Element(meta, 0x0002, 0x0002, "UI", "1.2.840.10008.5.1.4.1.1.1.1");
  Element(meta, 0x0002, 0x0003, "UI", "1.2.3.4");
  Element(meta, 0x0002, 0x0010, "UI", transfer_syntax);
  Bytes b(128, 0);
  for (char c : std::string("DICM")) b.push_back(static_cast<std::uint8_t>(c));
  // This element's value starts at offset 140 (128 + 4 + an 8-byte header) and the rest of the
  // group at 144. The deflate test below relies on both offsets.
  Header(b, 0x0002, 0x0000, "UL", 4);
  // The group length counts the bytes after this element. The huge variant states a fixed 4096 in
  // its place.
  Put32(b, huge_meta_element ? 0x1000 : static_cast<std::uint32_t>(meta.size()));
  b.insert(b.end(), meta.begin(), meta.end());
  return b;
}

// The image attributes of a 64 x 48 16-bit grey picture.
void ImageAttributes(Bytes& b) {
  // Elements go in ascending tag order, as DICOM requires. With these values a whole picture would
  // take 64 x 48 x 2 = 6144 bytes.
  Element(b, 0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.1.1");
  ElementUs(b, 0x0028, 0x0002, 1);
  Element(b, 0x0028, 0x0004, "CS", "MONOCHROME2");
  ElementUs(b, 0x0028, 0x0010, 48);
  ElementUs(b, 0x0028, 0x0011, 64);
  ElementUs(b, 0x0028, 0x0100, 16);
  ElementUs(b, 0x0028, 0x0101, 16);
  // The high bit is the stored bits less one: 16 - 1 = 15.
  ElementUs(b, 0x0028, 0x0102, 15);
  ElementUs(b, 0x0028, 0x0103, 0);
}

// Sixteen bytes of value, so that the cases are cut short inside a value and not right after its
// header.
void Tail(Bytes& b) {
  for (int i = 0; i < 16; ++i) b.push_back(static_cast<std::uint8_t>(i));
}

struct Hostile {
  const char* what;
  Bytes bytes;
};

// Each case puts kHuge at a different place in the file structure, so that the length is met by a
// different part of the reading.
std::vector<Hostile> HostileFiles() {
  std::vector<Hostile> files;
  {
    Bytes b = FileStart("1.2.840.10008.1.2.1");
    ImageAttributes(b);
    Header(b, 0x7FE0, 0x0010, "OW", kHuge);
    Tail(b);
    files.push_back({"pixel data of 3 GiB", b});
  }
  {
    // No preamble, implicit VR: tag, four-byte length, value.
    Bytes b;
    Put16(b, 0x0008);
    Put16(b, 0x0016);
    Put32(b, 4);
    // The count of 4 keeps the trailing NUL, which a plain C string would drop; the length written
    // above includes it.
    for (char c : std::string("1.2\0", 4)) b.push_back(static_cast<std::uint8_t>(c));
    Put16(b, 0x7FE0);
    Put16(b, 0x0010);
    Put32(b, kHuge);
    Tail(b);
    files.push_back({"a bare implicit data set", b});
  }
  {
    Bytes b = FileStart("1.2.840.10008.1.2.1");
    ImageAttributes(b);
    // Sequence and item are left open-ended, so neither states a size that would already
    // contradict the huge length inside.
    Header(b, 0x0028, 0x3010, "SQ", kUndefined);  // VOI LUT Sequence
    ItemTag(b, 0xE000, kUndefined);
    Header(b, 0x0028, 0x3006, "OW", kHuge);  // LUT Data
    Tail(b);
    files.push_back({"an element inside a sequence item", b});
  }
  {
    Bytes b = FileStart("1.2.840.10008.1.2.4.70");
    ImageAttributes(b);
    Header(b, 0x7FE0, 0x0010, "OB", kUndefined);
    // The first item of compressed pixel data is the offset table, so a fragment has to come
    // second, even when the table is empty.
    ItemTag(b, 0xE000, 0);      // empty offset table
    ItemTag(b, 0xE000, kHuge);  // the fragment
    Tail(b);
    files.push_back({"a compressed fragment", b});
  }
  {
    Bytes b = FileStart("1.2.840.10008.1.2.1", true);
    Tail(b);
    files.push_back({"an element of the meta group", b});
  }
  {
    // Only the data set is deflated. The meta group stays plain, since it names the transfer
    // syntax needed to read the rest.
    Bytes set;
    ImageAttributes(set);
    Header(set, 0x7FE0, 0x0010, "OW", kHuge);
    Tail(set);
    Bytes b = FileStart("1.2.840.10008.1.2.1.99");
    const Bytes deflated = vx::test::RawDeflate(set, 9);
    b.insert(b.end(), deflated.begin(), deflated.end());
    files.push_back({"a deflated data set", b});
  }
  return files;
}

// What follows "NAME: " in a message.
std::string Reason(const std::string& message, const std::string& name) {
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  // EXPECT lets the caller go on to compare the text.
  EXPECT_EQ(message.rfind(name + ": ", 0), 0u) << message;
  // The min keeps substr from throwing when the message is shorter than the prefix; the result is
  // then empty.
  return message.substr(std::min(message.size(), name.size() + 2));
}

TEST(DecodeDicom, DeclaredLengthsBeyondTheFileAreRefusedWithoutAllocatingThem) {
  // A whole file cut in its pixel data: the message every short file gets.
  vx::test::TempDir dir;
  vx::test::GreySource src;
  src.width = 64;
  src.height = 48;
  src.pixels.assign(64 * 48, 1000);
  ASSERT_EQ(vx::test::WriteDicom(dir.File("cut.dcm"), src, vx::test::DicomOptions{}), "");
  auto cut = vx::ReadWholeFile(dir.File("cut.dcm"));
  ASSERT_TRUE(cut.ok());
  // The 2000 bytes taken off are fewer than the 6144 of the picture, so the cut falls in the
  // pixels and the attributes stay whole.
  cut->resize(cut->size() - 2000);
  const auto short_file = vx::acquire::DecodeDicom(*cut, "cut.dcm");
  ASSERT_FALSE(short_file.ok());
  // The file name is removed because the cases below are decoded under another one.
  const std::string expected = Reason(short_file.message(), "cut.dcm");
  EXPECT_EQ(expected.rfind("not a readable DICOM file (", 0), 0u) << expected;

  for (const Hostile& h : HostileFiles()) {
    SCOPED_TRACE(h.what);
    // Reset after the files and the trace are built, so that their own allocations do not count.
    g_largest = 0;
    const auto r = vx::acquire::DecodeDicom(h.bytes, "ceph.dcm");
    // The limit is 16 MiB, while the declared 3 GiB is 192 times that.
    EXPECT_LT(g_largest.load(), std::size_t{16} << 20);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(Reason(r.message(), "ceph.dcm"), expected);
  }
}

// Two small files on which the JPEG decoder would never return or would
// size a buffer of gigabytes: each is refused at once, with what is wrong.
TEST(DecodeDicom, JpegFilesThatWouldHangOrExhaustTheDecoderAreRefused) {
  struct Case {
    const char* what;
    Bytes fragment;
    std::uint16_t bits_allocated;
    const char* reason;
  };
  const Bytes tem = {0xFF, 0x01, 0x00, 0x60, 0x70, 0x00, 0x0E, 0x4E};
  // SOI, an APP0 segment of 4 bytes, a run of fill bytes, then TEM.
  const Bytes tem_later = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00,
                           0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00, 0x00};
  // A reserved marker, then fill bytes, then TEM.
  const Bytes tem_reserved = {0xFF, 0xFF, 0xFF, 0x2C, 0xFF, 0xFF, 0xFF, 0xFF,
                              0xFF, 0xFF, 0x01, 0x20, 0x00, 0x00, 0x00, 0x00};
  // Used with the overlarge bits value, where the expected reason is about that attribute and not
  // about this fragment.
  const Bytes start = {0xFF, 0xD8, 0xFF, 0xC3, 0x00, 0x0B, 0x10, 0x00,
                       0x30, 0x00, 0x40, 0x01, 0x01, 0x11, 0x00, 0xFF};
  const Case cases[] = {
      {"a TEM marker first", tem, 16, "the JPEG pixel data cannot be read"},
      {"a TEM marker behind other segments", tem_later, 16, "the JPEG pixel data cannot be read"},
      {"a TEM marker behind a reserved one", tem_reserved, 16,
       "the JPEG pixel data cannot be read"},
      {"62991 bits a sample", start, 62991, "the file states 62991 bits a sample"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The attributes are written out here, not through ImageAttributes, because the bits allocated
    // change with the case; 12 bits stored give a high bit of 11.
    Bytes b = FileStart("1.2.840.10008.1.2.4.70");
    Element(b, 0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.1.1");
    ElementUs(b, 0x0028, 0x0002, 1);
    Element(b, 0x0028, 0x0004, "CS", "MONOCHROME2");
    ElementUs(b, 0x0028, 0x0010, 48);
    ElementUs(b, 0x0028, 0x0011, 64);
    ElementUs(b, 0x0028, 0x0100, c.bits_allocated);
    ElementUs(b, 0x0028, 0x0101, 12);
    ElementUs(b, 0x0028, 0x0102, 11);
    ElementUs(b, 0x0028, 0x0103, 0);
    Header(b, 0x7FE0, 0x0010, "OB", kUndefined);
    ItemTag(b, 0xE000, 0);  // empty offset table
    // The length stated is the fragment's true size, and the delimiter after it closes the pixel
    // data. These files are complete, so the refusal cannot come from a short read.
    ItemTag(b, 0xE000, static_cast<std::uint32_t>(c.fragment.size()));
    b.insert(b.end(), c.fragment.begin(), c.fragment.end());
    ItemTag(b, 0xE0DD, 0);
    g_largest = 0;
    const auto r = vx::acquire::DecodeDicom(b, "ceph.dcm");
    EXPECT_LT(g_largest.load(), std::size_t{16} << 20);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(Reason(r.message(), "ceph.dcm"), c.reason);
  }
}

TEST(DecodeDicom, ADeflatedDataSetInflatesToTheSamePicture) {
  vx::test::TempDir dir;
  vx::test::GreySource src;
  src.width = 300;
  src.height = 200;
  // Values run from 0 to 3999 and start again, 15 times over the 60000 pixels; a misplaced or lost
  // stretch would show in the comparison.
  for (int i = 0; i < 300 * 200; ++i) src.pixels.push_back(static_cast<std::uint16_t>(i % 4000));
  vx::test::DicomOptions o;
  o.window = {{2000, 4000}};
  ASSERT_EQ(vx::test::WriteDicom(dir.File("plain.dcm"), src, o), "");
  // The same options are used again with only this one changed, so the two files should differ in
  // packing alone.
  o.deflated = true;
  ASSERT_EQ(vx::test::WriteDicom(dir.File("deflated.dcm"), src, o), "");
  auto plain_bytes = vx::ReadWholeFile(dir.File("plain.dcm"));
  auto deflated_bytes = vx::ReadWholeFile(dir.File("deflated.dcm"));
  ASSERT_TRUE(plain_bytes.ok() && deflated_bytes.ok());
  ASSERT_LT(deflated_bytes->size(), plain_bytes->size());  // really deflated
  const auto plain = vx::acquire::DecodeDicom(*plain_bytes, "plain.dcm");
  const auto deflated = vx::acquire::DecodeDicom(*deflated_bytes, "deflated.dcm");
  ASSERT_TRUE(plain.ok()) << plain.message();
  ASSERT_TRUE(deflated.ok()) << deflated.message();
  EXPECT_EQ(deflated->grey.pixels, plain->grey.pixels);

  // Cut inside the deflated stream, and damaged (raw deflate has no check
  // sum: the first block is given the reserved type): refused with a reason.
  Bytes cut(deflated_bytes->begin(), deflated_bytes->end() - 500);
  EXPECT_FALSE(vx::acquire::DecodeDicom(cut, "cut.dcm").ok());
  Bytes damaged = *deflated_bytes;
  // The group length is read back, low byte first, from offsets 140 to 143 and added to 144, where
  // the counted bytes begin: a stored 192 gives 336, the first deflated byte. The top byte is
  // widened before its shift because a value of 128 or more would not fit an int.
  const std::size_t meta_end = 144 + (damaged[140] | damaged[141] << 8 | damaged[142] << 16 |
                                      static_cast<std::size_t>(damaged[143]) << 24);
  ASSERT_LT(meta_end, damaged.size());
  // In binary 111: the lowest bit marks the last block and the next two give type 3, which deflate
  // reserves. The inflater therefore fails on the first block.
  damaged[meta_end] = 0x07;  // last block, type 3
  const auto bad = vx::acquire::DecodeDicom(damaged, "bad.dcm");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.message(), "bad.dcm: not a readable DICOM file (the deflated data set is damaged)");
}

}  // namespace
