// The mandibular steps of the projection dialog: the projection line of two
// clicks on the photo, the rectangle over the mandible and its translation
// along the FOP (the members live in warp.h).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "imagewin.h"
#include "message_texts.h"
#include "platform/dc.h"
#include "vorantix.h"
#include "warp.h"
#include "warp/kel_poly.h"
#include "warp/kel_warp.h"
#include "warp_internal.h"

using namespace warp_dlg;

namespace {
// Landmark i of this phase on the projection window's display.
vx::point_type Disp(const TImageWindow& w, int i) {
  // The division by ZoomStep is a whole-number one and comes before the origin is taken off, so
  // fractions of a display pixel are dropped: X 1001 at step 2 with OriginX 100 gives 500 - 100 =
  // 400. A step of 0 counts as 1. Unlike S(), this allows for the scroll origin.
  const vx::CephMarkPoint& p = w.CephPoints[0][static_cast<std::size_t>(i)];
  const int z = w.Display.ZoomStep != 0 ? w.Display.ZoomStep : 1;
  return {static_cast<float>(p.X / z - w.Display.OriginX),
          static_cast<float>(p.Y / z - w.Display.OriginY)};
}
}  // namespace

void TWarpDlg::ProjectionLine() {
  // With the flag at 1, EditView sends no command; the second click in ProjectionClick puts the
  // X-ray up itself.
  EditViewShown = 1;
  ptImageWindow->SendCommand(CM_VIEW_PHOTO);
  Status("Enter a point above the upper lip.  No projection will be computed above this point...");
  // Turned inside out on purpose: the first point compared in WidenUpdateRect replaces the 9999
  // sides, and a positive one the 0 sides too.
  UpdateRect = Rect16{9999, 9999, 0, 0};
  ProjectionState = ProjectionState::kLipLimit;
}

// Only ever grows the area, so a caller that wants the bounds of the present rectangle alone must
// reset UpdateRect first.
void TWarpDlg::WidenUpdateRect() {
  for (int k = 0; k < PolyCount; ++k) {
    const vx::point_type& p = Poly[static_cast<std::size_t>(k)];
    if (UpdateRect.left > p.x) UpdateRect.left = Trunc16(p.x);
    if (UpdateRect.right < p.x) UpdateRect.right = Trunc16(p.x);
    if (UpdateRect.top > p.y) UpdateRect.top = Trunc16(p.y);
    if (UpdateRect.bottom < p.y) UpdateRect.bottom = Trunc16(p.y);
  }
  // The longer side is added as a margin on all four sides. From a fresh reset, a level rectangle
  // of 330 by 155 becomes an area of 990 by 815.
  const int d = std::max(UpdateRect.right - UpdateRect.left, UpdateRect.bottom - UpdateRect.top);
  UpdateRect.left = Trunc16(UpdateRect.left - d);
  UpdateRect.right = Trunc16(UpdateRect.right + d);
  UpdateRect.top = Trunc16(UpdateRect.top - d);
  UpdateRect.bottom = Trunc16(UpdateRect.bottom + d);
}

