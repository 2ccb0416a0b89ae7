/*
 * Turns a decoded radiograph into a fixed-size X-ray image with its calibration. ImportXRay works
 * out the turned size, has PlaceField check the settings and derive the field and axis maps, turns
 * the pixels if needed, then resamples with those maps and records them. Field and maps are in
 * turned pixels, so the pixels and the spacing must be turned alike.
 */
#include "acquire/xray_import.h"

#include <algorithm>
#include <cmath>

namespace vx::acquire {

namespace {

bool QuarterTurn(int rotate) { return rotate == 90 || rotate == -90; }

bool UsableSpacing(double v) { return std::isfinite(v) && v >= kMinSpacing && v <= kMaxSpacing; }

}  // namespace

int TurnedWidth(int file_width, int file_height, int rotate) {
  return QuarterTurn(rotate) ? file_height : file_width;
}

int TurnedHeight(int file_width, int file_height, int rotate) {
  return QuarterTurn(rotate) ? file_width : file_height;
}

GreyImage TurnSource(const GreyImage& source, bool flip, int rotate) {
  const int w = source.width, h = source.height;
  GreyImage out;
  out.width = TurnedWidth(w, h, rotate);
  out.height = TurnedHeight(w, h, rotate);
  out.pixels.resize(source.size());
  const std::uint16_t* s = source.data();
  // Mirroring happens in this lookup, so every rotation below reads a source that is already
  // flipped; for quarter turns the other order would give a different picture.
  auto at = [&](int x, int y) {
    return s[static_cast<std::size_t>(y) * w + (flip ? w - 1 - x : x)];
  };
  std::uint16_t* d = out.pixels.data();
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      std::uint16_t v;
      if (rotate == 90) {
        v = at(w - 1 - y, x);  // counter-clockwise: the right edge comes to the top
      } else if (rotate == -90) {
        // Clockwise: output (0, 0) reads (0, h - 1), the bottom-left corner.
        v = at(y, h - 1 - x);
      } else if (rotate == 180) {
        v = at(w - 1 - x, h - 1 - y);
      } else {
        v = at(x, y);
      }
      *d++ = v;
    }
  }
  return out;
}

Result<FieldPlacement> PlaceField(int turned_width, int turned_height, const ImportSettings& st) {
  if (st.rotate != 0 && st.rotate != 90 && st.rotate != -90 && st.rotate != 180)
    return Result<FieldPlacement>::Error("the rotation must be 0, 90, -90 or 180 degrees");
  if (turned_width <= 0 || turned_height <= 0)
    return Result<FieldPlacement>::Error("the source image is empty");
  FieldPlacement p;
  if (st.film) {
    // The smaller ratio makes both sides fit: 2544 x 1328 gives min(0.5, 1) = 0.5, offsets 0 and
    // 332, and field_y = -664, a field that starts above the source.
    const double s = std::min(static_cast<double>(kImportWidth) / turned_width,
                              static_cast<double>(kImportHeight) / turned_height);
    p.x = {s, (kImportWidth - turned_width * s) / 2.0};
    p.y = {s, (kImportHeight - turned_height * s) / 2.0};
    p.field_x = -p.x.offset / s;
    p.field_y = -p.y.offset / s;
    p.field_w = kImportWidth / s;
    p.field_h = kImportHeight / s;
    return p;
  }
  // Only two zeros count as no spacing; a single zero fails the range check below.
  if (st.spacing.x_mm == 0 && st.spacing.y_mm == 0)
    return Result<FieldPlacement>::Error(
        "no pixel spacing: enter the pixel spacing, measure the ruler, or choose film scale");
  if (!UsableSpacing(st.spacing.x_mm) || !UsableSpacing(st.spacing.y_mm))
    return Result<FieldPlacement>::Error("the pixel spacing must lie between 0.001 and 100 mm");
  p.spacing = TurnedSpacing(st.spacing, st.rotate);
  p.field_w = kFieldMillimetres / p.spacing.x_mm;
  p.field_h = kFieldMillimetres / p.spacing.y_mm;
  const double cx = st.centred ? turned_width / 2.0 : st.centre_x;
  const double cy = st.centred ? turned_height / 2.0 : st.centre_y;
  if (!std::isfinite(cx) || !std::isfinite(cy))
    return Result<FieldPlacement>::Error("the field centre is not a number");
  // At 0.1 mm per pixel the field is 1865.63 pixels wide, so centred on 2000 pixels it starts at
  // 67.185. A negative start means the field reaches past the source.
  p.field_x = cx - p.field_w / 2.0;
  p.field_y = cy - p.field_h / 2.0;
  const double sx = kImportWidth / p.field_w;
  const double sy = kImportHeight / p.field_h;
  // The offset puts field_x at image position 0, and the scale then puts field_x + field_w at
  // kImportWidth.
  p.x = {sx, -p.field_x * sx};
  p.y = {sy, -p.field_y * sy};
  return p;
}

