#include "acquire/dicom_jpeg2000.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "acquire/dicom_fragments.h"
#include "acquire/dicom_reader.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcpixel.h"

namespace vx::acquire {

namespace {

// OpenJPEG sets up a few kilobytes for every tile before it reads any of
// them; a radiograph needs far fewer tiles than the 65535 the format allows.
constexpr std::uint64_t kMaxTiles = 4096;

struct CodecFree {
  void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct StreamFree {
  void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct ImageFree {
  void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};

// The codestream in memory, as OpenJPEG's stream reads it.
struct Source {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t at = 0;
};

OPJ_SIZE_T ReadSource(void* buffer, OPJ_SIZE_T n, void* user) {
  auto* s = static_cast<Source*>(user);
  if (s->at >= s->size) return static_cast<OPJ_SIZE_T>(-1);
  n = std::min<OPJ_SIZE_T>(n, s->size - s->at);
  std::memcpy(buffer, s->data + s->at, n);
  s->at += n;
  return n;
}

OPJ_OFF_T SkipSource(OPJ_OFF_T n, void* user) {
  auto* s = static_cast<Source*>(user);
  if (n < 0) {
    n = -std::min<OPJ_OFF_T>(-n, static_cast<OPJ_OFF_T>(s->at));
  } else {
    n = std::min<OPJ_OFF_T>(n, static_cast<OPJ_OFF_T>(s->size - s->at));
  }
  s->at = static_cast<std::size_t>(static_cast<OPJ_OFF_T>(s->at) + n);
  return n;
}

OPJ_BOOL SeekSource(OPJ_OFF_T to, void* user) {
  auto* s = static_cast<Source*>(user);
  if (to < 0 || static_cast<std::uint64_t>(to) > s->size) return OPJ_FALSE;
  s->at = static_cast<std::size_t>(to);
  return OPJ_TRUE;
}

void Quiet(const char*, void*) {}

std::uint32_t Be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}
std::uint16_t Be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

// The contents of a JP2 file's codestream box, or the bytes as they are
// when they are no JP2 file; false when a JP2 file has no whole one.
bool Unwrap(const std::uint8_t*& data, std::size_t& size) {
  static const std::uint8_t kSignature[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 13, 10, 0x87, 10};
  if (size < 12 || std::memcmp(data, kSignature, 12) != 0) return true;
  std::size_t at = 0;
  while (size - at >= 8) {
    std::uint64_t length = Be32(data + at);
    std::size_t header = 8;
    if (length == 1) {
      if (size - at < 16) return false;
      length = (std::uint64_t{Be32(data + at + 8)} << 32) | Be32(data + at + 12);
      header = 16;
    } else if (length == 0) {
      length = size - at;
    }
    if (length < header || length > size - at) return false;
    if (std::memcmp(data + at + 4, "jp2c", 4) == 0) {
      data += at + header;
      size = static_cast<std::size_t>(length) - header;
      return true;
    }
    at += static_cast<std::size_t>(length);
  }
  return false;
}

// The image and tile size of the codestream's SIZ segment, read before
// OpenJPEG sees it: OpenJPEG sets up every tile and component as soon as it
// reads the header.
std::string CheckSiz(const std::uint8_t* c, std::size_t size, std::uint64_t rows,
                     std::uint64_t columns, std::uint64_t samples) {
  if (size < 42 || Be16(c) != 0xff4f || Be16(c + 2) != 0xff51)
    return "the JPEG 2000 codestream cannot be read";
  const std::uint64_t xsiz = Be32(c + 8), ysiz = Be32(c + 12);
  const std::uint64_t xo = Be32(c + 16), yo = Be32(c + 20);
  const std::uint64_t xt = Be32(c + 24), yt = Be32(c + 28);
  const std::uint64_t xto = Be32(c + 32), yto = Be32(c + 36);
  const std::uint64_t components = Be16(c + 40);
  if (xsiz <= xo || ysiz <= yo || xt == 0 || yt == 0 || xto > xo || yto > yo)
    return "the JPEG 2000 codestream cannot be read";
  const std::uint64_t width = xsiz - xo, height = ysiz - yo;
  if (width != columns || height != rows)
    return "the JPEG 2000 image is " + std::to_string(width) + " x " + std::to_string(height) +
           ", the file says " + std::to_string(columns) + " x " + std::to_string(rows);
  if (components != samples)
    return "the JPEG 2000 image has " + std::to_string(components) + " components, the file says " +
           std::to_string(samples) + " samples a pixel";
  // OpenJPEG holds every sample as a 32-bit integer: a colour image may take
  // the memory of the largest grey one, not three times it.
  if (width * height * components > kMaxSourcePixels)
    return "the image is too large (" + std::to_string(width) + " x " + std::to_string(height) +
           ")";
  const std::uint64_t tiles = ((xsiz - xto + xt - 1) / xt) * ((ysiz - yto + yt - 1) / yt);
  if (tiles > kMaxTiles)
    return "the JPEG 2000 image has too many tiles (" + std::to_string(tiles) + ")";
  return {};
}

// The decoded samples as 16-bit codes into a buffer of their own, counted
// as they go, in parts on several threads (each part's pages faulted by its
// own thread).
void TakeCodes(const OPJ_INT32* from, std::size_t n, Jpeg2000Codes& out) {
  out.buffer = std::make_shared<FileBytes>(n * sizeof(std::uint16_t));
  out.count = n;
  std::uint16_t* to = out.data();
  out.histogram = CountInParts(n, [from, to](std::size_t first, std::size_t end, std::uint32_t* h) {
    for (std::size_t i = first; i < end; ++i) ++h[to[i] = static_cast<std::uint16_t>(from[i])];
  });
}

}  // namespace

bool IsJpeg2000(E_TransferSyntax xfer) {
  return xfer == EXS_JPEG2000LosslessOnly || xfer == EXS_JPEG2000;
}

std::string PutJpeg2000Samples(DcmDataset& d, std::span<const std::uint16_t> samples) {
  DcmPixelData* pixel_data = PixelDataOf(d);
  if (pixel_data == nullptr ||
      pixel_data->putUint16Array(samples.data(), static_cast<unsigned long>(samples.size())).bad())
    return "the pixel data cannot be decoded";
  return {};
}

std::string DecompressJpeg2000(DcmDataset& d, Jpeg2000Codes* codes) {
  const char* const cut = "the pixel data is cut short";
  Uint16 rows = 0, columns = 0, samples = 1, bits_allocated = 0, bits_stored = 0,
         signed_samples = 0;
  (void)d.findAndGetUint16(DCM_Rows, rows);
  (void)d.findAndGetUint16(DCM_Columns, columns);
  (void)d.findAndGetUint16(DCM_SamplesPerPixel, samples);
  (void)d.findAndGetUint16(DCM_BitsAllocated, bits_allocated);
  (void)d.findAndGetUint16(DCM_BitsStored, bits_stored);
  (void)d.findAndGetUint16(DCM_PixelRepresentation, signed_samples);
  if (bits_allocated != 8 && bits_allocated != 16)
    return "JPEG 2000 pixel data of " + std::to_string(bits_allocated) +
           " bits a sample cannot be read";
  if (bits_stored == 0 || bits_stored > bits_allocated)
    return "the file states " + std::to_string(bits_stored) + " bits stored in " +
           std::to_string(bits_allocated);

  DcmPixelData* pixel_data = PixelDataOf(d);
  if (pixel_data == nullptr) return "the DICOM file holds no image";
  // One frame: every fragment after the offset table is its.
  std::vector<DicomFragment> fragments;
  switch (ReadFragments(*pixel_data, d.getOriginalXfer(), fragments)) {
    case FragmentsRead::kOk:
      break;
    case FragmentsRead::kNoSequence:
      return "the JPEG 2000 pixel data holds no image";
    case FragmentsRead::kUnreadable:
      return cut;
  }
  // A single fragment is read where it lies; several are joined.
  std::vector<std::uint8_t> joined;
  const std::uint8_t* c = nullptr;
  std::size_t size = 0;
  if (fragments.size() == 1) {
    c = fragments[0].data;
    size = fragments[0].size;
  } else {
    for (const DicomFragment& f : fragments) joined.insert(joined.end(), f.data, f.data + f.size);
    c = joined.data();
    size = joined.size();
  }
  if (size == 0) return "the JPEG 2000 pixel data holds no image";
  if (!Unwrap(c, size)) return cut;
  if (std::string why = CheckSiz(c, size, rows, columns, samples); !why.empty()) return why;

  std::unique_ptr<opj_codec_t, CodecFree> codec(opj_create_decompress(OPJ_CODEC_J2K));
  if (!codec) throw std::bad_alloc();
  opj_set_info_handler(codec.get(), Quiet, nullptr);
  opj_set_warning_handler(codec.get(), Quiet, nullptr);
  opj_set_error_handler(codec.get(), Quiet, nullptr);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  if (!opj_setup_decoder(codec.get(), &parameters))
    return "the JPEG 2000 codestream cannot be read";
  // A codestream that ends early fails rather than decoding what it has.
  (void)opj_decoder_set_strict_mode(codec.get(), OPJ_TRUE);
  // Code blocks decode on several cores (the same samples in any case): a
  // large radiograph then imports in a fraction of the time.
  (void)opj_codec_set_threads(
      codec.get(), static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u)));

