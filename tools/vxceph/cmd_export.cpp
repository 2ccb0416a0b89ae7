// Export of a whole case root as one CSV table, for research and audits.
#include <ostream>
#include <string>

#include "casefiles/case_export.h"
#include "casefiles/text_io.h"
#include "cli.h"

namespace {

using vx::cli::Args;
using vx::cli::Command;

// Two kinds of failure stay apart here: a problem handed to the callback becomes one line on err
// and the export goes on, while a failed summary ends the command through InputError.
int RunExportCsv(const Command&, const Args& args, std::ostream& out, std::ostream& err) {
  auto summary = vx::ExportCasesCsv(
      args.positional[0], out,
      [&](const std::string& problem) {
        // Reports go to err because out carries the table itself, so a redirected CSV holds no
        // stray lines.
        err << "vxceph: " << vx::EscapeControlBytes(problem) << " (skipped)\n";
      },
      args.Has("precise"));
  if (!summary) return vx::cli::InputError(summary.message(), err);
  return vx::cli::kExitOk;
}

// Constructing this constant is what registers the command; nothing else in the file refers to it.
// Both counts are 1, which is why RunExportCsv reads positional[0] without a check.
const vx::cli::Registrar kExportCsv(Command{
    "export-csv",
    "export-csv ROOT [--precise]",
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
    "with 2 decimals.\n",
    {{"precise", false}},
    1,
    1,
    RunExportCsv,
});

}  // namespace