LeftOut FieldLeavesOut(const FieldPlacement& p, int turned_width, int turned_height, bool film) {
  LeftOut out;
  if (film) return out;
  // A negative field_x leaves nothing out, hence the max; a start of 67.185 pixels at 0.1 mm
  // leaves out 6.7185 mm.
  out.left = std::max(0.0, p.field_x) * p.spacing.x_mm;
  out.right = std::max(0.0, turned_width - (p.field_x + p.field_w)) * p.spacing.x_mm;
  out.top = std::max(0.0, p.field_y) * p.spacing.y_mm;
  out.bottom = std::max(0.0, turned_height - (p.field_y + p.field_h)) * p.spacing.y_mm;
  return out;
}

Result<ImportedXRay> ImportXRay(const Radiograph& source, const ImportSettings& st) {
  const int tw = TurnedWidth(source.grey.width, source.grey.height, st.rotate);
  const int th = TurnedHeight(source.grey.width, source.grey.height, st.rotate);
  // Comes before TurnSource, whose last branch would treat an unsupported rotation as none.
  Result<FieldPlacement> placed = PlaceField(tw, th, st);
  if (!placed.ok()) return placed.status();
  const FieldPlacement& p = *placed;
  const bool turned = st.flip || st.rotate != 0;
  GreyImage turned_source;
  if (turned) turned_source = TurnSource(source.grey, st.flip, st.rotate);
  const GreyImage& g = turned ? turned_source : source.grey;

  ImportedXRay out;
  out.image.width = kImportWidth;
  out.image.height = kImportHeight;
  out.image.pixels = ResampleToLevels(g, p.x, p.y, kImportWidth, kImportHeight, source.window);

  Calibration& c = out.calibration;
  c.spacing.x_mm = p.spacing.x_mm;
  c.spacing.y_mm = p.spacing.y_mm;
  c.spacing.source = st.film ? SpacingSource::kFilm : st.spacing.source;
  // A spacing that passed PlaceField without a named source is recorded as typed. This must
  // precede DefaultScalePlane, which is given the final source.
  if (c.spacing.source == SpacingSource::kNone) c.spacing.source = SpacingSource::kTyped;
  c.plane = DefaultScalePlane(c.spacing.source);
  c.flip = st.flip;
  c.rotate = st.rotate;
  c.field_x = p.field_x;
  c.field_y = p.field_y;
  c.map_sx = p.x.scale;
  c.map_ox = p.x.offset;
  c.map_sy = p.y.scale;
  c.map_oy = p.y.offset;
  return out;
}

Result<double> RulerSpacing(double x0, double y0, double x1, double y1, double millimetres) {
  const double d = std::hypot(x1 - x0, y1 - y0);
  // Written as a negated test so that a NaN distance is refused too.
  if (!(d > 0)) return Result<double>::Error("the two ruler points coincide");
  if (!(millimetres > 0) || !std::isfinite(millimetres))
    return Result<double>::Error("the ruler length must be a positive number of millimetres");
  // Points 300 across and 400 down from each other are 500 pixels apart; 50 mm then gives 0.1 mm
  // per pixel.
  return millimetres / d;
}

}  // namespace vx::acquire
