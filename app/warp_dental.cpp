// The dental steps of the projection dialog: the incisor guides placed from
// the phase's landmarks, their translation along the FOP and their rotation
// about the apex (the members live in warp.h).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "imagewin.h"
#include "message_texts.h"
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
  // The shift is in display pixels, so the current zoom step and the axis's pixel scale both enter
  // the conversion, and the same shift gives another value after a zoom.
  xmm = static_cast<float>(static_cast<float>(w.Display.ZoomStep) * shift_x * w.PixelScaleX * 5.5);
  ymm = static_cast<float>(static_cast<float>(w.Display.ZoomStep) * shift_y * w.PixelScaleY * 5.5);
  magnitude = static_cast<float>(std::sqrt(static_cast<double>(xmm * xmm + ymm * ymm)));
  // The square root loses the direction, so the sign is taken from x alone: -3 and 4 give -5, and
  // 3 and -4 give 5.
  if (xmm < 0.0f) magnitude = -magnitude;
}

}  // namespace

// Starts the dental mode from no shift and no rotation. The four polygon corners are written by
// index and the mesh buffers are passed by pointer, so Poly, the meshes and GridMask must be
// allocated before this runs.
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
  // The whole image window, because DrawIncisors repaints UpdateRect before it draws the guides.
  UpdateRect =
      Rect16{0, 0, vx::display::kImageWindowSize.width, vx::display::kImageWindowSize.height};
  DrawIncisors();
  const ScreenPoint rear = S(w, vx::kFopRear);
  const ScreenPoint front = S(w, vx::kFopFront);
  // The display origin cancels out of both differences; only the slope between the two landmarks
  // counts.
  const int dx = (front.x - w.Display.OriginX) - (rear.x - w.Display.OriginX);
  const int dy = (front.y - w.Display.OriginY) - (rear.y - w.Display.OriginY);
  // One point for both ends has no direction: taken as horizontal, as in the
  // mandibular projection (0 / 0 would make every field and file "nan").
  const float a =
      (dx == 0 && dy == 0) ? 0.0f : static_cast<float>(std::atan(static_cast<double>(dy) / dx));
  // The arctangent of a slope stays within a quarter turn of horizontal, so a forward step goes
  // right on screen whichever FOP end lies further left. With dx -40 and dy 30 the slope is -0.75,
  // which gives sine -0.6 and cosine 0.8: forward is right and up.
  FopSin = static_cast<float>(std::sin(static_cast<double>(a)));
  FopCos = static_cast<float>(std::cos(static_cast<double>(a)));
  // Must come before the region test below, which takes the source mesh and GridMask.
  vx::grid_control_points(WarpWidth, WarpHeight, GridSrcX.data(), GridSrcY.data(), GridDstX.data(),
                          GridDstY.data(), GridMask.data());
  const ScreenPoint sub = S(w, vx::kSubNasale);
  const ScreenPoint b = S(w, vx::kPointB);
  LipLimitY = static_cast<std::int16_t>(sub.y);
  PolyCount = 4;
  // The region runs from a third of the width to the last pixel column, between the heights of
  // subnasale and point B. At a width of 636 that is x 212 to 635. The corners go round the
  // rectangle in order, so consecutive ones form its sides.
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

// The rectangle is the box around the guide, widened by 6 pixels to hold the thickness of the
// line. Tip (300, 400) and apex (320, 340) give 294, 334, 326, 406. Minimum and maximum are needed
// because a turn can bring either end to the left or on top.
void TWarpDlg::GuideUpdate(const vx::point_type& tip, const vx::point_type& apex) {
  UpdateRect.left = Trunc16(std::min(tip.x, apex.x) - 6.0f);
  UpdateRect.top = Trunc16(std::min(tip.y, apex.y) - 6.0f);
  UpdateRect.right = Trunc16(std::max(tip.x, apex.x) + 6.0f);
  UpdateRect.bottom = Trunc16(std::max(tip.y, apex.y) + 6.0f);
  DrawIncisors();
}

