/*
 * Turns placed landmarks into the rows of an analysis: derived points and lines first, then
 * measurements, then each row's norm and deviation. Evaluate is the main path. It settles one
 * distance factor from the image and norm scales, runs an Evaluator once over the whole
 * definition, and builds the rows from the resulting values. A missing landmark or degenerate
 * construction travels as an empty optional through whatever depends on it, so one gap blanks only
 * the affected rows. The remaining functions list landmarks still to be placed and word results
 * for display.
 */
#include "analysis/evaluate.h"

#include <charconv>
#include <cmath>

namespace vx::analysis {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegreesPerRadian = 180 / kPi;

// A directed line in parametric form, origin + t * dir. The direction keeps whatever length it was
// built with, so formulas that need a distance or a foot must divide that length out.
struct Line2 {
  Point2 origin;
  Point2 dir;
};

Point2 Minus(Point2 a, Point2 b) { return {a.x - b.x, a.y - b.y}; }
double Dot(Point2 a, Point2 b) { return a.x * b.x + a.y * b.y; }
// Positive when b points to the left of a, taking y as pointing up; the signs of angles and of
// point-to-line distances all rest on this.
double Cross(Point2 a, Point2 b) { return a.x * b.y - a.y * b.x; }
double Length(Point2 a) { return std::hypot(a.x, a.y); }

// Turns v counter-clockwise with y up: (1, 0) by 90 degrees becomes (0, 1).
Point2 Rotated(Point2 v, double degrees) {
  const double r = degrees / kDegreesPerRadian;
  const double c = std::cos(r), s = std::sin(r);
  return {v.x * c - v.y * s, v.x * s + v.y * c};
}

// Keeps infinities and NaN out of the value table, so an overflowing calculation reads as no
// value, just like a missing landmark.
std::optional<double> Finite(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

// Holds one result slot for each point, line and measure of the definition, in the definition's
// own indexing. An empty slot means not computed yet or not computable. The definition and the
// landmarks are held by reference and must outlive the object, and values() is meaningful only
// after Run().
class Evaluator {
 public:
  Evaluator(const Definition& d, const LandmarkPositions& lm, double factor)
      : d_(d), lm_(lm), factor_(factor) {
    points_.resize(d.points.size());
    lines_.resize(d.lines.size());
    values_.resize(d.measures.size());
  }

  void Run() {
    // Points and lines may be built on each other: repeat until nothing
    // more comes out (their orders are each consistent within themselves).
    for (std::size_t pass = 0; pass <= d_.points.size() + d_.lines.size(); ++pass) {
      // Each further pass needs at least one newly filled slot in the one before, so the bound of
      // points plus lines plus one is enough even if every pass fills a single slot. Items resting
      // on a missing landmark stay empty and do not keep the loop going.
      bool changed = false;
      for (int i : d_.point_order) {
        if (points_[static_cast<std::size_t>(i)]) continue;
        points_[static_cast<std::size_t>(i)] = PointOf(d_.points[static_cast<std::size_t>(i)]);
        changed |= points_[static_cast<std::size_t>(i)].has_value();
      }
      for (int i : d_.line_order) {
        if (lines_[static_cast<std::size_t>(i)]) continue;
        lines_[static_cast<std::size_t>(i)] = LineOf(d_.lines[static_cast<std::size_t>(i)]);
        changed |= lines_[static_cast<std::size_t>(i)].has_value();
      }
      if (!changed) break;
    }
    // One pass is enough here: points and lines are final by now, and measure_order puts each
    // measure after the ones it uses.
    for (int i : d_.measure_order)
      values_[static_cast<std::size_t>(i)] = ValueOf(d_.measures[static_cast<std::size_t>(i)]);
  }

  const std::vector<std::optional<double>>& values() const { return values_; }

 private:
  // The three lookups need a resolved Ref: the initial index of -1 would become a huge unsigned
  // subscript. They return the slot itself, which may be empty, so callers test it before use.
  const std::optional<Point2>& P(const Ref& r) const {
    return points_[static_cast<std::size_t>(r.index)];
  }
  const std::optional<Line2>& L(const Ref& r) const {
    return lines_[static_cast<std::size_t>(r.index)];
  }
  const std::optional<double>& M(const Ref& r) const {
    return values_[static_cast<std::size_t>(r.index)];
  }

  std::optional<Point2> PointOf(const PointDef& p) const {
    switch (p.kind) {
      case PointKind::kLandmark:
        return lm_[static_cast<std::size_t>(p.landmark)];
      case PointKind::kMidpoint: {
        const auto& a = P(p.points[0]);
        const auto& b = P(p.points[1]);
        if (!a || !b) return std::nullopt;
        return Point2{(a->x + b->x) / 2, (a->y + b->y) / 2};
      }
      case PointKind::kFoot: {
        const auto& q = P(p.points[0]);
        const auto& l = L(p.lines[0]);
        if (!q || !l) return std::nullopt;
        // t counts in lengths of dir, hence the division by its squared length. With origin (0,
        // 0), dir (2, 0) and q (3, 5), t is 6 / 4 = 1.5 and the foot is (3, 0).
        const double t = Dot(Minus(*q, l->origin), l->dir) / Dot(l->dir, l->dir);
        return Point2{l->origin.x + t * l->dir.x, l->origin.y + t * l->dir.y};
      }
      case PointKind::kIntersection: {
        const auto& a = L(p.lines[0]);
        const auto& b = L(p.lines[1]);
        if (!a || !b) return std::nullopt;
        const double den = Cross(a->dir, b->dir);
        // Lines within a hundred-thousandth of a degree of parallel meet
        // nowhere useful.
        if (!(std::fabs(den) > 1e-7 * Length(a->dir) * Length(b->dir))) return std::nullopt;
        // Solves for the position along a. With a from (0, 0) along (1, 0) and b from (2, -1)
        // along (0, 1), den is 1 and t is 2, so they meet at (2, 0).
        const double t = Cross(Minus(b->origin, a->origin), b->dir) / den;
        return Point2{a->origin.x + t * a->dir.x, a->origin.y + t * a->dir.y};
      }
      case PointKind::kAlong: {
        const auto& l = L(p.lines[0]);
        if (!l) return std::nullopt;
        // The distance is given at the norms' scale while points are in image coordinates, so the
        // factor is divided out here and multiplied back in when a distance is measured. At a
        // factor of 1.08, 10 mm becomes about 9.26 in the image.
        const double t = p.distance / factor_ / Length(l->dir);
        return Point2{l->origin.x + t * l->dir.x, l->origin.y + t * l->dir.y};
      }
    }
    return std::nullopt;
  }

  std::optional<Line2> LineOf(const LineDef& l) const {
    Line2 out;
    if (l.kind == LineKind::kThrough) {
      const auto& a = P(l.points[0]);
      const auto& b = P(l.points[1]);
      if (!a || !b) return std::nullopt;
      out = {*a, Minus(*b, *a)};
    } else {
      const auto& base = L(l.lines[0]);
      const auto& through = P(l.points[0]);
      if (!base || !through) return std::nullopt;
      out.origin = *through;
      // Perpendicular: a quarter turn clockwise, so that a line running
      // forward gives one running down the face, whose left is in front.
      if (l.kind == LineKind::kPerpendicular) out.dir = {base->dir.y, -base->dir.x};
      if (l.kind == LineKind::kParallel) out.dir = base->dir;
      if (l.kind == LineKind::kRotated) out.dir = Rotated(base->dir, l.degrees);
    }
    // Guarantees every stored line a finite direction of non-zero length, which the divisions by
    // that length elsewhere rely on. Two coinciding points therefore give no line.
    if (!(Length(out.dir) > 0) || !std::isfinite(Length(out.dir))) return std::nullopt;
    return out;
  }

  std::optional<double> ValueOf(const MeasureDef& m) const {
    // Returns the reciprocal of the length, not a vector; multiplying a dot or cross product by it
    // gives a true distance along or across the line.
    auto unit = [](Point2 v) { return 1 / Length(v); };
    switch (m.kind) {
      case MeasureKind::kVertexAngle: {
        const auto &a = P(m.points[0]), &v = P(m.points[1]), &b = P(m.points[2]);
        if (!a || !v || !b) return std::nullopt;
        const Point2 u = Minus(*a, *v), w = Minus(*b, *v);
        if (!(Length(u) > 0) || !(Length(w) > 0)) return std::nullopt;
        // atan2 of cross and dot needs no normalised arms and stays accurate near 0 and 180
        // degrees. Arms (1, 0) and (0, 2) give atan2(2, 0), which is 90.
        return Finite(std::fabs(std::atan2(Cross(u, w), Dot(u, w))) * kDegreesPerRadian);
      }
      case MeasureKind::kAngle:
      case MeasureKind::kBetween: {
        const auto &a = L(m.lines[0]), &b = L(m.lines[1]);
        if (!a || !b) return std::nullopt;
        double deg = std::atan2(Cross(a->dir, b->dir), Dot(a->dir, b->dir)) * kDegreesPerRadian;
        // atan2 can return either -180 or 180 for opposite directions, depending on the sign of a
        // zero; folding them together gives such lines one value, 180.
        if (deg <= -180) deg += 360;
        return Finite(m.kind == MeasureKind::kBetween ? std::fabs(deg) : deg);
      }
      case MeasureKind::kDistance: {
        const auto &a = P(m.points[0]), &b = P(m.points[1]);
        if (!a || !b) return std::nullopt;
        return Finite(Length(Minus(*b, *a)) * factor_);
      }
      case MeasureKind::kPointLine: {
        const auto& a = P(m.points[0]);
        const auto& l = L(m.lines[0]);
        if (!a || !l) return std::nullopt;
        // For a line from (0, 0) along (2, 0) and the point (3, 4), the cross product is 8 and
        // half of it is 4, positive because the point lies to the left.
        return Finite(Cross(l->dir, Minus(*a, l->origin)) * unit(l->dir) * factor_);
      }
      case MeasureKind::kProjection:
      case MeasureKind::kAlongLine:
      case MeasureKind::kAcrossLine: {
        const auto &a = P(m.points[0]), &b = P(m.points[1]);
        const auto& l = L(m.lines[0]);
        if (!a || !b || !l) return std::nullopt;
        // Projection takes P - Q while the along and across kinds take Q - P, so the same two
        // points give opposite signs in projection and along.
        if (m.kind == MeasureKind::kProjection)
          return Finite(Dot(Minus(*a, *b), l->dir) * unit(l->dir) * factor_);
        if (m.kind == MeasureKind::kAlongLine)
          return Finite(Dot(Minus(*b, *a), l->dir) * unit(l->dir) * factor_);
        return Finite(Cross(l->dir, Minus(*b, *a)) * unit(l->dir) * factor_);
      }
      case MeasureKind::kRatio:
      case MeasureKind::kPercent: {
        const auto &a = M(m.measures[0]), &b = M(m.measures[1]);
        // A zero divisor gives no value. Both operands already carry the distance factor if they
        // are distances, so it cancels in their ratio.
        if (!a || !b || *b == 0) return std::nullopt;
        return Finite(*a / *b * (m.kind == MeasureKind::kPercent ? 100 : 1));
      }
      case MeasureKind::kSum: {
        double s = 0;
        for (const Ref& r : m.measures) {
          if (!M(r)) return std::nullopt;
          s += *M(r);
        }
        return Finite(s);
      }
      case MeasureKind::kDifference: {
        const auto &a = M(m.measures[0]), &b = M(m.measures[1]);
        if (!a || !b) return std::nullopt;
        return Finite(*a - *b);
      }
      case MeasureKind::kConstantMinus: {
        const auto& a = M(m.measures[0]);
        if (!a) return std::nullopt;
        return Finite(m.constant - *a);
      }
    }
    return std::nullopt;
  }

  const Definition& d_;
  const LandmarkPositions& lm_;
  double factor_;
  std::vector<std::optional<Point2>> points_;
  std::vector<std::optional<Line2>> lines_;
  std::vector<std::optional<double>> values_;
};

std::string Percent(double magnification) {
  return FormatValue((magnification - 1) * 100, 1) + " %";
}

}  // namespace

// Returns the number that image distances are multiplied by to be comparable with the norms, and
// describes the choice in note, which may be null. Norms not on film are expected to carry a
// magnification of 1.
double DistanceFactor(const ImageScale& image, const NormScale& norms, std::string* note) {
  const std::string at_norms =
      norms.film ? "film millimetres at " + Percent(norms.magnification) + " magnification"
                 : "anatomical millimetres";
  auto say = [&](const std::string& s) {
    if (note) *note = s;
  };
  if (image.anatomical) {
    if (!norms.film) {
      say("Distances in anatomical millimetres, as the norms");
      return 1;
    }
    say("Distances converted from anatomical millimetres to " + at_norms + ", as the norms");
    return norms.magnification;
  }
  // Written as a negation so that NaN counts as unknown along with zero and negative values; the
  // distances are then left unscaled.
  if (!(image.magnification > 0)) {
    say("Distances in film millimetres of unknown magnification, compared as they are with "
        "norms in " +
        at_norms);
    return 1;
  }
  // Dividing by the image's magnification gives true size, and multiplying by the norms' gives
  // theirs. A film at 1.10 against anatomical norms gives 1 / 1.10, so 55 mm on film is compared
  // as 50 mm.
  const double factor = norms.magnification / image.magnification;
  if (std::fabs(factor - 1) < 1e-9) {
    say("Distances in " + at_norms + ", as the norms");
    return 1;
  }
  say("Distances converted from film millimetres at " + Percent(image.magnification) +
      " magnification to " + at_norms + ", as the norms");
  return factor;
}

// Picks the most specific norm that fits the subject, scoring one point for a matching sex and one
// for a matching age condition. For a girl of 14, a norm for 'f' from age 12 scores 2 and beats
// one for 'f' alone. Conditions on an unknown age do not match.
std::optional<NormValue> ChooseNorm(const MeasureDef& row, const Subject& subject,
                                    const std::vector<std::optional<double>>& values) {
  const NormDef* best = nullptr;
  int best_score = -1;
  for (const NormDef& n : row.norms) {
    int score = 0;
    if (n.sex != 0) {
      if (n.sex != subject.sex) continue;
      ++score;
    }
    if (n.age_from) {
      if (!subject.age_years || *subject.age_years < *n.age_from ||
          (n.age_below && !(*subject.age_years < *n.age_below)))
        continue;
      ++score;
    }
    // Strictly greater, so the first listed wins a tie; starting from -1 lets an unconditional
    // norm with score 0 be chosen.
    if (score > best_score) {
      best = &n;
      best_score = score;
    }
  }
  if (best == nullptr) return std::nullopt;
  if (!best->table_by) return NormValue{best->mean, best->sd, best->range};
  const std::optional<double>& at = values[static_cast<std::size_t>(best->table_by->index)];
  // Without the indexing measurement there is no norm at all; the next best candidate is not
  // tried.
  if (!at) return std::nullopt;
  const std::vector<NormTableEntry>& t = best->table;
  // Values outside the table take the end entry rather than being extrapolated. The table must be
  // non-empty and ascending in at.
  if (*at <= t.front().at) return NormValue{t.front().mean, t.front().sd, false};
  if (*at >= t.back().at) return NormValue{t.back().mean, t.back().sd, false};
  for (std::size_t i = 1; i < t.size(); ++i) {
    if (*at > t[i].at) continue;
    // Linear interpolation in the first interval reaching the value. Between 60 with mean 80 and
    // 70 with mean 90, a value of 65 has w = 0.5 and gives a mean of 85.
    const double w = (*at - t[i - 1].at) / (t[i].at - t[i - 1].at);
    return NormValue{t[i - 1].mean + w * (t[i].mean - t[i - 1].mean),
                     t[i - 1].sd + w * (t[i].sd - t[i - 1].sd), false};
  }
  return NormValue{t.back().mean, t.back().sd, false};
}

Evaluation Evaluate(const Definition& definition, const LandmarkPositions& landmarks,
                    const ImageScale& image, const Subject& subject) {
  Evaluation out;
  if (definition.scale)
    out.distance_factor = DistanceFactor(image, *definition.scale, &out.scale_note);
  Evaluator ev(definition, landmarks, out.distance_factor);
  ev.Run();
  for (std::size_t i = 0; i < definition.measures.size(); ++i) {
    const MeasureDef& m = definition.measures[i];
    if (!m.row) continue;
    RowValue r;
    // Points into the caller's definition, which must therefore outlive the returned Evaluation.
    r.def = &m;
    const std::optional<double>& v = ev.values()[i];
    r.valid = v.has_value();
    // An invalid row carries 0, so readers must check valid before using the value.
    r.value = v ? *v : 0;
    for (int lm : m.landmarks)
      if (!landmarks[static_cast<std::size_t>(lm)]) r.missing.push_back(lm);
    r.norm = ChooseNorm(m, subject, ev.values());
    if (r.valid && r.norm) r.deviation = (r.value - r.norm->mean) / r.norm->sd;
    out.rows.push_back(std::move(r));
  }
  return out;
}

// Flags landmarks by table index, so one shared by several analyses is listed once and the result
// comes out in table order.
std::vector<int> LandmarksToPlace(const std::vector<const Definition*>& analyses,
                                  const LandmarkPositions& landmarks) {
  std::array<bool, kAllLandmarkCount> wanted{};
  for (const Definition* d : analyses)
    for (const MeasureDef* row : Rows(*d))
      for (int lm : row->landmarks) wanted[static_cast<std::size_t>(lm)] = true;
  std::vector<int> out;
  for (int i = 0; i < kAllLandmarkCount; ++i)
    if (wanted[static_cast<std::size_t>(i)] && !landmarks[static_cast<std::size_t>(i)])
      out.push_back(i);
  return out;
}

// Meant for rows whose valid is false, since it does not check: an empty missing list is taken to
// mean that the geometry failed.
std::string InvalidReason(const RowValue& row) {
  if (row.missing.empty()) return "zero-length direction or parallel lines";
  std::string s = "needs ";
  for (std::size_t i = 0; i < row.missing.size(); ++i) {
    if (i) s += ", ";
    s += kLandmarkTable[static_cast<std::size_t>(row.missing[i])].short_name;
  }
  return s;
}

std::string FormatValue(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  double r = std::round(value * scale) / scale;
  // Replaces negative zero with plain zero: -0.04 at one decimal rounds to -0 and would otherwise
  // print as "-0.0".
  if (r == 0) r = 0;
  char buf[64];
  const auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, r, std::chars_format::fixed, decimals);
  // to_chars fails instead of truncating when the digits do not fit, as with 1e70 in this buffer,
  // and the text is then "?".
  return ec == std::errc() ? std::string(buf, end) : std::string("?");
}

}  // namespace vx::analysis
