// Helpers shared by the projection dialog's files: warp.cpp (life cycle,
// commands, Toggle / Project / Load / Save, guides), warp_dental.cpp and
// warp_mandibular.cpp (the steps of each mode).
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "casefiles/phase_files.h"
#include "casefiles/text_io.h"
#include "ceph/landmarks.h"
#include "imagewin.h"
#include "platform/dialog.h"
#include "vorantix.h"
#include "warp.h"
#include "warp/kel_2d.h"

namespace warp_dlg {

inline constexpr double kDegToRad = 0.0174532925199433;
inline constexpr const char* kTranslating =
    "Translating mandible:\n Click on translation buttons to move mandible along FOP";

struct ScreenPoint {
  int x, y;
};

// Landmark i of this phase in client pixels of the projection window.
inline ScreenPoint S(const TImageWindow& w, int i) {
  const vx::CephMarkPoint& p = w.CephPoints[0][static_cast<std::size_t>(i)];
  const int z = w.Display.ZoomStep != 0 ? w.Display.ZoomStep : 1;
  return {p.X / z, p.Y / z};
}

// "%4.2f", with a point whatever the user's locale.
inline std::string Field(double v) { return vx::FormatFixed(v, 4, 2); }

// Truncation toward zero into a 16-bit value; shifts and rotations are
// unbounded, so out-of-range values stop at the limits instead of wrapping.
inline std::int16_t Trunc16(double v) {
  if (!(v > -32768.0)) return v != v ? 0 : -32768;
  if (v >= 32767.0) return 32767;
  return static_cast<std::int16_t>(v);
}

inline void Rotate(const vx::point_type& centre, float theta, vx::point_type& p) {
  vx::rotate_point(Trunc16(centre.x), Trunc16(centre.y),
                   static_cast<float>(std::sin(static_cast<double>(theta))),
                   static_cast<float>(std::cos(static_cast<double>(theta))), p);
}

// Every incisor or mandible button puts the X-ray up first when the photo is shown.
inline void EditView(TImageWindow& w) {
  if (EditViewShown == 0) {
    EditViewShown = 1;
    w.SendCommand(CM_VIEW_XRAY);
  }
}

}  // namespace warp_dlg
