/*
 * Turns the text of an analysis definition into a Definition whose references are indices and
 * whose parts are listed in build order. ParseDefinition cuts the text into lines, Tokenise splits
 * each into items, and Parser::Line stores what the keyword asks for, keeping references as bare
 * names so that a line may use something defined further down. Parser::Finish must come last: it
 * resolves the names, lets Orderer sort the parts and derive landmarks and units, and then checks
 * the scale. The first Fault met on this path ends the reading and becomes the error message.
 */
#include "analysis/definition.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <map>

#include "ceph/landmarks.h"

namespace vx::analysis {

// The texts are literals, so the caller frees nothing. A ratio has no unit sign and gives an empty
// text, not a null pointer.
const char* UnitText(Unit unit) {
  switch (unit) {
    case Unit::kDegrees:
      return "deg";
    case Unit::kMillimetres:
      return "mm";
    case Unit::kRatio:
      return "";
    case Unit::kPercent:
      return "%";
  }
  return "";
}

namespace {

// A fault found while reading; turned into the message at the one place
// that knows the file name.
struct Fault {
  int line;
  std::string what;
};

// Keeps messages short and on one line: at most 40 bytes are shown and control characters become
// '?'. The cast matters where char is signed, since bytes from 0x80 on would otherwise compare
// below 0x20 and be replaced too.
std::string Quoted(std::string_view t) {
  std::string s = "\"";
  for (char c : t.substr(0, 40)) s += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
  return s + "\"";
}

// The quoted flag outlives the quotation marks because the grammar depends on it: a quoted item
// can be a row's label, but neither a line's keyword nor its "=" sign.
struct Token {
  std::string text;
  bool quoted = false;
};

// White-space separated items; "..." is one item; '#' starts a comment.
std::optional<Fault> Tokenise(std::string_view line, int number, std::vector<Token>& out) {
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') {
      ++i;
    } else if (c == '#') {
      // Reached only where an item would start, so a '#' inside an unquoted item, as in a#b, or
      // inside a quotation is ordinary text.
      break;
    } else if (c == '"') {
      // There is no escape for a quotation mark, and a quotation cannot run on to the next line
      // because the search sees one line. An empty quotation still yields an item.
      const std::size_t end = line.find('"', i + 1);
      if (end == std::string_view::npos) return Fault{number, "a quotation is not closed"};
      out.push_back({std::string(line.substr(i + 1, end - i - 1)), true});
      i = end + 1;
    } else {
      // The stop characters must be the same as the white space skipped above. One that stopped
      // the item here but was not skipped there would give an empty item, leave i where it is and
      // loop for ever.
      std::size_t end = i;
      while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r' &&
             line[end] != '\v' && line[end] != '\f')
        ++end;
      out.push_back({std::string(line.substr(i, end - i)), false});
      i = end;
    }
  }
  return std::nullopt;
}

