/*
 * Builds the catalog of analysis definitions from two folders and gathers, from a phase's files,
 * the inputs those analyses need. Loading is tolerant: a bad definition becomes a line in the
 * problems list and the rest still load. Reading a phase is strict: the first file that fails ends
 * it with that file's message. Pixels become millimetres through the phase's calibration, and the
 * same calibration supplies the image scale, so the two agree.
 */
#include "casefiles/phase_analyses.h"

#include <algorithm>
#include <filesystem>

#include "casefiles/extra_points_file.h"
#include "casefiles/phase_analysis.h"
#include "casefiles/phase_files.h"
#include "casefiles/points_file.h"
#include "casefiles/text_io.h"
#include "ceph/steiner.h"
#include "mem/atomic_file.h"

namespace fs = std::filesystem;

namespace vx {

// The pointer leads into the vector, so it holds only until analyses next grows or the catalog
// goes away.
const LoadedAnalysis* AnalysisCatalog::Find(std::string_view id) const {
  for (const LoadedAnalysis& a : analyses)
    if (a.definition.id == id) return &a;
  return nullptr;
}

namespace {

// The "*.txt" files of `folder` by name; a problem when it cannot be listed.
std::vector<std::string> DefinitionFiles(const std::string& folder,
                                         std::vector<std::string>& problems) {
  std::vector<std::string> files;
  std::error_code ec;
  // A missing folder is normal and adds no problem.
  if (folder.empty() || !fs::is_directory(folder, ec)) return files;
  fs::directory_iterator it(folder, ec), end;
  // Incrementing with ec ends the loop on an error instead of throwing; the files found so far are
  // still returned.
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The suffix is matched by case, so "A.TXT" is skipped, and a bare ".txt" is too short to
    // pass.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0 && name[0] != '.')
      files.push_back(it->path().string());
  }
  if (ec) problems.push_back(folder + ": cannot be read (" + ec.message() + ")");
  // Directory order is unspecified. Sorting makes it predictable which of two files with the same
  // identifier counts as the first.
  std::sort(files.begin(), files.end());
  return files;
}

void LoadFolder(const std::string& folder, bool clinic, AnalysisCatalog& catalog) {
  // Kept per folder, which separates a duplicate inside one folder (a problem) from a clinic
  // definition that replaces a built-in one (allowed).
  std::vector<std::string> seen;
  for (const std::string& path : DefinitionFiles(folder, catalog.problems)) {
    auto text = ReadWholeTextFile(path, 1u << 20);
    if (!text) {
      catalog.problems.push_back(text.message());
      continue;
    }
    auto parsed = analysis::ParseDefinition(*text, path);
    if (!parsed) {
      catalog.problems.push_back(parsed.message());
      continue;
    }
    // A copy, because parsed is moved from below while the search still compares against the
    // identifier.
    const std::string id = parsed->id;
    if (std::find(seen.begin(), seen.end(), id) != seen.end()) {
      // Finds the earlier file of this same folder, since that one has already been appended or
      // put over the built-in entry.
      const LoadedAnalysis* first = catalog.Find(id);
      catalog.problems.push_back(path + ": analysis \"" + id + "\" is defined twice (also in " +
                                 (first ? first->definition.file : std::string("?")) + ")");
      continue;
    }
    seen.push_back(id);
    LoadedAnalysis loaded{std::move(*parsed), clinic};
    auto same = std::find_if(catalog.analyses.begin(), catalog.analyses.end(),
                             [&](const LoadedAnalysis& a) { return a.definition.id == id; });
    if (same != catalog.analyses.end())
      *same = std::move(loaded);
    else
      catalog.analyses.push_back(std::move(loaded));
  }
}

}  // namespace

AnalysisCatalog LoadAnalysisCatalog(const std::string& builtin_folder,
                                    const std::string& clinic_folder) {
  AnalysisCatalog catalog;
  // The built-in folder has to load first: the later folder wins when identifiers match.
  LoadFolder(builtin_folder, false, catalog);
  LoadFolder(clinic_folder, true, catalog);
  return catalog;
}