// One incisor's state in the dialog, and what sets the two apart: their
// landmarks and fields, the sense of a turn on screen, and how much less the
// lower incisor's mesh follows its shift.
struct TWarpDlg::Incisor {
  // References, so a function taking a const Incisor still changes the dialog's own values; xmm,
  // ymm and magnitude refer to the module's variables, which outlive the dialog. An Incisor is
  // built for each use and must not be kept longer than the dialog.
  float& shift_x;
  float& shift_y;
  float& rotation;
  std::int16_t& grid_dx;
  std::int16_t& grid_dy;
  vx::point_type& tip;
  vx::point_type& apex;
  float& xmm;
  float& ymm;
  float& magnitude;
  int tip_landmark, apex_landmark;
  int shift_field, rotation_field;
  float sense;          // +1 upper, -1 lower
  double mesh_divisor;  // on top of the 2.5 * 4 display pixels per mesh step
};

TWarpDlg::Incisor TWarpDlg::UpperIncisor() {
  // The values are matched to the members of Incisor by position only; a member added or moved
  // there must be added or moved here and in LowerIncisor.
  return {UpperShiftX,
          UpperShiftY,
          UpperRotation,
          UpperGridDX,
          UpperGridDY,
          UpperTip,
          UpperApex,
          UpperXmm,
          UpperYmm,
          UpperMagnitude,
          vx::kUpperIncisorTip,
          vx::kUpperIncisorApex,
          kWarpUpperShiftField,
          kWarpUpperRotationField,
          1.0f,
          1.0};
}

TWarpDlg::Incisor TWarpDlg::LowerIncisor() {
  return {LowerShiftX,
          LowerShiftY,
          LowerRotation,
          LowerGridDX,
          LowerGridDY,
          LowerTip,
          LowerApex,
          LowerXmm,
          LowerYmm,
          LowerMagnitude,
          vx::kLowerIncisorTip,
          vx::kLowerIncisorApex,
          kWarpLowerShiftField,
          kWarpLowerRotationField,
          -1.0f,
          4.0};
}

// One click is 2.5 display pixels along the FOP: with cosine 0.8 and sine 0.6 the shift grows by 2
// and 1.5. Only the shift changes; the guide and the mesh displacement are out of date until
// PlaceIncisor runs.
void TWarpDlg::TranslateStep(const Incisor& in, float sign) {
  if (sign < 0.0f) {
    in.shift_x = static_cast<float>(in.shift_x - 2.5 * FopCos);
    in.shift_y = static_cast<float>(in.shift_y - 2.5 * FopSin);
  } else {
    in.shift_x = static_cast<float>(in.shift_x + 2.5 * FopCos);
    in.shift_y = static_cast<float>(in.shift_y + 2.5 * FopSin);
  }
}

// Works everything out afresh from the landmarks, the shift and the rotation, so calling it again
// changes nothing and no rounding builds up in the guide.
void TWarpDlg::PlaceIncisor(const Incisor& in) {
  TImageWindow& w = *ptImageWindow;
  Millimetres(w, in.shift_x, in.shift_y, in.xmm, in.ymm, in.magnitude);
  const ScreenPoint tip = S(w, in.tip_landmark);
  const ScreenPoint apex = S(w, in.apex_landmark);
  // The guide is offset by the converted values, not by the shift itself, and fractions are cut
  // towards zero: 3.9 moves it by 3 and -3.9 by -3.
  const int mx = Trunc16(in.xmm);
  const int my = Trunc16(in.ymm);
  in.tip = {static_cast<float>(mx + tip.x), static_cast<float>(my + tip.y)};
  in.apex = {static_cast<float>(mx + apex.x), static_cast<float>(my + apex.y)};
  if (in.rotation != 0.0f) {
    // The sense turns the counted rotation back into a turn on screen: 3 degrees become -3 for the
    // upper and +3 for the lower incisor. The apex is already shifted here, so the tip turns about
    // its new place.
    const float theta = static_cast<float>(-(in.sense * in.rotation) * kDegToRad);
    Rotate(in.apex, theta, in.tip);
  }
  // Ten display pixels make one unit of mesh displacement for the upper incisor and forty for the
  // lower. A shift of 25 gives 2 and 0, so small shifts move the guide but not yet the mesh.
  in.grid_dx = Trunc16(in.shift_x / 2.5 / 4 / in.mesh_divisor);
  in.grid_dy = Trunc16(in.shift_y / 2.5 / 4 / in.mesh_divisor);
}

void TWarpDlg::PlaceIncisors() {
  PlaceIncisor(UpperIncisor());
  PlaceIncisor(LowerIncisor());
}