// Accepts the text only if the whole of it is a finite number, so "1.5x" and "" give nullopt.
// from_chars ignores the locale but does not take a leading '+', hence the removal, and it does
// read "inf" and "nan", hence the isfinite test.
std::optional<double> Number(std::string_view t) {
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  double v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// The text of tokens from `from` on, joined by single spaces.
std::string Rest(const std::vector<Token>& t, std::size_t from) {
  std::string s;
  for (std::size_t i = from; i < t.size(); ++i) {
    if (!s.empty()) s += ' ';
    s += t[i].text;
  }
  return s;
}

// The letter ranges are spelled out so that the answer does not depend on the locale. A name may
// start with a digit or a dash, and "=" can never be one.
bool IsIdentifier(std::string_view t) {
  if (t.empty()) return false;
  for (char c : t) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-' || c == '\'' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// Collects one definition: Line is called for each non-empty line in file order, then Finish once.
// The current group, the number of decimals and the open norm table carry over from line to line,
// so the order of the calls matters.
class Parser {
 public:
  explicit Parser(Definition& d) : d_(d) {}

  // Needs at least one token; ParseDefinition skips empty lines and refuses a quoted first item
  // before calling.
  std::optional<Fault> Line(const std::vector<Token>& t, int n) {
    const std::string& key = t[0].text;
    if (key == "analysis") return Analysis(t, n);
    if (key == "title") {
      if (t.size() < 2) return Fault{n, "\"title\" needs a text"};
      d_.title = Rest(t, 1);
      return std::nullopt;
    }
    if (key == "source") {
      if (t.size() < 2) return Fault{n, "\"source\" needs a text"};
      // Repeated "source" lines add up to one text, whereas a repeated "title" replaces the
      // earlier one.
      if (!d_.source.empty()) d_.source += ' ';
      d_.source += Rest(t, 1);
      return std::nullopt;
    }
    if (key == "scale") return Scale(t, n);
    if (key == "decimals") {
      if (t.size() != 2) return Fault{n, "\"decimals\" needs one number"};
      const auto v = Number(t[1].text);
      // Comparing with floor refuses fractions such as 1.5, and the range test comes before the
      // cast so that the value is known to fit an int.
      if (!v || *v != std::floor(*v) || *v < 0 || *v > 6)
        return Fault{n, Quoted(t[1].text) + " is not a number of decimals from 0 to 6"};
      decimals_ = static_cast<int>(*v);
      return std::nullopt;
    }
    if (key == "group") {
      // Rest gives an empty text when nothing follows the keyword, so a bare "group" line ends the
      // current group.
      group_ = Rest(t, 1);
      return std::nullopt;
    }
    if (key == "point") return Point(t, n);
    if (key == "line") return LineDefinition(t, n);
    // Rows and values are read alike and differ in the row flag: a norm can be attached to a row
    // but not to a value, and Rows leaves values out.
    if (key == "row" || key == "value") return Measure(t, n, key == "row");
    if (key == "norm") return Norm(t, n);
    if (key == "at") return TableEntry(t, n);
    return Fault{n, "unknown keyword " + Quoted(key)};
  }

  std::optional<Fault> Finish();

 private:
  std::optional<Fault> Analysis(const std::vector<Token>& t, int n) {
    if (t.size() != 2 || !IsIdentifier(t[1].text))
      return Fault{n, "\"analysis\" needs one identifier"};
    // An empty id doubles as "not given yet", which works because IsIdentifier refuses an empty
    // name.
    if (!d_.id.empty()) return Fault{n, "\"analysis\" is given twice"};
    d_.id = t[1].text;
    return std::nullopt;
  }

  std::optional<Fault> Scale(const std::vector<Token>& t, int n) {
    if (t.size() == 2 && t[1].text == "anatomical") {
      d_.scale = NormScale{false, 1};
      return std::nullopt;
    }
    if (t.size() == 3 && t[1].text == "film") {
      const auto v = Number(t[2].text);
      if (!v || *v < 0 || *v > 50)
        return Fault{n, Quoted(t[2].text) + " is not a magnification in per cent from 0 to 50"};
      // The percentage becomes a factor: "scale film 8" gives 1 + 8 / 100 = 1.08.
      d_.scale = NormScale{true, 1 + *v / 100};
      return std::nullopt;
    }
    return Fault{n, "\"scale\" is \"film PERCENT\" or \"anatomical\""};
  }

  // "ID =" at t[1], t[2]; the kind at t[3].
  std::optional<Fault> Head(const std::vector<Token>& t, int n, std::size_t eq) {
    // eq is where the "=" has to stand: item 2, or 3 when a measurement has a label. Passing this
    // test also guarantees an item at eq + 1, so the callers may read the kind without a check of
    // their own.
    if (t.size() <= eq + 1 || t[eq].text != "=" || t[eq].quoted)
      return Fault{n, "expected \"" + t[0].text + " NAME = KIND ...\""};
    if (!IsIdentifier(t[1].text)) return Fault{n, Quoted(t[1].text) + " is not a name"};
    // Resolve turns unknown point names into landmarks, so a definition under a landmark's name
    // would hide that landmark.
    if (FindLandmarkByShortName(t[1].text))
      return Fault{n, Quoted(t[1].text) + " is the name of a landmark"};
    // Points, lines and measurements share one map, so a name is unique across the three kinds.
    // Orderer's loop message relies on that for points and lines, which share one path.
    if (auto first = names_.find(t[1].text); first != names_.end())
      return Fault{n, Quoted(t[1].text) + " is defined twice (first on line " +
                          std::to_string(first->second) + ")"};
    names_[t[1].text] = n;
    return std::nullopt;
  }

  std::optional<Fault> Count(const std::vector<Token>& t, int n, std::size_t from, std::size_t args,
                             const char* form) {
    // from is the item after the kind, which Head has shown to exist, so the unsigned difference
    // cannot wrap below zero.
    if (t.size() - from != args)
      return Fault{n, Quoted(t[from - 1].text) + " takes " + std::to_string(args) +
                          (args == 1 ? " item: " : " items: ") + form};
    return std::nullopt;
  }

  std::optional<Fault> Point(const std::vector<Token>& t, int n) {
    if (auto f = Head(t, n, 2)) return f;
    PointDef p;
    p.id = t[1].text;
    p.line = n;
    const std::string& kind = t[3].text;
    // The index stays -1 until Resolve, when the whole file has been read; the line number is kept
    // so that an unknown name is reported where it was used.
    auto ref = [&](std::size_t i) { return Ref{t[i].text, n, -1}; };
    if (kind == "mid") {
      if (auto f = Count(t, n, 4, 2, "POINT POINT")) return f;
      p.kind = PointKind::kMidpoint;
      p.points = {ref(4), ref(5)};
    } else if (kind == "foot") {
      if (auto f = Count(t, n, 4, 2, "POINT LINE")) return f;
      p.kind = PointKind::kFoot;
      p.points = {ref(4)};
      p.lines = {ref(5)};
    } else if (kind == "meet") {
      if (auto f = Count(t, n, 4, 2, "LINE LINE")) return f;
      p.kind = PointKind::kIntersection;
      p.lines = {ref(4), ref(5)};
    } else if (kind == "along") {
      if (auto f = Count(t, n, 4, 2, "LINE MILLIMETRES")) return f;
      p.kind = PointKind::kAlong;
      p.lines = {ref(4)};
      const auto v = Number(t[5].text);
      if (!v) return Fault{n, Quoted(t[5].text) + " is not a number"};
      p.distance = *v;
      // Remembers the first line that needs a scale. A distance in millimetres places the point
      // itself, so a scale is required even if no row is measured in millimetres.
      needs_scale_line_ = needs_scale_line_ ? needs_scale_line_ : n;
    } else {
      return Fault{n, "unknown kind of point " + Quoted(kind) + " (mid, foot, meet, along)"};
    }
    d_.points.push_back(std::move(p));
    return std::nullopt;
  }

  std::optional<Fault> LineDefinition(const std::vector<Token>& t, int n) {
    if (auto f = Head(t, n, 2)) return f;
    LineDef l;
    l.id = t[1].text;
    l.line = n;
    const std::string& kind = t[3].text;
    auto ref = [&](std::size_t i) { return Ref{t[i].text, n, -1}; };
    if (kind == "through") {
      if (auto f = Count(t, n, 4, 2, "FROM TO")) return f;
      l.kind = LineKind::kThrough;
      l.points = {ref(4), ref(5)};
    } else if (kind == "perp" || kind == "parallel") {
      if (auto f = Count(t, n, 4, 2, "LINE POINT")) return f;
      l.kind = kind == "perp" ? LineKind::kPerpendicular : LineKind::kParallel;
      l.lines = {ref(4)};
      l.points = {ref(5)};
    } else if (kind == "rotate") {
      if (auto f = Count(t, n, 4, 3, "LINE DEGREES POINT")) return f;
      l.kind = LineKind::kRotated;
      l.lines = {ref(4)};
      const auto v = Number(t[5].text);
      if (!v) return Fault{n, Quoted(t[5].text) + " is not a number"};
      l.degrees = *v;
      // The point comes after the angle: in "line L = rotate SN 7 S" item 4 is the line SN, item 5
      // the 7 degrees and item 6 the point S.
      l.points = {ref(6)};
    } else {
      return Fault{n,
                   "unknown kind of line " + Quoted(kind) + " (through, perp, parallel, rotate)"};
    }
    d_.lines.push_back(std::move(l));
    return std::nullopt;
  }

  std::optional<Fault> Measure(const std::vector<Token>& t, int n, bool row) {
    MeasureDef m;
    m.row = row;
    m.line = n;
    // Group and decimals are copied as they stand now, so later "group" and "decimals" lines leave
    // this measurement as it is.
    m.group = group_;
    m.decimals = decimals_;
    std::size_t eq = 2;
    // A label moves everything after it by one. In row X "Text" = dist A B the "=" is item 3, the
    // kind item 4 and the operands start at a = 5; without the label they start at a = 4.
    if (t.size() > 2 && t[2].quoted) {
      m.label = t[2].text;
      eq = 3;
    }
    if (auto f = Head(t, n, eq)) return f;
    m.id = t[1].text;
    // Also covers a label given as an empty quotation.
    if (m.label.empty()) m.label = m.id;
    const std::string& kind = t[eq + 1].text;
    const std::size_t a = eq + 2;
    auto ref = [&](std::size_t i) { return Ref{t[i].text, n, -1}; };
    auto count = [&](std::size_t args, const char* form) { return Count(t, n, a, args, form); };
    if (kind == "vertex") {
      if (auto f = count(3, "POINT VERTEX POINT")) return f;
      m.kind = MeasureKind::kVertexAngle;
      m.points = {ref(a), ref(a + 1), ref(a + 2)};
    } else if (kind == "angle" || kind == "between") {
      if (auto f = count(2, "LINE LINE")) return f;
      m.kind = kind == "angle" ? MeasureKind::kAngle : MeasureKind::kBetween;
      m.lines = {ref(a), ref(a + 1)};
    } else if (kind == "dist") {
      if (auto f = count(2, "POINT POINT")) return f;
      m.kind = MeasureKind::kDistance;
      m.points = {ref(a), ref(a + 1)};
    } else if (kind == "pdist") {
      if (auto f = count(2, "POINT LINE")) return f;
      m.kind = MeasureKind::kPointLine;
      m.points = {ref(a)};
      m.lines = {ref(a + 1)};
    } else if (kind == "projdist" || kind == "along" || kind == "across") {
      if (auto f = count(3, "POINT POINT LINE")) return f;
      m.kind = kind == "projdist" ? MeasureKind::kProjection
               : kind == "along"  ? MeasureKind::kAlongLine
                                  : MeasureKind::kAcrossLine;
      m.points = {ref(a), ref(a + 1)};
      m.lines = {ref(a + 2)};
    } else if (kind == "ratio" || kind == "percent" || kind == "diff") {
      if (auto f = count(2, "VALUE VALUE")) return f;
      m.kind = kind == "ratio"     ? MeasureKind::kRatio
               : kind == "percent" ? MeasureKind::kPercent
                                   : MeasureKind::kDifference;
      // The operands keep the order of the text, which matters for a ratio or a difference.
      m.measures = {ref(a), ref(a + 1)};
    } else if (kind == "sum") {
      // "sum" is the one kind with an open number of operands, so Count cannot check it. With the
      // operands starting at a, two of them need a + 2 items.
      if (t.size() < a + 2) return Fault{n, "\"sum\" takes two or more values"};
      m.kind = MeasureKind::kSum;
      for (std::size_t i = a; i < t.size(); ++i) m.measures.push_back(ref(i));
    } else if (kind == "minus") {
      if (auto f = count(2, "CONSTANT VALUE")) return f;
      m.kind = MeasureKind::kConstantMinus;
      const auto v = Number(t[a].text);
      if (!v) return Fault{n, Quoted(t[a].text) + " is not a number"};
      m.constant = *v;
      m.measures = {ref(a + 1)};
    } else {
      return Fault{
          n, "unknown kind of measurement " + Quoted(kind) +
                 " (vertex, angle, between, dist, pdist, projdist, along, across, ratio, percent, "
                 "sum, diff, minus)"};
    }
    d_.measures.push_back(std::move(m));
    return std::nullopt;
  }

  // Reads the conditions first, then tells the three forms of the norm apart by how many items are
  // left and by the first of them. The row's name is not looked up until Resolve, so a norm may
  // stand above its row.
  std::optional<Fault> Norm(const std::vector<Token>& t, int n) {
    if (t.size() < 3) return Fault{n, "expected \"norm ROW [sex m|f] [age FROM-BELOW] MEAN SD\""};
    NormDef norm;
    norm.line = n;
    std::size_t i = 2;
    // Conditions come in either order, and a repeated one replaces the earlier. The test of i + 1
    // makes sure that the word has a value after it.
    while (i + 1 < t.size() && (t[i].text == "sex" || t[i].text == "age")) {
      if (t[i].text == "sex") {
        if (t[i + 1].text != "m" && t[i + 1].text != "f")
          return Fault{n, "sex is \"m\" or \"f\", not " + Quoted(t[i + 1].text)};
        norm.sex = t[i + 1].text[0];
      } else {
        const std::string& band = t[i + 1].text;
        const std::size_t dash = band.find('-');
        const auto from = Number(std::string_view(band).substr(0, dash));
        const std::string below = dash == std::string::npos ? "" : band.substr(dash + 1);
        const auto to = below.empty() ? std::optional<double>() : Number(below);
        // "9-12" gives from 9 and below 12, while "18-" leaves the upper end open. "12" has no
        // dash, "-12" has no lower end and "9-9" is empty, so these are refused.
        if (dash == std::string::npos || !from || (!below.empty() && (!to || *to <= *from)))
          return Fault{
              n, "age band " + Quoted(band) + " is not FROM-BELOW in years (\"9-12\", \"18-\")"};
        norm.age_from = from;
        norm.age_below = to;
      }
      i += 2;
    }
    const std::size_t left = t.size() - i;
    // Has to be tested before the plain MEAN SD form, which also has two items left and would
    // report "table" as a bad number.
    if (left == 2 && t[i].text == "table") {
      norm.table_by = Ref{t[i + 1].text, n, -1};
    } else if (left == 3 && t[i].text == "range") {
      const auto lo = Number(t[i + 1].text), hi = Number(t[i + 2].text);
      if (!lo) return Fault{n, Quoted(t[i + 1].text) + " is not a number"};
      if (!hi) return Fault{n, Quoted(t[i + 2].text) + " is not a number"};
      if (!(*hi > *lo)) return Fault{n, "a range runs from the smaller to the larger number"};
      norm.range = true;
      norm.lo = *lo;
      norm.hi = *hi;
      // A range is stored as its middle and half its width as well: 4 to 10 gives mean 7 and SD 3.
      // The test above excludes equal ends, so the SD stays above zero as in the other form.
      norm.mean = (*lo + *hi) / 2;
      norm.sd = (*hi - *lo) / 2;
    } else if (left == 2) {
      const auto mean = Number(t[i].text), sd = Number(t[i + 1].text);
      if (!mean) return Fault{n, Quoted(t[i].text) + " is not a number"};
      if (!sd || !(*sd > 0)) return Fault{n, Quoted(t[i + 1].text) + " is not a positive SD"};
      norm.mean = *mean;
      norm.sd = *sd;
    } else {
      return Fault{n, "expected MEAN SD, \"range LO HI\" or \"table VALUE\" after the conditions"};
    }
    pending_norms_.push_back({t[1].text, norm});
    // Opens this norm for the "at" lines that follow, or closes the table when the norm has none.
    // An index is kept because a pointer would dangle once pending_norms_ grows.
    last_table_ = norm.table_by ? static_cast<int>(pending_norms_.size()) - 1 : -1;
    return std::nullopt;
  }

  std::optional<Fault> TableEntry(const std::vector<Token>& t, int n) {
    if (last_table_ < 0) return Fault{n, "\"at\" follows a \"norm ... table\" line"};
    if (t.size() != 4) return Fault{n, "expected \"at VALUE MEAN SD\""};
    double v[3];
    for (std::size_t k = 0; k < 3; ++k) {
      const auto x = Number(t[k + 1].text);
      if (!x) return Fault{n, Quoted(t[k + 1].text) + " is not a number"};
      v[k] = *x;
    }
    if (!(v[2] > 0)) return Fault{n, Quoted(t[3].text) + " is not a positive SD"};
    auto& table = pending_norms_[static_cast<std::size_t>(last_table_)].second.table;
    // The entries must rise strictly, so the table ends up sorted and without two entries at the
    // same value.
    if (!table.empty() && !(v[0] > table.back().at))
      return Fault{n, "table entries go up in the value they are at"};
    table.push_back({v[0], v[1], v[2]});
    return std::nullopt;
  }

  std::optional<Fault> Resolve();

  Definition& d_;
  std::map<std::string, int> names_;  // name -> line defined
  std::string group_;
  int decimals_ = 1;
  // Line number of the first definition that needs a scale, 0 while there is none.
  int needs_scale_line_ = 0;
  // Norms with the name of their row, held back until Resolve can look the row up.
  std::vector<std::pair<std::string, NormDef>> pending_norms_;
  int last_table_ = -1;
};

// Gives the first match, or -1. Names are unique by the time this is used, so the first match is
// the only one.
template <typename T>
int IndexOf(const std::vector<T>& items, const std::string& id) {
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].id == id) return static_cast<int>(i);
  return -1;
}