void TWarpDlg::ProjectionClick(int x, int y) {
  TImageWindow* w = ptImageWindow;
  // Everything below indexes four corners and hands the mesh arrays on without another check, so
  // the buffers must exist before a click counts.
  if (w == nullptr || Poly.size() < 4 || PolyStart.size() < 4 || GridMask.empty()) return;
  if (ProjectionState == ProjectionState::kLipLimit) {
    LipLimitX = Trunc16(x);
    LipLimitY = Trunc16(y);
    Status("Now enter the point where the lips meet...");
    ProjectionState = ProjectionState::kLipsMeet;
    return;
  }
  // Once the rectangle is placed, further clicks change nothing until ProjectionLine starts a new
  // line.
  if (ProjectionState != ProjectionState::kLipsMeet) return;
  LipsMeetX = Trunc16(x);
  LipsMeetY = Trunc16(y);
  // Sent before Disp reads the zoom and origin, so the rectangle is laid out for the display as
  // this command leaves it.
  w->SendCommand(CM_VIEW_XRAY);
  Status("Move projection rectangle along FOP by clicking on translate buttons...");
  PolyCount = 4;
  const vx::point_type rear = Disp(*w, vx::kFopRear);
  const vx::point_type front = Disp(*w, vx::kFopFront);
  const std::int16_t dx = Trunc16(front.x - rear.x);
  const std::int16_t dy = Trunc16(front.y - rear.y);
  // One point for both ends has no direction: taken as horizontal.
  const float a = (dx == 0 && dy == 0) ? 0.0f
                                       : static_cast<float>(std::atan(static_cast<double>(
                                             static_cast<float>(dy) / static_cast<float>(dx))));
  // The arctangent of dy/dx stays within a quarter turn either way, so swapping the two landmarks
  // gives the same direction and a forward step goes towards larger x unless the FOP is vertical.
  // Rear (100,200) and front (300,220) give 20/200 = 0.1, a sine of about 0.0995 and a cosine of
  // about 0.995.
  FopSin = static_cast<float>(std::sin(static_cast<double>(a)));
  FopCos = static_cast<float>(std::cos(static_cast<double>(a)));
  const vx::point_type l = Disp(*w, vx::kLowerIncisorTip);
  // About a quarter turn from the FOP. With the minus sign in the y terms below, the far side lies
  // towards larger y, which is down on the screen.
  const double b = -1.571 - a;
  // The upper edge runs along the FOP through the lower incisor tip. The corners go round the
  // outline in order: a tip at (400,300) on a level FOP gives about (170,300), (500,300),
  // (500,455) and (170,455).
  Poly[0] = {l.x + FopCos * -230.0f, l.y + FopSin * -230.0f};
  Poly[1] = {l.x + FopCos * 100.0f, l.y + FopSin * 100.0f};
  Poly[2] = {static_cast<float>(155 * std::cos(b) + Poly[1].x),
             static_cast<float>(Poly[1].y - 155 * std::sin(b))};
  Poly[3] = {static_cast<float>(155 * std::cos(b) + Poly[0].x),
             static_cast<float>(Poly[0].y - 155 * std::sin(b))};
  DrawWarpPoly();
  // No reset here: UpdateRect may still hold the bounds of the line drawn by ProjectionMove, and
  // the widened area then takes in both line and rectangle.
  WidenUpdateRect();
  for (int id : {kWarpMandXField, kWarpMandYField, kWarpMandMagnitudeField}) ShowField(id, "0");
  // The unshifted corners are the base to which PlaceMandible adds the total shift, so they must
  // be copied before any translation.
  std::copy_n(Poly.begin(), 4, PolyStart.begin());
  MandShiftX = 0.0f;
  MandShiftY = 0.0f;
  // A new line starts from no shift: the mesh displacement of the previous
  // rectangle would otherwise be projected with this one.
  MandGridDX = 0;
  MandGridDY = 0;
  // The mesh comes first because TEST_POLYGON is given its source points. MoveMandibleMesh later
  // reads the mask and moves the points marked 1.
  vx::grid_control_points(WarpWidth, WarpHeight, GridSrcX.data(), GridSrcY.data(), GridDstX.data(),
                          GridDstY.data(), GridMask.data());
  Status("Processing mandible:\n Please wait...");
  {
    TWaitCursor wait;
    vx::TEST_POLYGON(PolyCount, Poly.data(), GridSrcX.data(), GridSrcY.data(), GridMask.data());
  }
  for (int id :
       {kWarpProject, kWarpLoad, 107, 108, kWarpProjectionLine, kWarpMandBack, kWarpMandForward})
    EnableDlgItem(id, true);
  Status(kTranslating);
  // Set last, when the FOP direction, PolyStart and the mask are ready: the translation buttons
  // and the typed shift are accepted only in this state and rely on all three.
  ProjectionState = ProjectionState::kTranslating;
}

