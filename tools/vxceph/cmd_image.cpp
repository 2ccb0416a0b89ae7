// Image commands: phase image files turned into something any viewer shows.
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "cli.h"
#include "image/phase_image.h"
#include "mem/atomic_file.h"

namespace {

using vx::cli::Args;
using vx::cli::Command;

// The image as 8-bit RGB (photos) or grey (X-rays), rows top first.
struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool grey = false;
  std::vector<std::uint8_t> samples;
};

// X-ray level v is the grey 4v; bytes above 63 are not levels of an X-ray and
// are shown white rather than wrapped round to dark greys.
std::uint8_t XRayGrey(std::uint8_t v) {
  return static_cast<std::uint8_t>(std::min(4 * int{v}, 255));
}

Picture ToPicture(const vx::PhaseImage& image, bool photo) {
  Picture p;
  p.width = static_cast<std::uint32_t>(image.width);
  p.height = static_cast<std::uint32_t>(image.height);
  p.grey = !photo;
  if (!photo) {
    p.samples.resize(image.pixels.size());
    std::transform(image.pixels.begin(), image.pixels.end(), p.samples.begin(), XRayGrey);
    return p;
  }
  p.samples.resize(image.pixels.size() * 3);
  std::uint8_t* out = p.samples.data();
  for (std::uint8_t v : image.pixels) {
    // Values beyond the colour list have no colour: black.
    vx::Rgb c = v < image.colours.size() ? image.colours[v] : vx::Rgb{};
    *out++ = c.red;
    *out++ = c.green;
    *out++ = c.blue;
  }
  return p;
}

vx::Result<std::vector<std::uint8_t>> EncodePng(const Picture& p, const std::string& name) {
  using R = vx::Result<std::vector<std::uint8_t>>;
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = p.width;
  png.height = p.height;
  png.format = p.grey ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, p.samples.data(), 0, nullptr))
    return R::Error(name + ": cannot encode the PNG image (" + png.message + ")");
  std::vector<std::uint8_t> bytes(size);
  if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, p.samples.data(), 0, nullptr))
    return R::Error(name + ": cannot encode the PNG image (" + png.message + ")");
  bytes.resize(size);
  png_image_free(&png);
  return bytes;
}

int RunToPng(const Command&, const Args& args, std::ostream& out, std::ostream& err) {
  const std::string& in = args.positional[0];
  const std::string& out_path = args.positional[1];
  auto bytes = vx::ReadWholeFile(in);
  if (!bytes) return vx::cli::InputError(bytes.message(), err);
  auto image = vx::ParsePhaseImage(*bytes, in, vx::PhaseImageKind::kAuto);
  if (!image) {
    std::string message = image.message();
    if (image.kind() == vx::ErrorKind::kTooManyColours) message = in + ": " + message;
    return vx::cli::InputError(message, err);
  }
  // Anything behind the pixel block makes the file a photo, even with no colours.
  bool photo = bytes->size() > vx::kPhaseImagePixelOffset + image->pixels.size();
  auto png = EncodePng(ToPicture(*image, photo), out_path);
  if (!png) return vx::cli::InputError(png.message(), err);
  vx::CaseLock lock;
  const std::string out_dir = std::filesystem::path(out_path).parent_path().string();
  if (int locked = vx::cli::LockCaseForWriting(out_dir, true, lock, err);
      locked != vx::cli::kExitOk)
    return locked;
  vx::Status written = vx::WriteFileAtomically(out_path, *png);
  if (!written) return vx::cli::InputError(written.message(), err);
  out << out_path << ": " << image->width << " x " << image->height << (photo ? " photo" : " X-ray")
      << "\n";
  return vx::cli::kExitOk;
}

const vx::cli::Registrar kToPng(Command{
    "to-png",
    "to-png IN.kel OUT.png",
    "Writes a phase image file (X-ray or photo) as a PNG picture.\n"
    "An X-ray (nothing behind the pixels) becomes grey: level v is the grey 4v,\n"
    "bytes above 63 are shown white. A photo is drawn in its own colour list;\n"
    "pixel values beyond the list are black. OUT is replaced atomically.\n",
    {},
    2,
    2,
    RunToPng,
});

}  // namespace
