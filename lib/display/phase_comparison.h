// Superimposing a comparison phase's landmarks on this phase's landmarks at
// Sella, along the Sella-Nasion line. Both sets are in X-ray image pixels
// (x right, y down).
#pragma once

#include <cstdint>

#include "ceph/landmarks.h"

namespace vx::display {

// Direction of S-N as the window measures it: atan(dy / dx) in radians, image
// coordinates, single precision; pi/2 (1.5707964f) when dx is 0. Because atan
// ignores the sense of the line, it is a direction in (-pi/2, pi/2].
float SellaNasionAngle(const CephPointSet& set);

struct SuperimposeOutcome {
  std::int16_t dx = 0;  // shift applied to set 1 (set 0 Sella - set 1 Sella)
  std::int16_t dy = 0;
  float theta = 0.0f;    // alpha0 - alpha1, radians
  bool rotated = false;  // set 1 was turned about set 0's Sella
  // False when Sella and Nasion coincide in either set: S-N then has no
  // direction, and set 1 is only shifted.
  bool direction_defined = true;
};

// Moves landmarks 0-19 of `set1` in place so that its Sella lies on set 0's
// Sella and its S-N line along set 0's: first a whole-pixel shift (each
// coordinate shifted in float, stored back truncated toward zero), then, if
// the angle between the two S-N directions is not 0, a rotation about set 0's
// Sella by that angle (again truncated back to whole pixels). Landmarks 20 and
// 21 and all Valid flags are left alone; validity is the caller's business.
// Results that leave the 16-bit range saturate. Cannot fail.
SuperimposeOutcome SuperimposeOnSellaNasion(const CephPointSet& set0, CephPointSet& set1);

}  // namespace vx::display