  Source source{c, size, 0};
  std::unique_ptr<opj_stream_t, StreamFree> stream(
      opj_stream_create(std::min<std::size_t>(size, OPJ_J2K_STREAM_CHUNK_SIZE), OPJ_TRUE));
  if (!stream) throw std::bad_alloc();
  opj_stream_set_user_data(stream.get(), &source, nullptr);
  opj_stream_set_user_data_length(stream.get(), size);
  opj_stream_set_read_function(stream.get(), ReadSource);
  opj_stream_set_skip_function(stream.get(), SkipSource);
  opj_stream_set_seek_function(stream.get(), SeekSource);

  opj_image_t* raw = nullptr;
  const bool header = opj_read_header(stream.get(), codec.get(), &raw);
  std::unique_ptr<opj_image_t, ImageFree> image(raw);
  if (!header || !image) return "the JPEG 2000 codestream cannot be read";
  if (image->x1 <= image->x0 || image->y1 <= image->y0 || image->x1 - image->x0 != columns ||
      image->y1 - image->y0 != rows)
    return "the JPEG 2000 image is " + std::to_string(image->x1 - image->x0) + " x " +
           std::to_string(image->y1 - image->y0) + ", the file says " + std::to_string(columns) +
           " x " + std::to_string(rows);
  if (image->numcomps != samples || image->comps == nullptr)
    return "the JPEG 2000 image has " + std::to_string(image->numcomps) +
           " components, the file says " + std::to_string(samples) + " samples a pixel";
  for (OPJ_UINT32 k = 0; k < image->numcomps; ++k) {
    const opj_image_comp_t& comp = image->comps[k];
    if (comp.dx != 1 || comp.dy != 1) return "the JPEG 2000 image has subsampled components";
    if (comp.prec != bits_stored)
      return "the JPEG 2000 image has " + std::to_string(comp.prec) +
             " bits a sample, the file says " + std::to_string(bits_stored);
    // Samples of the other sign would be read as quite other greys.
    if ((comp.sgnd != 0) != (signed_samples != 0))
      return std::string("the JPEG 2000 image has ") + (comp.sgnd != 0 ? "signed" : "unsigned") +
             " samples, the file says " + (signed_samples != 0 ? "signed" : "unsigned");
  }

