#include "platform/image_reader.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <span>

#include "acquire/dicom_reader.h"
#include "acquire/grey_image.h"
#include "casefiles/calibration_file.h"
#include "image/image_file_check.h"

namespace vx::platform {

namespace {

std::string Extension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

std::string Name(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// A stated resolution in dots per metre that means something: not absent
// (Qt then reports the resolution of a new image) and not the 72 or 96 dpi
// that writers put in when they know nothing.
bool RealResolution(int dpm) {
  static const int unstated = QImage(1, 1, QImage::Format_Grayscale8).dotsPerMeterX();
  if (dpm <= 0 || dpm == unstated) return false;
  const double dpi = dpm * 0.0254;
  return std::fabs(dpi - 72.0) > 0.5 && std::fabs(dpi - 96.0) > 0.5;
}

// Hands `row(y, line)` each row of `img` in `format`, converted a band of
// rows at a time so that a large picture is never copied whole; `row`
// returns false to stop. False when Qt could not allocate a band.
template <typename Row>
bool ForEachRow(const QImage& img, QImage::Format format, const Row& row) {
  constexpr int kBand = 256;
  if (img.format() == format) {
    for (int y = 0; y < img.height(); ++y)
      if (!row(y, img.constScanLine(y))) return true;
    return true;
  }
  for (int y0 = 0; y0 < img.height(); y0 += kBand) {
    const QImage band =
        img.copy(0, y0, img.width(), std::min(kBand, img.height() - y0)).convertToFormat(format);
    if (band.isNull()) return false;
    for (int y = 0; y < band.height(); ++y)
      if (!row(y0 + y, band.constScanLine(y))) return true;
  }
  return true;
}

// A grey radiograph saved in colour is still grey (acquire::NearlyGreyPixel,
// as for DICOM); a colour picture is not.
enum class Greyness { kGrey, kColour, kNoMemory };

Greyness NearlyGrey(const QImage& img) {
  bool grey = true;
  const bool ok = ForEachRow(img, QImage::Format_RGB32, [&](int, const uchar* line) {
    const QRgb* px = reinterpret_cast<const QRgb*>(line);
    for (int x = 0; x < img.width(); ++x)
      if (!acquire::NearlyGreyPixel(qRed(px[x]), qGreen(px[x]), qBlue(px[x]))) return grey = false;
    return true;
  });
  return !ok ? Greyness::kNoMemory : grey ? Greyness::kGrey : Greyness::kColour;
}

struct Opened {
  QByteArray data;
  QBuffer buffer;
  QImageReader reader;
};

// Qt's own allocation limit (128 MB) refuses an ordinary film scan, which Qt
// may decode as 32-bit colour: a 10 x 12 inch film at 600 dpi is 173 MB so.
// Our size check before the read is the bound; Qt's limit only backs it up
// for formats that cannot state their size, at up to 8 bytes a pixel.
void RaiseQtAllocationLimit() {
  static const bool raised = [] {
    constexpr std::uint64_t kBytes = acquire::kMaxSourcePixels * 8;
    QImageReader::setAllocationLimit(static_cast<int>((kBytes + (1u << 20) - 1) >> 20));
    return true;
  }();
  (void)raised;
}

// A reader over the bytes (not copied; they outlive it).
void Open(Opened& o, std::span<const std::uint8_t> bytes) {
  RaiseQtAllocationLimit();
  o.data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                   static_cast<qsizetype>(bytes.size()));
  o.buffer.setData(o.data);
  o.buffer.open(QIODevice::ReadOnly);
  o.reader.setDevice(&o.buffer);
  o.reader.setDecideFormatFromContent(true);
}

// A declared size is refused here, before anything is allocated for it.
Status CheckSize(const std::string& name, QSize size,
                 std::uint64_t max_pixels = acquire::kMaxSourcePixels) {
  if (!size.isValid()) return Status::Ok();  // the reader will say
  if (size.width() > acquire::kMaxSourceSide || size.height() > acquire::kMaxSourceSide ||
      static_cast<std::uint64_t>(size.width()) * static_cast<std::uint64_t>(size.height()) >
          max_pixels)
    return Status::Error(ErrorKind::kTooLarge, name + ": the image is too large (" +
                                                   std::to_string(size.width()) + " x " +
                                                   std::to_string(size.height()) + ")");
  return Status::Ok();
}

Status CheckDeclaredSize(const std::string& name, const QImageReader& r,
                         std::uint64_t max_pixels = acquire::kMaxSourcePixels) {
  return CheckSize(name, r.size(), max_pixels);
}

std::uint32_t Le(std::span<const std::uint8_t> b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
  return v;
}

// A JPEG's segments up to its end marker: false when the bytes end first.
bool JpegHasItsEnd(std::span<const std::uint8_t> b) {
  std::size_t i = 2;
  while (i + 1 < b.size()) {
    if (b[i] != 0xFF) return true;  // not the structure walked here: Qt judges
    const std::uint8_t marker = b[i + 1];
    if (marker == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    if (marker == 0xD9) return true;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      i += 2;
      continue;
    }
    if (i + 3 >= b.size()) return false;
    const std::size_t length = static_cast<std::size_t>(b[i + 2]) << 8 | b[i + 3];
    if (length < 2) return true;
    i += 2 + length;
    if (marker != 0xDA) continue;
    // Entropy-coded data runs to the next marker other than a stuffed zero
    // or a restart.
    while (i + 1 < b.size() &&
           !(b[i] == 0xFF && b[i + 1] != 0 && !(b[i + 1] >= 0xD0 && b[i + 1] <= 0xD7)))
      ++i;
  }
  return false;
}

// Qt's JPEG and BMP readers return a picture from a file cut short (the rest
// grey, or as the buffer happened to hold): the file's own structure tells.
// A BMP's declared size is checked here too, since Qt gives no size for one
// it will not read.
Status CheckWhole(const std::string& name, std::span<const std::uint8_t> b) {
  const Status cut = Status::Error(name + ": the file is cut short");
  if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF)
    return JpegHasItsEnd(b) ? Status::Ok() : cut;
  if (b.size() < 2 || b[0] != 'B' || b[1] != 'M') return Status::Ok();
  if (b.size() < 30) return cut;
  const std::uint32_t header = Le(b, 14, 4);
  std::int64_t w = 0, h = 0;
  std::uint32_t bits = 0, compression = 0;
  if (header == 12) {
    w = Le(b, 18, 2);
    h = Le(b, 20, 2);
    bits = Le(b, 24, 2);
  } else if (header >= 40 && b.size() >= 34) {
    w = static_cast<std::int32_t>(Le(b, 18, 4));
    h = static_cast<std::int32_t>(Le(b, 22, 4));
    bits = Le(b, 28, 2);
    compression = Le(b, 30, 4);
  } else {
    return Status::Ok();
  }
  if (h < 0) h = -h;  // top row first
  if (w <= 0 || h <= 0 || bits == 0) return Status::Ok();
  if (Status s = CheckSize(name, QSize(static_cast<int>(std::min<std::int64_t>(w, INT32_MAX)),
                                       static_cast<int>(std::min<std::int64_t>(h, INT32_MAX))));
      !s.ok())
    return s;
  if (compression == 1 || compression == 2)
    return RleBitmapIsWhole(b, Le(b, 10, 4), static_cast<std::uint64_t>(h), compression == 2)
               ? Status::Ok()
               : cut;
  // Uncompressed rows (plain or bit fields) have a known size.
  if (compression != 0 && compression != 3) return Status::Ok();
  const std::uint64_t row = (static_cast<std::uint64_t>(w) * bits + 31) / 32 * 4;
  return Le(b, 10, 4) + row * static_cast<std::uint64_t>(h) > b.size() ? cut : Status::Ok();
}

// A declared size the file's bytes cannot describe, or one whose decode
// would take more memory than a file this size can need, is refused before
// anything is decoded. Bytes a pixel: Qt's picture with `beside` of ours,
// then `after` of ours once Qt's is gone.
Status CheckDecodeCost(const std::string& name, const QImageReader& r,
                       std::span<const std::uint8_t> b, std::uint64_t beside, std::uint64_t after) {
  const QSize size = r.size();
  if (!size.isValid()) return Status::Ok();
  const std::uint64_t pixels =
      static_cast<std::uint64_t>(size.width()) * static_cast<std::uint64_t>(size.height());
  const std::string declared = std::to_string(size.width()) + " x " + std::to_string(size.height());
  const std::string file = std::to_string(b.size()) + " bytes";
  if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) {
    const std::uint64_t most = JpegMaxPixels(b);
    if (most != 0 && pixels > most)
      return Status::Error(name + ": the file is damaged: " + declared +
                           " pixels cannot come from " + file);
  }
  const int bits = QImage::toPixelFormat(r.imageFormat()).bitsPerPixel();
  const std::uint64_t decoded = bits > 0 ? (static_cast<std::uint64_t>(bits) + 7) / 8 : 8;
  if (pixels * std::max(decoded + beside, after) > DecodeMemoryBudget(b.size()))
    return Status::Error(ErrorKind::kTooLarge, name + ": the image is too large (" + declared +
                                                   ") for a file of " + file);
  return Status::Ok();
}

