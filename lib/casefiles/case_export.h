// Export of every case below a case root as one CSV table: a row per phase
// that has both its X-ray (stem + ".kel") and its landmarks (stem + ".ana").
//
// Columns: patient_number, name, age_years, age_months, sex, xray_date,
// phase (the stem), then the 17 measurement member names (kMeasurementNames),
// each the measurement's Value in "%.9g" or empty when not valid, then the
// Steiner rows by name (kSteinerRows: "SNA" ... "GoGn-SN"), in double from
// the landmark pixels and the phase's calibration (stem + "x.cal"; the film
// convention without one), in "%.9g" or empty. Fields
// holding a comma, a double quote, CR or LF are quoted as RFC 4180 does
// (quotes doubled); records end in LF, not CR LF, like every text vxceph
// prints. Cases come in patient-number order (the number the field starts
// with; fields without one after all numbered cases; ties by folder name),
// phases in treatment order.
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/definition.h"
#include "mem/result.h"

namespace vx {

struct CaseExportSummary {
  std::size_t cases = 0;     // case folders with a readable patinfo.dat
  std::size_t rows = 0;      // phase rows written
  std::size_t problems = 0;  // cases and phases reported and skipped
};

// Receives one line per skipped case or phase, naming the file and the problem.
using ExportProblemSink = std::function<void(const std::string& message)>;

// Writes the header and the rows to `out`. A subfolder of `root` whose
// patinfo.dat cannot be read, or a phase whose files cannot be used, is
// reported to `on_problem` and skipped; the export goes on. Plain files in
// `root` are ignored. Fails only when `root` cannot be listed (nothing is
// written then) or `out` goes bad. The files are read on a few threads, but
// `out` and `on_problem` are used from the calling thread only, in a fixed
// order: unreadable cases by folder name, then the rest in row order.
// With `precise`, each of the 17 values too is the double-precision
// measurement from the landmark pixels and the calibration, and every value
// is printed with 2 decimals.
// Each of `analyses` appends a column per row, "ID:LABEL" (the analysis'
// identifier and the row's label), its value with 2 decimals as
// `vxceph measure --analysis` gives it (from stem + ".ana", ".lmk" and
// "x.cal" and the patient's "patinfo.dat"), empty when not valid.
Result<CaseExportSummary> ExportCasesCsv(
    const std::string& root, std::ostream& out, const ExportProblemSink& on_problem,
    bool precise = false, const std::vector<const analysis::Definition*>& analyses = {});

// Appends `field` to `line`, quoted when it must be.
void AppendCsvField(std::string& line, std::string_view field);

}  // namespace vx
