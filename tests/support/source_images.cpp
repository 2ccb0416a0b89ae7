/*
 * Builds test images in memory and writes them as DICOM files, JPEG 2000 codestreams or ordinary
 * greyscale images. WriteDicom fills a data set attribute by attribute, stores uncompressed
 * pixels, and then may replace them with a compressed form before saving. For JPEG 2000 it reads
 * those stored pixels back, passes them through EncodeJpeg2000 and assembles the fragments by
 * hand; the other compressed syntaxes go through DCMTK's chooseRepresentation. EncodeJpeg2000
 * collects OpenJPEG's output in a growing memory buffer. The two file writers return an empty
 * string on success and a reason on failure, while the encoder signals failure with an empty
 * vector.
 */
#include "support/source_images.h"

#include <QImage>
#include <QImageWriter>
#include <algorithm>
#include <cstring>

#include <openjpeg.h>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"
#include "dcmtk/dcmdata/dcrleerg.h"
#include "dcmtk/dcmdata/dcrlerp.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/dcmimage/diregist.h"  // the JPEG encoder reads colour through it
#include "dcmtk/dcmjpeg/djencode.h"
#include "dcmtk/dcmjpeg/djrplol.h"
#include "dcmtk/dcmjpeg/djrploss.h"
#include "dcmtk/dcmjpls/djencode.h"
#include "dcmtk/dcmjpls/djrparam.h"
#include "dcmtk/oflog/oflog.h"

namespace vx::test {

// The bar is five rows thick, centred on y, and x1 is exclusive: y = 10, x0 = 5, x1 = 8 sets rows
// 8 to 12 in columns 5, 6 and 7. The caller must leave at least two rows above and below y.
GreySource BarSource(int width, int height, std::uint16_t background, std::uint16_t value, int x0,
                     int x1, int y) {
  GreySource s;
  s.width = width;
  s.height = height;
  s.pixels.assign(static_cast<std::size_t>(width) * height, background);
  for (int r = y - 2; r <= y + 2; ++r)
    for (int x = x0; x < x1; ++x) s.at(x, r) = value;
  return s;
}

namespace {

// The encoder's output, grown as OpenJPEG writes, skips and seeks.
struct Sink {
  std::vector<std::uint8_t> bytes;
  // The next write position. It can lie before the end of bytes after a seek, so the size of
  // bytes, not at, is the length of the output.
  std::size_t at = 0;
};

// Overwrites in place and grows the buffer only past its end. With 100 bytes held and at = 10,
// writing 4 bytes leaves the size at 100 and moves at to 14.
OPJ_SIZE_T SinkWrite(void* data, OPJ_SIZE_T n, void* user) {
  auto* s = static_cast<Sink*>(user);
  if (s->at + n > s->bytes.size()) s->bytes.resize(s->at + n);
  std::memcpy(s->bytes.data() + s->at, data, n);
  s->at += n;
  return n;
}

// The offset is signed, so the sum is done in OPJ_OFF_T before going back to size_t. Moving past
// the end fills the gap with zeros, which keeps at within the buffer.
OPJ_OFF_T SinkSkip(OPJ_OFF_T n, void* user) {
  auto* s = static_cast<Sink*>(user);
  s->at = static_cast<std::size_t>(static_cast<OPJ_OFF_T>(s->at) + n);
  if (s->at > s->bytes.size()) s->bytes.resize(s->at);
  return n;
}

// Unlike SinkSkip, the position is absolute. Seeking backwards keeps the bytes beyond it, so the
// encoder can return to patch a field it wrote earlier.
OPJ_BOOL SinkSeek(OPJ_OFF_T to, void* user) {
  auto* s = static_cast<Sink*>(user);
  s->at = static_cast<std::size_t>(to);
  if (s->at > s->bytes.size()) s->bytes.resize(s->at);
  return OPJ_TRUE;
}

// Swallows OpenJPEG's messages; failures reach the caller through the return values of the
// encoding calls instead.
void Quiet(const char*, void*) {}

// Writes a JP2 box header: the length, most significant byte first, then the four-character type.
// The length counts these eight bytes as well as the content.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v, const char* type) {
  for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(v >> shift));
  out.insert(out.end(), type, type + 4);
}