std::string BuiltinAnalysesFolder(const std::string& program_path) {
  std::error_code ec;
  fs::path program = fs::weakly_canonical(program_path, ec);
  if (ec) program = program_path;
  const fs::path dir = program.parent_path();
  std::vector<fs::path> candidates = {dir / "analyses",
                                      dir / ".." / "share" / "vorantix" / "analyses"};
#ifdef VX_SOURCE_ANALYSES_DIR
  candidates.emplace_back(VX_SOURCE_ANALYSES_DIR);
#endif
  for (const fs::path& c : candidates)
    if (fs::is_directory(c, ec)) return c.lexically_normal().string();
  return "";
}

std::string CaseRootOf(const std::string& case_dir) {
  // Trailing separators are stripped first, or the parent of "cases/12/" would be "cases/12"
  // instead of "cases". The has_relative_path test ends the loop at "/", which is its own parent.
  // A bare "12" gives ".".
  fs::path p(case_dir);
  while (p.has_relative_path() && p.filename().empty()) p = p.parent_path();
  const fs::path parent = p.parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

analysis::LandmarkPositions LandmarkPositionsOf(const CephPointSet& points,
                                                const ExtraPointSet& extra, const Calibration* cal,
                                                const PhaseImageHeader& size) {
  analysis::LandmarkPositions out{};
  auto at = [&](const CephMarkPoint& p) {
    const PreciseMillimetres mm = PixelToMillimetres(cal, size.width, size.height, p.X, p.Y);
    return analysis::Point2{mm.x, mm.y};
  };
  for (int i = 0; i < kLandmarkCount; ++i) {
    const CephMarkPoint& p = points[static_cast<std::size_t>(i)];
    // These two have their own placement test, so Valid alone does not decide for them.
    const bool placed = (i == kGnathion || i == kGonion) ? MandibularPointPlaced(p) : p.Valid != 0;
    if (placed) out[static_cast<std::size_t>(i)] = at(p);
  }
  for (int i = 0; i < kExtraLandmarkCount; ++i) {
    const CephMarkPoint& p = extra[static_cast<std::size_t>(i)];
    if (p.Valid != 0)
      out[static_cast<std::size_t>(kLandmarkCount) + static_cast<std::size_t>(i)] = at(p);
  }
  return out;
}

analysis::ImageScale ImageScaleOf(const Calibration* cal) {
  // A film calibration is treated like none at all: not anatomical, magnification 0.
  if (cal == nullptr || cal->film()) return {false, 0};
  return {cal->plane == ScalePlane::kAnatomical, cal->magnification};
}

analysis::Subject SubjectOf(const PatientRecord& record) {
  analysis::Subject s;
  const std::string_view sex = record.Sex;
  if (sex == "f" || sex == "F") s.sex = 'f';
  if (sex == "m" || sex == "M") s.sex = 'm';
  // Months count only beside valid years: 12 and 6 give 12.5, while 12 with months "12", outside 0
  // to 11, gives 12.0. Without valid years the age stays unset.
  const auto years = ParseStrictInteger(record.AgeYears, 0, 200);
  const auto months = ParseStrictInteger(record.AgeMonths, 0, 11);
  if (years)
    s.age_years =
        static_cast<double>(*years) + (months ? static_cast<double>(*months) / 12.0 : 0.0);
  return s;
}

Result<PhaseInput> ReadPhaseInput(const std::string& stem_path) {
  const fs::path stem(stem_path);
  const std::string folder = stem.parent_path().empty() ? "." : stem.parent_path().string();
  auto size = ReadXRaySize(stem_path + kXRaySuffix);
  if (!size) return size.status();
  auto points = ReadPointsFile(stem_path + kPointsSuffix);
  if (!points) return points.status();
  auto extra = ReadExtraPointsFile(stem_path + kExtraPointsSuffix);
  if (!extra) return extra.status();
  auto cal = ReadPhaseCalibration(stem_path + kCalibrationSuffix);
  if (!cal) return cal.status();
  PhaseInput in;
  // Points into cal, which must outlive its uses below; null, when no calibration is stored,
  // selects the film convention.
  const Calibration* c = *cal ? &**cal : nullptr;
  in.landmarks = LandmarkPositionsOf(*points, *extra, c, *size);
  in.scale = ImageScaleOf(c);
  const std::string info = folder + "/" + kPatientInfoFileName;
  // A missing record leaves the default subject, but one that exists and cannot be read fails the
  // whole phase.
  if (RegularFileExists(info)) {
    auto record = ReadPatientInfo(info);
    if (!record) return record.status();
    in.subject = SubjectOf(*record);
  }
  return in;
}

}  // namespace vx
