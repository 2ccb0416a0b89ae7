// The analyses of definition files: the list a case root sees, and the
// shared loading the measure and export commands use.
#include <ostream>
#include <string>

#include "casefiles/phase_analyses.h"
#include "casefiles/phase_files.h"
#include "casefiles/text_io.h"
#include "cli.h"
#include "cmd_analyses.h"

namespace vx::cli {

// Loads the analyses that apply to a case root and prints them as a tab-separated list. The loader
// receives two folders: the built-in one, located from the running executable through
// /proc/self/exe, and the root's own. An empty root is handed on as an empty path instead of being
// joined, so no folder name is built from nothing. RunAnalyses turns a left-out ROOT into that
// empty string.
AnalysisCatalog LoadCatalogForRoot(const std::string& root) {
  return LoadAnalysisCatalog(BuiltinAnalysesFolder("/proc/self/exe"),
                             root.empty() ? std::string() : JoinPath(root, kAnalysesFolderName));
}

}  // namespace vx::cli

namespace {

using vx::cli::Args;
using vx::cli::Command;

int RunAnalyses(const Command&, const Args& args, std::ostream& out, std::ostream&) {
  const vx::AnalysisCatalog catalog =
      vx::cli::LoadCatalogForRoot(args.positional.empty() ? "" : args.positional[0]);
  for (const vx::LoadedAnalysis& a : catalog.analyses) {
    const vx::analysis::Definition& d = a.definition;
    // Title and file name are escaped because a control byte in them, such as a tab or line feed,
    // would shift the columns or split the line.
    out << d.id << '\t' << vx::EscapeControlBytes(d.title) << '\t' << vx::EscapeControlBytes(d.file)
        << '\t' << vx::analysis::Rows(d).size() << '\t' << (a.clinic ? "clinic" : "built-in")
        << '\n';
  }
  for (const std::string& p : catalog.problems)
    out << "problem\t" << vx::EscapeControlBytes(p) << '\n';
  return vx::cli::kExitOk;
}

const vx::cli::Registrar kAnalyses(Command{
    "analyses",
    "analyses [ROOT]",
    "Lists the analyses the program knows: the built-in definitions and, with\n"
    "ROOT, those of ROOT/analyses, which add analyses or replace built-in ones\n"
    "of the same identifier. One line each:\n"
    "ID<TAB>TITLE<TAB>FILE<TAB>ROWS<TAB>built-in|clinic, then a line\n"
    "problem<TAB>MESSAGE for every definition file that cannot be used\n"
    "(the message names the file and the line). Exit 0 even with problems.\n",
    {},
    0,
    1,
    RunAnalyses,
});

}  // namespace