// Fills in the index of each reference by name and moves the pending norms to their rows. It runs
// after the last line is read, so definitions may stand in any order in the file.
std::optional<Fault> Parser::Resolve() {
  // Landmarks named where a point is expected become points of their own.
  auto point = [&](Ref& r) -> std::optional<Fault> {
    // The points are searched before the landmarks, so the second mention of a landmark finds the
    // point that the first one added and each landmark gets a single point.
    r.index = IndexOf(d_.points, r.name);
    if (r.index >= 0) return std::nullopt;
    if (auto lm = FindLandmarkByShortName(r.name)) {
      PointDef p;
      p.id = r.name;
      p.line = r.line;
      p.landmark = *lm;
      d_.points.push_back(p);
      r.index = static_cast<int>(d_.points.size()) - 1;
      return std::nullopt;
    }
    // Changes nothing but the message: a line's name used as a point is a likelier slip than an
    // unknown landmark and is reported as such.
    if (IndexOf(d_.lines, r.name) >= 0)
      return Fault{r.line, Quoted(r.name) + " is a line, not a point"};
    return Fault{r.line, "unknown landmark " + Quoted(r.name)};
  };
  auto line = [&](Ref& r) -> std::optional<Fault> {
    r.index = IndexOf(d_.lines, r.name);
    if (r.index >= 0) return std::nullopt;
    return Fault{r.line, "unknown line " + Quoted(r.name)};
  };
  auto measure = [&](Ref& r) -> std::optional<Fault> {
    r.index = IndexOf(d_.measures, r.name);
    if (r.index >= 0) return std::nullopt;
    return Fault{r.line, "unknown value " + Quoted(r.name)};
  };
  // Points grow while landmarks are added: walk by index.
  for (std::size_t i = 0; i < d_.points.size(); ++i) {
    for (Ref& r : d_.points[i].points)
      if (auto f = point(r)) return f;
    for (Ref& r : d_.points[i].lines)
      if (auto f = line(r)) return f;
  }
  for (LineDef& l : d_.lines) {
    for (Ref& r : l.points)
      if (auto f = point(r)) return f;
    for (Ref& r : l.lines)
      if (auto f = line(r)) return f;
  }
  for (MeasureDef& m : d_.measures) {
    for (Ref& r : m.points)
      if (auto f = point(r)) return f;
    for (Ref& r : m.lines)
      if (auto f = line(r)) return f;
    for (Ref& r : m.measures)
      if (auto f = measure(r)) return f;
  }
  for (auto& [id, norm] : pending_norms_) {
    const int m = IndexOf(d_.measures, id);
    if (m < 0 || !d_.measures[static_cast<std::size_t>(m)].row)
      return Fault{norm.line, "a norm for " + Quoted(id) + ", which is no row"};
    if (norm.table_by) {
      if (auto f = measure(*norm.table_by)) return f;
      // Cannot be checked in Norm, because the "at" lines come after the norm line.
      if (norm.table.empty()) return Fault{norm.line, "the table has no \"at\" lines"};
    }
    // The norm is copied, so its table reference must have been resolved before this step. Norms
    // of one row keep their order in the file.
    d_.measures[static_cast<std::size_t>(m)].norms.push_back(norm);
  }
  return std::nullopt;
}

