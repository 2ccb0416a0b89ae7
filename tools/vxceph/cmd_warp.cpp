// Treatment-projection commands: the projection warp of a 636 x 664 image by
// a destination mesh, and the mesh points a polygon marks.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "cli.h"
#include "mem/atomic_file.h"
#include "warp/kel_poly.h"
#include "warp/kel_warp.h"
#include "warp/mesh_file.h"
#include "warp/projection_warp.h"

namespace {

using vx::cli::Args;
using vx::cli::Command;

constexpr std::int32_t kWidth = 636;
constexpr std::int32_t kHeight = 664;
// 636 * 664 = 422,304, one byte per pixel.
constexpr std::size_t kImageBytes = static_cast<std::size_t>(kWidth) * kHeight;

// A finite decimal number with nothing else in the token.
bool ParseNumber(const std::string& text, double& value) {
  // Needed because strtod converts nothing in an empty string and leaves end at its start, which
  // is also its end; the test below would then accept it as 0.
  if (text.empty()) return false;
  // strtod sets errno on a range error but does not clear it on success, so an older ERANGE would
  // reject a good number.
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(v)) return false;
  // Written only on success; a refused token leaves the caller's value as it was.
  value = v;
  return true;
}

// Nothing is printed on success, so the output stream has no name. The lock and the write come
// last: a bad mesh or a failed warp ends the command with OUT untouched.
int RunWarp(const Command& self, const Args& args, std::ostream&, std::ostream& err) {
  const std::string& in_path = args.positional[0];
  const std::string& out_path = args.positional[1];
  const std::string* mesh_path = args.Get("mesh");
  const std::string* lip_text = args.Get("lip-limit");
  if (mesh_path == nullptr) return vx::cli::UsageError(self, "--mesh is required", err);
  if (lip_text == nullptr) return vx::cli::UsageError(self, "--lip-limit is required", err);
  // The upper bound 663 is the last row, and it also makes the later cast to int16_t lossless.
  auto lip = vx::cli::ParseInteger(*lip_text, 0, kHeight - 1);
  if (!lip) {
    return vx::cli::UsageError(
        self, "--lip-limit must be a row from 0 to 663, not '" + *lip_text + "'", err);
  }

  const auto wrong_size = [&](std::uintmax_t found) {
    return vx::cli::InputError(in_path + ": expected " + std::to_string(kImageBytes) +
                                   " bytes (636 x 664 pixels), found " + std::to_string(found),
                               err);
  };
  // The limit keeps a file that is far too large from being read whole just to be refused for its
  // size.
  auto image = vx::ReadWholeFile(in_path, kImageBytes + 1);
  if (!image) {
    // A phase image file or any other larger file: say what was expected.
    std::error_code ec;
    // The error_code form does not throw. If the size cannot be had either, for instance because
    // the file is missing, the message of the failed read is reported instead.
    const std::uintmax_t size = std::filesystem::file_size(in_path, ec);
    if (!ec && size > kImageBytes) return wrong_size(size);
    return vx::cli::InputError(image.message(), err);
  }
  // The warp works on raw pointers with the fixed width and height, so the buffer must hold
  // exactly kImageBytes.
  if (image->size() != kImageBytes) return wrong_size(image->size());
  auto mesh = vx::ReadMeshFile(*mesh_path);
  if (!mesh) return vx::cli::InputError(mesh.message(), err);

  // The regular_x, regular_y and mask arrays are here only because grid_control_points fills them;
  // the warp takes its destination points from the mesh file.
  std::vector<float> src_x(vx::kMeshPoints), src_y(vx::kMeshPoints);
  std::vector<float> regular_x(vx::kMeshPoints), regular_y(vx::kMeshPoints);
  std::vector<unsigned char> mask(vx::kMeshPoints);
  vx::grid_control_points(kWidth, kHeight, src_x.data(), src_y.data(), regular_x.data(),
                          regular_y.data(), mask.data());

  // As in a newly opened projection: the display holds the photo, the
  // projected image starts cleared.
  std::vector<std::uint8_t> display = *image;
  // A separate copy, because display is overwritten by the warp while the pixels to be put back
  // must come from the unwarped photo.
  const std::vector<std::uint8_t> saved = *image;
  std::vector<std::uint8_t> projected(kImageBytes, 0);
  const vx::WarpParams params{kWidth, kHeight, static_cast<std::int16_t>(*lip),
                              args.Has("vertical")};
  vx::Status warped =
      vx::apply_projection_warp(params, src_x.data(), src_y.data(), mesh->x.data(), mesh->y.data(),
                                display.data(), projected.data(), saved.data());
  if (!warped) return vx::cli::InputError(*mesh_path + ": " + warped.message(), err);

  vx::CaseLock lock;
  const std::string out_dir = std::filesystem::path(out_path).parent_path().string();
  if (int locked = vx::cli::LockCaseForWriting(out_dir, true, lock, err);
      locked != vx::cli::kExitOk)
    return locked;
  // The result is taken from display; projected serves only the warp call and is dropped.
  vx::Status written = vx::WriteFileAtomically(out_path, display);
  if (!written) return vx::cli::InputError(written.message(), err);
  return vx::cli::kExitOk;
}

