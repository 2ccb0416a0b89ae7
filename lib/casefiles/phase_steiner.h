// The Steiner analysis of a stored phase, from its files alone: the X-ray's
// size from the header of stem + ".kel", the landmarks of stem + ".ana" and,
// for the precise variant, the calibration of stem + "x.cal".
#pragma once

#include <string>

#include "casefiles/calibration_file.h"
#include "ceph/steiner.h"
#include "image/phase_image.h"
#include "mem/result.h"

namespace vx {

// From the whole-millimetre feature record the report is computed from
// (the image window's conversion). `size` must be positive.
SteinerAnalysis SteinerOfLandmarks(const CephPointSet& points, const PhaseImageHeader& size);

// From the landmark pixels in true millimetres, as the precise analysis
// takes them (PreciseFeaturesFromLandmarks with `cal`; null = the film
// convention, in double), Gnathion and Gonion placed by
// MandibularPointPlaced. `size` must be positive.
SteinerAnalysis PreciseSteinerOfLandmarks(const CephPointSet& points, const PhaseImageHeader& size,
                                          const Calibration* cal);

// The files of one phase: `stem_path` is the folder and the stem ("case/start").
// Precise: the calibration file as ReadPhaseCalibration reads it (one that
// exists but cannot be read fails, naming it). Fails with the message of the first
// file that cannot be used.
Result<SteinerAnalysis> SteinerOfPhaseFiles(const std::string& stem_path, bool precise);

}  // namespace vx
