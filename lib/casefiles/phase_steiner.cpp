/*
 * Computes the Steiner analysis of a phase from whole-millimetre features or from precise ones.
 * SteinerOfPhaseFiles reads the files and picks the route; both routes end in ComputeSteiner and
 * pass the original landmarks along with the converted features.
 */
#include "casefiles/phase_steiner.h"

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
  return ComputeSteiner(
      SteinerPointsFromPrecise(PreciseFeaturesFromLandmarks(points, cal, size), points));
}

Result<SteinerAnalysis> SteinerOfPhaseFiles(const std::string& stem_path, bool precise) {
  auto size = ReadXRaySize(stem_path + kXRaySuffix);
  if (!size) return size.status();
  auto points = ReadPointsFile(stem_path + kPointsSuffix);
  if (!points) return points.status();
  // Returns before the calibration is touched, so an unreadable calibration file fails only the
  // precise variant.
  if (!precise) return SteinerOfLandmarks(*points, *size);
  auto cal = ReadPhaseCalibration(stem_path + kCalibrationSuffix);
  if (!cal) return cal.status();
  // A missing calibration file becomes a null pointer here, which selects the film convention.
  return PreciseSteinerOfLandmarks(*points, *size, *cal ? &**cal : nullptr);
}

}  // namespace vx
