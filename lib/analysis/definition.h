// An analysis a clinician can read and edit: a plain text definition
// (docs/analysis-definitions.md) parsed into points built from the
// landmarks, directed lines, measurements, their norms and how the rows are
// shown. Parsing only: evaluation is analysis/evaluate.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mem/result.h"

namespace vx::analysis {

enum class Unit { kDegrees, kMillimetres, kRatio, kPercent };

// "deg", "mm", "" or "%".
const char* UnitText(Unit unit);

// The plane distance norms were measured at: on the film or detector, with
// the radiographic magnification of the midsagittal plane (1.08 = 8 %), or
// in true anatomical millimetres (magnification 1).
struct NormScale {
  bool film = false;
  double magnification = 1;
};

enum class PointKind { kLandmark, kMidpoint, kFoot, kIntersection, kAlong };
enum class LineKind { kThrough, kPerpendicular, kParallel, kRotated };
enum class MeasureKind {
  kVertexAngle,   // vertex P V Q: 0 .. 180 degrees at V
  kAngle,         // angle L M: counter-clockwise from L to M, -180 .. 180
  kBetween,       // between L M: the angle of their directions, 0 .. 180
  kDistance,      // dist P Q
  kPointLine,     // pdist P L: positive left of L's direction
  kProjection,    // projdist P Q L: (P - Q) along L, between their feet
  kAlongLine,     // along P Q L: the displacement P -> Q along L
  kAcrossLine,    // across P Q L: the same across L, positive to its left
  kRatio,         // ratio M N: M / N
  kPercent,       // percent M N: 100 M / N
  kSum,           // sum M N ...
  kDifference,    // diff M N: M - N
  kConstantMinus  // minus C M: C - M
};

// A name used in the file, kept with its line for messages.
struct Ref {
  std::string name;
  int line = 0;
  int index = -1;  // into points, lines or measures once resolved
};

struct PointDef {
  std::string id;
  int line = 0;
  PointKind kind = PointKind::kLandmark;
  int landmark = -1;  // kLandmark: index in kLandmarkTable
  std::vector<Ref> points;
  std::vector<Ref> lines;
  double distance = 0;  // kAlong: millimetres at the norms' scale
};

struct LineDef {
  std::string id;
  int line = 0;
  LineKind kind = LineKind::kThrough;
  std::vector<Ref> points;  // kThrough: from, to; otherwise the point it passes
  std::vector<Ref> lines;   // the line it is built on
  double degrees = 0;       // kRotated: counter-clockwise
};

struct NormTableEntry {
  double at = 0;
  double mean = 0;
  double sd = 0;
};

struct NormDef {
  int line = 0;
  char sex = 0;  // 'm', 'f' or 0 for both
  std::optional<double> age_from;
  std::optional<double> age_below;
  bool range = false;  // lo .. hi instead of mean and SD
  double mean = 0, sd = 0, lo = 0, hi = 0;
  std::optional<Ref> table_by;  // a measurement the table is indexed by
  std::vector<NormTableEntry> table;
};

struct MeasureDef {
  std::string id;
  std::string label;  // what the row shows; the id when not given
  int line = 0;
  MeasureKind kind = MeasureKind::kDistance;
  std::vector<Ref> points;
  std::vector<Ref> lines;
  std::vector<Ref> measures;
  double constant = 0;
  Unit unit = Unit::kMillimetres;
  bool row = false;  // shown, or only a value other rows use
  std::string group;
  int decimals = 1;
  std::vector<NormDef> norms;
  std::vector<int> landmarks;  // every landmark it is built from, sorted
};

struct Definition {
  std::string id;
  std::string title;
  std::string source;  // where the norms come from
  std::string file;    // the file it was read from
  std::optional<NormScale> scale;
  std::vector<PointDef> points;  // a point per landmark used, then the built ones
  std::vector<LineDef> lines;
  std::vector<MeasureDef> measures;  // rows in the order shown, and values
  // Points, lines and measures in an order where each comes after what it
  // is built on.
  std::vector<int> point_order;
  std::vector<int> line_order;
  std::vector<int> measure_order;
};

// Parses a definition; `file_name` names it in messages. Fails with
// "FILE: line N: FAULT" on the first fault found: an unknown keyword or
// kind, an unknown landmark or name, a name defined twice, a malformed
// number, a point, line or value built on itself, a norm of no row, a file
// without "analysis", "title" or rows.
Result<Definition> ParseDefinition(std::string_view text, const std::string& file_name);

// The rows only, in order.
std::vector<const MeasureDef*> Rows(const Definition& definition);

}  // namespace vx::analysis