// The codestream in the boxes of a JP2 file: signature, file type, codestream.
std::vector<std::uint8_t> Jp2Wrapped(const std::vector<std::uint8_t>& codestream) {
  std::vector<std::uint8_t> out;
  // 12 is the 8-byte header plus the four signature bytes below; the 20 of the next box is
  // likewise 8 plus 12 content bytes.
  Put32(out, 12, "jP  ");
  for (std::uint8_t b : {13, 10, 0x87, 10}) out.push_back(b);
  Put32(out, 20, "ftyp");
  out.insert(out.end(), {'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' '});
  Put32(out, static_cast<std::uint32_t>(codestream.size() + 8), "jp2c");
  out.insert(out.end(), codestream.begin(), codestream.end());
  return out;
}

}  // namespace

// Calls sample(x, y, k) once for each pixel of each component and stores the result row by row.
// The values should fit in precision bits as unsigned numbers, since the component parameters
// leave the signed flag at zero.
std::vector<std::uint8_t> EncodeJpeg2000(int width, int height, int components, int precision,
                                         const std::function<int(int, int, int)>& sample, bool mct,
                                         bool lossy) {
  std::vector<opj_image_cmptparm_t> params(static_cast<std::size_t>(components));
  for (auto& p : params) {
    p = {};
    p.dx = p.dy = 1;
    p.w = static_cast<OPJ_UINT32>(width);
    p.h = static_cast<OPJ_UINT32>(height);
    p.prec = static_cast<OPJ_UINT32>(precision);
  }
  opj_image_t* image = opj_image_create(static_cast<OPJ_UINT32>(components), params.data(),
                                        components >= 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY);
  if (image == nullptr) return {};
  // The image area runs from the zero origin to x1, y1, exclusive. opj_image_create sets up the
  // components but not this area, which the encoder needs.
  image->x1 = static_cast<OPJ_UINT32>(width);
  image->y1 = static_cast<OPJ_UINT32>(height);
  for (int k = 0; k < components; ++k)
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        image->comps[k].data[static_cast<std::size_t>(y) * width + x] = sample(x, y, k);
  opj_cparameters_t p;
  opj_set_default_encoder_parameters(&p);
  p.tcp_numlayers = 1;
  // A rate of 0 sets no size limit on the single quality layer. With lossy set, the loss therefore
  // comes from the irreversible transform chosen below, not from a target rate.
  p.tcp_rates[0] = 0;  // lossless
  p.cp_disto_alloc = 1;
  p.irreversible = lossy ? 1 : 0;
  p.tcp_mct = mct ? 1 : 0;
  p.numresolution = 4;
  opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
  opj_set_info_handler(codec, Quiet, nullptr);
  opj_set_warning_handler(codec, Quiet, nullptr);
  opj_set_error_handler(codec, Quiet, nullptr);
  Sink sink;
  opj_stream_t* stream = opj_stream_create(1 << 16, OPJ_FALSE);
  // No free function is given because sink lives on this stack frame; it must outlive the stream
  // that points to it.
  opj_stream_set_user_data(stream, &sink, nullptr);
  opj_stream_set_write_function(stream, SinkWrite);
  opj_stream_set_skip_function(stream, SinkSkip);
  opj_stream_set_seek_function(stream, SinkSeek);
  // The calls must run in this order, and the chain stops at the first failure. The stream, codec
  // and image are released afterwards either way, so the failure return comes after the cleanup.
  const bool ok = opj_setup_encoder(codec, &p, image) && opj_start_compress(codec, image, stream) &&
                  opj_encode(codec, stream) && opj_end_compress(codec, stream);
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  opj_image_destroy(image);
  if (!ok) return {};
  // A member of a local object is not moved implicitly on return, so without std::move the whole
  // buffer would be copied.
  return std::move(sink.bytes);
}

std::string WriteDicom(const std::string& path, const GreySource& image, const DicomOptions& o) {
  // Codec registration is global to the process, so it is done on the first call only.
  // chooseRepresentation further down depends on it.
  static bool registered = false;
  if (!registered) {
    OFLog::configure(OFLogger::OFF_LOG_LEVEL);
    DJEncoderRegistration::registerCodecs();
    DJLSEncoderRegistration::registerCodecs();
    DcmRLEEncoderRegistration::registerCodecs();
    registered = true;
  }
  DcmFileFormat file;
  DcmDataset* d = file.getDataset();
  char uid[100];
  d->putAndInsertString(DCM_SOPClassUID, o.rgb ? UID_SecondaryCaptureImageStorage
                                               : UID_DigitalXRayImageStorageForPresentation);
  d->putAndInsertString(DCM_SOPInstanceUID,
                        dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT));
  d->putAndInsertString(DCM_Modality, "DX");
  d->putAndInsertUint16(DCM_Rows, static_cast<Uint16>(image.height));
  d->putAndInsertUint16(DCM_Columns, static_cast<Uint16>(image.width));
  const int samples = o.rgb ? 3 : 1;
  const bool ybr422 = o.rgb && o.photometric == "YBR_FULL_422";
  const bool ybr = ybr422 || (o.rgb && o.photometric == "YBR_FULL");
  d->putAndInsertUint16(DCM_SamplesPerPixel, static_cast<Uint16>(samples));
  // For colour, only the two YBR names are passed on and anything else is written as RGB.
  // Greyscale keeps the caller's photometric string as it is.
  d->putAndInsertString(DCM_PhotometricInterpretation,
                        ybr || !o.rgb ? o.photometric.c_str() : "RGB");
  if (o.rgb) d->putAndInsertUint16(DCM_PlanarConfiguration, static_cast<Uint16>(o.planar));
  // Colour is forced to 8 bits, so wide can be true only for greyscale. Twelve stored bits give 16
  // allocated and a high bit of 11.
  const int bits_stored = o.rgb ? 8 : o.bits_stored;
  const bool wide = bits_stored > 8;
  d->putAndInsertUint16(DCM_BitsAllocated, wide ? 16 : 8);
  d->putAndInsertUint16(DCM_BitsStored, static_cast<Uint16>(bits_stored));
  d->putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(bits_stored - 1));
  d->putAndInsertUint16(DCM_PixelRepresentation, o.signed_samples ? 1 : 0);
  if (o.rescale) {
    d->putAndInsertString(DCM_RescaleSlope, std::to_string(o.rescale->first).c_str());
    d->putAndInsertString(DCM_RescaleIntercept, std::to_string(o.rescale->second).c_str());
  }
  if (o.presentation_inverse) d->putAndInsertString(DCM_PresentationLUTShape, "INVERSE");
  if (o.overlay) {
    // A frame-sized plane with every eighth bit set.
    const DcmTag rows(0x6000, 0x0010, EVR_US), columns(0x6000, 0x0011, EVR_US);
    d->putAndInsertUint16(rows, static_cast<Uint16>(image.height));
    d->putAndInsertUint16(columns, static_cast<Uint16>(image.width));
    d->putAndInsertString(DcmTag(0x6000, 0x0040, EVR_CS), "G");
    const Sint16 origin[2] = {1, 1};
    d->putAndInsertSint16Array(DcmTag(0x6000, 0x0050, EVR_SS), origin, 2);
    d->putAndInsertUint16(DcmTag(0x6000, 0x0100, EVR_US), 1);
    d->putAndInsertUint16(DcmTag(0x6000, 0x0102, EVR_US), 0);
    // One bit per pixel, rounded up to whole 16-bit words: 10 x 3 pixels are 30 bits, (30 + 15) /
    // 16 * 2 = 4 bytes.
    std::vector<Uint8> plane((static_cast<std::size_t>(image.width) * image.height + 15) / 16 * 2,
                             0x01);
    d->putAndInsertUint8Array(DcmTag(0x6000, 0x3000, EVR_OW), plane.data(),
                              static_cast<unsigned long>(plane.size()));
  }
  if (o.frames > 1) d->putAndInsertString(DCM_NumberOfFrames, std::to_string(o.frames).c_str());
  // A backslash separates the values of a multi-valued DICOM string: {0.1, 0.2} becomes
  // 0.100000\0.200000.
  auto pair = [](const std::pair<double, double>& p) {
    return std::to_string(p.first) + "\\" + std::to_string(p.second);
  };
  if (o.pixel_spacing) d->putAndInsertString(DCM_PixelSpacing, pair(*o.pixel_spacing).c_str());
  if (o.imager_spacing)
    d->putAndInsertString(DCM_ImagerPixelSpacing, pair(*o.imager_spacing).c_str());
  if (o.nominal_scanned_spacing)
    d->putAndInsertString(DCM_NominalScannedPixelSpacing, pair(*o.nominal_scanned_spacing).c_str());
  if (o.magnification)
    d->putAndInsertString(DCM_EstimatedRadiographicMagnificationFactor,
                          std::to_string(*o.magnification).c_str());
  if (o.window) {
    d->putAndInsertString(DCM_WindowCenter, std::to_string(o.window->first).c_str());
    d->putAndInsertString(DCM_WindowWidth, std::to_string(o.window->second).c_str());
  }
  if (o.inverting_voi_lut) {
    DcmItem* item = nullptr;
    // -2 asks DCMTK to append a new item to the sequence, creating the sequence if needed.
    d->findOrCreateSequenceItem(DCM_VOILUTSequence, item, -2);
    // 4096 entries, the first for input value 0, each 16 bits wide. The table falls from 4095 * 16
    // = 65520 at input 0 to 0 at input 4095.
    const Uint16 descriptor[3] = {4096, 0, 16};
    item->putAndInsertUint16Array(DCM_LUTDescriptor, descriptor, 3);
    std::vector<Uint16> lut(4096);
    for (int i = 0; i < 4096; ++i)
      lut[static_cast<std::size_t>(i)] = static_cast<Uint16>((4095 - i) * 16);
    item->putAndInsertUint16Array(DCM_LUTData, lut.data(), 4096);
  }
  // n counts samples, not bytes, so the shortfall is halved for 16-bit data: 100 wide pixels with
  // 10 bytes missing leave n = 95. The min stops the unsigned subtraction from wrapping when more
  // is taken away than there is.
  std::size_t n = image.pixels.size() * samples * o.frames;
  n -= std::min(n, static_cast<std::size_t>(o.short_pixel_bytes) / (wide ? 2 : 1));
  if (o.rgb) {
    // Sample s of pixel i lies at i * 3 + s, or, plane by plane, at s * plane + i.
    const std::size_t plane = image.pixels.size();
    std::vector<Uint8> px(plane * 3 * o.frames);
    // Only the first frame is filled here; the later ones are copied from it below. Without a
    // colour callback the pixel stays grey, which in YBR means both chroma values at 128.
    for (std::size_t i = 0; i < plane; ++i) {
      const int x = static_cast<int>(i % image.width), y = static_cast<int>(i / image.width);
      const int v = image.pixels[i];
      const std::array<int, 3> c = o.colour ? o.colour(x, y, v)
                                   : ybr    ? std::array{v, 128, 128}
                                            : std::array{v, v, v};
      for (std::size_t s = 0; s < 3; ++s)
        px[o.planar ? s * plane + i : i * 3 + s] = static_cast<Uint8>(std::clamp(c[s], 0, 255));
    }
    if (ybr422) {
      // Each pair of pixels keeps its two lumas and one Cb, Cr: Y Y Cb Cr.
      std::vector<Uint8> full(px.begin(), px.begin() + static_cast<std::ptrdiff_t>(plane * 3));
      // The source is a copy because the packed output overlaps it: writing px[1] destroys the
      // first pixel's Cb before it is read. Chroma is averaged with rounding, so Cb values 100 and
      // 103 give 204 / 2 = 102.
      for (std::size_t i = 0; i + 1 < plane; i += 2) {
        px[i * 2] = full[i * 3];
        px[i * 2 + 1] = full[i * 3 + 3];
        px[i * 2 + 2] = static_cast<Uint8>((full[i * 3 + 1] + full[i * 3 + 4] + 1) / 2);
        px[i * 2 + 3] = static_cast<Uint8>((full[i * 3 + 2] + full[i * 3 + 5] + 1) / 2);
      }
      px.resize(plane * 2 * o.frames);
      // Two bytes per pixel now instead of three, so 300 becomes 200.
      n = n / 3 * 2;
    }
    const std::size_t frame = ybr422 ? plane * 2 : plane * 3;
    for (int f = 1; f < o.frames; ++f)
      std::copy_n(px.begin(), frame, px.begin() + static_cast<std::ptrdiff_t>(frame * f));
    // Applies the shortfall held in n and keeps the length even, as DICOM values require: n = 27
    // gives 28 bytes.
    px.resize(n + (n & 1));
    d->putAndInsertUint8Array(DCM_PixelData, px.data(), static_cast<unsigned long>(px.size()));
  } else if (wide) {
    std::vector<Uint16> px(n);
    // The modulo repeats the one source image for every frame: with 100 pixels, i = 250 reads
    // pixel 50.
    for (std::size_t i = 0; i < n; ++i) px[i] = image.pixels[(i / samples) % image.pixels.size()];
    d->putAndInsertUint16Array(DCM_PixelData, px.data(), static_cast<unsigned long>(n));
  } else {
    std::vector<Uint8> px(n + (n & 1));
    for (std::size_t i = 0; i < n; ++i)
      px[i] = static_cast<Uint8>(image.pixels[(i / samples) % image.pixels.size()]);
    d->putAndInsertUint8Array(DCM_PixelData, px.data(), static_cast<unsigned long>(px.size()));
  }
  E_TransferSyntax xfer = o.big_endian ? EXS_BigEndianExplicit : EXS_LittleEndianExplicit;
  if (o.jpeg2000_fragments > 0) {
    if (o.planar || ybr422 || o.frames != 1)
      return "JPEG 2000 is written for one frame, pixel by pixel";
    // These will point into the pixel data held by d, so they are valid only until d->insert
    // replaces that element. Encoding finishes before then.
    const Uint8* bytes = nullptr;
    const Uint16* words = nullptr;
    if (wide ? d->findAndGetUint16Array(DCM_PixelData, words).bad()
             : d->findAndGetUint8Array(DCM_PixelData, bytes).bad())
      return "no pixel data to encode";
    const std::size_t count = image.pixels.size() * samples;
    // The sampler below indexes a whole frame, so shortened pixel data would be read past its end.
    if (n < count) return "JPEG 2000 is written from whole pixel data";
    // The codestream may be given a size that differs from Rows and Columns. The sampler wraps x,
    // y and k, so a larger image repeats the source, and a fourth component over three samples
    // repeats the first.
    const int width = o.jpeg2000_size ? o.jpeg2000_size->first : image.width;
    const int height = o.jpeg2000_size ? o.jpeg2000_size->second : image.height;
    auto sample = [&](int x, int y, int k) {
      const std::size_t i =
          (static_cast<std::size_t>(y % image.height) * image.width + x % image.width) * samples +
          static_cast<std::size_t>(k % samples);
      return wide ? int{words[i]} : int{bytes[i]};
    };
    std::vector<std::uint8_t> code =
        EncodeJpeg2000(width, height, samples + o.jpeg2000_extra_components, bits_stored, sample,
                       o.rgb, o.jpeg2000_lossy);
    if (code.empty()) return "JPEG 2000 encoding failed";
    // The edit sees the bare codestream, before any JP2 boxes or padding are added around it.
    if (o.jpeg2000_edit) o.jpeg2000_edit(code);
    if (o.jpeg2000_jp2) code = Jp2Wrapped(code);
    if (code.size() & 1) code.push_back(0);
    auto* sequence = new DcmPixelSequence(DCM_PixelSequenceTag);
    sequence->insert(new DcmPixelItem(DCM_PixelItemTag));  // the empty offset table
    const std::size_t parts = static_cast<std::size_t>(o.jpeg2000_fragments);
    // Rounds the share up, then up to an even number, since each fragment needs an even length:
    // 1004 bytes in 4 parts give 251, then 252, so 252, 252, 252 and 248. Very short data can
    // yield fewer fragments than asked: 10 bytes in 4 parts become 4, 4 and 2.
    const std::size_t step = ((code.size() + parts - 1) / parts + 1) & ~std::size_t{1};
    for (std::size_t at = 0; at < code.size(); at += step) {
      auto* fragment = new DcmPixelItem(DCM_PixelItemTag);
      fragment->putUint8Array(code.data() + at,
                              static_cast<Uint32>(std::min(step, code.size() - at)));
      sequence->insert(fragment);
    }
    auto* pixel_data = new DcmPixelData(DCM_PixelData);
    xfer = o.jpeg2000_lossy ? EXS_JPEG2000 : EXS_JPEG2000LosslessOnly;
    // The pixel data element takes ownership of the sequence, and d takes ownership of the
    // element. The true on insert replaces the uncompressed element stored earlier.
    pixel_data->putOriginalRepresentation(xfer, nullptr, sequence);
    d->insert(pixel_data, true);
    // The encoder ran with its component transform on for colour, so the label set earlier must
    // change to name the irreversible or reversible transform.
    if (o.rgb)
      d->putAndInsertString(DCM_PhotometricInterpretation,
                            o.jpeg2000_lossy ? "YBR_ICT" : "YBR_RCT");
  }
  // Sets the outer xfer as well, because saveFile below must be given the syntax the data was
  // converted to.
  auto encode = [&](E_TransferSyntax to, const DcmRepresentationParameter* params) -> std::string {
    xfer = to;
    OFCondition c = d->chooseRepresentation(xfer, params);
    if (c.bad() || !d->canWriteXfer(xfer)) return std::string("encoding failed: ") + c.text();
    return {};
  };
  std::string why;
  // The first flag set in this order wins; with none set, the file is saved in the syntax already
  // held in xfer.
  if (o.jpeg_baseline) {
    DJ_RPLossy params(90);
    why = encode(EXS_JPEGProcess1, &params);
  } else if (o.jpeg_lossless) {
    DJ_RPLossless params;
    why = encode(EXS_JPEGProcess14SV1, &params);
  } else if (o.jpeg_ls) {
    DJLSRepresentationParameter params(0, OFTrue);
    why = encode(EXS_JPEGLSLossless, &params);
  } else if (o.rle) {
    DcmRLERepresentationParameter params;
    why = encode(EXS_RLELossless, &params);
  } else if (o.deflated) {
    why = encode(EXS_DeflatedLittleEndianExplicit, nullptr);
  }
  if (!why.empty()) return why;
  // EWM_dataset writes the data set without preamble or meta header, so nothing in the file names
  // its transfer syntax.
  OFCondition c = o.bare_dataset ? file.saveFile(path.c_str(), xfer, EET_ExplicitLength,
                                                 EGL_recalcGL, EPD_noChange, 0, 0, EWM_dataset)
                                 : file.saveFile(path.c_str(), xfer);
  return c.good() ? std::string() : std::string(c.text());
}