// Orders points and lines (one graph: each may be built on the other) and
// measures so that everything follows what it is built on, and collects
// the landmarks of each; a loop is a fault.
class Orderer {
 public:
  // Must be built after Resolve, which still adds points: the tables are sized here once and
  // indexed by the references' indices.
  explicit Orderer(Definition& d) : d_(d) {
    point_state_.assign(d.points.size(), 0);
    line_state_.assign(d.lines.size(), 0);
    measure_state_.assign(d.measures.size(), 0);
    point_lm_.resize(d.points.size());
    line_lm_.resize(d.lines.size());
  }

  // Points and lines go first because VisitMeasure reads their landmark lists without visiting
  // them.
  std::optional<Fault> Run() {
    for (std::size_t i = 0; i < d_.points.size(); ++i)
      if (auto f = Visit(true, static_cast<int>(i))) return f;
    for (std::size_t i = 0; i < d_.lines.size(); ++i)
      if (auto f = Visit(false, static_cast<int>(i))) return f;
    for (std::size_t i = 0; i < d_.measures.size(); ++i)
      if (auto f = VisitMeasure(static_cast<int>(i))) return f;
    return std::nullopt;
  }

 private:
  std::optional<Fault> Loop(const std::string& what, const std::string& id, int line) {
    std::string chain;
    bool in = false;
    // Leaves out the way into the loop: with a, b, c on the path and b met again, the chain reads
    // "b -> c -> b".
    for (const std::string& s : path_) {
      if (s == id) in = true;
      if (in) chain += s + " -> ";
    }
    return Fault{line, what + " " + Quoted(id) + " is built on itself (" + chain + id + ")"};
  }

