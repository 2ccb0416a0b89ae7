// The dental steps of the projection dialog: the incisor guides placed from
// the phase's landmarks, their translation along the FOP and their rotation
// about the apex (the members live in warp.h).
#include <algorithm>
#include <cmath>

#include "imagewin.h"
#include "vorantix.h"
#include "warp.h"
#include "warp/kel_poly.h"
#include "warp/kel_warp.h"
#include "warp_internal.h"

using namespace warp_dlg;

namespace {

// Millimetres and signed magnitude of an incisor's shift.
void Millimetres(const TImageWindow& w, float shift_x, float shift_y, float& xmm, float& ymm,
                 float& magnitude) {
  xmm = static_cast<float>(static_cast<float>(w.ZoomStep) * shift_x * w.PixelScaleX * 5.5);
  ymm = static_cast<float>(static_cast<float>(w.ZoomStep) * shift_y * w.PixelScaleY * 5.5);
  magnitude = static_cast<float>(std::sqrt(static_cast<double>(xmm * xmm + ymm * ymm)));
  if (xmm < 0.0f) magnitude = -magnitude;
}

}  // namespace

void TWarpDlg::BeginDental() {
  TImageWindow& w = *ptImageWindow;
  UpperShiftX = UpperShiftY = UpperRotation = 0.0f;
  LowerShiftX = LowerShiftY = LowerRotation = 0.0f;
  UpperGridDX = UpperGridDY = LowerGridDX = LowerGridDY = 0;
  auto at = [&w](int i) {
    const ScreenPoint p = S(w, i);
    return vx::point_type{static_cast<float>(p.x), static_cast<float>(p.y)};
  };
  UpperTip = at(vx::kUpperIncisorTip);
  UpperApex = at(vx::kUpperIncisorApex);
  LowerTip = at(vx::kLowerIncisorTip);
  LowerApex = at(vx::kLowerIncisorApex);
  UpdateRect = Rect16{0, 0, 636, 664};
  DrawIncisors();
  const ScreenPoint rear = S(w, vx::kFopRear);
  const ScreenPoint front = S(w, vx::kFopFront);
  const int dx = (front.x - w.OriginX) - (rear.x - w.OriginX);
  const int dy = (front.y - w.OriginY) - (rear.y - w.OriginY);
  // One point for both ends has no direction: taken as horizontal, as in the
  // mandibular projection (0 / 0 would make every field and file "nan").
  const float a = (dx == 0 && dy == 0)
                      ? 0.0f
                      : static_cast<float>(std::atan(static_cast<double>(dy) / dx));
  FopSin = static_cast<float>(std::sin(static_cast<double>(a)));
  FopCos = static_cast<float>(std::cos(static_cast<double>(a)));
  vx::grid_control_points(WarpWidth, WarpHeight, GridSrcX.data(), GridSrcY.data(), GridDstX.data(),
                          GridDstY.data(), GridMask.data());
  const ScreenPoint sub = S(w, vx::kSubNasale);
  const ScreenPoint b = S(w, vx::kPointB);
  LipLimitY = static_cast<std::int16_t>(sub.y);
  PolyCount = 4;
  const std::int32_t left = WarpWidth / 3;
  const float right = static_cast<float>(WarpWidth - 1);
  Poly[0] = {static_cast<float>(left), static_cast<float>(sub.y)};
  Poly[1] = {right, static_cast<float>(sub.y)};
  Poly[2] = {right, static_cast<float>(b.y)};
  Poly[3] = {static_cast<float>(left), static_cast<float>(b.y)};
  Status("Processing dental structures:\n Please wait...");
  {
    TWaitCursor wait;
    vx::TEST_POLYGON(4, Poly.data(), GridSrcX.data(), GridSrcY.data(), GridMask.data());
  }
  Status("Modify Incisors or Load Previous Projection...");
}

void TWarpDlg::GuideUpdate(const vx::point_type& tip, const vx::point_type& apex) {
  UpdateRect.left = Trunc16(std::min(tip.x, apex.x) - 6.0f);
  UpdateRect.top = Trunc16(std::min(tip.y, apex.y) - 6.0f);
  UpdateRect.right = Trunc16(std::max(tip.x, apex.x) + 6.0f);
  UpdateRect.bottom = Trunc16(std::max(tip.y, apex.y) + 6.0f);
  DrawIncisors();
}

void TWarpDlg::UpperTranslate(float sign) {
  TImageWindow& w = *ptImageWindow;
  EditView(w);
  if (sign < 0.0f) {
    UpperShiftX = static_cast<float>(UpperShiftX - 2.5 * FopCos);
    UpperShiftY = static_cast<float>(UpperShiftY - 2.5 * FopSin);
  } else {
    UpperShiftX = static_cast<float>(UpperShiftX + 2.5 * FopCos);
    UpperShiftY = static_cast<float>(UpperShiftY + 2.5 * FopSin);
  }
  Millimetres(w, UpperShiftX, UpperShiftY, UpperXmm, UpperYmm, UpperMagnitude);
  const ScreenPoint tip = S(w, vx::kUpperIncisorTip);
  const ScreenPoint apex = S(w, vx::kUpperIncisorApex);
  const int mx = Trunc16(UpperXmm);
  const int my = Trunc16(UpperYmm);
  UpperTip = {static_cast<float>(mx + tip.x), static_cast<float>(my + tip.y)};
  UpperApex = {static_cast<float>(mx + apex.x), static_cast<float>(my + apex.y)};
  if (UpperRotation != 0.0f) {
    const float theta = static_cast<float>(-UpperRotation * kDegToRad);
    Rotate(UpperApex, theta, UpperTip);
  }
  UpperGridDX = Trunc16(UpperShiftX / 2.5 / 4);
  UpperGridDY = Trunc16(UpperShiftY / 2.5 / 4);
  SetDlgItemText(kWarpUpperShiftField, Field(UpperMagnitude / 2.5));
  GuideUpdate(UpperTip, UpperApex);
}

