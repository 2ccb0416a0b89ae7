#include "casefiles/points_file.h"

#include <cstdint>

#include "casefiles/text_io.h"
#include "mem/atomic_file.h"
#include "mem/file_history.h"

namespace vx {
namespace {

bool IsIntegerText(std::string_view t) {
  std::size_t i = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
  if (i >= t.size()) return false;
  for (; i < t.size(); ++i)
    if (t[i] < '0' || t[i] > '9') return false;
  return true;
}

// Keeps a message on one printable line whatever bytes the file holds.
std::string Printable(std::string_view t) {
  std::string s(t);
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return s;
}

}  // namespace

std::string EncodePointsFile(const CephPointSet& set) {
  std::string out;
  out.reserve(static_cast<std::size_t>(kLandmarkCount) * 14);
  for (const auto& p : set) {
    out += std::to_string(p.X);
    out += ' ';
    out += std::to_string(p.Y);
    out += kLineEnd;
  }
  return out;
}

Status WritePointsFile(const std::string& path, const CephPointSet& set) {
  return WriteFileKeepingHistory(path, EncodePointsFile(set));
}

Result<CephPointSet> ParsePointsFile(std::string_view text, const std::string& name) {
  using R = Result<CephPointSet>;
  CephPointSet set{};
  TokenReader reader(text);
  for (int i = 0; i < kLandmarkCount; ++i) {
    std::int16_t xy[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
      auto token = reader.Next();
      if (!token) {
        // Landmark i belongs on line i + 1 of a well-formed file.
        return R::Error(name + ": line " + std::to_string(i + 1) + ": file ends after " +
                        std::to_string(i) + " of " + std::to_string(kLandmarkCount) + " landmarks");
      }
      auto v = ParseStrictInteger(token->text, INT16_MIN, INT16_MAX);
      if (!v) {
        std::string where = name + ": line " + std::to_string(token->line) + ": ";
        std::string shown = Printable(token->text.substr(0, 40));
        if (IsIntegerText(token->text))
          return R::Error(where + shown + " is outside -32768 .. 32767");
        return R::Error(where + "\"" + shown + "\" is not a whole number");
      }
      xy[k] = static_cast<std::int16_t>(*v);
    }
    set[i].X = xy[0];
    set[i].Y = xy[1];
    set[i].Valid = (xy[0] != 0 || xy[1] != 0) ? 1 : 0;
  }
  // A number left over means one went in where it does not belong and every
  // landmark after it moved by one place; text after the landmarks is kept
  // as it always was.
  if (auto extra = reader.Next(); extra && IsIntegerText(extra->text)) {
    for (const TextLine& line : SplitLines(text)) {
      const std::size_t n = SplitWhiteSpace(line.text).size();
      if (n != 0 && n != 2)
        return R::Error(name + ": line " + std::to_string(line.number) + ": " + std::to_string(n) +
                        " numbers where a landmark has 2");
    }
    return R::Error(name + ": line " + std::to_string(extra->line) + ": numbers after the " +
                    std::to_string(kLandmarkCount) + " landmarks");
  }
  return set;
}

Result<CephPointSet> ReadPointsFile(const std::string& path) {
  auto text = ReadWholeTextFile(path, 1u << 20);
  if (!text) return text.status();
  return ParsePointsFile(*text, path);
}

}  // namespace vx