  // Depth-first walk: everything the item refers to is finished before the item is added to its
  // order. If point P is the foot on line L through A and B, then A and B are done first, then L,
  // then P.
  std::optional<Fault> Visit(bool is_point, int i) {
    std::vector<int>& state = is_point ? point_state_ : line_state_;
    // This reference stays valid through the recursion because the state tables are not resized
    // after the constructor.
    int& s = state[static_cast<std::size_t>(i)];
    const std::string& id = is_point ? d_.points[static_cast<std::size_t>(i)].id
                                     : d_.lines[static_cast<std::size_t>(i)].id;
    const int line = is_point ? d_.points[static_cast<std::size_t>(i)].line
                              : d_.lines[static_cast<std::size_t>(i)].line;
    if (s == 2) return std::nullopt;
    // The item is still being visited further up the call chain, so it depends on itself.
    if (s == 1) return Loop(is_point ? "point" : "line", id, line);
    s = 1;
    path_.push_back(id);
    const std::vector<Ref>& pts = is_point ? d_.points[static_cast<std::size_t>(i)].points
                                           : d_.lines[static_cast<std::size_t>(i)].points;
    const std::vector<Ref>& lns = is_point ? d_.points[static_cast<std::size_t>(i)].lines
                                           : d_.lines[static_cast<std::size_t>(i)].lines;
    std::vector<int> lm;
    if (is_point && d_.points[static_cast<std::size_t>(i)].landmark >= 0)
      lm.push_back(d_.points[static_cast<std::size_t>(i)].landmark);
    for (const Ref& r : pts) {
      if (auto f = Visit(true, r.index)) return f;
      Merge(lm, point_lm_[static_cast<std::size_t>(r.index)]);
    }
    for (const Ref& r : lns) {
      if (auto f = Visit(false, r.index)) return f;
      Merge(lm, line_lm_[static_cast<std::size_t>(r.index)]);
    }
    // Skipped when a fault returns early, which does no harm as the whole run ends there.
    path_.pop_back();
    s = 2;
    (is_point ? point_lm_ : line_lm_)[static_cast<std::size_t>(i)] = lm;
    (is_point ? d_.point_order : d_.line_order).push_back(i);
    return std::nullopt;
  }

