#include "casefiles/phase_steiner.h"

#include <sys/stat.h>

#include <memory>

#include "casefiles/phase_analysis.h"
#include "casefiles/phase_files.h"
#include "casefiles/points_file.h"

namespace vx {

SteinerAnalysis SteinerOfLandmarks(const CephPointSet& points, const PhaseImageHeader& size) {
  KelCeph_CephFeatures features{};
  kelceph_CephFeaturesFromLandmarks(points, size.height, PixelScale(size.width),
                                    PixelScale(size.height), &features);
  return ComputeSteiner(SteinerPointsFromFeatures(features, points));
}

SteinerAnalysis PreciseSteinerOfLandmarks(const CephPointSet& points, const PhaseImageHeader& size,
                                          const Calibration* cal) {
  SteinerPoints mm{};
  for (int i = 0; i < kLandmarkCount; ++i) {
    const CephMarkPoint& p = points[static_cast<std::size_t>(i)];
    const PreciseMillimetres m = PixelToMillimetres(cal, size.width, size.height, p.X, p.Y);
    const bool mandibular = i == kGnathion || i == kGonion;
    mm[static_cast<std::size_t>(i)] = {m.x, m.y, mandibular ? MandibularPointPlaced(p) : true};
  }
  return ComputeSteiner(mm);
}

Result<SteinerAnalysis> SteinerOfPhaseFiles(const std::string& stem_path, bool precise) {
  auto size = ReadXRaySize(stem_path + kXRaySuffix);
  if (!size) return size.status();
  auto points = ReadPointsFile(stem_path + kPointsSuffix);
  if (!points) return points.status();
  if (!precise) return SteinerOfLandmarks(*points, *size);
  const std::string cal_path = stem_path + kCalibrationSuffix;
  struct stat st {};
  std::unique_ptr<Calibration> cal;
  if (::stat(cal_path.c_str(), &st) == 0) {
    auto read = ReadCalibrationFile(cal_path);
    if (!read) return read.status();
    cal = std::make_unique<Calibration>(*read);
  }
  return PreciseSteinerOfLandmarks(*points, *size, cal.get());
}

}  // namespace vx
