/*
 * Writes and reads the calibration record and turns image pixels into millimetres with it.
 * ParseCalibration gathers the lines into a map first, so their order does not matter, then checks
 * field by field and stops at the first bad one. The two millimetres-per-pixel functions decide
 * between film scale and the record's spacing; PixelToMillimetres and the summary of a resampled
 * image go through them. Numbers are written and read independently of the locale.
 */
#include "casefiles/calibration_file.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>

#include "casefiles/text_io.h"
#include "mem/atomic_file.h"
#include "mem/file_history.h"

namespace vx {

namespace {

// Shortest text that reads back to the same double, whatever the locale.
std::string Num(double v) {
  char buf[64];
  // to_chars writes no terminating zero, so the length comes from r.ptr.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// The whole text must be one finite number: "0.127mm", " 0.127" and "inf" all fail. v may already
// be overwritten when this returns false, so callers must not use it then.
bool ParseDouble(std::string_view s, double& v) {
  if (s.empty()) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(v);
}

bool ParseUnsigned(std::string_view s, std::uint64_t& v) {
  if (s.empty()) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// 186.563 mm; over an image 1000 pixels wide that is about 0.1866 mm a pixel.
constexpr double kFilmMillimetres = 25.4 * 7.345;

}  // namespace

ScalePlane DefaultScalePlane(SpacingSource source) {
  return source == SpacingSource::kImagerMagnified ? ScalePlane::kAnatomical
                                                   : ScalePlane::kDetector;
}

std::string FormatCalibration(const Calibration& c) {
  std::string out;
  AppendLine(out, "SOURCE=" + c.source_name);
  AppendLine(out, "SOURCE_SIZE=" + std::to_string(c.source_size));
  AppendLine(out, "SOURCE_SHA256=" + c.source_sha256);
  AppendLine(out, "SPACING_X=" + Num(c.spacing.x_mm));
  AppendLine(out, "SPACING_Y=" + Num(c.spacing.y_mm));
  AppendLine(out, "SPACING_SOURCE=" + std::string(c.spacing_source_name()));
  AppendLine(out, std::string("FLIP=") + (c.flip ? "1" : "0"));
  AppendLine(out, "ROTATE=" + std::to_string(c.rotate));
  AppendLine(out, "FIELD_X=" + Num(c.field_x));
  AppendLine(out, "FIELD_Y=" + Num(c.field_y));
  AppendLine(out, "MAP=" + Num(c.map_sx) + " " + Num(c.map_ox) + " " + Num(c.map_sy) + " " +
                      Num(c.map_oy));
  AppendLine(out, std::string("PLANE=") +
                      (c.plane == ScalePlane::kAnatomical ? "anatomical" : "detector"));
  // An unknown magnification is left out rather than written as 0, which ParseCalibration would
  // refuse as below 1.
  if (c.magnification > 0) AppendLine(out, "MAGNIFICATION=" + Num(c.magnification));
  return out;
}

Result<Calibration> ParseCalibration(std::string_view text, const std::string& file_name) {
  std::map<std::string, std::string, std::less<>> kv;
  for (const TextLine& line : SplitLines(text)) {
    std::size_t eq = line.text.find('=');
    if (eq == std::string_view::npos) continue;
    // Splits at the first '=', so a value may contain more of them; a repeated key keeps its last
    // value.
    kv[std::string(line.text.substr(0, eq))] = std::string(line.text.substr(eq + 1));
  }
  auto bad = [&](const std::string& what) {
    return Result<Calibration>::Error(file_name + ": " + what);
  };
  Calibration c;
  // Reading with [] adds an empty entry for a missing key, so an absent text reads as empty.
  // Optional numbers therefore ask count() before their first []: absent keeps the default,
  // present but empty is an error.
  c.source_name = kv["SOURCE"];
  c.source_sha256 = kv["SOURCE_SHA256"];
  const std::string& source = kv["SPACING_SOURCE"];
  if (source.empty()) return bad("no SPACING_SOURCE");
  c.spacing.source = SpacingSourceNamed(source);
  if (c.spacing.source == SpacingSource::kOther) c.other_source = source;
  if (kv.count("SOURCE_SIZE") && !ParseUnsigned(kv["SOURCE_SIZE"], c.source_size))
    return bad("bad SOURCE_SIZE");
  if (!ParseDouble(kv["SPACING_X"], c.spacing.x_mm) ||
      !ParseDouble(kv["SPACING_Y"], c.spacing.y_mm))
    return bad("bad or missing SPACING_X / SPACING_Y");
  // Film scale takes its millimetres from the image size, so its spacing may be 0.
  if (!c.film() && (c.spacing.x_mm <= 0 || c.spacing.y_mm <= 0))
    return bad("the spacing must be positive");
  c.flip = kv["FLIP"] == "1";
  const std::string& rot = kv["ROTATE"];
  if (rot == "90" || rot == "-90" || rot == "180")
    c.rotate = std::stoi(rot);
  else if (!rot.empty() && rot != "0")
    return bad("bad ROTATE");
  if (kv.count("FIELD_X") && !ParseDouble(kv["FIELD_X"], c.field_x)) return bad("bad FIELD_X");
  if (kv.count("FIELD_Y") && !ParseDouble(kv["FIELD_Y"], c.field_y)) return bad("bad FIELD_Y");
  // Scales of 0 are refused because the spacing is later divided by them; negative ones pass, and
  // their sign is dropped there.
  std::vector<std::string_view> map = SplitWhiteSpace(kv["MAP"]);
  if (map.size() != 4 || !ParseDouble(map[0], c.map_sx) || !ParseDouble(map[1], c.map_ox) ||
      !ParseDouble(map[2], c.map_sy) || !ParseDouble(map[3], c.map_oy) || c.map_sx == 0 ||
      c.map_sy == 0)
    return bad("bad or missing MAP");
  const std::string& plane = kv["PLANE"];
  if (plane.empty())
    c.plane = DefaultScalePlane(c.spacing.source);
  else if (plane == "anatomical")
    c.plane = ScalePlane::kAnatomical;
  else if (plane == "detector")
    c.plane = ScalePlane::kDetector;
  else
    return bad("bad PLANE (detector or anatomical)");
  // A radiograph of the head magnifies by some per cent, never by half again.
  if (kv.count("MAGNIFICATION") && (!ParseDouble(kv["MAGNIFICATION"], c.magnification) ||
                                    c.magnification < 1 || c.magnification > 1.5))
    return bad("bad MAGNIFICATION (from 1 to 1.5)");
  return c;
}

Status WriteCalibrationFile(const std::string& path, const Calibration& cal) {
  return WriteFileKeepingHistory(path, FormatCalibration(cal));
}

Result<Calibration> ReadCalibrationFile(const std::string& path) {
  Result<std::string> text = ReadWholeTextFile(path, 1 << 16);
  if (!text.ok()) return text.status();
  return ParseCalibration(*text, path);
}

double ImageMillimetresPerPixelX(const Calibration* cal, int width) {
  if (cal == nullptr || cal->film()) return kFilmMillimetres / width;
  // An image pixel covers 1 / |map_sx| turned pixels: spacing 0.127 with map_sx 0.5 gives 0.254
  // mm.
  return cal->spacing.x_mm / std::fabs(cal->map_sx);
}

double ImageMillimetresPerPixelY(const Calibration* cal, int height) {
  if (cal == nullptr || cal->film()) return kFilmMillimetres / height;
  return cal->spacing.y_mm / std::fabs(cal->map_sy);
}

PreciseMillimetres PixelToMillimetres(const Calibration* cal, int width, int height, double px,
                                      double py) {
  // Turns y over: with height 1000 and 0.2 mm a pixel, py 250 gives 750 * 0.2 = 150 mm.
  return {px * ImageMillimetresPerPixelX(cal, width),
          (height - py) * ImageMillimetresPerPixelY(cal, height)};
}

std::string CalibrationSummary(const Calibration* cal) {
  if (cal == nullptr || cal->film()) return "film scale: distances assume a 7.345-inch film";
  // Holds the two numbers only; the source name is joined as a string, since one read from a file
  // can have any length.
  char buf[96];
  std::snprintf(buf, sizeof buf, "%.4g x %.4g mm/pixel (", cal->spacing.x_mm, cal->spacing.y_mm);
  return buf + std::string(cal->spacing_source_name()) + ")";
}

std::string ImageSpacingSummary(const Calibration* cal, int width, int height) {
  // A scale of 1 or -1 both ways keeps the source's pixel size, so one pair of figures is enough.
  if (cal == nullptr || cal->film() || (std::fabs(cal->map_sx) == 1 && std::fabs(cal->map_sy) == 1))
    return CalibrationSummary(cal);
  char buf[160];
  std::snprintf(buf, sizeof buf, "%.4g x %.4g mm/pixel (", ImageMillimetresPerPixelX(cal, width),
                ImageMillimetresPerPixelY(cal, height));
  char imported[96];
  std::snprintf(imported, sizeof imported, "; imported at %.4g x %.4g mm/pixel)", cal->spacing.x_mm,
                cal->spacing.y_mm);
  return buf + std::string(cal->spacing_source_name()) + imported;
}

}  // namespace vx
