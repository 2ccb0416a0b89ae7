/*
 * Turns landmark positions and window state into coloured line segments and text labels in client
 * pixels; it draws nothing itself. Landmarks pass through Place, which maps image positions to the
 * client, and crosses, squares and labels are then laid out around the result in client pixels.
 * PaintOverlaySegments joins the parts for a repaint, markers first. The functions share no
 * changing state, and the order of the returned segments is the drawing order.
 */
#include "display/overlay_geometry.h"

#include <algorithm>
#include <cmath>

namespace vx::display {
namespace {

ClientPoint Place(std::int32_t x, std::int32_t y, const OverlayView& view) {
  return ImageToClientScaled(x, y, view.mapping, view.scale);
}

ClientPoint Place(const CephMarkPoint& p, const OverlayView& view) { return Place(p.X, p.Y, view); }

OverlaySegment Segment(ClientPoint from, ClientPoint to, OverlayColour colour) {
  return {from.x, from.y, to.x, to.y, colour, kOverlayPenWidth};
}

// The centre is already mapped, so a cross keeps its size at any zoom. Centre (100, 80) with half
// 5 gives (95, 80)-(105, 80) and (100, 75)-(100, 85).
void AddCross(std::vector<OverlaySegment>& out, ClientPoint c, int half) {
  out.push_back(Segment({c.x - half, c.y}, {c.x + half, c.y}, kOverlayRed));
  out.push_back(Segment({c.x, c.y - half}, {c.x, c.y + half}, kOverlayRed));
}

// The landmarks that get a cross, in drawing order: the leading run of valid
// ones among 0-19, then, after a whole plan, Gnathion and Gonion where valid
// (they are entered on their own, after the plan).
std::vector<int> MarkedLandmarks(const CephPointSet& set0) {
  std::vector<int> marked;
  int i = 0;
  for (; i < kEnteredLandmarkCount && set0[i].Valid != 0; ++i) marked.push_back(i);
  // True only if the loop met no invalid landmark. If landmark 7 is the first invalid one, the
  // list is 0 to 6, and Gnathion and Gonion stay out even when valid.
  if (i == kEnteredLandmarkCount) {
    for (int extra : {kGnathion, kGonion})
      if (set0[extra].Valid != 0) marked.push_back(extra);
  }
  return marked;
}

void AddMarker(std::vector<OverlaySegment>& out, ClientPoint c, int half, bool square) {
  AddCross(out, c, half);
  if (!square) return;
  const ClientPoint corners[4] = {{c.x - half, c.y - half},
                                  {c.x + half, c.y - half},
                                  {c.x + half, c.y + half},
                                  {c.x - half, c.y + half}};
  // The modulo joins the last corner to the first. A segment's end pixel is not drawn, but it is
  // the start of the next side, so the square closes without gaps.
  for (int k = 0; k < 4; ++k) out.push_back(Segment(corners[k], corners[(k + 1) % 4], kOverlayRed));
}

// A square needs both edit mode and a matching index, so callers that want none pass -1 and false.
std::vector<OverlaySegment> Markers(const CephPointSet& set0, const OverlayView& view, int half,
                                    int edit_point, bool edit_mode) {
  std::vector<OverlaySegment> out;
  for (int i : MarkedLandmarks(set0))
    AddMarker(out, Place(set0[i], view), half, edit_mode && i == edit_point);
  return out;
}

}  // namespace

std::vector<OverlaySegment> SuggestedMarkerSegments(
    const CephPointSet& set0, const std::array<bool, kLandmarkCount>& suggested,
    const std::array<bool, kLandmarkCount>& check, int first, const OverlayView& view) {
  std::vector<OverlaySegment> out;
  // A negative start is raised to 0 to stay inside the arrays. Unlike in MarkedLandmarks, an
  // invalid landmark is skipped and does not end the loop.
  for (int i = std::max(first, 0); i < kEnteredLandmarkCount; ++i) {
    if (set0[i].Valid == 0 || !suggested[i]) continue;
    const ClientPoint c = Place(set0[i], view);
    const int h = kMarkerHalfSize;
    out.push_back(Segment({c.x - h, c.y - h}, {c.x + h, c.y + h}, kOverlayCyan));
    out.push_back(Segment({c.x - h, c.y + h}, {c.x + h, c.y - h}, kOverlayCyan));
    if (!check[i]) continue;
    const int q = kCheckHalfSize;
    const ClientPoint corners[4] = {
        {c.x - q, c.y - q}, {c.x + q, c.y - q}, {c.x + q, c.y + q}, {c.x - q, c.y + q}};
    for (int k = 0; k < 4; ++k)
      out.push_back(Segment(corners[k], corners[(k + 1) % 4], kOverlayYellow));
  }
  return out;
}

std::vector<OverlaySegment> CephMarkerSegments(const CephPointSet& set0, const OverlayView& view,
                                               int edit_point, bool edit_mode) {
  return Markers(set0, view, kMarkerHalfSize, edit_point, edit_mode);
}

std::vector<OverlayLabel> CephMarkerLabels(const CephPointSet& set0, const OverlayView& view,
                                           int text_height) {
  std::vector<OverlayLabel> out;
  for (int i : MarkedLandmarks(set0)) {
    const ClientPoint c = Place(set0[i], view);
    // Arm 5, half pen 1 and gap 4 start the text 10 pixels right of the centre. A text height of
    // 13 halves to 6, so the cell starts 6 pixels above it.
    out.push_back({c.x + kMarkerHalfSize + kOverlayPenWidth / 2 + kLabelGap, c.y - text_height / 2,
                   kLandmarkShortNames[static_cast<std::size_t>(i)], kOverlayRed});
  }
  return out;
}

std::vector<OverlaySegment> ExtraMarkerSegments(const ExtraPointSet& extra, const OverlayView& view,
                                                int edit_point, bool edit_mode, int half) {
  std::vector<OverlaySegment> out;
  for (int i = 0; i < kExtraLandmarkCount; ++i) {
    if (extra[static_cast<std::size_t>(i)].Valid == 0) continue;
    // Extra landmark i counts as index kLandmarkCount + i, so an edit point below kLandmarkCount
    // puts no square here.
    AddMarker(out, Place(extra[static_cast<std::size_t>(i)], view), half,
              edit_mode && kLandmarkCount + i == edit_point);
  }
  return out;
}

std::vector<OverlayLabel> ExtraMarkerLabels(const ExtraPointSet& extra, const OverlayView& view,
                                            int text_height) {
  std::vector<OverlayLabel> out;
  for (int i = 0; i < kExtraLandmarkCount; ++i) {
    if (extra[static_cast<std::size_t>(i)].Valid == 0) continue;
    const ClientPoint c = Place(extra[static_cast<std::size_t>(i)], view);
    // The table must list the extra landmarks straight after its first kLandmarkCount entries, in
    // the order of the set.
    out.push_back(
        {c.x + kMarkerHalfSize + kOverlayPenWidth / 2 + kLabelGap, c.y - text_height / 2,
         kLandmarkTable[static_cast<std::size_t>(kLandmarkCount) + static_cast<std::size_t>(i)]
             .short_name,
         kOverlayRed});
  }
  return out;
}

std::vector<OverlaySegment> CephMarkerSegmentsForFilePrint(const CephPointSet& set0,
                                                           const OverlayView& view) {
  return Markers(set0, view, kFilePrintMarkerHalfSize, -1, false);
}

std::vector<OverlaySegment> CephVectorSegments(const CephPointSet& set0, const CephPointSet& set1,
                                               const OverlayView& view) {
  std::vector<OverlaySegment> out;
  // Validity is part of the loop condition: with landmark 3 unset in either set, only 0, 1 and 2
  // are joined.
  for (int i = 0; i < kEnteredLandmarkCount && set0[i].Valid != 0 && set1[i].Valid != 0; ++i)
    out.push_back(Segment(Place(set0[i], view), Place(set1[i], view), kOverlayYellow));
  return out;
}

PixelVector ScaleVectorToLength(std::int32_t a, std::int32_t b, std::int32_t length) {
  // A zero vector has no direction, and its length would be a zero divisor below.
  if (a == 0 && b == 0) return {};
  const std::int64_t a64 = a;
  const std::int64_t b64 = b;
  // Each square can reach 2^62 and the sum 2^63, one more than a signed 64-bit integer holds,
  // hence the unsigned addition.
  const std::uint64_t squares =
      static_cast<std::uint64_t>(a64 * a64) + static_cast<std::uint64_t>(b64 * b64);
  // For (3, 4) and length 10 the root is 5 and the factor 2, giving (6, 8). Keeping the factor in
  // double instead could shift a truncated result by a pixel.
  const float factor =
      static_cast<float>(static_cast<double>(length) / std::sqrt(static_cast<double>(squares)));
  return {TruncateToInt32(static_cast<float>(a) * factor),
          TruncateToInt32(static_cast<float>(b) * factor)};
}

PlanOffsets ComputePlanOffsets(const CephPointSet& set0) {
  const CephMarkPoint& po = set0[kPorion];
  const CephMarkPoint& orb = set0[kOrbitale];
  const CephMarkPoint& rear = set0[kFopRear];
  const CephMarkPoint& front = set0[kFopFront];
  PlanOffsets o;
  o.f = ScaleVectorToLength(orb.X - po.X, orb.Y - po.Y, 800);
  // Swapping the differences and negating one turns the direction a right angle. With y down,
  // Porion to Orbitale of (100, 0) gives f = (800, 0) and p = (0, -400), pointing up; rear to
  // front of (100, 0) gives q = (0, 350), pointing down.
  o.p = ScaleVectorToLength(orb.Y - po.Y, po.X - orb.X, 400);
  o.q = ScaleVectorToLength(rear.Y - front.Y, front.X - rear.X, 350);
  return o;
}

// Positions are read without testing Valid, so the caller must know they are set:
// ComparisonTracingSegments checks first, and PaintOverlaySegments relies on analysis_computed.
std::vector<OverlaySegment> PlanLineSegments(const CephPointSet& set0, const OverlayView& view) {
  struct Line {
    int from, to;
    OverlayColour colour;
  };
  static constexpr Line kLandmarkLines[] = {
      {kSella, kNasion, kOverlayMagenta},
      {kPorion, kNasion, kOverlayBlue},
      {kPorion, kPointA, kOverlayBlue},
      {kPorion, kPointB, kOverlayBlue},
      {kLowerIncisorTip, kLowerIncisorApex, kOverlayRed},
      {kUpperIncisorApex, kUpperIncisorTip, kOverlayRed},
      {kTipOfNose, kSoftTissuePogonion, kOverlayRed},
      {kFopRear, kFopFront, kOverlayMagenta},
  };
  std::vector<OverlaySegment> out;
  out.reserve(12);
  for (const Line& l : kLandmarkLines)
    out.push_back(Segment(Place(set0[l.from], view), Place(set0[l.to], view), l.colour));

  const PlanOffsets o = ComputePlanOffsets(set0);
  const CephMarkPoint& po = set0[kPorion];
  const CephMarkPoint& a = set0[kPointA];
  const CephMarkPoint& b = set0[kPointB];
  // Offsets are added in image pixels before placing, so these lines grow with the picture, unlike
  // the markers.
  out.push_back(Segment(Place(po, view), Place(po.X + o.f.x, po.Y + o.f.y, view), kOverlayYellow));
  out.push_back(Segment(Place(a, view), Place(a.X + o.p.x, a.Y + o.p.y, view), kOverlayGreen));
  out.push_back(Segment(Place(a, view), Place(a.X - o.p.x, a.Y - o.p.y, view), kOverlayGreen));
  out.push_back(Segment(Place(b, view), Place(b.X - o.q.x, b.Y - o.q.y, view), kOverlayCyan));
  return out;
}

std::vector<OverlaySegment> ComparisonTracingSegments(const CephPointSet& set1,
                                                      const OverlayView& view) {
  // A copy, because Valid is cleared below from kEnteredLandmarkCount up, which keeps
  // MarkedLandmarks from adding Gnathion and Gonion after a full run.
  CephPointSet moved = set1;
  bool complete = true;
  for (int i = 0; i < kLandmarkCount; ++i) {
    if (i >= kEnteredLandmarkCount)
      moved[i].Valid = 0;
    else
      complete = complete && moved[i].Valid != 0;
  }
  std::vector<OverlaySegment> out = Markers(moved, view, kMarkerHalfSize, -1, false);
  // One missing landmark drops all the analysis lines, while the crosses before it stay.
  if (complete) {
    const std::vector<OverlaySegment> lines = PlanLineSegments(moved, view);
    out.insert(out.end(), lines.begin(), lines.end());
  }
  for (OverlaySegment& s : out) s.colour = kComparisonColour;
  return out;
}

std::vector<OverlaySegment> PaintOverlaySegments(const CephPointSet& set0, const CephPointSet& set1,
                                                 const OverlayView& view,
                                                 const PaintOverlayState& state) {
  if (!state.markings_shown) return {};
  std::vector<OverlaySegment> out =
      CephMarkerSegments(set0, view, state.edit_point, state.edit_mode);
  std::vector<OverlaySegment> more;
  // The first true condition wins: a comparison hides the guide line and this phase's analysis
  // lines, and the guide line hides the analysis lines. With none true, only the markers are
  // returned.
  if (state.comparison_shown) {
    more = ComparisonTracingSegments(set1, view);
    // Added after the tracing has been recoloured, so the vectors stay yellow.
    const std::vector<OverlaySegment> vectors = CephVectorSegments(set0, set1, view);
    more.insert(more.end(), vectors.begin(), vectors.end());
  } else if (state.fop_line_shown) {
    more.push_back({state.fop_start_x, state.fop_start_y, state.fop_end_x, state.fop_end_y,
                    kOverlayRed, kOverlayPenWidth});
  } else if (state.analysis_computed) {
    more = PlanLineSegments(set0, view);
  }
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

ClientRect MarkerEraseRect(const CephPointSet& set0, int index, const DisplayMapping& mapping) {
  // The index is tested before the array is read, so -1 is a valid argument.
  if (index < 0 || index >= kLandmarkCount || set0[index].Valid == 0) return {0, 0, 1, 1};
  const ClientPoint c = ImageToClient(set0[index].X, set0[index].Y, mapping);
  // Six pixels cover the arm of 5 plus half the 2-pixel pen: centre (100, 80) gives (94, 74)-(106,
  // 86).
  return {c.x - 6, c.y - 6, c.x + 6, c.y + 6};
}

}  // namespace vx::display
