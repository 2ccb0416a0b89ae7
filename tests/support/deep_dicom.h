// DICOM objects whose sequences nest far deeper than any real one, written
// byte by byte (DCMTK itself could not write them without recursing as
// deep). Sequences are Referenced Image Sequence (0008,1140), or private
// elements (0009,1010) under the creator "VX TEST"; every item holds the next
// sequence and nothing else.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vx::test {

struct DeepNesting {
  int depth = 6000;
  bool implicit_vr = false;
  bool defined_lengths = false;  // else undefined lengths and delimiters
  bool private_elements = false;
};

inline constexpr const char* kDeepSopInstance = "1.2.826.0.1.3680043.9.7777.66";
inline constexpr const char* kExplicitLittleUid = "1.2.840.10008.1.2.1";
inline constexpr const char* kImplicitLittleUid = "1.2.840.10008.1.2";
inline constexpr const char* kDeflatedUid = "1.2.840.10008.1.2.1.99";

namespace deep_detail {

inline void Put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  Put16(b, v & 0xffff);
  Put16(b, v >> 16);
}
// An element header; explicit VR takes the four-byte length for OB, SQ and UN.
inline void Header(std::vector<std::uint8_t>& b, bool implicit, std::uint16_t g, std::uint16_t e,
                   const char* vr, std::uint32_t length) {
  Put16(b, g);
  Put16(b, e);
  if (implicit) {
    Put32(b, length);
    return;
  }
  b.push_back(static_cast<std::uint8_t>(vr[0]));
  b.push_back(static_cast<std::uint8_t>(vr[1]));
  const std::string v(vr);
  if (v == "OB" || v == "SQ" || v == "UN") {
    Put16(b, 0);
    Put32(b, length);
  } else {
    Put16(b, length);
  }
}
// A text value padded to an even length (with NUL for UI, space otherwise).
inline void Text(std::vector<std::uint8_t>& b, bool implicit, std::uint16_t g, std::uint16_t e,
                 const char* vr, std::string value) {
  if (value.size() % 2 != 0) value.push_back(std::string(vr) == "UI" ? '\0' : ' ');
  Header(b, implicit, g, e, vr, static_cast<std::uint32_t>(value.size()));
  b.insert(b.end(), value.begin(), value.end());
}

}  // namespace deep_detail

// The data set alone: a Digital X-Ray instance with the nested sequences.
inline std::vector<std::uint8_t> DeepDataset(const DeepNesting& o) {
  using namespace deep_detail;
  const bool im = o.implicit_vr;
  std::vector<std::uint8_t> b;
  Text(b, im, 0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.1.1");
  Text(b, im, 0x0008, 0x0018, "UI", kDeepSopInstance);
  const std::uint16_t g = o.private_elements ? 0x0009 : 0x0008;
  const std::uint16_t e = o.private_elements ? 0x1010 : 0x1140;
  if (o.private_elements) Text(b, im, 0x0009, 0x0010, "LO", "VX TEST");
  const std::uint32_t header = im ? 8 : 12;
  b.reserve(b.size() + static_cast<std::size_t>(o.depth) * (header + 16) + 64);
  for (int k = 0; k < o.depth; ++k) {
    const std::uint32_t item = o.defined_lengths
                                   ? static_cast<std::uint32_t>(o.depth - 1 - k) * (header + 8)
                                   : 0xFFFFFFFFu;
    Header(b, im, g, e, "SQ", o.defined_lengths ? item + 8 : 0xFFFFFFFFu);
    Put16(b, 0xFFFE);
    Put16(b, 0xE000);
    Put32(b, item);
  }
  if (!o.defined_lengths) {
    for (int k = 0; k < o.depth; ++k) {
      for (std::uint16_t delimiter : {0xE00D, 0xE0DD}) {
        Put16(b, 0xFFFE);
        Put16(b, delimiter);
        Put32(b, 0);
      }
    }
  }
  Text(b, im, 0x0010, 0x0020, "LO", "1042");
  return b;
}

// Preamble, meta group (explicit little endian, as always) naming `xfer`,
// then `dataset` as it is.
inline std::vector<std::uint8_t> DicomFileOf(const std::vector<std::uint8_t>& dataset,
                                             const std::string& xfer) {
  using namespace deep_detail;
  std::vector<std::uint8_t> meta;
  Header(meta, false, 0x0002, 0x0001, "OB", 2);
  meta.push_back(0);
  meta.push_back(1);
  Text(meta, false, 0x0002, 0x0002, "UI", "1.2.840.10008.5.1.4.1.1.1.1");
  Text(meta, false, 0x0002, 0x0003, "UI", kDeepSopInstance);
  Text(meta, false, 0x0002, 0x0010, "UI", xfer);
  Text(meta, false, 0x0002, 0x0012, "UI", "1.2.826.0.1.3680043.9.7777.9");
  std::vector<std::uint8_t> b;
  b.reserve(132 + 12 + meta.size() + dataset.size());
  b.resize(128, 0);
  for (char c : {'D', 'I', 'C', 'M'}) b.push_back(static_cast<std::uint8_t>(c));
  Header(b, false, 0x0002, 0x0000, "UL", 4);
  Put32(b, static_cast<std::uint32_t>(meta.size()));
  b.insert(b.end(), meta.begin(), meta.end());
  b.insert(b.end(), dataset.begin(), dataset.end());
  return b;
}

inline std::vector<std::uint8_t> DeepDicomFile(const DeepNesting& o) {
  return DicomFileOf(DeepDataset(o), o.implicit_vr ? kImplicitLittleUid : kExplicitLittleUid);
}

}  // namespace vx::test