// Before Qt reads a PNG's header: libpng would allocate a chunk at the
// length it declares.
Status CheckPngChunks(const std::string& name, std::span<const std::uint8_t> b) {
  static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (b.size() < 8 || !std::equal(kSignature, kSignature + 8, b.begin())) return Status::Ok();
  return PngChunksFit(b) ? Status::Ok() : Status::Error(name + ": the file is cut short");
}

// Qt reports a failed allocation in a conversion only by a null image; taken
// as it is, that would import an all-black radiograph as a success.
Status OutOfMemory(const std::string& name) {
  return Status::Error(ErrorKind::kNoMemory, name + ": not enough memory to read it");
}

std::string ReaderReason(const QImageReader& r) {
  const std::string why = r.errorString().toStdString();
  return why.empty() ? "not an image this program can read" : why;
}

// Why read() gave nothing: a size the reader learnt only while reading (and
// refused at the allocation limit) is named as such.
Status ReadFailure(const std::string& name, const QImageReader& r) {
  if (Status s = CheckDeclaredSize(name, r); !s.ok()) return s;
  return Status::Error(name + ": " + ReaderReason(r));
}

}  // namespace

Result<acquire::Radiograph> ReadRadiograph(const std::string& path,
                                           std::span<const std::uint8_t> bytes,
                                           acquire::DicomDecoding dicom) {
  const std::string name = Name(path);
  const std::string ext = Extension(path);
  if (acquire::ReadsAsDicom(path, bytes)) return acquire::DecodeDicom(bytes, name, dicom);
  if (bytes.empty()) return Result<acquire::Radiograph>::Error(name + ": the file is empty");

  Opened o;
  Open(o, bytes);
  if (!o.reader.canRead()) {
    // A DICOM data set without the preamble has no mark to find it by.
    if (ext.empty()) return acquire::DecodeDicom(bytes, name, dicom);
    return Result<acquire::Radiograph>::Error(name + ": " + ReaderReason(o.reader));
  }
  if (Status s = CheckPngChunks(name, bytes); !s.ok()) return s;
  if (Status s = CheckWhole(name, bytes); !s.ok()) return s;
  if (Status s = CheckDeclaredSize(name, o.reader); !s.ok()) return s;
  // Ours: the 16-bit greys, then the import's turned copy beside them.
  if (Status s = CheckDecodeCost(name, o.reader, bytes, 2, 4); !s.ok()) return s;
  if (o.reader.imageCount() > 1)
    return Result<acquire::Radiograph>::Error(name + ": a file of " +
                                              std::to_string(o.reader.imageCount()) +
                                              " images is not one radiograph");
  QImage img = o.reader.read();
  if (img.isNull()) return ReadFailure(name, o.reader);
  if (Status s = CheckSize(name, img.size()); !s.ok()) return s;

  acquire::Radiograph out;
  out.grey.width = img.width();
  out.grey.height = img.height();
  out.grey.pixels.resize(static_cast<std::size_t>(img.width()) * img.height());
  const bool deep = img.depth() > 32 || img.format() == QImage::Format_Grayscale16;
  const bool colour = !img.allGray();
  if (colour) {
    const Greyness greyness = NearlyGrey(img);
    if (greyness == Greyness::kNoMemory) return OutOfMemory(name);
    if (greyness == Greyness::kColour)
      return Result<acquire::Radiograph>::Error(name + ": a colour image is not a radiograph");
  }
  const std::size_t w = static_cast<std::size_t>(img.width());
  if (deep) {
    if (!ForEachRow(img, QImage::Format_Grayscale16, [&](int y, const uchar* line) {
          std::memcpy(out.grey.pixels.data() + y * w, line, w * 2);
          return true;
        }))
      return OutOfMemory(name);
    out.window = acquire::PercentileWindow(out.grey);
  } else if (colour) {
    // The channels' grey as a DICOM in colour gets it (Qt's conversion to
    // Grayscale8 goes through the colour space instead), so that a picture
    // reads the same in either form.
    if (!ForEachRow(img, QImage::Format_RGB32, [&](int y, const uchar* line) {
          const QRgb* px = reinterpret_cast<const QRgb*>(line);
          std::uint16_t* d = out.grey.pixels.data() + y * w;
          for (std::size_t x = 0; x < w; ++x)
            d[x] = static_cast<std::uint16_t>(
                acquire::GreyOfRgb(qRed(px[x]), qGreen(px[x]), qBlue(px[x])));
          return true;
        }))
      return OutOfMemory(name);
    out.window = {0, 256};
  } else {
    if (!ForEachRow(img, QImage::Format_Grayscale8, [&](int y, const uchar* line) {
          std::uint16_t* d = out.grey.pixels.data() + y * w;
          for (std::size_t x = 0; x < w; ++x) d[x] = line[x];
          return true;
        }))
      return OutOfMemory(name);
    out.window = {0, 256};
  }
  if (RealResolution(img.dotsPerMeterX()) && RealResolution(img.dotsPerMeterY())) {
    out.spacing.x_mm = 1000.0 / img.dotsPerMeterX();
    out.spacing.y_mm = 1000.0 / img.dotsPerMeterY();
    out.spacing.source = SpacingSource::kFileResolution;
  }
  return out;
}

