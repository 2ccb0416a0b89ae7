#include "acquire/dicom_reader.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <numeric>
#include <span>
#include <thread>
#include <vector>

#include "acquire/dicom_fragments.h"
#include "acquire/dicom_jpeg2000.h"
#include "acquire/dicom_memory_stream.h"
#include "acquire/dicom_prescan.h"
#include "casefiles/calibration_file.h"
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcdict.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcrledrg.h"
#include "dcmtk/dcmimgle/dcmimage.h"
#include "dcmtk/oflog/oflog.h"

namespace vx::acquire {

namespace {

// The RLE codec (DCMTK's data library has it) is registered once per process
// and taken back at its exit, before DCMTK's list of codecs goes (else what
// the list held is lost for a leak checker, depending on which library ends
// first); DCMTK's own log stays silent (library code never prints).
// The data dictionary is loaded here too: DCMTK loads it on first use, and
// every parse uses it.
std::once_flag decoders_registered;

void RegisterDecoders() {
  std::call_once(decoders_registered, [] {
    OFLog::configure(OFLogger::OFF_LOG_LEVEL);
    (void)dcmDataDict.rdlock();
    dcmDataDict.rdunlock();
    DcmRLEDecoderRegistration::registerCodecs();
    std::atexit([] { DcmRLEDecoderRegistration::cleanup(); });
  });
}

std::atomic<DicomCodecProvider> codec_provider{nullptr};

// DCMTK's JPEG, JPEG-LS and colour support, before DCMTK renders a frame.
std::string ProvideCodecs() {
  const DicomCodecProvider provide = codec_provider.load();
  if (provide == nullptr) return "no decoder for compressed or colour images is at hand";
  return provide();
}

// The thread PrepareDicomDecoding starts, joined at exit (before DCMTK's
// dictionary, made before anything of ours, goes).
class Preparation {
 public:
  Preparation() {
    try {
      // A failure (memory) leaves it to DecodeDicom, which reports it.
      thread_ = std::thread([] {
        try {
          RegisterDecoders();
        } catch (...) {
        }
      });
    } catch (...) {
      // No thread to be had: DecodeDicom does it when it needs it.
    }
  }
  ~Preparation() {
    if (thread_.joinable()) thread_.join();
  }
  Preparation(const Preparation&) = delete;
  Preparation& operator=(const Preparation&) = delete;

