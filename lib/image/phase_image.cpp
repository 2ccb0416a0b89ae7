/*
 * Reads and writes phase image files, checking each claimed size against the bytes present before
 * anything is sized from it. A file goes from disk to a byte vector, then its header sizes are
 * handed to one shared parser, which also serves callers that supply the size themselves. The
 * header-only reader repeats the size checks against the file's length without loading the pixels.
 * Encoding builds the whole file in memory and hands it on to be written.
 */
#include "image/phase_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "mem/atomic_file.h"
#include "mem/file_history.h"
#include "mem/temp_file.h"

namespace vx {
namespace {

// The cast to a signed type keeps the sign: bytes ff ff read as -1, so a stored size with its top
// bit set arrives negative and fails the callers' tests for sizes <= 0.
std::int16_t ReadInt16(const std::uint8_t* p) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

// Each byte is widened to unsigned before its shift, since a top byte of 0x80 or more shifted by
// 24 would not fit an int.
std::int32_t ReadInt32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
      (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
}

// Only the low 16 bits are stored, so a size survives a round trip through ReadInt16 only up to
// 32767.
void PutInt16(std::uint8_t* p, std::int32_t v) {
  auto u = static_cast<std::uint32_t>(v);
  p[0] = static_cast<std::uint8_t>(u & 0xff);
  p[1] = static_cast<std::uint8_t>((u >> 8) & 0xff);
}

void PutInt32(std::uint8_t* p, std::int32_t v) {
  auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>((u >> (8 * i)) & 0xff);
}

}  // namespace

namespace {

std::string TooLarge(const std::string& name, std::int32_t w, std::int32_t h) {
  return name + ": image size " + std::to_string(w) + " x " + std::to_string(h) +
         " is larger than " + std::to_string(kMaxPhaseImagePixels) + " pixels";
}

std::string PixelsCutShort(const std::string& name, std::int32_t w, std::int32_t h) {
  return name + ": pixel data is cut short (" + std::to_string(w) + " x " + std::to_string(h) +
         " pixels expected)";
}

}  // namespace

Result<PhaseImageHeader> ReadPhaseImageHeader(const std::string& path) {
  using R = Result<PhaseImageHeader>;
  // Only the header and the file's length: callers that want the size must
  // not read every pixel, but must not trust a header that has no pixels.
  auto opened = OpenRegularFileForReading(path);
  if (!opened) return opened.status();
  const int fd = *opened;
  std::uint8_t bytes[22];
  std::size_t got = 0;
  // A read may deliver fewer bytes than asked, so the loop goes on until all 22 are there. End of
  // file and a read error both leave it early and are reported as a short header.
  while (got < sizeof bytes) {
    ssize_t n = ::read(fd, bytes + got, sizeof bytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  struct stat st {};
  // The result is kept rather than acted on here, so that the descriptor is closed in one place
  // before any of the returns below.
  const bool stated = ::fstat(fd, &st) == 0;
  ::close(fd);
  if (got < sizeof bytes)
    return R::Error(ErrorKind::kShortFile, path + ": image header is cut short");
  PhaseImageHeader header;
  header.width = ReadInt16(bytes + 18);
  header.height = ReadInt16(bytes + 20);
  if (header.width <= 0 || header.height <= 0) return header;
  const std::int64_t count = std::int64_t{header.width} * header.height;
  if (count > kMaxPhaseImagePixels)
    return R::Error(ErrorKind::kTooLarge, TooLarge(path, header.width, header.height));
  // A 100 x 50 image needs at least 256 + 5000 = 5256 bytes. Longer files pass, and a photo's
  // colour list is not checked here.
  if (!stated || st.st_size < static_cast<off_t>(kPhaseImagePixelOffset + count))
    return R::Error(ErrorKind::kShortFile, PixelsCutShort(path, header.width, header.height));
  return header;
}

Result<PhaseImage> ParsePhaseImage(const std::vector<std::uint8_t>& bytes, const std::string& name,
                                   PhaseImageKind kind) {
  // A file cut inside its header is refused for that, whatever the sizes.
  const bool whole_header = bytes.size() >= kPhaseImagePixelOffset;
  // A file shorter than the header passes 0 x 0 instead of reading past its bytes; the callee
  // tests the length before the sizes, so the error still names the header.
  return ParsePhaseImageOfSize(bytes, name, kind, whole_header ? ReadInt16(bytes.data() + 18) : 0,
                               whole_header ? ReadInt16(bytes.data() + 20) : 0);
}

Result<PhaseImage> ParsePhaseImageOfSize(const std::vector<std::uint8_t>& bytes,
                                         const std::string& name, PhaseImageKind kind,
                                         std::int32_t width, std::int32_t height) {
  using R = Result<PhaseImage>;
  // This test has to come first: the unsigned subtraction in the pixel check below would wrap for
  // a file shorter than the header.
  if (bytes.size() < kPhaseImagePixelOffset)
    return R::Error(ErrorKind::kShortFile, name + ": image header is cut short");
  PhaseImage image;
  image.width = width;
  image.height = height;
  // Sizes must be positive before the casts to size_t, where a negative one would turn into a huge
  // count.
  if (image.width <= 0 || image.height <= 0) {
    return R::Error(name + ": image size " + std::to_string(image.width) + " x " +
                    std::to_string(image.height) + " is not valid");
  }
  std::size_t count =
      static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
  if (static_cast<std::int64_t>(count) > kMaxPhaseImagePixels)
    return R::Error(ErrorKind::kTooLarge, TooLarge(name, image.width, image.height));
  if (bytes.size() - kPhaseImagePixelOffset < count)
    return R::Error(ErrorKind::kShortFile, PixelsCutShort(name, image.width, image.height));
  const std::uint8_t* pixels = bytes.data() + kPhaseImagePixelOffset;
  image.pixels.assign(pixels, pixels + count);

  std::size_t tail = kPhaseImagePixelOffset + count;
  // With kAuto a single extra byte makes the file a photo: for 100 x 50 pixels, 5256 bytes are an
  // X-ray, while 5257 are a photo that fails for its missing colour count.
  bool photo =
      kind == PhaseImageKind::kPhoto || (kind == PhaseImageKind::kAuto && bytes.size() > tail);
  if (!photo) return image;
  if (bytes.size() < tail + 4)
    return R::Error(ErrorKind::kShortFile, name + ": colour count is missing");
  std::int32_t n = ReadInt32(bytes.data() + tail);
  if (n > kMaxPhotoColours) return R::Error(ErrorKind::kTooManyColours, kTooManyColoursMessage);
  // Refused before the cast to size_t below. A count of 0 is accepted and gives an empty colour
  // list.
  if (n < 0) return R::Error(name + ": colour count " + std::to_string(n) + " is not valid");
  // Compares what is left behind the count with three bytes per colour, at most 576 for 192
  // colours; bytes beyond the list are ignored.
  if (bytes.size() - (tail + 4) < static_cast<std::size_t>(n) * 3) {
    return R::Error(ErrorKind::kShortFile, name + ": colour list is cut short (" +
                                               std::to_string(n) + " colours expected)");
  }
  image.colours.resize(static_cast<std::size_t>(n));
  const std::uint8_t* c = bytes.data() + tail + 4;
  for (std::size_t i = 0; i < image.colours.size(); ++i) {
    image.colours[i] = Rgb{c[3 * i], c[3 * i + 1], c[3 * i + 2]};
  }
  return image;
}

Result<PhaseImage> ReadPhaseImage(const std::string& path, PhaseImageKind kind) {
  auto bytes = ReadWholeFile(path);
  if (!bytes) return bytes.status();
  return ParsePhaseImage(*bytes, path, kind);
}

std::vector<std::uint8_t> EncodePhaseImage(const PhaseImage& image, bool with_colours) {
  // Sized once: growing it for the colours made GCC 12 at -O3 see a
  // memset of up to SIZE_MAX bytes.
  const std::size_t colour_bytes = with_colours ? 4 + 3 * image.colours.size() : 0;
  // A 2 x 2 photo with 3 colours takes 256 + 4 + 4 + 9 = 273 bytes. The pixel block's length comes
  // from the vector, not from width x height, so the caller must keep the two in agreement for the
  // file to be readable.
  std::vector<std::uint8_t> out(kPhaseImagePixelOffset + image.pixels.size() + colour_bytes, 0);
  PutInt16(out.data() + 18, image.width);
  PutInt16(out.data() + 20, image.height);
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!image.pixels.empty())
    std::memcpy(out.data() + kPhaseImagePixelOffset, image.pixels.data(), image.pixels.size());
  if (with_colours) {
    const std::size_t at = kPhaseImagePixelOffset + image.pixels.size();
    PutInt32(out.data() + at, static_cast<std::int32_t>(image.colours.size()));
    std::uint8_t* c = out.data() + at + 4;
    for (const Rgb& rgb : image.colours) {
      *c++ = rgb.red;
      *c++ = rgb.green;
      *c++ = rgb.blue;
    }
  }
  return out;
}

Status WritePhaseImage(const std::string& path, const PhaseImage& image, bool with_colours) {
  // Encoding finishes before the write is called, so running out of memory there leaves the file
  // on disk untouched.
  return WriteFileKeepingHistory(path, EncodePhaseImage(image, with_colours));
}

}  // namespace vx
