// The radiograph and photo readers: refusals by kind, and hostile files made
// here (cut short, garbage behind a format's mark, headers declaring huge
// pictures), each refused with the file's name and a reason, a declared size
// that is too large before anything is decoded.
#include "acquire/dicom_codecs.h"
#include "acquire/dicom_reader.h"
#include "platform/image_reader.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "acquire/dicom_reader.h"
#include "mem/atomic_file.h"
#include "support/source_images.h"
#include "support/temp_dir.h"

namespace {

// This test links DCMTK's JPEG, JPEG-LS and colour support, as the window
// program does.
[[maybe_unused]] const bool kCodecs =
    (vx::acquire::SetDicomCodecs(&vx::acquire::RegisterLinkedDicomCodecs), true);

using vx::ErrorKind;
using vx::test::GreySource;
using vx::test::TempDir;

GreySource Flat(int width, int height) {
  GreySource s;
  s.width = width;
  s.height = height;
  s.pixels.assign(static_cast<std::size_t>(width) * height, 500);
  return s;
}

// A source wider than any reader takes is refused by its size, whichever
// decoder reads it, and nothing is thrown for a file that is only bad.
TEST(ImageReader, RefusalsCarryTheirKind) {
  TempDir dir;
  const int wide = vx::acquire::kMaxSourceSide + 1;
  ASSERT_EQ(vx::test::WriteGreyImage(dir.File("wide.png"), Flat(wide, 1), false, "PNG"), "");
  ASSERT_EQ(vx::test::WriteDicom(dir.File("wide.dcm"), Flat(wide, 1), {}), "");
  ASSERT_EQ(vx::test::WriteGreyImage(dir.File("small.png"), Flat(40, 30), false, "PNG"), "");
  ASSERT_EQ(vx::test::WriteDicom(dir.File("small.dcm"), Flat(40, 30), {}), "");
  dir.Write("letter.png", "this is a letter, not a picture");
  const struct {
    const char* name;
    ErrorKind radiograph, photo;
  } cases[] = {
      {"wide.png", ErrorKind::kTooLarge, ErrorKind::kTooLarge},
      {"wide.dcm", ErrorKind::kTooLarge, ErrorKind::kOther},  // Qt does not read DICOM
      {"small.png", ErrorKind::kNone, ErrorKind::kNone},
      {"small.dcm", ErrorKind::kNone, ErrorKind::kOther},
      {"letter.png", ErrorKind::kOther, ErrorKind::kOther},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = vx::ReadWholeFile(dir.File(c.name));
    ASSERT_TRUE(bytes.ok()) << bytes.message();
    auto radiograph = vx::platform::ReadRadiograph(dir.File(c.name), *bytes);
    EXPECT_EQ(radiograph.kind(), c.radiograph) << radiograph.message();
    auto photo = vx::platform::ReadPhoto(dir.File(c.name), *bytes);
    EXPECT_EQ(photo.kind(), c.photo) << photo.message();
  }
}

using Bytes = std::vector<std::uint8_t>;

// A grey 64 x 48 picture with a gradient (a clear radiograph to each reader).
QImage Picture() {
  QImage img(64, 48, QImage::Format_Grayscale8);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) img.scanLine(y)[x] = static_cast<uchar>((x * 3 + y * 2) & 255);
  return img;
}

Bytes Encode(const QImage& img, const char* format) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  EXPECT_TRUE(writer.write(img)) << format << ": " << writer.errorString().toStdString();
  return Bytes(data.begin(), data.end());
}