 private:
  std::thread thread_;
};

// Two positive values of a multi-valued decimal string (row spacing first,
// i.e. y then x).
bool ReadPair(DcmItem& item, const DcmTagKey& tag, double& y, double& x) {
  Float64 a = 0, b = 0;
  if (item.findAndGetFloat64(tag, a, 0).bad() || item.findAndGetFloat64(tag, b, 1).bad())
    return false;
  if (!(a > 0) || !(b > 0) || !std::isfinite(a) || !std::isfinite(b)) return false;
  y = a;
  x = b;
  return true;
}

StatedSpacing ReadSpacing(DcmItem& d) {
  StatedSpacing s;
  double y = 0, x = 0;
  if (ReadPair(d, DCM_PixelSpacing, y, x)) {
    s.x_mm = x;
    s.y_mm = y;
    s.source = SpacingSource::kPixelSpacing;
    return s;
  }
  if (ReadPair(d, DCM_ImagerPixelSpacing, y, x)) {
    Float64 m = 0;
    if (d.findAndGetFloat64(DCM_EstimatedRadiographicMagnificationFactor, m).good() && m > 0 &&
        std::isfinite(m)) {
      s.x_mm = x / m;
      s.y_mm = y / m;
      s.source = SpacingSource::kImagerMagnified;
    } else {
      s.x_mm = x;
      s.y_mm = y;
      s.source = SpacingSource::kImager;
      s.at_detector = true;
    }
    return s;
  }
  // A film digitiser states the spacing of its scan, i.e. at the film.
  if (ReadPair(d, DCM_NominalScannedPixelSpacing, y, x)) {
    s.x_mm = x;
    s.y_mm = y;
    s.source = SpacingSource::kNominalScanned;
  }
  return s;
}

// Whether the pixel data (decompressed by now) holds the whole frame: DCMTK
// renders a short one with the missing pixels black.
bool PixelDataIsWhole(DcmItem& d, std::uint64_t rows, std::uint64_t columns,
                      std::uint64_t samples) {
  DcmElement* pixels = nullptr;
  if (d.findAndGetElement(DCM_PixelData, pixels).bad() || pixels == nullptr) return false;
  Uint16 bits = 0;
  (void)d.findAndGetUint16(DCM_BitsAllocated, bits);
  OFString photometric;
  (void)d.findAndGetOFString(DCM_PhotometricInterpretation, photometric);
  const std::uint64_t per_pixel =
      StoredSamplesPerPixel(samples, std::string_view(photometric.c_str(), photometric.length()));
  return pixels->getLength() >= (rows * columns * per_pixel * bits + 7) / 8;
}

// A colour frame whose channels are nearly equal everywhere, as a grey
// radiograph exported in colour has them, into its 8-bit greys; false (and
// `out` unfinished) when some pixel is coloured.
bool GreyFromColour(DicomImage& image, const std::uint8_t* rgb, GreyImage& out) {
  const std::size_t n = static_cast<std::size_t>(image.getWidth()) * image.getHeight();
  out.width = static_cast<int>(image.getWidth());
  out.height = static_cast<int>(image.getHeight());
  out.pixels.resize(n);
  for (std::size_t i = 0; i < n; ++i, rgb += 3) {
    if (!NearlyGreyPixel(rgb[0], rgb[1], rgb[2])) return false;
    out.pixels[i] = static_cast<std::uint16_t>(GreyOfRgb(rgb[0], rgb[1], rgb[2]));
  }
  return true;
}

bool IsDcmtkJpeg(E_TransferSyntax xfer) {
  return xfer == EXS_JPEGProcess1 || xfer == EXS_JPEGProcess2_4 || xfer == EXS_JPEGProcess6_8 ||
         xfer == EXS_JPEGProcess10_12 || xfer == EXS_JPEGProcess14 || xfer == EXS_JPEGProcess14SV1;
}

// DCMTK's JPEG decoder finds the sample depth by walking a fragment's
// markers up to the frame header, and never gets past a TEM marker (FF 01):
// such a file would hang the import for ever. Whether its walk meets one:
// FF FF steps one byte, SOI and RSTn two, a frame header (SOF) ends the walk,
// as does a byte that starts no marker. For every other marker both steps
// DCMTK might take are followed (over its length field alone, or over the
// segment too), so the answer does not hang on which one it takes.
bool JpegWalkMeetsTem(const std::uint8_t* data, std::size_t n) {
  std::vector<bool> seen(n + 1, false);
  std::vector<std::size_t> todo = {0};
  while (!todo.empty()) {
    const std::size_t at = todo.back();
    todo.pop_back();
    if (at + 4 > n || seen[at]) continue;
    seen[at] = true;
    const unsigned m = (static_cast<unsigned>(data[at]) << 8) | data[at + 1];
    if (m == 0xff01) return true;
    const bool frame_header =
        m >= 0xffc0 && m <= 0xffcf && m != 0xffc4 && m != 0xffc8 && m != 0xffcc;
    if (frame_header || (m >> 8) != 0xff) continue;
    if (m == 0xffff) {
      todo.push_back(at + 1);
    } else if (m >= 0xffd0 && m <= 0xffd8) {
      todo.push_back(at + 2);
    } else {
      todo.push_back(at + 2);
      todo.push_back(at + 2 + ((static_cast<std::size_t>(data[at + 2]) << 8) | data[at + 3]));
    }
  }
  return false;
}

bool AnyJpegFragmentHangs(DcmDataset& d, E_TransferSyntax xfer) {
  DcmPixelData* pixels = PixelDataOf(d);
  std::vector<DicomFragment> fragments;
  if (pixels != nullptr) (void)ReadFragments(*pixels, xfer, fragments);
  for (const DicomFragment& f : fragments)
    if (JpegWalkMeetsTem(f.data, f.size)) return true;
  return false;
}

// The window DCMTK's rendering of `image` uses: its first VOI window, else
// its first VOI LUT, else none; true when there is one.
bool ChooseWindow(DicomImage& image) {
  bool windowed = false;
  if (image.getWindowCount() > 0) {
    windowed = image.setWindow(0) != 0;
  } else if (image.getVoiLutCount() > 0) {
    windowed = image.setVoiLut(0) != 0;
  }
  if (!windowed) image.setNoVoiTransformation();
  return windowed;
}

// The 16-bit grey DCMTK's rendering gives each stored code of a grey frame
// of `d` (all 65536 of a 16-bit sample, 256 of an 8-bit one), found by
// rendering an image of every code under the data set's own attributes. The
// modality rescale or LUT, the VOI window or LUT, the polarity and the
// presentation shape act on each pixel alone, on the range Bits Stored
// gives, never on the frame's own values: the table gives every pixel the
// grey the rendering of the whole frame gives it. Overlays are drawn over
// the frame, not pixel by pixel: false with one, as when DCMTK cannot
// render the attributes or they are not monochrome's.
struct CodeTable {
  std::vector<std::uint16_t> grey;
  bool windowed = false;
  bool identity = false;  // every code is its own grey
};

bool RenderCodeTable(DcmDataset& d, Uint16 bits_allocated, CodeTable& t) {
  DcmDataset codes;
  for (unsigned long i = 0; i < d.card(); ++i) {
    DcmElement* e = d.getElement(i);
    if (e == nullptr) return false;
    const DcmTagKey tag = e->getTag();
    if (tag.getGroup() >= 0x6000 && tag.getGroup() <= 0x60ff && tag.getGroup() % 2 == 0)
      return false;
    if (tag == DCM_PixelData || tag == DCM_Rows || tag == DCM_Columns || tag == DCM_NumberOfFrames)
      continue;
    if (codes.insert(static_cast<DcmElement*>(e->clone())).bad()) return false;
  }
  const Uint16 side = bits_allocated == 16 ? 256 : 16;
  const std::size_t n = std::size_t{side} * side;
  (void)codes.putAndInsertUint16(DCM_Rows, side);
  (void)codes.putAndInsertUint16(DCM_Columns, side);
  if (bits_allocated == 16) {
    std::vector<Uint16> v(n);
    std::iota(v.begin(), v.end(), Uint16{0});
    if (codes.putAndInsertUint16Array(DCM_PixelData, v.data(), static_cast<unsigned long>(n)).bad())
      return false;
  } else {
    std::vector<Uint8> v(n);
    std::iota(v.begin(), v.end(), Uint8{0});
    if (codes.putAndInsertUint8Array(DCM_PixelData, v.data(), static_cast<unsigned long>(n)).bad())
      return false;
  }
  DicomImage image(&codes, EXS_LittleEndianExplicit, CIF_DecompressCompletePixelData, 0, 1);
  if (image.getStatus() != EIS_Normal || !image.isMonochrome() || image.getFrameCount() != 1)
    return false;
  t.windowed = ChooseWindow(image);
  const void* data = image.getOutputData(16, 0, 0);
  if (data == nullptr || image.getOutputDataSize(16) < n * 2) return false;
  t.grey.resize(n);
  std::memcpy(t.grey.data(), data, n * 2);
  t.identity = bits_allocated == 16;
  for (std::size_t i = 0; i < n && t.identity; ++i) t.identity = t.grey[i] == i;
  return true;
}

// A grey frame of 8 or 16 bits a sample read without DCMTK's rendering,
// which holds the frame three times over on its way (stored, after the
// modality transform, rendered) and walks it as often: the stored codes go
// through the code table once, straight into the greys. The codes are
// `decoded` when given (JPEG 2000, 16 bits, already counted), else read
// where the pixel data lies in `bytes` when DCMTK left it there; when
// `borrow` allows, the greys stay where the codes are (the decoder's buffer,
// which the image then keeps, or the file's bytes when nothing changes
// them). False, with nothing taken, where this does not
// apply: the caller renders the frame then.
bool ReadGreysDirectly(DcmDataset& d, E_TransferSyntax xfer, Uint16 rows, Uint16 columns,
                       Jpeg2000Codes* decoded, bool borrow, Radiograph& out) {
  Uint16 samples = 1, bits_allocated = 0;
  OFString photometric;
  (void)d.findAndGetUint16(DCM_SamplesPerPixel, samples);
  (void)d.findAndGetUint16(DCM_BitsAllocated, bits_allocated);
  (void)d.findAndGetOFString(DCM_PhotometricInterpretation, photometric);
  if (samples != 1 || (photometric != "MONOCHROME1" && photometric != "MONOCHROME2") ||
      (bits_allocated != 16 && bits_allocated != 8) || (decoded != nullptr && bits_allocated != 16))
    return false;
  const std::size_t n = std::size_t{rows} * columns;
  const void* codes = nullptr;
  bool in_bytes = false;
  if (decoded != nullptr) {
    if (decoded->count != n) return false;
    codes = decoded->data();
  } else {
    const DcmXfer x(xfer);
    DcmPixelData* pixels = PixelDataOf(d);
    if (x.isEncapsulated() || pixels == nullptr) return false;
    const std::size_t bytes = n * (bits_allocated / 8);
    if (pixels->getLength() < bytes) return false;
    std::size_t available = 0;
    const std::uint8_t* at = UnreadValueIn(*pixels, available);
    if (at != nullptr && available >= bytes && x.getByteOrder() == EBO_LittleEndian &&
        gLocalByteOrder == EBO_LittleEndian &&
        (bits_allocated == 8 || reinterpret_cast<std::uintptr_t>(at) % 2 == 0)) {
      codes = at;
      in_bytes = true;
    } else if (bits_allocated == 16) {
      Uint16* words = nullptr;
      if (pixels->getUint16Array(words).bad() || words == nullptr) return false;
      codes = words;
    } else {
      Uint8* b = nullptr;
      if (pixels->getUint8Array(b).bad() || b == nullptr) return false;
      codes = b;
    }
  }
  CodeTable table;
  if (!RenderCodeTable(d, bits_allocated, table)) return false;

  out.grey.width = columns;
  out.grey.height = rows;
  if (table.identity && in_bytes && borrow) {
    out.grey.borrowed = static_cast<const std::uint16_t*>(codes);
    out.window = table.windowed ? GreyWindow{0, 65536} : PercentileWindow(out.grey);
    return true;
  }
  if (table.identity && decoded != nullptr) {
    // The decoder counted the codes, which are the greys.
    if (borrow) {
      out.grey.borrowed = decoded->data();
      out.grey.keep = decoded->buffer;
    } else {
      out.grey.pixels.assign(decoded->data(), decoded->data() + n);
    }
    out.window = table.windowed ? GreyWindow{0, 65536} : PercentileWindow(decoded->histogram);
    return true;
  }
  // Greys counted as they are made: the percentile window then needs no
  // pass of its own. Decoded codes become greys in their own buffer when it
  // may be kept.
  std::vector<std::uint32_t> histogram(65536, 0);
  std::uint16_t* g = nullptr;
  if (decoded != nullptr && borrow) {
    g = decoded->data();
    out.grey.borrowed = g;
    out.grey.keep = decoded->buffer;
  } else {
    out.grey.pixels.resize(n);
    g = out.grey.pixels.data();
  }
  const std::uint16_t* lut = table.grey.data();
  if (bits_allocated == 16) {
    const auto* c = static_cast<const std::uint16_t*>(codes);
    for (std::size_t i = 0; i < n; ++i) ++histogram[g[i] = lut[c[i]]];
  } else {
    const auto* c = static_cast<const std::uint8_t*>(codes);
    for (std::size_t i = 0; i < n; ++i) ++histogram[g[i] = lut[c[i]]];
  }
  out.window = table.windowed ? GreyWindow{0, 65536} : PercentileWindow(histogram);
  return true;
}

std::string StatusText(EI_Status st) {
  const char* t = DicomImage::getString(st);
  return t != nullptr ? t : "cannot be decoded";
}

}  // namespace

void PrepareDicomDecoding() noexcept { static Preparation started; }

void SetDicomCodecs(DicomCodecProvider provide) noexcept { codec_provider = provide; }

bool LooksLikeDicom(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 132 && std::memcmp(bytes.data() + 128, "DICM", 4) == 0;
}

bool ReadsAsDicom(const std::string& path, std::span<const std::uint8_t> bytes) {
  if (LooksLikeDicom(bytes)) return true;
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".dcm";
}

Result<Radiograph> DecodeDicom(std::span<const std::uint8_t> bytes, const std::string& name,
                               DicomDecoding decoding) {
  RegisterDecoders();
  auto fail = [&](const std::string& why) { return Result<Radiograph>::Error(name + ": " + why); };
  if (bytes.empty()) return fail("the file is empty");
  // DCMTK's parse recurses for each level of sequences.
  if (Status s = PrescanDicom(bytes.data(), bytes.size()); !s) return fail(s.message());

  // Values beyond DCM_MaxReadLength are skipped and checked against the
  // bytes left rather than allocated at their declared length.
  DicomMemoryStream stream(DicomBytes{bytes.data(), bytes.size(), nullptr});
  DcmFileFormat file;
  file.transferInit();
  OFCondition read = file.read(stream, EXS_Unknown, EGL_noChange, DCM_MaxReadLength);
  file.transferEnd();
  if (read.bad()) return fail(std::string("not a readable DICOM file (") + read.text() + ")");
  DcmDataset* d = file.getDataset();
  if (d == nullptr || !d->tagExists(DCM_PixelData)) return fail("the DICOM file holds no image");

  Uint16 rows = 0, columns = 0;
  (void)d->findAndGetUint16(DCM_Rows, rows);
  (void)d->findAndGetUint16(DCM_Columns, columns);
  if (rows == 0 || columns == 0) return fail("the image has no size");
  if (rows > kMaxSourceSide || columns > kMaxSourceSide ||
      static_cast<std::uint64_t>(rows) * columns > kMaxSourcePixels)
    return Result<Radiograph>::Error(ErrorKind::kTooLarge, name + ": the image is too large (" +
                                                               std::to_string(columns) + " x " +
                                                               std::to_string(rows) + ")");
  Sint32 frames = 1;
  if (d->findAndGetSint32(DCM_NumberOfFrames, frames).good() && frames > 1)
    return fail("a multi-frame image (" + std::to_string(frames) + " frames) is not a radiograph");
  Uint16 samples = 1;
  (void)d->findAndGetUint16(DCM_SamplesPerPixel, samples);
  if (samples != 1 && samples != 3) return fail("a colour image is not a radiograph");

  // DCMTK sizes its buffers by Bits Allocated before it looks at the pixels.
  Uint16 bits_allocated = 0;
  (void)d->findAndGetUint16(DCM_BitsAllocated, bits_allocated);
  if (bits_allocated == 0 || bits_allocated > 32)
    return fail("the file states " + std::to_string(bits_allocated) + " bits a sample");

  Radiograph out;
  out.spacing = ReadSpacing(*d);

  const bool direct = decoding != DicomDecoding::kRendered;
  const bool borrow = decoding == DicomDecoding::kInBytes;
  E_TransferSyntax xfer = d->getOriginalXfer();
  if (IsJpeg2000(xfer)) {
    // No DCMTK codec: decoded here, into the greys or into plain pixel data.
    Jpeg2000Codes codes;
    if (std::string why = DecompressJpeg2000(*d, direct ? &codes : nullptr); !why.empty())
      return fail(why);
    if (codes.buffer) {
      if (ReadGreysDirectly(*d, xfer, rows, columns, &codes, borrow, out)) return out;
      if (std::string why = PutJpeg2000Samples(*d, {codes.data(), codes.count}); !why.empty())
        return fail(why);
    }
    xfer = EXS_LittleEndianExplicit;
  } else if (direct && ReadGreysDirectly(*d, xfer, rows, columns, nullptr, borrow, out)) {
    return out;
  }
  if (IsDcmtkJpeg(xfer) && AnyJpegFragmentHangs(*d, xfer))
    return fail("the JPEG pixel data cannot be read");
  if (std::string why = ProvideCodecs(); !why.empty()) return fail(why);
  DicomImage image(&file, xfer, CIF_DecompressCompletePixelData, 0, 1);
  if (image.getStatus() != EIS_Normal) return fail(StatusText(image.getStatus()));
  if (image.getFrameCount() > 1) return fail("a multi-frame image is not a radiograph");
  if (!PixelDataIsWhole(*d, rows, columns, samples)) return fail("the pixel data is cut short");

  if (!image.isMonochrome()) {
    // Only three samples a pixel can be a grey saved in colour (a palette
    // is a colour picture's).
    if (samples != 3) return fail("a colour image is not a radiograph");
    const void* rgb = image.getOutputData(8, 0, 0);  // r, g, b a pixel
    if (rgb == nullptr) return fail("the pixel data cannot be decoded");
    if (image.getOutputDataSize(8) < image.getWidth() * image.getHeight() * 3)
      return fail("the pixel data is cut short");
    if (!GreyFromColour(image, static_cast<const std::uint8_t*>(rgb), out.grey))
      return fail("a colour image is not a radiograph");
    out.window = {0, 256};
    return out;
  }

  const bool windowed = ChooseWindow(image);

  const unsigned long w = image.getWidth(), h = image.getHeight();
  const void* data = image.getOutputData(16, 0, 0);
  if (data == nullptr) return fail("the pixel data cannot be decoded");
  if (image.getOutputDataSize(16) < w * h * 2) return fail("the pixel data is cut short");
  out.grey.width = static_cast<int>(w);
  out.grey.height = static_cast<int>(h);
  out.grey.pixels.resize(static_cast<std::size_t>(w) * h);
  std::memcpy(out.grey.pixels.data(), data, out.grey.pixels.size() * 2);
  out.window = windowed ? GreyWindow{0, 65536} : PercentileWindow(out.grey);
  return out;
}

}  // namespace vx::acquire
