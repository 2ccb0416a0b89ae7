/*
 * Lets DCMTK parse a data set from bytes in memory: the producer hands them out from a moving
 * position, and the stream gives that producer to DCMTK's base class. For a value left for later,
 * a factory keeps the bytes and the position, from which a new stream can be opened or
 * UnreadValueIn can point at the value directly. A deflated data set is inflated whole when its
 * filter is installed, and the result takes the place of the producer's bytes.
 */
#include "acquire/dicom_memory_stream.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "acquire/dicom_prescan.h"
#include "dcmtk/dcmdata/dcerror.h"
#include "dcmtk/dcmdata/dcistrmz.h"

namespace vx::acquire {

namespace {

class DicomMemoryStreamFactory : public DcmInputStreamFactory {
 public:
  DicomMemoryStreamFactory(DicomBytes bytes, std::size_t position)
      : bytes_(std::move(bytes)), position_(position) {}
  DcmInputStream* create() const override { return new DicomMemoryStream(bytes_, position_); }
  DcmInputStreamFactory* clone() const override {
    return new DicomMemoryStreamFactory(bytes_, position_);
  }
  // A seekable source like a file: the kind DCMTK treats these factories as.
  DcmInputStreamFactoryType ident() const override { return DFT_DcmInputFileStreamFactory; }
  const DicomBytes& bytes() const { return bytes_; }
  std::size_t position() const { return position_; }

 private:
  DicomBytes bytes_;
  std::size_t position_;
};

}  // namespace

// Points only into bytes without a `keep`: those owned through it may go with the last factory or
// stream that holds them, leaving the pointer dangling. Null also when the value is loaded already
// or comes from another kind of stream.
const std::uint8_t* UnreadValueIn(const DcmElement& element, std::size_t& available) {
  available = 0;
  if (element.valueLoaded()) return nullptr;
  const auto* f = dynamic_cast<const DicomMemoryStreamFactory*>(element.getInputStream());
  if (f == nullptr || f->bytes().keep != nullptr || f->position() > f->bytes().size) return nullptr;
  available = f->bytes().size - f->position();
  return f->bytes().data + f->position();
}

namespace {

OFCondition InflateError(const char* why) {
  return makeOFCondition(OFM_dcmdata, 900, OF_error, why);
}

}  // namespace

// Clamping keeps position_ at or below the size, so size - position_ in the methods below cannot
// wrap round.
DicomMemoryProducer::DicomMemoryProducer(DicomBytes bytes, std::size_t position)
    : bytes_(std::move(bytes)), position_(std::min(position, bytes_.size)) {}

OFBool DicomMemoryProducer::good() const { return status_.good(); }
OFCondition DicomMemoryProducer::status() const { return status_; }
OFBool DicomMemoryProducer::eos() { return position_ >= bytes_.size; }
offile_off_t DicomMemoryProducer::avail() {
  return status_.good() ? static_cast<offile_off_t>(bytes_.size - position_) : 0;
}

offile_off_t DicomMemoryProducer::read(void* buf, offile_off_t buflen) {
  if (status_.bad() || buflen <= 0) return 0;
  const std::size_t n = std::min(static_cast<std::size_t>(buflen), bytes_.size - position_);
  std::memcpy(buf, bytes_.data + position_, n);
  position_ += n;
  return static_cast<offile_off_t>(n);
}

offile_off_t DicomMemoryProducer::skip(offile_off_t skiplen) {
  if (status_.bad() || skiplen <= 0) return 0;
  const std::size_t n = std::min(static_cast<std::size_t>(skiplen), bytes_.size - position_);
  position_ += n;
  return static_cast<offile_off_t>(n);
}

// Going back before the first byte sets status_, after which avail, read and skip give 0.
void DicomMemoryProducer::putback(offile_off_t num) {
  if (status_.bad() || num <= 0) return;
  if (static_cast<std::size_t>(num) > position_) {
    status_ = EC_PutbackFailed;
    return;
  }
  position_ -= static_cast<std::size_t>(num);
}

void DicomMemoryProducer::Replace(DicomBytes bytes) {
  bytes_ = std::move(bytes);
  position_ = 0;
}

// The producer is not used before the base class is built: DCMTK keeps the
// pointer only.
DicomMemoryStream::DicomMemoryStream(DicomBytes bytes, std::size_t position)
    : DcmInputStream(&producer_), producer_(std::move(bytes), position) {}

// With a filter on top, position() counts the producer's bytes and not the filter's output, so it
// cannot mark a value's place.
DcmInputStreamFactory* DicomMemoryStream::newFactory() const {
  if (currentProducer() != &producer_) return nullptr;
  return new DicomMemoryStreamFactory(producer_.bytes(), producer_.position());
}

OFCondition DicomMemoryStream::installCompressionFilter(E_StreamCompression filter_type) {
  if (filter_type != ESC_zlib) return DcmInputStream::installCompressionFilter(filter_type);
  // The rest of the bytes are the deflated data set (raw deflate, as DCMTK
  // reads it unless told to expect a zlib header).
  z_stream z{};
  if (inflateInit2(&z, dcmZlibExpectRFC1950Encoding.get() ? MAX_WBITS : -MAX_WBITS) != Z_OK)
    return InflateError("the deflated data set cannot be inflated");
  const DicomBytes& in = producer_.bytes();
  z.next_in = const_cast<Bytef*>(in.data + producer_.position());
  z.avail_in = static_cast<uInt>(std::min<std::size_t>(in.size - producer_.position(), UINT32_MAX));
  auto out = std::make_shared<std::vector<std::uint8_t>>();
  int rc = Z_OK;
  while (rc == Z_OK) {
    if (out->size() >= kMaxInflatedDicomBytes) {
      inflateEnd(&z);
      return InflateError("the deflated data set inflates beyond any radiograph");
    }
    const std::size_t have = out->size();
    // The buffer grows to 65536, 131072, 262144 bytes and so on, capped at the limit; a stream
    // that fills the limit without ending is refused on the next round.
    const std::size_t room =
        std::min(std::max<std::size_t>(have, 1 << 16), kMaxInflatedDicomBytes - have);
    out->resize(have + room);
    z.next_out = out->data() + have;
    z.avail_out = static_cast<uInt>(room);
    rc = inflate(&z, Z_NO_FLUSH);
    // Cuts off what inflate left unfilled: with 65536 of room and avail_out 60000, 5536 bytes are
    // kept.
    out->resize(have + room - z.avail_out);
    // Input used up before the stream's end: a cut file, read as far as it goes.
    if (rc == Z_BUF_ERROR && z.avail_in == 0) rc = Z_STREAM_END;
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END) return InflateError("the deflated data set is damaged");
  out->shrink_to_fit();
  // Taken after shrink_to_fit, which may move the bytes; moving the shared pointer leaves them in
  // place.
  const std::uint8_t* data = out->data();
  const std::size_t size = out->size();
  // Done last, as `in` and next_in refer to the bytes being replaced. Factories made earlier hold
  // their own DicomBytes and still find their values; from here on `keep` is set, so UnreadValueIn
  // gives null for inflated values.
  producer_.Replace(DicomBytes{data, size, std::move(out)});
  return EC_Normal;
}

}  // namespace vx::acquire
