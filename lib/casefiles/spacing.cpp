/*
 * Maps spacing sources to and from their names through one table, and converts a spacing from
 * stored to turned pixels.
 */
#include "casefiles/spacing.h"

#include <array>
#include <utility>

namespace vx {

namespace {

// kNone and kOther have no row, so both give an empty name; only an empty name reads back as
// kNone.
constexpr std::array<std::pair<SpacingSource, std::string_view>, 8> kNames{{
    {SpacingSource::kPixelSpacing, kSpacingFromPixelSpacing},
    {SpacingSource::kImagerMagnified, kSpacingFromImagerMagnified},
    {SpacingSource::kImager, kSpacingFromImager},
    {SpacingSource::kNominalScanned, kSpacingFromNominalScanned},
    {SpacingSource::kFileResolution, kSpacingFromFileResolution},
    {SpacingSource::kTyped, kSpacingTyped},
    {SpacingSource::kRuler, kSpacingRuler},
    {SpacingSource::kFilm, kSpacingFilm},
}};

}  // namespace

std::string_view SpacingSourceName(SpacingSource source) {
  for (const auto& [s, name] : kNames)
    if (s == source) return name;
  return {};
}

SpacingSource SpacingSourceNamed(std::string_view name) {
  if (name.empty()) return SpacingSource::kNone;
  for (const auto& [s, n] : kNames)
    if (n == name) return s;
  return SpacingSource::kOther;
}

Spacing TurnedSpacing(const Spacing& spacing, int rotate) {
  // Without this, a second call with a quarter turn would swap the axes back.
  if (spacing.frame == PixelFrame::kTurned) return spacing;
  Spacing turned = spacing;
  turned.frame = PixelFrame::kTurned;
  // At 90, 0.1 across and 0.2 down become 0.2 and 0.1; at 180 both stay.
  if (rotate == 90 || rotate == -90) std::swap(turned.x_mm, turned.y_mm);
  return turned;
}

}  // namespace vx