void TWarpDlg::ProjectionMove(int x, int y) {
  TImageWindow* w = ptImageWindow;
  if (w == nullptr || ProjectionState != ProjectionState::kLipsMeet) return;
  const TRect r{UpdateRect.left, UpdateRect.top, UpdateRect.right, UpdateRect.bottom};
  // The old line is repainted away at once, before the new one is drawn; a later repaint of that
  // area would wipe out the new line as well.
  w->InvalidateRect(&r, false);
  w->UpdateWindow();
  LipsMeetX = Trunc16(x);
  LipsMeetY = Trunc16(y);
  {
    TWindowDC dc(*w);
    const TPen old = dc.SelectPen(TPen::Solid(2, RGB(255, 0, 0)));
    dc.MoveTo(LipLimitX, LipLimitY);
    dc.LineTo(LipsMeetX, LipsMeetY);
    dc.SelectPen(old);
  }
  // The second point may lie on any side of the first, hence min and max; the 5 pixels leave room
  // for the pen's width. Points (200,150) and (180,260) give 175 to 205 across and 145 to 265
  // down.
  UpdateRect.left = Trunc16(std::min(LipLimitX, LipsMeetX) - 5);
  UpdateRect.right = Trunc16(std::max(LipLimitX, LipsMeetX) + 5);
  UpdateRect.top = Trunc16(std::min(LipLimitY, LipsMeetY) - 5);
  UpdateRect.bottom = Trunc16(std::max(LipLimitY, LipsMeetY) + 5);
}

// The shift is kept in display pixels, so it is multiplied by the zoom step that Disp divides by.
// Call this after each change of the shift or the zoom, as the three results are stored and do not
// follow by themselves. The magnitude carries no direction.
void TWarpDlg::MandMillimetres() {
  const TImageWindow& w = *ptImageWindow;
  MandXmm = static_cast<float>(w.Display.ZoomStep) * MandShiftX * w.PixelScaleX * 5.5f;
  MandYmm = static_cast<float>(w.Display.ZoomStep) * MandShiftY * w.PixelScaleY * 5.5f;
  MandMagnitude =
      static_cast<float>(std::sqrt(static_cast<double>(MandXmm * MandXmm + MandYmm * MandYmm)));
}

void TWarpDlg::ShowMandFields() {
  ShowField(kWarpMandXField, Field(MandXmm));
  ShowField(kWarpMandYField, Field(MandYmm));
  ShowField(kWarpMandMagnitudeField, Field(MandMagnitude));
}

void TWarpDlg::PlaceMandible() {
  // Taken from the total shift, not added up per click, so the truncation does not accumulate: a
  // shift of 4 gives 2, and -4 gives -2.
  MandGridDX = Trunc16(0.6 * MandShiftX);
  MandGridDY = Trunc16(0.6 * MandShiftY);
  for (int k = 0; k < PolyCount && k < static_cast<int>(PolyStart.size()); ++k) {
    const std::size_t i = static_cast<std::size_t>(k);
    Poly[i] = {PolyStart[i].x + MandShiftX, PolyStart[i].y + MandShiftY};
  }
  // Without the reset each call would add the margin to an area that already has it.
  UpdateRect = Rect16{9999, 9999, 0, 0};
  WidenUpdateRect();
}

void TWarpDlg::MandShiftShown() {
  PlaceMandible();
  ShowMandFields();
  DrawWarpPoly();
}