  std::optional<Fault> VisitMeasure(int i) {
    MeasureDef& m = d_.measures[static_cast<std::size_t>(i)];
    int& s = measure_state_[static_cast<std::size_t>(i)];
    if (s == 2) return std::nullopt;
    if (s == 1) return Loop("value", m.id, m.line);
    s = 1;
    path_.push_back(m.id);
    std::vector<int> lm;
    for (const Ref& r : m.points) Merge(lm, point_lm_[static_cast<std::size_t>(r.index)]);
    for (const Ref& r : m.lines) Merge(lm, line_lm_[static_cast<std::size_t>(r.index)]);
    for (const Ref& r : m.measures) {
      if (auto f = VisitMeasure(r.index)) return f;
      // Has to follow the visit, which is what fills the operand's landmark list.
      Merge(lm, d_.measures[static_cast<std::size_t>(r.index)].landmarks);
    }
    path_.pop_back();
    s = 2;
    m.landmarks = lm;
    // Sums and differences take over their operands' unit, so this has to wait until the operands
    // have been visited.
    if (auto f = SetUnit(m)) return f;
    d_.measure_order.push_back(i);
    return std::nullopt;
  }

  std::optional<Fault> SetUnit(MeasureDef& m) {
    switch (m.kind) {
      case MeasureKind::kVertexAngle:
      case MeasureKind::kAngle:
      case MeasureKind::kBetween:
        m.unit = Unit::kDegrees;
        return std::nullopt;
      case MeasureKind::kRatio:
        m.unit = Unit::kRatio;
        return std::nullopt;
      case MeasureKind::kPercent:
        m.unit = Unit::kPercent;
        return std::nullopt;
      case MeasureKind::kSum:
      case MeasureKind::kDifference:
      case MeasureKind::kConstantMinus: {
        // The first operand exists for these three kinds, since Measure demands at least one. The
        // others must agree with it, so degrees cannot be added to millimetres; the number in
        // "minus" has no unit of its own and is taken to be in that of the value.
        m.unit = d_.measures[static_cast<std::size_t>(m.measures[0].index)].unit;
        for (const Ref& r : m.measures) {
          const Unit u = d_.measures[static_cast<std::size_t>(r.index)].unit;
          if (u != m.unit)
            return Fault{m.line, Quoted(m.id) + " mixes " + UnitText(m.unit) + " and " +
                                     (*UnitText(u) ? UnitText(u) : "ratios")};
        }
        return std::nullopt;
      }
      // The distance kinds: dist, pdist, projdist, along and across.
      default:
        m.unit = Unit::kMillimetres;
        return std::nullopt;
    }
  }

