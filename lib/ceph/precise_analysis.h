// The 17 measurements in double precision from landmarks in true
// millimetres (not truncated to whole millimetres), for research: the same
// geometry as kelceph_CephFeaturesToAnalysis, the same validity rules.
//
// Frame: millimetres, x right, y up from the image's bottom-left corner.
#pragma once

#include <array>

#include "ceph/kel_ceph.h"

namespace vx {

struct PrecisePoint {
  bool valid = false;
  double x = 0;
  double y = 0;
};

struct PreciseMeasurement {
  bool valid = false;
  double value = 0;  // degrees or millimetres; 0 when not valid
};

// Feature slots in the order of KelCeph_CephFeatures.
using PreciseFeatures = std::array<PrecisePoint, kFeatureSlotCount>;
using PreciseAnalysis = std::array<PreciseMeasurement, kMeasurementCount>;

PreciseAnalysis AnalysePrecise(const PreciseFeatures& features);

}  // namespace vx