bool TWarpDlg::TakeTypedMandible() {
  int id = 0;
  // The first typed field in this order wins and the others are ignored: with both Magnitude and X
  // typed, X is not read.
  for (int f : {kWarpMandMagnitudeField, kWarpMandXField, kWarpMandYField}) {
    if (Typed(f)) {
      id = f;
      break;
    }
  }
  if (id == 0) return true;
  if (ProjectionState != ProjectionState::kTranslating || PolyStart.size() < 4)
    return RefuseTyped(
        "The mandible's shift is typed once the Projection Line\nhas placed its rectangle",
        "NO PROJECTION LINE");
  const std::optional<float> typed = vx::ParseStrictFloat(GetDlgItemText(id));
  if (!typed)
    return RefuseTyped("Type the shift in millimetres, for example 2.5", vx::msg::kInvalidValue);
  // As `n` clicks of "->" (backwards when negative) from no shift.
  auto clicks = [this](long n) {
    // Repeats the buttons' additions one by one instead of multiplying, so a typed shift gets the
    // same float rounding as the clicks it stands for.
    MandShiftX = 0.0f;
    MandShiftY = 0.0f;
    for (long k = 0; k < std::labs(n); ++k) {
      if (n < 0) {
        MandShiftX = MandShiftX - FopCos;
        MandShiftY = MandShiftY - FopSin;
      } else {
        MandShiftX = MandShiftX + FopCos;
        MandShiftY = MandShiftY + FopSin;
      }
    }
    MandMillimetres();
  };
  auto value = [id] {
    return id == kWarpMandXField ? MandXmm : id == kWarpMandYField ? MandYmm : MandMagnitude;
  };
  const float keep_x = MandShiftX, keep_y = MandShiftY;
  // One trial click measures the millimetres per click at the present zoom and direction. The old
  // shift is then put back, so a refusal below leaves the mandible where it was.
  clicks(1);
  const double per_click = value(), magnitude_per_click = MandMagnitude;
  MandShiftX = keep_x;
  MandShiftY = keep_y;
  MandMillimetres();
  // On a level FOP a click leaves Y at 0, and the division below would have no usable result. The
  // negated comparison catches NaN too.
  if (!(std::fabs(per_click) > 1e-6) || !std::isfinite(per_click))
    return RefuseTyped(std::string("The mandible moves along the FOP: its ") +
                           (id == kWarpMandYField ? "Y" : "X") +
                           " does not change with it here.\nType the Magnitude instead",
                       vx::msg::kInvalidValue);
  const double exact = *typed / per_click;
  // The limit applies to the distance along the FOP even when X or Y was typed. The extra 0.005
  // admits what shows as 7.50 after rounding, and the check also bounds the number of clicks made
  // below.
  if (std::fabs(exact) * magnitude_per_click > 7.5 + 0.005)
    return RefuseTyped("The mandible moves at most 7.50 mm (Magnitude)\nalong the FOP either way",
                       vx::msg::kValueOutOfRange);
  // At 0.4 mm per click, 2.5 is 6.25 clicks and becomes 6, or 2.4 mm. 7.5 is 18.75 and becomes 19,
  // or 7.6 mm, which the loop below takes back to 18.
  long n = std::lround(exact);
  clicks(n);
  // The nearest shift the buttons reach within their limit.
  while (MandMagnitude > 7.5f && n != 0) clicks(n += n > 0 ? -1 : 1);
  EditView(*ptImageWindow);
  MandShiftShown();
  return true;
}

void TWarpDlg::MandTranslate(float sign) {
  TImageWindow& w = *ptImageWindow;
  EditView(w);
  auto step = [this](float s) {
    if (s < 0.0f) {
      MandShiftX = MandShiftX - FopCos;
      MandShiftY = MandShiftY - FopSin;
    } else {
      MandShiftX = MandShiftX + FopCos;
      MandShiftY = MandShiftY + FopSin;
    }
  };
  // Computed afresh so that the magnitudes before and after the step are compared at the same
  // zoom.
  MandMillimetres();
  const float before = MandMagnitude;
  step(sign);
  MandMillimetres();
  // A loaded shift may lie beyond the limit; a step back towards it is kept.
  if (MandMagnitude > 7.5f && MandMagnitude > before) {
    // At 0.4 mm per click, a step from 7.4 to 7.8 is undone. From a loaded 9.0, a step to 8.6
    // stays and one to 9.4 is undone.
    step(-sign);
    MandMillimetres();
  }
  MandShiftShown();
}

// Buttons of the mandibular mode once the buffers exist.
void TWarpDlg::MandibularCommand(int id) {
  switch (id) {
    case kWarpProjectionLine:
      // Allowed in any state: it drops a half-entered line and starts again.
      ProjectionLine();
      return;
    case kWarpMandBack:
      if (ProjectionState == ProjectionState::kTranslating) MandTranslate(-1.0f);
      return;
    case kWarpMandForward:
      if (ProjectionState == ProjectionState::kTranslating) MandTranslate(1.0f);
      return;
    default:
      return;
  }
}

// The interior mesh points inside the rectangle follow the mandible.
void TWarpDlg::MoveMandibleMesh() {
  for (int r = 1; r <= 9; ++r) {
    for (int c = 1; c <= 9; ++c) {
      const std::size_t k = static_cast<std::size_t>(r * vx::kMeshSide + c);
      // The mask was made from the source positions, so which points move does not depend on how
      // far the mandible has been shifted.
      if (GridMask[k] != 1) continue;
      vx::point_type p{GridDstX[k], GridDstY[k]};
      // Adds the whole shift in place, so GridDstX and GridDstY must hold unshifted points on
      // entry; a second call on the same mesh would move it twice.
      vx::translate_point(MandGridDX, MandGridDY, p);
      GridDstX[k] = p.x;
      GridDstY[k] = p.y;
    }
  }
}