int RunMask(const Command& self, const Args& args, std::ostream& out, std::ostream& err) {
  // 32767 is the largest int16_t, the type in which TEST_POLYGON takes the vertex count.
  auto n = vx::cli::ParseInteger(args.positional[0], 0, 32767);
  if (!n) {
    return vx::cli::UsageError(
        self, "N must be a vertex count from 0 to 32767, not '" + args.positional[0] + "'", err);
  }
  // N itself plus two coordinates per vertex: for N = 3 that is 7 arguments. N = 0 is allowed and
  // wants no coordinates.
  const std::size_t want = 1 + 2 * static_cast<std::size_t>(*n);
  if (args.positional.size() != want) {
    return vx::cli::UsageError(self,
                               "expected " + std::to_string(2 * *n) +
                                   " coordinates after N, found " +
                                   std::to_string(args.positional.size() - 1),
                               err);
  }
  std::vector<vx::point_type> polygon(static_cast<std::size_t>(*n));
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    double x = 0.0, y = 0.0;
    // Argument 0 is N, so the pairs start at 1: vertex 2 is read from arguments 5 and 6.
    const std::string& xs = args.positional[1 + 2 * i];
    const std::string& ys = args.positional[2 + 2 * i];
    if (!ParseNumber(xs, x) || !ParseNumber(ys, y)) {
      return vx::cli::UsageError(
          self,
          "vertex " + std::to_string(i) + " must be two numbers, not '" + xs + "' '" + ys + "'",
          err);
    }
    polygon[i] = {static_cast<float>(x), static_cast<float>(y)};
  }

  std::vector<float> src_x(vx::kMeshPoints), src_y(vx::kMeshPoints);
  std::vector<float> dst_x(vx::kMeshPoints), dst_y(vx::kMeshPoints);
  std::vector<unsigned char> mask(vx::kMeshPoints);
  // Must run before the polygon test, which reads the point positions from src_x and src_y. The
  // dst arrays are filled but not used afterwards.
  vx::grid_control_points(kWidth, kHeight, src_x.data(), src_y.data(), dst_x.data(), dst_y.data(),
                          mask.data());
  const std::int16_t result = vx::TEST_POLYGON(static_cast<std::int16_t>(*n), polygon.data(),
                                               src_x.data(), src_y.data(), mask.data());
  // The polygon test's result is output only; the exit status is kExitOk for 1 as well as for 0.
  out << result << '\n';
  for (int i = 0; i < vx::kMeshSide; ++i) {
    std::string line;
    // Points are stored row by row: with 11 points a side, row 2 column 3 is element 2 * 11 + 3 =
    // 25. Any nonzero mask byte prints as 1.
    for (int j = 0; j < vx::kMeshSide; ++j) line += mask[i * vx::kMeshSide + j] ? '1' : '0';
    out << line << '\n';
  }
  return vx::cli::kExitOk;
}

// The parser is told only that --mesh and --lip-limit take a value; that both must be present is
// enforced in RunWarp.
const vx::cli::Registrar kWarp(Command{
    "warp",
    "warp IN OUT --mesh MESH --lip-limit Y [--vertical]",
    "Projects a 636 x 664 photo as a treatment projection does. IN and OUT hold\n"
    "exactly 636 x 664 pixel bytes, top row first. MESH is a text file of 242\n"
    "numbers: the x of the 121 destination mesh points, then their y, index\n"
    "row*11 + column; the source mesh is the regular one. Runs the horizontal\n"
    "pass, then the vertical pass with --vertical, and puts the unwarped pixels\n"
    "back above row Y (0 .. 663) and left of column 300. OUT is replaced only\n"
    "when the projection succeeded.\n",
    {{"mesh", true}, {"lip-limit", true}, {"vertical", false}},
    2,
    2,
    RunWarp,
});

// The argument limits only bracket the count, from a lone N to N with 32767 pairs (65,535 in all).
// The exact number depends on N, so RunMask checks it.
const vx::cli::Registrar kMask(Command{
    "mask",
    "mask N X0 Y0 ... X(N-1) Y(N-1)",
    "Marks the interior points of the regular 11 x 11 mesh of a 636 x 664\n"
    "projection that lie inside the convex polygon of N vertices (pixels, y\n"
    "down; coordinates are truncated to whole pixels). Prints the polygon\n"
    "test's result (1 when the polygon covers no scan line, else 0), then the\n"
    "mask as 11 lines of 11 digits, mesh row 0 first.\n",
    {},
    1,
    1 + 2 * 32767,
    RunMask,
});

}  // namespace
