// Export of a whole case root as one CSV table, for research and audits.
#include <ostream>
#include <string>
#include <vector>

#include "casefiles/case_export.h"
#include "casefiles/text_io.h"
#include "cli.h"
#include "cmd_analyses.h"

namespace {

using vx::cli::Args;
using vx::cli::Command;

// Writes the cases of a root as one CSV table, with extra columns for chosen analyses. The
// catalogue is loaded first and each requested ID is resolved against it, so an unknown ID ends
// the run before any table output. The export then writes to out, while skipped cases are reported
// through a callback to err, which keeps the table free of messages.
int RunExportCsv(const Command& self, const Args& args, std::ostream& out, std::ostream& err) {
  const vx::AnalysisCatalog catalog = vx::cli::LoadCatalogForRoot(args.positional[0]);
  std::vector<const vx::analysis::Definition*> analyses;
  for (const std::string& id : args.All("analysis")) {
    const vx::LoadedAnalysis* a = catalog.Find(id);
    if (a == nullptr) return vx::cli::UsageError(self, "unknown analysis '" + id + "'", err);
    // The list holds addresses of definitions owned by the catalogue, so the catalogue must
    // outlive the export. Order and repeats follow the command line.
    analyses.push_back(&a->definition);
  }
  auto summary = vx::ExportCasesCsv(
      args.positional[0], out,
      [&](const std::string& problem) {
        // Escaped so that a control byte in a file name cannot break the one-line-per-problem
        // form.
        err << "vxceph: " << vx::EscapeControlBytes(problem) << " (skipped)\n";
      },
      args.Has("precise"), analyses);
  if (!summary) return vx::cli::InputError(summary.message(), err);
  return vx::cli::kExitOk;
}

// The last two values of "analysis" mean one argument per use and repeatable: "--analysis a
// --analysis b" yields a, then b, from Args::All.
const vx::cli::Registrar kExportCsv(Command{
    "export-csv",
    "export-csv ROOT [--precise] [--analysis ID]...",
    "Prints one CSV table of every case folder in ROOT: a row per phase that\n"
    "has both STEM.kel and STEM.ana. Columns: patient_number, name, age_years,\n"
    "age_months, sex, xray_date, phase, then the 17 measurements and the 11\n"
    "Steiner rows SNA .. GoGn-SN (%.9g; empty when not valid). Cases in\n"
    "patient-number order, phases in treatment order.\n"
    "Fields holding a comma, quote, CR or LF are quoted (quotes doubled);\n"
    "records end in LF. A case or phase that cannot be read is reported on\n"
    "standard error, one line each, and skipped; the exit status is still 0.\n"
    "Exit 1 only when ROOT itself cannot be read.\n"
    "--precise: each value in double precision from the landmark pixels and\n"
    "the phase's calibration (STEMx.cal; the film convention without one),\n"
    "with 2 decimals.\n"
    "--analysis ID (repeatable): appends a column per row of analysis ID\n"
    "('vxceph analyses ROOT'), named ID:LABEL, its value as 'measure\n"
    "--analysis ID' gives it (2 decimals; empty when not valid).\n",
    {{"precise", false}, {"analysis", true, 1, true}},
    1,
    1,
    RunExportCsv,
});

}  // namespace
