/*
 * Turns an evaluated analysis into display texts and a row into the landmark pairs to draw for it.
 * TableLines walks the rows once and passes their numbers to NormText and DeviationText, which
 * round through FormatValue like the values themselves. RowLandmarkLines descends from a measure
 * through its lines and the measures it is computed from until it reaches pairs of landmarks.
 * WrapText stands apart and measures width in characters, not bytes.
 */
#include "analysis/table.h"

#include <algorithm>

namespace vx::analysis {

std::size_t CharacterCount(const std::string& text) {
  std::size_t n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx; leaving them out counts a character once, so
  // the two-byte "±" adds 1.
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

std::string NormText(const NormValue& norm, int decimals) {
  if (norm.range)
    return FormatValue(norm.mean - norm.sd, decimals) + " to " +
           FormatValue(norm.mean + norm.sd, decimals);
  return FormatValue(norm.mean, decimals) + " \xC2\xB1 " + FormatValue(norm.sd, decimals);
}

std::string DeviationText(double sd) {
  const std::string text = FormatValue(sd, 1);
  // The sign is chosen after rounding: 0.04 gives "0.0" without a plus, 1.23 gives "+1.2".
  return text[0] == '-' || text == "0.0" ? text : "+" + text;
}

std::vector<TableLine> TableLines(const Evaluation& evaluation) {
  std::vector<TableLine> out;
  const std::string* group = nullptr;
  for (std::size_t i = 0; i < evaluation.rows.size(); ++i) {
    const RowValue& r = evaluation.rows[i];
    const MeasureDef& m = *r.def;
    // Compares only with the row just above, so the rows of a group must stand together; a name
    // that returns after another group gets its heading again.
    if (!m.group.empty() && (group == nullptr || *group != m.group)) {
      TableLine heading;
      heading.heading = true;
      heading.label = m.group;
      out.push_back(heading);
    }
    group = &m.group;
    TableLine line;
    line.row = static_cast<int>(i);
    line.label = m.label;
    line.unit = UnitText(m.unit);
    if (r.norm) line.norm = NormText(*r.norm, m.decimals);
    if (r.valid) {
      line.value = FormatValue(r.value, m.decimals);
      if (r.deviation) {
        line.deviation_sd = *r.deviation;
        line.deviation = DeviationText(*r.deviation);
      }
    } else {
      line.note = InvalidReason(r);
    }
    out.push_back(std::move(line));
  }
  return out;
}

namespace {

struct LineCollector {
  const Definition& d;
  std::vector<std::pair<int, int>> out;

  int LandmarkOf(const Ref& point) const {
    const PointDef& p = d.points[static_cast<std::size_t>(point.index)];
    return p.kind == PointKind::kLandmark ? p.landmark : -1;
  }
  void Pair(const Ref& a, const Ref& b) {
    const int x = LandmarkOf(a), y = LandmarkOf(b);
    if (x < 0 || y < 0 || x == y) return;
    // Smaller index first, so that (7, 3) and (3, 7) are the same pair and the second is dropped.
    const std::pair<int, int> p{std::min(x, y), std::max(x, y)};
    for (const auto& q : out)
      if (q == p) return;
    out.push_back(p);
  }
  // A line not drawn through two points is followed down to the lines it is built on; this ends
  // only if no line depends on itself.
  void Line(const Ref& line) {
    const LineDef& l = d.lines[static_cast<std::size_t>(line.index)];
    if (l.kind == LineKind::kThrough) {
      Pair(l.points[0], l.points[1]);
    } else {
      for (const Ref& base : l.lines) Line(base);
    }
  }
  void Measure(const MeasureDef& m) {
    for (const Ref& l : m.lines) Line(l);
    if (m.kind == MeasureKind::kVertexAngle) {
      Pair(m.points[1], m.points[0]);
      Pair(m.points[1], m.points[2]);
    } else if (m.kind == MeasureKind::kDistance) {
      Pair(m.points[0], m.points[1]);
    }
    for (const Ref& v : m.measures) Measure(d.measures[static_cast<std::size_t>(v.index)]);
  }
};

}  // namespace

std::vector<std::pair<int, int>> RowLandmarkLines(const Definition& definition,
                                                  const MeasureDef& row) {
  LineCollector c{definition, {}};
  c.Measure(row);
  return c.out;
}

std::vector<std::string> WrapText(const std::string& text, std::size_t columns) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t start = 0;
  // Runs of spaces yield empty words, which are skipped. With 5 columns "aa bb cc" becomes "aa bb"
  // and "cc".
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    if (!word.empty()) {
      const std::string longer = line.empty() ? word : line + " " + word;
      if (!line.empty() && CharacterCount(longer) > columns) {
        lines.push_back(line);
        line = word;
      } else {
        line = longer;
      }
    }
    start = end + 1;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace vx::analysis