// PlaceIncisor goes first, since the field needs the new magnitude and the redraw needs the new
// tip and apex.
void TWarpDlg::TranslateShown(const Incisor& in) {
  PlaceIncisor(in);
  ShowField(in.shift_field, Field(in.magnitude / 2.5));
  GuideUpdate(in.tip, in.apex);
}

void TWarpDlg::Translate(const Incisor& in, float sign) {
  EditView(*ptImageWindow);
  TranslateStep(in, sign);
  TranslateShown(in);
}

// A step turns the guide on screen the same way for both incisors; the
// rotation counts it with the incisor's sense.
void TWarpDlg::Turn(const Incisor& in, int step) {
  TImageWindow& w = *ptImageWindow;
  EditView(w);
  // Turns the tip on from where it stands, without going back to the landmarks. The count agrees
  // with PlaceIncisor: step 1 on the lower incisor turns by -1 degree and counts -1, from which
  // PlaceIncisor gets -1 degree again.
  const float theta = static_cast<float>(-step * kDegToRad);
  Rotate(in.apex, theta, in.tip);
  in.rotation = in.rotation + in.sense * static_cast<float>(step);
  ShowField(in.rotation_field, Field(in.rotation));
  GuideUpdate(in.tip, in.apex);
}

void TWarpDlg::ShowFields() {
  TImageWindow& w = *ptImageWindow;
  // The magnitudes are recomputed from the shifts first, so the fields are right even when
  // PlaceIncisor has not run since a change.
  Millimetres(w, UpperShiftX, UpperShiftY, UpperXmm, UpperYmm, UpperMagnitude);
  Millimetres(w, LowerShiftX, LowerShiftY, LowerXmm, LowerYmm, LowerMagnitude);
  ShowField(kWarpUpperShiftField, Field(UpperMagnitude / 2.5));
  ShowField(kWarpUpperRotationField, Field(UpperRotation));
  ShowField(kWarpLowerShiftField, Field(LowerMagnitude / 2.5));
  ShowField(kWarpLowerRotationField, Field(LowerRotation));
}

