// The analysis of a stored phase, computed from its files alone: the X-ray's
// size from the header of stem + ".kel" and the landmarks of stem + ".ana",
// converted to film millimetres as the image window converts them.
#pragma once

#include <optional>
#include <string>

#include "casefiles/calibration_file.h"
#include "ceph/kel_ceph.h"
#include "ceph/precise_analysis.h"
#include "image/phase_image.h"
#include "mem/result.h"

namespace vx {

// Reads only the 22-byte header of a phase image (the pixels are not read).
// Fails, naming the file, when it cannot be read, is cut short or gives a
// width or height of 0 or less.
Result<PhaseImageHeader> ReadXRaySize(const std::string& path);

// Converts `points` (image pixels, y down) for an X-ray of `size` and returns
// a new analysis record computed from them: slots 0 .. 16 computed, each
// with its Valid flag; invalid and reserved slots hold 0. `size` must be
// positive (ReadXRaySize checks it).
KelCeph_CephAnalysis AnalyseLandmarks(const CephPointSet& points, const PhaseImageHeader& size);

// ReadXRaySize(xray_path), ReadPointsFile(points_path), AnalyseLandmarks.
// Fails with the message of the first file that cannot be used.
Result<KelCeph_CephAnalysis> AnalysePhaseFiles(const std::string& xray_path,
                                               const std::string& points_path);

// The landmarks in true millimetres through the calibration `cal` (null:
// the film convention), with the validity the whole-millimetre conversion
// gives each slot.
PreciseFeatures PreciseFeaturesFromLandmarks(const CephPointSet& points, const Calibration* cal,
                                             const PhaseImageHeader& size);

// The calibration at `calibration_path`, or none when there is no such file
// (the film convention). A file that exists but cannot be read fails.
Result<std::optional<Calibration>> ReadPhaseCalibration(const std::string& calibration_path);

// As AnalysePhaseFiles, in double precision from the landmark pixels and the
// calibration at `calibration_path`; without that file the film convention.
// A calibration file that exists but cannot be read fails.
Result<PreciseAnalysis> AnalysePhaseFilesPrecise(const std::string& xray_path,
                                                 const std::string& points_path,
                                                 const std::string& calibration_path);

}  // namespace vx
