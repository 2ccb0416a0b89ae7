#include "casefiles/phase_analysis.h"

#include <cstdint>

#include "casefiles/points_file.h"

namespace vx {

Result<PhaseImageHeader> ReadXRaySize(const std::string& path) {
  auto size = ReadPhaseImageHeader(path);
  if (!size) return size;
  if (size->width <= 0 || size->height <= 0) {
    return Result<PhaseImageHeader>::Error(path + ": image size " + std::to_string(size->width) +
                                           " x " + std::to_string(size->height) + " is not valid");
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
