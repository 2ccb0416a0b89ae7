#include "support/source_images.h"

#include <QImage>
#include <QImageWriter>
#include <algorithm>
#include <cstring>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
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

std::string WriteDicom(const std::string& path, const GreySource& image, const DicomOptions& o) {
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
  d->putAndInsertString(DCM_PhotometricInterpretation,
                        ybr || !o.rgb ? o.photometric.c_str() : "RGB");
  if (o.rgb) d->putAndInsertUint16(DCM_PlanarConfiguration, static_cast<Uint16>(o.planar));
  const int bits_stored = o.rgb ? 8 : o.bits_stored;
  const bool wide = bits_stored > 8;
  d->putAndInsertUint16(DCM_BitsAllocated, wide ? 16 : 8);
  d->putAndInsertUint16(DCM_BitsStored, static_cast<Uint16>(bits_stored));
  d->putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(bits_stored - 1));
  d->putAndInsertUint16(DCM_PixelRepresentation, 0);
  if (o.frames > 1) d->putAndInsertString(DCM_NumberOfFrames, std::to_string(o.frames).c_str());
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
    d->findOrCreateSequenceItem(DCM_VOILUTSequence, item, -2);
    const Uint16 descriptor[3] = {4096, 0, 16};
    item->putAndInsertUint16Array(DCM_LUTDescriptor, descriptor, 3);
    std::vector<Uint16> lut(4096);
    for (int i = 0; i < 4096; ++i)
      lut[static_cast<std::size_t>(i)] = static_cast<Uint16>((4095 - i) * 16);
    item->putAndInsertUint16Array(DCM_LUTData, lut.data(), 4096);
  }
  std::size_t n = image.pixels.size() * samples * o.frames;
  n -= std::min(n, static_cast<std::size_t>(o.short_pixel_bytes) / (wide ? 2 : 1));
  if (o.rgb) {
    // Sample s of pixel i lies at i * 3 + s, or, plane by plane, at s * plane + i.
    const std::size_t plane = image.pixels.size();
    std::vector<Uint8> px(plane * 3 * o.frames);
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
      for (std::size_t i = 0; i + 1 < plane; i += 2) {
        px[i * 2] = full[i * 3];
        px[i * 2 + 1] = full[i * 3 + 3];
        px[i * 2 + 2] = static_cast<Uint8>((full[i * 3 + 1] + full[i * 3 + 4] + 1) / 2);
        px[i * 2 + 3] = static_cast<Uint8>((full[i * 3 + 2] + full[i * 3 + 5] + 1) / 2);
      }
      px.resize(plane * 2 * o.frames);
      n = n / 3 * 2;
    }
    const std::size_t frame = ybr422 ? plane * 2 : plane * 3;
    for (int f = 1; f < o.frames; ++f)
      std::copy_n(px.begin(), frame, px.begin() + static_cast<std::ptrdiff_t>(frame * f));
    px.resize(n + (n & 1));
    d->putAndInsertUint8Array(DCM_PixelData, px.data(), static_cast<unsigned long>(px.size()));
  } else if (wide) {
    std::vector<Uint16> px(n);
    for (std::size_t i = 0; i < n; ++i) px[i] = image.pixels[(i / samples) % image.pixels.size()];
    d->putAndInsertUint16Array(DCM_PixelData, px.data(), static_cast<unsigned long>(n));
  } else {
    std::vector<Uint8> px(n + (n & 1));
    for (std::size_t i = 0; i < n; ++i)
      px[i] = static_cast<Uint8>(image.pixels[(i / samples) % image.pixels.size()]);
    d->putAndInsertUint8Array(DCM_PixelData, px.data(), static_cast<unsigned long>(px.size()));
  }
  E_TransferSyntax xfer = EXS_LittleEndianExplicit;
  auto encode = [&](E_TransferSyntax to, const DcmRepresentationParameter* params) -> std::string {
    xfer = to;
    OFCondition c = d->chooseRepresentation(xfer, params);
    if (c.bad() || !d->canWriteXfer(xfer)) return std::string("encoding failed: ") + c.text();
    return {};
  };
  std::string why;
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
  OFCondition c = o.bare_dataset ? file.saveFile(path.c_str(), xfer, EET_ExplicitLength,
                                                 EGL_recalcGL, EPD_noChange, 0, 0, EWM_dataset)
                                 : file.saveFile(path.c_str(), xfer);
  return c.good() ? std::string() : std::string(c.text());
}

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
    img.setDotsPerMeterX(static_cast<int>(dpi / 0.0254 + 0.5));
    img.setDotsPerMeterY(static_cast<int>(dpi / 0.0254 + 0.5));
  }
  QImageWriter w(QString::fromStdString(path), format);
  if (!w.write(img)) return w.errorString().toStdString();
  return {};
}

}  // namespace vx::test

namespace vx::test {

std::vector<std::uint8_t> StripPngResolution(const std::vector<std::uint8_t>& png) {
  std::vector<std::uint8_t> out(png.begin(), png.begin() + std::min<std::size_t>(8, png.size()));
  std::size_t at = 8;
  while (at + 12 <= png.size()) {
    const std::size_t length = (std::size_t{png[at]} << 24) | (std::size_t{png[at + 1]} << 16) |
                               (std::size_t{png[at + 2]} << 8) | png[at + 3];
    const std::size_t end = std::min(png.size(), at + 12 + length);
    if (std::memcmp(png.data() + at + 4, "pHYs", 4) != 0)
      out.insert(out.end(), png.begin() + at, png.begin() + end);
    at = end;
  }
  return out;
}

}  // namespace vx::test
