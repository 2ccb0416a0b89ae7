/*
 * Converts a phase's further landmarks to text lines and back, and saves them in one commit with
 * the phase's main points. Landmarks are matched by short name through the shared landmark table,
 * so line order carries no meaning when reading. The parser fills a local set and returns it only
 * once every line has passed, so a faulty file never yields part of its points.
 */
#include "casefiles/extra_points_file.h"

#include <cstdint>

#include "casefiles/phase_files.h"
#include "casefiles/points_file.h"
#include "casefiles/text_io.h"
#include "mem/atomic_file.h"
#include "mem/file_commit.h"

namespace vx {
namespace {

// Keeps a message on one printable line whatever bytes the file holds.
std::string Shown(std::string_view t) { return EscapeControlBytes(t.substr(0, 40)); }

}  // namespace

std::string EncodeExtraPointsFile(const ExtraPointSet& set) {
  std::string out;
  for (int i = 0; i < kExtraLandmarkCount; ++i) {
    const CephMarkPoint& p = set[static_cast<std::size_t>(i)];
    if (p.Valid == 0) continue;
    // The table lists the landmarks of the points file first, so entry i of this set is row
    // kLandmarkCount + i: with 22 of those, i = 0 is row 22. The parser subtracts the same offset.
    out += kLandmarkTable[static_cast<std::size_t>(kLandmarkCount) + static_cast<std::size_t>(i)]
               .short_name;
    out += ' ';
    out += std::to_string(p.X);
    out += ' ';
    out += std::to_string(p.Y);
    out += kLineEnd;
  }
  return out;
}

Result<ExtraPointSet> ParseExtraPointsFile(std::string_view text, const std::string& name) {
  using R = Result<ExtraPointSet>;
  ExtraPointSet set{};
  for (const TextLine& line : SplitLines(text)) {
    const std::vector<std::string_view> items = SplitWhiteSpace(line.text);
    if (items.empty()) continue;
    const std::string where = name + ": line " + std::to_string(line.number) + ": ";
    if (items.size() != 3)
      return R::Error(where + std::to_string(items.size()) +
                      " items where a landmark has 3 (short name, x, y)");
    const std::optional<int> index = FindLandmarkByShortName(items[0]);
    if (!index) return R::Error(where + "no landmark is called \"" + Shown(items[0]) + "\"");
    // Must come before the subtraction below: a smaller index would go negative and, cast to
    // size_t, point far outside the set.
    if (*index < kLandmarkCount)
      return R::Error(where + "\"" + Shown(items[0]) + "\" belongs in the .ana file");
    CephMarkPoint& p = set[static_cast<std::size_t>(*index - kLandmarkCount)];
    // Valid doubles as the "already read" mark, which works because a point is stored only after
    // its whole line has parsed.
    if (p.Valid != 0) return R::Error(where + "\"" + Shown(items[0]) + "\" is given twice");
    std::int16_t xy[2] = {0, 0};
    for (std::size_t k = 0; k < 2; ++k) {
      const auto v = ParseStrictInteger(items[k + 1], INT16_MIN, INT16_MAX);
      if (!v)
        return R::Error(where + "\"" + Shown(items[k + 1]) +
                        "\" is not a whole number from -32768 to 32767");
      // The narrowing loses nothing, as the parse above was limited to the 16-bit range.
      xy[k] = static_cast<std::int16_t>(*v);
    }
    p = CephMarkPoint{xy[0], xy[1], 1};
  }
  return set;
}

Result<ExtraPointSet> ReadExtraPointsFile(const std::string& path) {
  if (!RegularFileExists(path)) return ExtraPointSet{};
  auto text = ReadWholeTextFile(path, 1u << 20);
  if (!text) return text.status();
  return ParseExtraPointsFile(*text, path);
}

Status WritePhasePoints(const std::string& folder, std::string_view stem, const CephPointSet& set,
                        const ExtraPointSet& extra, const CommitObserver& observer) {
  const std::string points = EncodePointsFile(set);
  const std::string more = EncodeExtraPointsFile(extra);
  std::vector<FileContent> files = {{PhaseFileName(stem, kPointsSuffix), points}};
  // A case that never had a further landmark keeps its folder as it was.
  const std::string lmk = PhaseFileName(stem, kExtraPointsSuffix);
  // An existing file is rewritten even when no landmark is left; otherwise the removed ones would
  // come back at the next read.
  if (!more.empty() || RegularFileExists(folder + "/" + lmk)) files.push_back({lmk, more});
  return WriteFilesTogether(folder, files, nullptr, observer);
}

}  // namespace vx