  if (!opj_decode(codec.get(), stream.get(), image.get()) ||
      !opj_end_decompress(codec.get(), stream.get()))
    return cut;
  for (OPJ_UINT32 k = 0; k < image->numcomps; ++k) {
    const opj_image_comp_t& comp = image->comps[k];
    if (comp.data == nullptr || comp.w != columns || comp.h != rows) return cut;
  }

  stream.reset();
  codec.reset();
  joined = {};

  // Samples pixel by pixel, in the width Bits Allocated gives them, written
  // straight into the data set's new pixel data (which drops the fragments);
  // a signed sample keeps its two's complement bits, as DICOM stores it.
  const std::size_t pixels = std::size_t{rows} * columns;
  const std::size_t n = pixels * samples;
  if (codes != nullptr && samples == 1 && bits_allocated == 16) {
    TakeCodes(image->comps[0].data, n, *codes);
    return {};
  }
  if (bits_allocated == 8) {
    Uint8* out = nullptr;
    const OFCondition put = pixel_data->createUint8Array(static_cast<Uint32>(n + (n & 1)), out);
    if (put.bad() || out == nullptr) return "the pixel data cannot be decoded";
    for (std::size_t i = 0; i < pixels; ++i)
      for (std::size_t k = 0; k < samples; ++k)
        out[i * samples + k] = static_cast<Uint8>(image->comps[k].data[i]);
  } else {
    Uint16* out = nullptr;
    const OFCondition put = pixel_data->createUint16Array(static_cast<Uint32>(n), out);
    if (put.bad() || out == nullptr) return "the pixel data cannot be decoded";
    for (std::size_t i = 0; i < pixels; ++i)
      for (std::size_t k = 0; k < samples; ++k)
        out[i * samples + k] = static_cast<Uint16>(image->comps[k].data[i]);
  }
  if (samples == 3) {
    OFString photometric;
    (void)d.findAndGetOFString(DCM_PhotometricInterpretation, photometric);
    // OpenJPEG has undone the reversible or irreversible colour transform.
    if (photometric == "YBR_RCT" || photometric == "YBR_ICT")
      (void)d.putAndInsertString(DCM_PhotometricInterpretation, "RGB");
    (void)d.putAndInsertUint16(DCM_PlanarConfiguration, 0);
  }
  return {};
}

}  // namespace vx::acquire