// At eight bits only the low byte of each pixel is kept, so 300 would be stored as 44; callers
// should pass values up to 255.
std::string WriteGreyImage(const std::string& path, const GreySource& image, bool sixteen_bit,
                           const char* format, double dpi) {
  QImage img(image.width, image.height,
             sixteen_bit ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const std::uint16_t v = image.pixels[static_cast<std::size_t>(y) * image.width + x];
      if (sixteen_bit) {
        reinterpret_cast<std::uint16_t*>(img.scanLine(y))[x] = v;
      } else {
        img.scanLine(y)[x] = static_cast<uchar>(v);
      }
    }
  }
  if (dpi > 0) {
    // Qt stores whole dots per metre, and an inch is 0.0254 m: 300 dpi gives 11811.02, rounded to
    // 11811. A dpi of 0 or less leaves Qt's own default.
    img.setDotsPerMeterX(static_cast<int>(dpi / 0.0254 + 0.5));
    img.setDotsPerMeterY(static_cast<int>(dpi / 0.0254 + 0.5));
  }
  QImageWriter w(QString::fromStdString(path), format);
  if (!w.write(img)) return w.errorString().toStdString();
  return {};
}

}  // namespace vx::test

namespace vx::test {

// Copies the 8-byte signature and then chunk after chunk, leaving out pHYs. The kept chunks are
// copied whole, so their checksums still hold. Input shorter than the signature comes back
// unchanged.
std::vector<std::uint8_t> StripPngResolution(const std::vector<std::uint8_t>& png) {
  std::vector<std::uint8_t> out(png.begin(), png.begin() + std::min<std::size_t>(8, png.size()));
  std::size_t at = 8;
  // A chunk takes 12 bytes besides its data: length, type and checksum, four each. A pHYs chunk
  // with 9 data bytes thus removes 21. A tail shorter than 12 bytes is dropped.
  while (at + 12 <= png.size()) {
    const std::size_t length = (std::size_t{png[at]} << 24) | (std::size_t{png[at + 1]} << 16) |
                               (std::size_t{png[at + 2]} << 8) | png[at + 3];
    // A length that runs past the end is cut to the data there is, which also ends the loop.
    const std::size_t end = std::min(png.size(), at + 12 + length);
    if (std::memcmp(png.data() + at + 4, "pHYs", 4) != 0)
      out.insert(out.end(), png.begin() + at, png.begin() + end);
    at = end;
  }
  return out;
}

}  // namespace vx::test
