// Landmark suggestion from the root's own traced cases.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>

#include "casefiles/phase_analysis.h"
#include "casefiles/phase_files.h"
#include "casefiles/text_io.h"
#include "ceph/landmarks.h"
#include "cli.h"
#include "modules.h"
#include "suggest/suggest.h"
#include "suggest_module.h"

namespace {

using vx::cli::Args;
using vx::cli::Command;

// Prints a suggested position for every landmark of one phase, worked out by a separately loaded
// module. RunSuggest first checks the arguments, then that the case folder lies directly in the
// root, then reads the X-ray and its calibration, and only then loads the module, so a plain
// mistake is reported without that cost. Warnings go to standard error while the module works; the
// table goes to standard output after it has succeeded. This helper follows symbolic links and
// answers false for a path that does not exist.
bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int RunSuggest(const Command& self, const Args& args, std::ostream& out, std::ostream& err) {
  const std::string& root = args.positional[0];
  const std::string& dir = args.positional[1];
  const std::string& stem = args.positional[2];
  // The stem becomes part of file names below, so only known phase stems get through.
  if (!vx::FindPhaseByStem(stem))
    return vx::cli::UsageError(
        self, "STEM must be a phase stem: start, intr1 .. intr8 or final, not '" + stem + "'", err);
  vx::suggest::SuggestOptions options;
  if (const std::string* k = args.Get("atlases")) {
    auto v = vx::cli::ParseInteger(*k, 1, 1000);
    if (!v) return vx::cli::UsageError(self, "--atlases must be a whole number 1 .. 1000", err);
    options.atlases = static_cast<int>(*v);
  }
  if (!IsFolder(root)) return vx::cli::InputError(root + ": not a case root", err);
  std::error_code ec;
  // Normalising first makes ./0012 and 0012 alike. Both then have an empty parent, which stands
  // for the current folder and is compared as "." below.
  const std::filesystem::path parent = std::filesystem::path(dir).lexically_normal().parent_path();
  // equivalent compares the folders themselves, not their spelling, so a relative and an absolute
  // path to one root match. With ec it returns false on an error instead of throwing, and the case
  // is refused.
  if (!IsFolder(dir) ||
      !std::filesystem::equivalent(parent.empty() ? std::filesystem::path(".") : parent, root, ec))
    return vx::cli::InputError(dir + ": not a case folder of " + root, err);

  auto in = [&](const char* suffix) {
    return vx::cli::JoinPath(dir, vx::PhaseFileName(stem, suffix));
  };
  auto xray = vx::ReadPhaseImage(in(vx::kXRaySuffix), vx::PhaseImageKind::kXRay);
  if (!xray) return vx::cli::InputError(xray.message(), err);
  // Two levels: the result fails when the read fails, while success may still hold no calibration.
  // The module is then given a null pointer.
  auto cal = vx::ReadPhaseCalibration(in(vx::kCalibrationSuffix));
  if (!cal) return vx::cli::InputError(cal.message(), err);

  std::string why;
  const auto* module = static_cast<const vx::cli::SuggestEntry*>(
      vx::cli::ModuleEntry(VX_SUGGEST_FILE, vx::cli::kSuggestEntrySymbol, why));
  if (module == nullptr) return vx::cli::InputError("the landmark suggestion " + why, err);
  // The callback uses err by reference and is meant for the duration of this call. Control bytes
  // are escaped because a warning can carry text from file names.
  auto suggestion = module->suggest_landmarks(
      root, dir, *xray, cal->has_value() ? &**cal : nullptr, options,
      [&](const std::string& w) { err << "vxceph: " << vx::EscapeControlBytes(w) << "\n"; });
  if (!suggestion) return vx::cli::InputError(suggestion.message(), err);
  for (int i = 0; i < vx::kAllLandmarkCount; ++i) {
    const vx::suggest::LandmarkSuggestion& s = suggestion->landmarks[static_cast<std::size_t>(i)];
    out << i << '\t' << vx::kLandmarkTable[static_cast<std::size_t>(i)].short_name << '\t';
    // Dashes keep the line at six tab-separated fields, so a reader can split every line alike and
    // the index still matches the landmark table.
    if (s.confidence == vx::suggest::Confidence::kNone) {
      out << "-\t-\t-\tnone\n";
      continue;
    }
    // The text is cut at 95 characters if it were ever longer. Any confidence other than kNone and
    // kCheck prints as ok.
    char line[96];
    std::snprintf(line, sizeof line, "%.1f\t%.1f\t%.2f\t%s\n", s.x, s.y, s.spread_mm,
                  s.confidence == vx::suggest::Confidence::kCheck ? "check" : "ok");
    out << line;
  }
  return vx::cli::kExitOk;
}

// RunSuggest indexes three positional arguments unchecked and relies on the counts of 3.
const vx::cli::Registrar kSuggest(Command{
    "suggest",
    "suggest ROOT CASE_DIR STEM [--atlases K]",
    "Suggests every landmark of CASE_DIR/STEM.kel from the traced phases of\n"
    "the other cases in ROOT (never from CASE_DIR's own phases): the K most\n"
    "similar (default 20) are registered and searched, and their estimates\n"
    "fused. One line per landmark, the 22 of STEM.ana, then the further\n"
    "ones of STEM.lmk: INDEX, SHORT name, X and Y in pixels of\n"
    "the X-ray (one decimal), the spread of the estimates in mm (two\n"
    "decimals), and ok or check (the quarter the atlases agree on least);\n"
    "a landmark no atlas has: INDEX SHORT - - - none. Writes nothing in the\n"
    "case; prepared atlases are kept in ROOT/.atlas. A traced phase that\n"
    "cannot be read is named on standard error and skipped.\n"
    "Exit 1 when ROOT is not a case root, the X-ray cannot be read, or no\n"
    "traced case exists.\n",
    {{"atlases", true}},
    3,
    3,
    RunSuggest,
});

}  // namespace