  // Union without duplicates, sorted afterwards: {1, 4} with {0, 4} gives {0, 1, 4}.
  static void Merge(std::vector<int>& into, const std::vector<int>& from) {
    for (int x : from)
      if (std::find(into.begin(), into.end(), x) == into.end()) into.push_back(x);
    std::sort(into.begin(), into.end());
  }

  Definition& d_;
  // 0 is not visited, 1 on the current path, 2 finished.
  std::vector<int> point_state_, line_state_, measure_state_;
  // Landmarks each point or line rests on, directly or through others; set when its visit
  // finishes.
  std::vector<std::vector<int>> point_lm_, line_lm_;
  // Names of the items being visited, outermost first, for the message about a loop.
  std::vector<std::string> path_;
};

std::optional<Fault> Parser::Finish() {
  if (d_.id.empty()) return Fault{1, "no \"analysis\" line names the analysis"};
  if (d_.title.empty()) return Fault{1, "no \"title\" line"};
  // The order of these steps is fixed: Orderer follows the indices that Resolve fills in, and the
  // scale check below reads the units that Orderer sets.
  if (auto f = Resolve()) return f;
  if (auto f = Orderer(d_).Run()) return f;
  if (Rows(d_).empty()) return Fault{1, "no \"row\" lines"};
  if (!d_.scale) {
    // Only rows count here: a value in millimetres that merely feeds another measurement asks for
    // no scale. A line already noted for an "along" point is kept, otherwise the first such row is
    // reported.
    for (const MeasureDef& m : d_.measures)
      if (m.row && m.unit == Unit::kMillimetres)
        needs_scale_line_ = needs_scale_line_ ? needs_scale_line_ : m.line;
    if (needs_scale_line_)
      return Fault{needs_scale_line_,
                   "distances need a \"scale\" line saying where their norms were measured "
                   "(\"scale film PERCENT\" or \"scale anatomical\")"};
  }
  return std::nullopt;
}

}  // namespace