Result<acquire::RgbaImage> ReadPhoto(const std::string& path, std::span<const std::uint8_t> bytes) {
  const std::string name = Name(path);
  if (bytes.empty()) return Result<acquire::RgbaImage>::Error(name + ": the file is empty");
  Opened o;
  Open(o, bytes);
  o.reader.setAutoTransform(true);
  if (!o.reader.canRead())
    return Result<acquire::RgbaImage>::Error(name + ": " + ReaderReason(o.reader));
  if (Status s = CheckPngChunks(name, bytes); !s.ok()) return s;
  if (Status s = CheckDeclaredSize(name, o.reader, acquire::kMaxPhotoPixels); !s.ok()) return s;
  if (Status s = CheckWhole(name, bytes); !s.ok()) return s;
  // Ours: the RGBA copy, then the photo import's work on it.
  if (Status s = CheckDecodeCost(name, o.reader, bytes, 4, 8); !s.ok()) return s;
  QImage img = o.reader.read();
  if (img.isNull()) return ReadFailure(name, o.reader);
  if (Status s = CheckSize(name, img.size(), acquire::kMaxPhotoPixels); !s.ok()) return s;
  acquire::RgbaImage out;
  out.width = img.width();
  out.height = img.height();
  const std::size_t row_bytes = static_cast<std::size_t>(img.width()) * 4;
  out.rgba.resize(row_bytes * static_cast<std::size_t>(img.height()));
  if (!ForEachRow(img, QImage::Format_RGBA8888, [&](int y, const uchar* line) {
        std::memcpy(out.rgba.data() + static_cast<std::size_t>(y) * row_bytes, line, row_bytes);
        return true;
      }))
    return OutOfMemory(name);
  return out;
}

}  // namespace vx::platform
