#include "casefiles/phase_analysis.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "casefiles/points_file.h"

namespace vx {
namespace {

constexpr std::size_t kHeaderBytes = 22;

std::int16_t Int16At(const unsigned char* p) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

}  // namespace

Result<PhaseImageHeader> ReadXRaySize(const std::string& path) {
  using R = Result<PhaseImageHeader>;
  // Only the header: an export over thousands of cases must not read every
  // X-ray's pixels.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return R::Error(path + ": cannot be opened (" + std::strerror(errno) + ")");
  unsigned char header[kHeaderBytes];
  std::size_t got = 0;
  while (got < kHeaderBytes) {
    ssize_t n = ::read(fd, header + got, kHeaderBytes - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return R::Error(path + ": cannot be read (" + std::strerror(err) + ")");
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got < kHeaderBytes) return R::Error(path + ": image header is cut short");
  PhaseImageHeader size;
  size.width = Int16At(header + 18);
  size.height = Int16At(header + 20);
  if (size.width <= 0 || size.height <= 0) {
    return R::Error(path + ": image size " + std::to_string(size.width) + " x " +
                    std::to_string(size.height) + " is not valid");
  }
  return size;
}

KelCeph_CephAnalysis AnalyseLandmarks(const CephPointSet& points, const PhaseImageHeader& size) {
  KelCeph_CephFeatures features{};
  kelceph_CephFeaturesFromLandmarks(points, size.height, PixelScale(size.width),
                                    PixelScale(size.height), &features);
  KelCeph_CephAnalysis analysis{};
  kelceph_CephFeaturesToAnalysis(&features, &analysis);
  return analysis;
}

Result<KelCeph_CephAnalysis> AnalysePhaseFiles(const std::string& xray_path,
                                               const std::string& points_path) {
  auto size = ReadXRaySize(xray_path);
  if (!size) return size.status();
  auto points = ReadPointsFile(points_path);
  if (!points) return points.status();
  return AnalyseLandmarks(*points, *size);
}

}  // namespace vx