// The pointers lead into the definition's own measures, so they last no longer than that vector
// stays unchanged. The order is that of the file, not measure_order.
std::vector<const MeasureDef*> Rows(const Definition& definition) {
  std::vector<const MeasureDef*> rows;
  for (const MeasureDef& m : definition.measures)
    if (m.row) rows.push_back(&m);
  return rows;
}

Result<Definition> ParseDefinition(std::string_view text, const std::string& file_name) {
  Definition d;
  d.file = file_name;
  Parser parser(d);
  auto fail = [&](const Fault& f) {
    return Result<Definition>::Error(file_name + ": line " + std::to_string(f.line) + ": " +
                                     f.what);
  };
  int number = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    // The last line need not end in a newline.
    if (end == std::string_view::npos) end = text.size();
    // Counted before the line is looked at, so blank and comment lines keep the numbers in step
    // with the file. The '\r' of a CRLF ending is white space to Tokenise.
    ++number;
    std::vector<Token> tokens;
    if (auto f = Tokenise(text.substr(pos, end - pos), number, tokens)) return fail(*f);
    if (!tokens.empty()) {
      if (tokens[0].quoted) return fail({number, "a line starts with a keyword, not a quotation"});
      if (auto f = parser.Line(tokens, number)) return fail(*f);
    }
    // Steps over the newline; after an unterminated last line pos passes the end of the text,
    // which ends the loop.
    pos = end + 1;
  }
  if (auto f = parser.Finish()) return fail(*f);
  return d;
}

}  // namespace vx::analysis
