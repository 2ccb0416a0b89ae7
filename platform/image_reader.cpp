#include "platform/image_reader.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "acquire/dicom_reader.h"
#include "casefiles/calibration_file.h"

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

// A grey radiograph saved in colour (a JPEG's colour transform leaves the
// channels a few levels apart) is still grey; a colour picture is not.
bool NearlyGrey(const QImage& img) {
  constexpr int kTolerance = 12;  // of 255
  const QImage c = img.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < c.height(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(c.constScanLine(y));
    for (int x = 0; x < c.width(); ++x) {
      const int r = qRed(row[x]), g = qGreen(row[x]), b = qBlue(row[x]);
      if (std::abs(r - g) > kTolerance || std::abs(g - b) > kTolerance || std::abs(r - b) > kTolerance)
        return false;
    }
  }
  return true;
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
void Open(Opened& o, const std::vector<std::uint8_t>& bytes) {
  RaiseQtAllocationLimit();
  o.data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                   static_cast<qsizetype>(bytes.size()));
  o.buffer.setData(o.data);
  o.buffer.open(QIODevice::ReadOnly);
  o.reader.setDevice(&o.buffer);
  o.reader.setDecideFormatFromContent(true);
}

Status CheckSize(const std::string& name, QSize size) {
  if (!size.isValid()) return Status::Ok();  // the reader will say
  if (size.width() > acquire::kMaxSourceSide || size.height() > acquire::kMaxSourceSide ||
      static_cast<std::uint64_t>(size.width()) * static_cast<std::uint64_t>(size.height()) >
          acquire::kMaxSourcePixels)
    return Status::Error(ErrorKind::kTooLarge, name + ": the image is too large (" +
                                                   std::to_string(size.width()) + " x " +
                                                   std::to_string(size.height()) + ")");
  return Status::Ok();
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

}  // namespace

Result<acquire::Radiograph> ReadRadiograph(const std::string& path,
                                           const std::vector<std::uint8_t>& bytes) {
  const std::string name = Name(path);
  const std::string ext = Extension(path);
  if (acquire::LooksLikeDicom(bytes) || ext == ".dcm") return acquire::DecodeDicom(bytes, name);
  if (bytes.empty()) return Result<acquire::Radiograph>::Error(name + ": the file is empty");

  Opened o;
  Open(o, bytes);
  if (!o.reader.canRead()) {
    // A DICOM data set without the preamble has no mark to find it by.
    if (ext.empty()) return acquire::DecodeDicom(bytes, name);
    return Result<acquire::Radiograph>::Error(name + ": " + ReaderReason(o.reader));
  }
  if (Status s = CheckSize(name, o.reader.size()); !s.ok()) return s;
  if (o.reader.imageCount() > 1)
    return Result<acquire::Radiograph>::Error(name + ": a file of " +
                                              std::to_string(o.reader.imageCount()) +
                                              " images is not one radiograph");
  QImage img = o.reader.read();
  if (img.isNull()) return Result<acquire::Radiograph>::Error(name + ": " + ReaderReason(o.reader));
  if (Status s = CheckSize(name, img.size()); !s.ok()) return s;

  acquire::Radiograph out;
  out.grey.width = img.width();
  out.grey.height = img.height();
  out.grey.pixels.resize(static_cast<std::size_t>(img.width()) * img.height());
  const bool deep = img.depth() > 32 || img.format() == QImage::Format_Grayscale16;
  if (!img.allGray() && !NearlyGrey(img))
    return Result<acquire::Radiograph>::Error(name + ": a colour image is not a radiograph");
  if (deep) {
    const QImage g = img.convertToFormat(QImage::Format_Grayscale16);
    if (g.isNull()) return OutOfMemory(name);
    for (int y = 0; y < g.height(); ++y)
      std::memcpy(out.grey.pixels.data() + static_cast<std::size_t>(y) * g.width(),
                  g.constScanLine(y), static_cast<std::size_t>(g.width()) * 2);
    out.window = acquire::PercentileWindow(out.grey);
  } else {
    const QImage g = img.convertToFormat(QImage::Format_Grayscale8);
    if (g.isNull()) return OutOfMemory(name);
    for (int y = 0; y < g.height(); ++y) {
      const uchar* s = g.constScanLine(y);
      std::uint16_t* d = out.grey.pixels.data() + static_cast<std::size_t>(y) * g.width();
      for (int x = 0; x < g.width(); ++x) d[x] = s[x];
    }
    out.window = {0, 256};
  }
  if (RealResolution(img.dotsPerMeterX()) && RealResolution(img.dotsPerMeterY())) {
    out.spacing.x_mm = 1000.0 / img.dotsPerMeterX();
    out.spacing.y_mm = 1000.0 / img.dotsPerMeterY();
    out.spacing.source = std::string(kSpacingFromFileResolution);
  }
  return out;
}

Result<acquire::RgbaImage> ReadPhoto(const std::string& path,
                                     const std::vector<std::uint8_t>& bytes) {
  const std::string name = Name(path);
  if (bytes.empty()) return Result<acquire::RgbaImage>::Error(name + ": the file is empty");
  Opened o;
  Open(o, bytes);
  o.reader.setAutoTransform(true);
  if (!o.reader.canRead())
    return Result<acquire::RgbaImage>::Error(name + ": " + ReaderReason(o.reader));
  if (Status s = CheckSize(name, o.reader.size()); !s.ok()) return s;
  QImage img = o.reader.read();
  if (img.isNull()) return Result<acquire::RgbaImage>::Error(name + ": " + ReaderReason(o.reader));
  if (Status s = CheckSize(name, img.size()); !s.ok()) return s;
  const QImage c = img.convertToFormat(QImage::Format_RGBA8888);
  if (c.isNull()) return OutOfMemory(name);
  acquire::RgbaImage out;
  out.width = c.width();
  out.height = c.height();
  out.rgba.resize(static_cast<std::size_t>(c.width()) * c.height() * 4);
  for (int y = 0; y < c.height(); ++y)
    std::memcpy(out.rgba.data() + static_cast<std::size_t>(y) * c.width() * 4, c.constScanLine(y),
                static_cast<std::size_t>(c.width()) * 4);
  return out;
}

}  // namespace vx::platform