bool TWarpDlg::TakeTypedIncisors() {
  TImageWindow& w = *ptImageWindow;
  struct Plan {
    Incisor in;
    const char* name;
    long shift_clicks = 0;  // from no shift
    bool shift = false;
    long turns = 0;  // from the rotation in use
  };
  Plan plans[] = {{UpperIncisor(), "Upper Incisor"}, {LowerIncisor(), "Lower Incisor"}};
  // Every typed value is checked before any is taken.
  for (Plan& p : plans) {
    if (Typed(p.in.shift_field)) {
      const std::optional<float> v = vx::ParseStrictFloat(GetDlgItemText(p.in.shift_field));
      if (!v)
        return RefuseTyped(
            std::string("Type the ") + p.name + " translation as a number, for example 1.5",
            vx::msg::kInvalidValue);
      float sx = 0.0f, sy = 0.0f, xmm = 0.0f, ymm = 0.0f, magnitude = 0.0f;
      // The size of one click is measured by taking a single forward step from zero, the same step
      // as in TranslateStep.
      sx = static_cast<float>(sx + 2.5 * FopCos);
      sy = static_cast<float>(sy + 2.5 * FopSin);
      Millimetres(w, sx, sy, xmm, ymm, magnitude);
      const double per_click = magnitude / 2.5;
      // The guide stays within the width of the projection window.
      const double most_clicks = std::floor(WarpWidth / 2.5);
      // Written as a negated comparison so that NaN is refused too; it also keeps the division
      // below away from zero.
      if (!(std::fabs(per_click) > 1e-6) || !std::isfinite(per_click))
        return RefuseTyped(
            std::string("The ") + p.name + " translation cannot be typed along this FOP",
            vx::msg::kInvalidValue);
      const double exact = *v / per_click;
      // The half click lets through a value that still rounds to the limit: at a width of 636 the
      // limit is 254 clicks, and 254.4 is taken as 254.
      if (std::fabs(exact) > most_clicks + 0.5)
        return RefuseTyped(std::string("The ") + p.name + " translation lies between " +
                               Field(-most_clicks * std::fabs(per_click)) + " and " +
                               Field(most_clicks * std::fabs(per_click)) +
                               "\n(the width of the projection window)",
                           vx::msg::kValueOutOfRange);
      // A flag of its own, because a typed 0 gives no clicks and must still clear the shift in
      // use.
      p.shift = true;
      p.shift_clicks = std::lround(exact);
    }
    if (Typed(p.in.rotation_field)) {
      const std::optional<float> v = vx::ParseStrictFloat(GetDlgItemText(p.in.rotation_field));
      if (!v)
        return RefuseTyped(
            std::string("Type the ") + p.name + " rotation in degrees, for example -3",
            vx::msg::kInvalidValue);
      if (std::fabs(*v) > 180.0f)
        return RefuseTyped(
            std::string("The ") + p.name + " rotation lies between -180 and 180 degrees",
            vx::msg::kValueOutOfRange);
      // Only the difference is turned: 3 typed over 1 in use makes 2 turns. Typing 2.6 over 3
      // rounds to none, so the field is rewritten at once; otherwise it would go on counting as
      // typed.
      p.turns = std::lround(static_cast<double>(*v) - p.in.rotation);
      if (p.turns == 0) ShowField(p.in.rotation_field, Field(p.in.rotation));
    }
  }
  for (Plan& p : plans) {
    const Incisor& in = p.in;
    if (p.turns != 0) {
      EditView(w);
      // One whole degree a click, as the rotation buttons turn the guide.
      for (long k = 0; k < std::labs(p.turns); ++k) {
        // The sense is applied twice, here and in the count below, and so cancels: the rotation
        // moves towards the typed value for both incisors, while the lower guide turns the other
        // way on screen.
        const int step = static_cast<int>((p.turns > 0 ? 1.0f : -1.0f) * in.sense);
        Rotate(in.apex, static_cast<float>(-step * kDegToRad), in.tip);
        in.rotation = in.rotation + in.sense * static_cast<float>(step);
      }
      ShowField(in.rotation_field, Field(in.rotation));
      GuideUpdate(in.tip, in.apex);
    }
    if (p.shift) {
      EditView(w);
      // The clicks are replayed from zero one by one, so the sum carries the same rounding as that
      // many presses of the button.
      in.shift_x = 0.0f;
      in.shift_y = 0.0f;
      for (long k = 0; k < std::labs(p.shift_clicks); ++k)
        TranslateStep(in, p.shift_clicks < 0 ? -1.0f : 1.0f);
      TranslateShown(in);
    }
  }
  return true;
}

// Buttons of the dental mode once the buffers exist; the lower incisor's
// turn buttons rotate the other way round.
void TWarpDlg::DentalCommand(int id) {
  switch (id) {
    case kWarpUpperBack:
      Translate(UpperIncisor(), -1.0f);
      return;
    case kWarpUpperForward:
      Translate(UpperIncisor(), 1.0f);
      return;
    case kWarpUpperTurnBack:
      Turn(UpperIncisor(), -1);
      return;
    case kWarpUpperTurnForward:
      Turn(UpperIncisor(), 1);
      return;
    case kWarpLowerBack:
      Translate(LowerIncisor(), -1.0f);
      return;
    case kWarpLowerForward:
      Translate(LowerIncisor(), 1.0f);
      return;
    case kWarpLowerTurnBack:
      // Step 1 with the lower incisor's sense of -1 lowers the rotation, so the back button counts
      // down for both incisors.
      Turn(LowerIncisor(), 1);
      return;
    case kWarpLowerTurnForward:
      Turn(LowerIncisor(), -1);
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
  // The sign is opposite to the upper one, as it is for the guides: a rotation of 6 degrees turns
  // the mesh by -3 for the upper and by +0.5 for the lower.
  const float theta_l = static_cast<float>(LowerRotation / 2 / 6 * kDegToRad);
  // The lower pass starts from the points the upper pass has left, so a point in the region takes
  // both movements; with turns involved, swapping the passes would change the result.
  for (int pass = 0; pass < 2; ++pass) {
    const bool upper = pass == 0;
    // Rows and columns 0 and 10 are left out, which keeps the border of the mesh in place.
    for (int r = 1; r <= 9; ++r) {
      for (int c = 1; c <= 9; ++c) {
        const std::size_t k = static_cast<std::size_t>(r * vx::kMeshSide + c);
        if (GridMask[k] != 1) continue;
        // Reads the destination mesh and writes back to it, so a second call without resetting the
        // mesh would add the movement again.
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
