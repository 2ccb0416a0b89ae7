// A DICOM file held in memory as a DCMTK input stream that, unlike DCMTK's
// own buffer stream, hands out factories for deferred reading. With one, an
// element longer than the read limit is skipped over (and found too long
// when fewer bytes are left than it declares) instead of being allocated at
// its declared length first, which lets a file of a few bytes ask for 4 GiB;
// its value is read from the same bytes when the image needs it.
//
// A deflated data set is inflated here, at most kMaxInflatedDicomBytes
// (dicom_prescan.h), rather than through DCMTK's filter (which cannot hand
// out factories).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcelem.h"
#include "dcmtk/dcmdata/dcistrma.h"

namespace vx::acquire {

// Bytes a stream reads from: `data` is valid while `keep` (when set) or the
// caller's buffer lives.
struct DicomBytes {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::shared_ptr<const std::vector<std::uint8_t>> keep;
};

class DicomMemoryProducer : public DcmProducer {
 public:
  DicomMemoryProducer(DicomBytes bytes, std::size_t position);

  OFBool good() const override;
  OFCondition status() const override;
  OFBool eos() override;
  offile_off_t avail() override;
  offile_off_t read(void* buf, offile_off_t buflen) override;
  offile_off_t skip(offile_off_t skiplen) override;
  void putback(offile_off_t num) override;

  const DicomBytes& bytes() const { return bytes_; }
  std::size_t position() const { return position_; }
  // Reads from `bytes` from its start on.
  void Replace(DicomBytes bytes);

 private:
  DicomBytes bytes_;
  std::size_t position_ = 0;
  OFCondition status_;
};

class DicomMemoryStream : public DcmInputStream {
 public:
  // `bytes` must outlive the stream and every factory it hands out (and so
  // every data set read from it) unless `bytes.keep` holds them.
  explicit DicomMemoryStream(DicomBytes bytes, std::size_t position = 0);

  DcmInputStreamFactory* newFactory() const override;
  OFCondition installCompressionFilter(E_StreamCompression filter_type) override;

 private:
  DicomMemoryProducer producer_;
};

// Where the value of `element` starts in the caller's bytes when it was left
// unread (longer than the read limit) by a DicomMemoryStream over them, with
// the bytes from there to their end; null when it was read into memory, or
// comes from another stream or from an inflated data set.
const std::uint8_t* UnreadValueIn(const DcmElement& element, std::size_t& available);

}  // namespace vx::acquire
