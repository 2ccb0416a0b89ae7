/*
 * Turns a phase's X-ray size, landmark pixels and optional calibration into an analysis, either in
 * whole millimetres or in double precision. Both file routes read the X-ray size first and the
 * landmarks next, and stop at the first failure; the precise one then reads the calibration. The
 * precise route still runs the whole-millimetre conversion, because it takes the validity of each
 * slot from there.
 */
#include "casefiles/phase_analysis.h"

#include <cstdint>
#include <optional>

#include "casefiles/points_file.h"
#include "mem/atomic_file.h"

namespace vx {

Result<PhaseImageHeader> ReadXRaySize(const std::string& path) {
  auto size = ReadPhaseImageHeader(path);
  if (!size) return size;
  // A header can be read without error and still hold a zero or negative size; stopping it here
  // keeps the precondition of AnalyseLandmarks.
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

PreciseFeatures PreciseFeaturesFromLandmarks(const CephPointSet& points, const Calibration* cal,
                                             const PhaseImageHeader& size) {
  // Computed only for its Valid flags; the coordinates in the result come from the pixels below.
  KelCeph_CephFeatures whole{};
  kelceph_CephFeaturesFromLandmarks(points, size.height, PixelScale(size.width),
                                    PixelScale(size.height), &whole);
  PreciseFeatures out{};
  for (int i = 0; i < kLandmarkCount; ++i) {
    const int slot = kLandmarkFeatureSlot[static_cast<std::size_t>(i)];
    // A negative slot means the landmark feeds no feature. Skipping it also keeps the cast below
    // from turning it into a huge index.
    if (slot < 0) continue;
    const CephMarkPoint& p = points[static_cast<std::size_t>(i)];
    const PreciseMillimetres mm = PixelToMillimetres(cal, size.width, size.height, p.X, p.Y);
    // The coordinates are stored even when the flag is false, so users of the result have to test
    // the flag first.
    out[static_cast<std::size_t>(slot)] = PrecisePoint{whole.Slot(slot).Valid != 0, mm.x, mm.y};
  }
  return out;
}

Result<std::optional<Calibration>> ReadPhaseCalibration(const std::string& calibration_path) {
  // An absent file is a success holding an empty optional, so callers test the Result first and
  // the optional second.
  if (!RegularFileExists(calibration_path)) return std::optional<Calibration>();
  auto read = ReadCalibrationFile(calibration_path);
  if (!read) return read.status();
  return std::optional<Calibration>(*read);
}

Result<PreciseAnalysis> AnalysePhaseFilesPrecise(const std::string& xray_path,
                                                 const std::string& points_path,
                                                 const std::string& calibration_path) {
  auto size = ReadXRaySize(xray_path);
  if (!size) return size.status();
  auto points = ReadPointsFile(points_path);
  if (!points) return points.status();
  auto cal = ReadPhaseCalibration(calibration_path);
  if (!cal) return cal.status();
  // The first star opens the Result and the second the optional; the pointer refers to the local
  // `cal`, which outlives the call.
  return AnalysePrecise(PreciseFeaturesFromLandmarks(*points, *cal ? &**cal : nullptr, *size));
}

}  // namespace vx
