/*
 * Turns the text of a warp mesh into two float vectors in one pass. The text is cut at white
 * space, tokens are converted one by one into a flat list, and the list is split into x and y once
 * its length is right. The first bad token ends the parse with an error, so a caller gets a full
 * mesh or none.
 */
#include "warp/mesh_file.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "mem/atomic_file.h"
#include "warp/kel_warp.h"

namespace vx {
namespace {

// The range from '\t' to '\r' also takes in the line feed, so files with CR LF line ends parse
// like the others.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// What strtod accepts in decimal, from_chars takes without the leading '+'.
bool ParseNumber(std::string_view text, double& value) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty() || text[0] == '+') return false;
  double v = 0.0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // A number has to use up its whole token, so "12abc" fails. from_chars also accepts "inf" and
  // "nan", which isfinite turns away.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

// A token as it may be shown on one line.
std::string Printable(std::string_view token) {
  std::string out;
  for (char c : token.substr(0, 40)) {
    // Where char is signed, a UTF-8 byte such as 0xc3 would be negative and count as a control
    // byte; as unsigned it is 195 and is kept as it is.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

Result<DestinationMesh> ParseMeshFile(std::string_view s, const std::string& name) {
  using R = Result<DestinationMesh>;
  std::vector<float> numbers;
  const std::size_t want = 2 * static_cast<std::size_t>(kMeshPoints);
  std::size_t i = 0;
  while (true) {
    while (i < s.size() && IsSpace(s[i])) ++i;
    if (i >= s.size()) break;
    std::size_t j = i;
    while (j < s.size() && !IsSpace(s[j])) ++j;
    const std::string_view token = s.substr(i, j - i);
    double v = 0.0;
    if (!ParseNumber(token, v))
      return R::Error(name + ": '" + Printable(token) + "' is not a number");
    numbers.push_back(static_cast<float>(v));
    i = j;
  }
  // This test also guards the split below, whose iterators would run past the end of a shorter
  // list.
  if (numbers.size() != want) {
    return R::Error(name + ": expected " + std::to_string(want) +
                    " numbers (121 x, then 121 y), found " + std::to_string(numbers.size()));
  }
  DestinationMesh mesh;
  mesh.x.assign(numbers.begin(), numbers.begin() + kMeshPoints);
  mesh.y.assign(numbers.begin() + kMeshPoints, numbers.end());
  return mesh;
}

Result<DestinationMesh> ReadMeshFile(const std::string& path) {
  auto text = ReadWholeTextFile(path, 1u << 20);
  if (!text) return text.status();
  return ParseMeshFile(*text, path);
}

}  // namespace vx