void Put16Be(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}
void Put32Be(Bytes& b, std::size_t at, std::uint32_t v) {
  Put16Be(b, at, static_cast<std::uint16_t>(v >> 16));
  Put16Be(b, at + 2, static_cast<std::uint16_t>(v));
}
void Put32Le(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// PNG: the IHDR's width and height, with its CRC made right again.
Bytes PngDeclaring(std::uint32_t w, std::uint32_t h) {
  Bytes b = Encode(Picture(), "png");
  Put32Be(b, 16, w);
  Put32Be(b, 20, h);
  Put32Be(b, 29, static_cast<std::uint32_t>(crc32(0, b.data() + 12, 17)));
  return b;
}

// JPEG: the frame header's lines and samples a line.
Bytes JpegDeclaring(std::uint16_t w, std::uint16_t h) {
  Bytes b = Encode(Picture(), "jpeg");
  for (std::size_t i = 2; i + 9 < b.size(); ++i)
    if (b[i] == 0xFF && (b[i + 1] == 0xC0 || b[i + 1] == 0xC1 || b[i + 1] == 0xC2)) {
      Put16Be(b, i + 5, h);
      Put16Be(b, i + 7, w);
      return b;
    }
  ADD_FAILURE() << "no frame header";
  return b;
}

Bytes BmpDeclaring(std::uint32_t w, std::uint32_t h) {
  Bytes b = Encode(Picture(), "bmp");
  Put32Le(b, 18, w);
  Put32Le(b, 22, h);
  return b;
}

// A little-endian TIFF of one uncompressed grey strip, the directory first:
// `w` x `h` declared, `data` bytes of pixels after the directory.
Bytes Tiff(std::uint32_t w, std::uint32_t h, std::size_t data) {
  Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0};
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t value;
  };
  const std::uint32_t strip = 8 + 2 + 9 * 12 + 4;
  const Entry entries[] = {{256, 4, w},     {257, 4, h}, {258, 3, 8}, {259, 3, 1},    {262, 3, 1},
                           {273, 4, strip}, {277, 3, 1}, {278, 4, h}, {279, 4, w * h}};
  b.push_back(9);
  b.push_back(0);
  for (const Entry& e : entries) {
    for (std::uint16_t v : {e.tag, e.type}) {
      b.push_back(static_cast<std::uint8_t>(v));
      b.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    for (std::uint32_t v : {1u, e.value})
      for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  for (int i = 0; i < 4; ++i) b.push_back(0);
  for (std::size_t i = 0; i < data; ++i) b.push_back(static_cast<std::uint8_t>(i * 7));
  return b;
}

Bytes Cut(Bytes b, std::size_t keep) {
  b.resize(keep);
  return b;
}

Bytes Garbage(std::initializer_list<std::uint8_t> mark) {
  Bytes b(mark);
  std::uint32_t x = 12345;
  while (b.size() < 600) {
    x = x * 1103515245u + 12345u;
    b.push_back(static_cast<std::uint8_t>(x >> 16));
  }
  return b;
}

struct Hostile {
  const char* name;
  Bytes bytes;
  std::string reason;  // the whole reason, or "" for any
};

// A text chunk declaring 2 GiB (libpng allocated it before finding the file
// a few hundred bytes long).
Bytes PngWithALongChunk() {
  Bytes b = Encode(Picture(), "png");
  Bytes chunk = {0x7F, 0, 0, 0x26, 't', 'E', 'X', 't'};
  chunk.resize(chunk.size() + 40, 'x');
  b.insert(b.begin() + 33, chunk.begin(), chunk.end());  // behind IHDR
  return b;
}

std::vector<Hostile> HostileFiles() {
  const Bytes png = Encode(Picture(), "png");
  const Bytes jpeg = Encode(Picture(), "jpeg");
  const Bytes bmp = Encode(Picture(), "bmp");
  const Bytes tiff = Encode(Picture(), "tiff");
  const std::string cut = "the file is cut short";
  return {
      {"cut.png", Cut(png, png.size() / 2), ""},
      {"cut-header.png", Cut(png, 20), ""},
      {"long-chunk.png", PngWithALongChunk(), cut},
      {"cut.jpg", Cut(jpeg, jpeg.size() / 2), cut},
      {"cut-end.jpg", Cut(jpeg, jpeg.size() - 2), cut},
      {"cut.bmp", Cut(bmp, bmp.size() / 2), cut},
      {"cut.tif", Cut(tiff, tiff.size() / 2), ""},
      {"cut-strip.tif", Tiff(64, 48, 64 * 20), ""},
      {"garbage.png", Garbage({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}), ""},
      {"garbage.jpg", Garbage({0xFF, 0xD8, 0xFF}), ""},
      {"garbage.bmp", Garbage({'B', 'M'}), ""},
      {"garbage.tif", Garbage({'I', 'I', 42, 0}), ""},
      {"huge.png", PngDeclaring(100000, 100000), "the image is too large (100000 x 100000)"},
      {"huge.jpg", JpegDeclaring(60000, 60000), "the image is too large (60000 x 60000)"},
      {"huge.bmp", BmpDeclaring(100000, 100000), "the image is too large (100000 x 100000)"},
      {"huge.tif", Tiff(100000, 100000, 16), "the image is too large (100000 x 100000)"},
  };
}

TEST(ImageReader, HostileFilesAreRefusedWithTheirNameAndAReason) {
  for (const Hostile& h : HostileFiles()) {
    SCOPED_TRACE(h.name);
    const auto xray = vx::platform::ReadRadiograph(h.name, h.bytes);
    const auto photo = vx::platform::ReadPhoto(h.name, h.bytes);
    for (const std::string& message : {xray.ok() ? std::string() : xray.message(),
                                       photo.ok() ? std::string() : photo.message()}) {
      if (message.empty()) {
        ADD_FAILURE() << "read as a picture";
        continue;
      }
      const std::string prefix = std::string(h.name) + ": ";
      EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
      const std::string reason = message.substr(std::min(prefix.size(), message.size()));
      EXPECT_FALSE(reason.empty());
      EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
      if (!h.reason.empty()) {
        EXPECT_EQ(reason, h.reason);
      }
    }
    if (h.reason.rfind("the image is too large", 0) == 0) {
      EXPECT_EQ(xray.kind(), vx::ErrorKind::kTooLarge);
      EXPECT_EQ(photo.kind(), vx::ErrorKind::kTooLarge);
    }
  }
}

// A photo is cut down to 636 x 664, so a source of a size only a film scan
// has is refused before Qt decodes it at eight bytes a pixel.
TEST(ImageReader, APhotoOfFilmScanSizeIsRefusedBeforeDecoding) {
  for (const auto& [name, bytes] : {std::pair{"big.png", PngDeclaring(14000, 14000)},
                                    std::pair{"big.jpg", JpegDeclaring(14000, 14000)},
                                    std::pair{"big.bmp", BmpDeclaring(14000, 14000)}}) {
    SCOPED_TRACE(name);
    const auto photo = vx::platform::ReadPhoto(name, bytes);
    ASSERT_FALSE(photo.ok());
    EXPECT_EQ(photo.kind(), vx::ErrorKind::kTooLarge);
    EXPECT_EQ(photo.message(), std::string(name) + ": the image is too large (14000 x 14000)");
    // A radiograph may be that large, though not from a file this small.
    const auto xray = vx::platform::ReadRadiograph(name, bytes);
    if (xray.kind() == vx::ErrorKind::kTooLarge) {
      EXPECT_NE(xray.message().find("(14000 x 14000) for a file of"), std::string::npos)
          << xray.message();
    }
  }
}

// A bitmap file of the picture run-length coded, 8 bits a pixel (a grey
// palette) or 4 (16 greys): a run for every two pixels, a literal of three
// in each row to have padding, the end of each row, the end of the bitmap.
Bytes RleBmp(bool rle4) {
  const QImage pic = Picture();
  const int w = pic.width(), h = pic.height(), colours = rle4 ? 16 : 256;
  Bytes pixels;
  for (int y = h - 1; y >= 0; --y) {
    auto level = [&](int x) {
      const int v = pic.constScanLine(y)[x];
      return static_cast<std::uint8_t>(rle4 ? v >> 4 : v);
    };
    pixels.insert(pixels.end(), {0, 3});
    if (rle4) {
      pixels.insert(pixels.end(), {static_cast<std::uint8_t>(level(0) << 4 | level(1)),
                                   static_cast<std::uint8_t>(level(2) << 4), 0, 0});
      pixels.resize(pixels.size() - 2);  // 2 bytes: already a whole word
    } else {
      pixels.insert(pixels.end(), {level(0), level(1), level(2), 0});
    }
    for (int x = 3; x + 1 < w; x += 2) {
      pixels.push_back(2);
      pixels.push_back(rle4 ? static_cast<std::uint8_t>(level(x) << 4 | level(x)) : level(x));
    }
    pixels.push_back(1);
    pixels.push_back(rle4 ? static_cast<std::uint8_t>(level(w - 1) << 4) : level(w - 1));
    pixels.insert(pixels.end(), {0, 0});
  }
  pixels.insert(pixels.end(), {0, 1});
  const std::uint32_t offset = 54 + 4 * colours;
  Bytes b(offset, 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32Le(b, 2, static_cast<std::uint32_t>(offset + pixels.size()));
  Put32Le(b, 10, offset);
  Put32Le(b, 14, 40);
  Put32Le(b, 18, static_cast<std::uint32_t>(w));
  Put32Le(b, 22, static_cast<std::uint32_t>(h));
  b[26] = 1;
  b[28] = rle4 ? 4 : 8;
  Put32Le(b, 30, rle4 ? 2 : 1);
  Put32Le(b, 34, static_cast<std::uint32_t>(pixels.size()));
  Put32Le(b, 46, static_cast<std::uint32_t>(colours));
  for (int i = 0; i < colours; ++i) {
    const auto v = static_cast<std::uint8_t>(rle4 ? i * 17 : i);
    for (int c = 0; c < 3; ++c) b[54 + 4 * i + c] = v;
  }
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

// Qt's reader fills the rows a cut RLE bitmap lacks with black.
TEST(ImageReader, ACutRunLengthBitmapIsRefusedAWholeOneReads) {
  for (const bool rle4 : {false, true}) {
    SCOPED_TRACE(rle4 ? "RLE4" : "RLE8");
    const Bytes whole = RleBmp(rle4);
    const auto xray = vx::platform::ReadRadiograph("rle.bmp", whole);
    ASSERT_TRUE(xray.ok()) << xray.message();
    ASSERT_EQ(xray->grey.width, 64);
    ASSERT_EQ(xray->grey.height, 48);
    // The last pixel of the top row: the last run of every row.
    const int top_right = Picture().constScanLine(0)[63];
    EXPECT_EQ(xray->grey.pixels[63], rle4 ? (top_right >> 4) * 17 : top_right);
    EXPECT_TRUE(vx::platform::ReadPhoto("rle.bmp", whole).ok());
    // The last cut drops the end of the last row (and of the bitmap).
    for (const std::size_t keep : {whole.size() / 10, whole.size() / 2, whole.size() - 4}) {
      const Bytes cut = Cut(whole, keep);
      EXPECT_EQ(vx::platform::ReadRadiograph("cut.bmp", cut).message(),
                "cut.bmp: the file is cut short")
          << keep;
      EXPECT_EQ(vx::platform::ReadPhoto("cut.bmp", cut).message(), "cut.bmp: the file is cut short")
          << keep;
    }
  }
}

long PeakResidentKilobytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// A JPEG of a few hundred bytes declaring 18452 x 10239 was decoded at that
// size (the coded data ending early, the rest filled in): 1.1 GB for a
// picture of three greys. Such sizes are refused before anything is
// decoded: what a Huffman-coded file cannot describe, and what a file of
// that size could not need (a PNG's rows compress to almost nothing).
TEST(ImageReader, ASizeItsFileCannotAccountForIsRefusedBeforeDecoding) {
  const long before = PeakResidentKilobytes();
  const Bytes jpeg = JpegDeclaring(18452, 10239);
  const auto xray = vx::platform::ReadRadiograph("corrupt.jpg", jpeg);
  EXPECT_EQ(xray.message(),
            "corrupt.jpg: the file is damaged: 18452 x 10239 pixels cannot come "
            "from " +
                std::to_string(jpeg.size()) + " bytes");
  EXPECT_EQ(vx::platform::ReadPhoto("corrupt.jpg", jpeg).kind(), ErrorKind::kTooLarge);
  const Bytes small = JpegDeclaring(640, 480);  // what its bytes could hold
  EXPECT_EQ(vx::platform::ReadRadiograph("small.jpg", small).message().find("damaged"),
            std::string::npos);

  const Bytes png = PngDeclaring(8000, 8000);
  const auto big = vx::platform::ReadRadiograph("big.png", png);
  EXPECT_EQ(big.kind(), ErrorKind::kTooLarge);
  EXPECT_EQ(big.message(), "big.png: the image is too large (8000 x 8000) for a file of " +
                               std::to_string(png.size()) + " bytes");
  EXPECT_EQ(vx::platform::ReadPhoto("big.png", png).kind(), ErrorKind::kTooLarge);
  EXPECT_LT(PeakResidentKilobytes() - before, 300 * 1024);
}

TEST(ImageReader, WholeFilesOfEachFormatStillRead) {
  for (const char* format : {"png", "jpeg", "bmp", "tiff"}) {
    SCOPED_TRACE(format);
    const auto xray =
        vx::platform::ReadRadiograph(std::string("x.") + format, Encode(Picture(), format));
    ASSERT_TRUE(xray.ok()) << xray.message();
    EXPECT_EQ(xray->grey.width, 64);
    EXPECT_EQ(xray->grey.height, 48);
    const auto photo =
        vx::platform::ReadPhoto(std::string("x.") + format, Encode(Picture(), format));
    ASSERT_TRUE(photo.ok()) << photo.message();
  }
  // A whole TIFF with its directory first, and a JPEG with bytes after its end.
  const auto tiff = vx::platform::ReadRadiograph("first.tif", Tiff(64, 48, 64 * 48));
  ASSERT_TRUE(tiff.ok()) << tiff.message();
  Bytes trailed = Encode(Picture(), "jpeg");
  trailed.insert(trailed.end(), 100, 0);
  EXPECT_TRUE(vx::platform::ReadRadiograph("trailed.jpg", trailed).ok());
}

// A grey radiograph saved in colour, as an image file and as DICOM, reads
// as the same greys either way; near black, where Qt's own conversion to grey
// strays furthest from the channels' luminance, too.
TEST(ImageReader, AGreyInColourReadsTheSameAsAnImageFileAndAsDicom) {
  auto colour = [](int x, int y, int v) {
    return std::array{std::min(v + x % 3 * 6, 255), v, std::min(v + y % 3 * 6, 255)};
  };
  GreySource grey;
  grey.width = 64;
  grey.height = 48;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x)
      grey.pixels.push_back(static_cast<std::uint16_t>((x * 4 + y) % 250));
  QImage img(64, 48, QImage::Format_RGB32);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      const auto c = colour(x, y, grey.at(x, y));
      img.setPixel(x, y, qRgb(c[0], c[1], c[2]));
    }
  QByteArray png;
  QBuffer buffer(&png);
  ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
  ASSERT_TRUE(img.save(&buffer, "PNG"));
  const auto from_png =
      vx::platform::ReadRadiograph("ceph.png", std::vector<std::uint8_t>(png.begin(), png.end()));
  ASSERT_TRUE(from_png.ok()) << from_png.message();

  TempDir dir;
  vx::test::DicomOptions o;
  o.rgb = true;
  o.colour = colour;
  ASSERT_EQ(vx::test::WriteDicom(dir.File("ceph.dcm"), grey, o), "");
  auto bytes = vx::ReadWholeFile(dir.File("ceph.dcm"));
  ASSERT_TRUE(bytes.ok());
  const auto from_dicom = vx::platform::ReadRadiograph("ceph.dcm", *bytes);
  ASSERT_TRUE(from_dicom.ok()) << from_dicom.message();

  EXPECT_EQ(from_png->grey.pixels, from_dicom->grey.pixels);
  EXPECT_EQ(from_png->window.low, from_dicom->window.low);
  EXPECT_EQ(from_png->window.high, from_dicom->window.high);
  // Pixel (1, 2) of grey 6: red 6 up, blue 12 up, (11 * 12 + 16 * 6 + 5 * 18) / 32 = 9.
  EXPECT_EQ(from_png->grey.pixels[2 * 64 + 1], 9);
}

}  // namespace