void TWarpDlg::LowerTranslate(float sign) {
  TImageWindow& w = *ptImageWindow;
  EditView(w);
  if (sign < 0.0f) {
    LowerShiftX = static_cast<float>(LowerShiftX - 2.5 * FopCos);
    LowerShiftY = static_cast<float>(LowerShiftY - 2.5 * FopSin);
  } else {
    LowerShiftX = static_cast<float>(LowerShiftX + 2.5 * FopCos);
    LowerShiftY = static_cast<float>(LowerShiftY + 2.5 * FopSin);
  }
  Millimetres(w, LowerShiftX, LowerShiftY, LowerXmm, LowerYmm, LowerMagnitude);
  const ScreenPoint tip = S(w, vx::kLowerIncisorTip);
  const ScreenPoint apex = S(w, vx::kLowerIncisorApex);
  const int mx = Trunc16(LowerXmm);
  const int my = Trunc16(LowerYmm);
  LowerTip = {static_cast<float>(mx + tip.x), static_cast<float>(my + tip.y)};
  LowerApex = {static_cast<float>(mx + apex.x), static_cast<float>(my + apex.y)};
  if (LowerRotation != 0.0f) {
    const float theta = static_cast<float>(LowerRotation * kDegToRad);
    Rotate(LowerApex, theta, LowerTip);
  }
  LowerGridDX = Trunc16(LowerShiftX / 2.5 / 4 / 4);
  LowerGridDY = Trunc16(LowerShiftY / 2.5 / 4 / 4);
  SetDlgItemText(kWarpLowerShiftField, Field(LowerMagnitude / 2.5));
  GuideUpdate(LowerTip, LowerApex);
}

void TWarpDlg::UpperRotate(int step) {
  TImageWindow& w = *ptImageWindow;
  EditView(w);
  const float theta = static_cast<float>(-step * kDegToRad);
  Rotate(UpperApex, theta, UpperTip);
  UpperRotation = UpperRotation + static_cast<float>(step);
  SetDlgItemText(kWarpUpperRotationField, Field(UpperRotation));
  GuideUpdate(UpperTip, UpperApex);
}

void TWarpDlg::LowerRotate(int step) {
  TImageWindow& w = *ptImageWindow;
  EditView(w);
  const float theta = static_cast<float>(-step * kDegToRad);
  Rotate(LowerApex, theta, LowerTip);
  LowerRotation = LowerRotation - static_cast<float>(step);
  SetDlgItemText(kWarpLowerRotationField, Field(LowerRotation));
  GuideUpdate(LowerTip, LowerApex);
}

void TWarpDlg::ShowFields() {
  TImageWindow& w = *ptImageWindow;
  Millimetres(w, UpperShiftX, UpperShiftY, UpperXmm, UpperYmm, UpperMagnitude);
  Millimetres(w, LowerShiftX, LowerShiftY, LowerXmm, LowerYmm, LowerMagnitude);
  SetDlgItemText(kWarpUpperShiftField, Field(UpperMagnitude / 2.5));
  SetDlgItemText(kWarpUpperRotationField, Field(UpperRotation));
  SetDlgItemText(kWarpLowerShiftField, Field(LowerMagnitude / 2.5));
  SetDlgItemText(kWarpLowerRotationField, Field(LowerRotation));
}

// Buttons of the dental mode once the buffers exist; the lower incisor's
// turn buttons rotate the other way round.
void TWarpDlg::DentalCommand(int id) {
  switch (id) {
    case kWarpUpperBack:
      UpperTranslate(-1.0f);
      return;
    case kWarpUpperForward:
      UpperTranslate(1.0f);
      return;
    case kWarpUpperTurnBack:
      UpperRotate(-1);
      return;
    case kWarpUpperTurnForward:
      UpperRotate(1);
      return;
    case kWarpLowerBack:
      LowerTranslate(-1.0f);
      return;
    case kWarpLowerForward:
      LowerTranslate(1.0f);
      return;
    case kWarpLowerTurnBack:
      LowerRotate(1);
      return;
    case kWarpLowerTurnForward:
      LowerRotate(-1);
      return;
    default:
      return;
  }
}

// The interior mesh points inside the region follow the incisors: each
// shifted, then turned about its apex by half its rotation (the lower by a
// twelfth).
void TWarpDlg::MoveIncisorMesh() {
  const float theta_u = static_cast<float>(-UpperRotation / 2.0f * kDegToRad);
  const float theta_l = static_cast<float>(LowerRotation / 2 / 6 * kDegToRad);
  for (int pass = 0; pass < 2; ++pass) {
    const bool upper = pass == 0;
    for (int r = 1; r <= 9; ++r) {
      for (int c = 1; c <= 9; ++c) {
        const std::size_t k = static_cast<std::size_t>(r * vx::kMeshSide + c);
        if (GridMask[k] != 1) continue;
        vx::point_type p{GridDstX[k], GridDstY[k]};
        if (upper) {
          vx::translate_point(UpperGridDX, UpperGridDY, p);
          if (UpperRotation != 0.0f) Rotate(UpperApex, theta_u, p);
        } else {
          vx::translate_point(LowerGridDX, LowerGridDY, p);
          if (LowerRotation != 0.0f) Rotate(LowerApex, theta_l, p);
        }
        GridDstX[k] = p.x;
        GridDstY[k] = p.y;
      }
    }
  }
}
