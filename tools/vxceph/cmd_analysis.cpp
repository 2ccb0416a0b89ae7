// Analysis commands: the measurements and the report of a stored phase, and
// the norms file for an age and sex.
#include <ostream>
#include <string>

#include "casefiles/case_save.h"
#include "casefiles/norms_file.h"
#include "casefiles/phase_analyses.h"
#include "casefiles/phase_analysis.h"
#include "casefiles/phase_files.h"
#include "casefiles/phase_steiner.h"
#include "casefiles/text_io.h"
#include "ceph/kel_ceph.h"
#include "ceph/plan_report.h"
#include "ceph/steiner.h"
#include "cli.h"
#include "cmd_analyses.h"
#include "mem/file_commit.h"

namespace {

using vx::cli::Args;
using vx::cli::Command;

// Checks STEM and computes the phase's analysis; on failure `exit_code` is
// set and the one line is already printed.
bool LoadAnalysis(const Command& self, const Args& args, std::ostream& err,
                  KelCeph_CephAnalysis& analysis, int& exit_code) {
  // Both positionals exist without a check here because measure and report are registered with a
  // minimum and maximum of two.
  const std::string& dir = args.positional[0];
  const std::string& stem = args.positional[1];
  // A wrong stem is bad usage (exit 2), so it is told apart before any path is built from it;
  // otherwise it would surface as an unreadable file (exit 1).
  if (!vx::FindPhaseByStem(stem)) {
    exit_code = vx::cli::UsageError(
        self, "STEM must be a phase stem: start, intr1 .. intr8 or final, not '" + stem + "'", err);
    return false;
  }
  // An interrupted save of the case is settled before its files are read.
  (void)vx::SettleCaseFolderIfFree(dir);
  // Just the image and the landmarks go in; the phase's calibration file is used by
  // RunMeasurePrecise, not on this path.
  auto result =
      vx::AnalysePhaseFiles(vx::cli::JoinPath(dir, vx::PhaseFileName(stem, vx::kXRaySuffix)),
                            vx::cli::JoinPath(dir, vx::PhaseFileName(stem, vx::kPointsSuffix)));
  if (!result) {
    exit_code = vx::cli::InputError(result.message(), err);
    return false;
  }
  // Reached on success alone, so after a false return the caller's structure still holds its
  // initial zeros and exit_code holds the status to return.
  analysis = *result;
  return true;
}

// An analysis of definition files: NAME VALID VALUE NORM SD DEVIATION_SD.
int RunDefinedAnalysis(const Command& self, const Args& args, const std::string& id,
                       std::ostream& out, std::ostream& err) {
  const std::string& dir = args.positional[0];
  const std::string& stem = args.positional[1];
  if (!vx::FindPhaseByStem(stem)) {
    return vx::cli::UsageError(
        self, "STEM must be a phase stem: start, intr1 .. intr8 or final, not '" + stem + "'", err);
  }
  // Definitions belong to the case root, the parent of the case folder, so two cases under one
  // root see the same catalogue.
  const vx::AnalysisCatalog catalog = vx::cli::LoadCatalogForRoot(vx::CaseRootOf(dir));
  // The pointer comes from the catalogue, which therefore has to stay in scope until the last row
  // is printed.
  const vx::LoadedAnalysis* analysis = catalog.Find(id);
  if (analysis == nullptr) {
    std::string known;
    // Builds the list for the message: with analyses a and b known, asking for x gives "unknown
    // analysis 'x' (a, b)". The empty check keeps a comma from leading the list.
    for (const vx::LoadedAnalysis& a : catalog.analyses)
      known += (known.empty() ? "" : ", ") + a.definition.id;
    return vx::cli::UsageError(self, "unknown analysis '" + id + "' (" + known + ")", err);
  }
  (void)vx::SettleCaseFolderIfFree(dir);
  // The path ends in the bare stem, for example CASE_DIR/intr1, with no suffix; the reader is
  // given one name for the several files of the phase.
  auto input = vx::ReadPhaseInput(vx::cli::JoinPath(dir, stem));
  if (!input) return vx::cli::InputError(input.message(), err);
  const vx::analysis::Evaluation e =
      vx::analysis::Evaluate(analysis->definition, input->landmarks, input->scale, input->subject);
  for (const vx::analysis::RowValue& r : e.rows) {
    out << r.def->label << '\t' << (r.valid ? 1 : 0) << '\t' << vx::FormatFixed2(r.value) << '\t';
    // A row keeps six fields whatever is absent. Without a norm this branch still writes the tab
    // between NORM and SD, and the tab after it opens DEVIATION_SD. An invalid row with no norm
    // thus reads label, 0, 0.00 and three empty fields, with five tabs in all.
    if (r.norm)
      out << vx::FormatFixed2(r.norm->mean) << '\t' << vx::FormatFixed2(r.norm->sd);
    else
      out << '\t';
    out << '\t';
    // The deviation is tested apart from the norm, as a row can have a norm and yet no valid value
    // to compare with it.
    if (r.deviation) out << vx::FormatFixed2(*r.deviation);
    out << '\n';
  }
  return vx::cli::kExitOk;
}

int RunMeasurePrecise(const Command& self, const Args& args, std::ostream& out, std::ostream& err) {
  const std::string& dir = args.positional[0];
  const std::string& stem = args.positional[1];
  if (!vx::FindPhaseByStem(stem))
    return vx::cli::UsageError(
        self, "STEM must be a phase stem: start, intr1 .. intr8 or final, not '" + stem + "'", err);
  auto in = [&](const char* suffix) {
    return vx::cli::JoinPath(dir, vx::PhaseFileName(stem, suffix));
  };
  // Takes the calibration path as a third input, which is what lets this variant give true
  // millimetres where the plain one relies on the film convention.
  auto result = vx::AnalysePhaseFilesPrecise(in(vx::kXRaySuffix), in(vx::kPointsSuffix),
                                             in(vx::kCalibrationSuffix));
  if (!result) return vx::cli::InputError(result.message(), err);
  for (int slot = 0; slot < vx::kMeasurementCount; ++slot) {
    // The slot number indexes both the results and kMeasurementNames, so the two must keep the
    // same order or values would be printed under the wrong member.
    const vx::PreciseMeasurement& m = (*result)[static_cast<std::size_t>(slot)];
    out << slot << '\t' << vx::kMeasurementNames[slot] << '\t' << (m.valid ? 1 : 0) << '\t'
        << vx::FormatFixed2(m.value) << '\n';
  }
  return vx::cli::kExitOk;
}

// Chooses one of three calculations. --analysis is looked at first, so with "--precise --analysis
// steiner" the defined analysis runs and precise is ignored; --precise alone goes to
// RunMeasurePrecise, and neither option leads to LoadAnalysis below.
int RunMeasure(const Command& self, const Args& args, std::ostream& out, std::ostream& err) {
  const bool precise = args.Has("precise");
  if (const std::string* analysis = args.Get("analysis"))
    return RunDefinedAnalysis(self, args, *analysis, out, err);
  if (precise) return RunMeasurePrecise(self, args, out, err);
  KelCeph_CephAnalysis analysis{};
  int code = 0;
  // The error line is already printed at this point; code carries 2 for a wrong stem or 1 for
  // files that could not be used.
  if (!LoadAnalysis(self, args, err, analysis, code)) return code;
  for (int slot = 0; slot < vx::kMeasurementCount; ++slot) {
    // Invalid slots are printed too, with their flag, so the number of lines is fixed and a reader
    // can rely on the slot position.
    const CephMeasurement& m = analysis.Slot(slot);
    // Nine significant digits are enough to tell any two 32-bit floats apart, so reading the text
    // back loses nothing of such a value.
    out << slot << '\t' << vx::kMeasurementNames[slot] << '\t' << m.Valid << '\t'
        << vx::FormatFloat9g(m.Value) << '\n';
  }
  return vx::cli::kExitOk;
}

int RunReport(const Command& self, const Args& args, std::ostream& out, std::ostream& err) {
  KelCeph_CephAnalysis analysis{};
  int code = 0;
  if (!LoadAnalysis(self, args, err, analysis, code)) return code;
  // Norms are read after the phase has been computed, so when both are unusable the message is
  // about the phase.
  auto norms = vx::ReadNormsFile(vx::cli::JoinPath(args.positional[0], vx::kNormsFileName));
  // Written straight to err because InputError would put "vxceph: " in front and change the
  // wording.
  if (!norms) {
    // The plan window's own message, word for word.
    err << "Error opening treatpln.def file\n";
    return vx::cli::kExitBadInput;
  }
  // Rows are collected before the first one is printed, and their inner tabs pass through
  // untouched; just the line end is added.
  for (const std::string& row : vx::FormatReportRows(analysis, *norms)) out << row << '\n';
  return vx::cli::kExitOk;
}

int RunNorms(const Command& self, const Args& args, std::ostream& out, std::ostream& err) {
  // Only the ages the case dialogs let through ever reach a norms file.
  const std::string& age = args.positional[0];
  const int years = vx::LeadingInteger(age);
  // The test of the first character refuses "-9", "+12" and " 12" whatever number was read from
  // them. The range includes both ends: 9 and 150 pass, 8 and 151 do not.
  if (age.empty() || age[0] < '0' || age[0] > '9' || years < 9 || years > 150)
    return vx::cli::UsageError(
        self, "AGE must be a number of years from 9 to 150, not '" + age + "'", err);
  // The age goes on as the text given, not as the parsed years, which serve the range check alone.
  // No line end is added, since that would make redirected output differ from the file.
  out << vx::NormsFileText(age.c_str(), vx::NormsSex(args.positional[1].c_str()));
  return vx::cli::kExitOk;
}

// Registration happens at static initialisation, before Main looks up a command. The two equal
// counts make both positionals mandatory, which the run functions rely on when they index them.
// "analysis" takes a value and "precise" is a plain flag.
const vx::cli::Registrar kMeasure(Command{
    "measure",
    "measure CASE_DIR STEM [--precise] [--analysis ID]",
    "Computes the analysis of a phase from CASE_DIR/STEM.kel (only the X-ray's\n"
    "size is read) and the landmarks in CASE_DIR/STEM.ana, converted to film\n"
    "millimetres as the image window converts them. STEM is start, intr1 ..\n"
    "intr8 or final. Prints the 17 measurements, one per line:\n"
    "SLOT<TAB>MEMBER<TAB>VALID<TAB>VALUE, VALUE in %.9g (0 when not valid).\n"
    "--precise: in double precision straight from the landmark pixels and the\n"
    "phase's calibration CASE_DIR/STEMx.cal (the film convention without one),\n"
    "true millimetres not truncated; VALUE with 2 decimals.\n"
    "--analysis ID: the rows of analysis ID instead ('vxceph analyses' lists\n"
    "them; the case root, CASE_DIR's parent, may add its own in its analyses\n"
    "folder), one per line: NAME<TAB>VALID<TAB>VALUE<TAB>NORM<TAB>SD<TAB>DEVIATION_SD,\n"
    "all with 2 decimals, in double precision from the landmark pixels of\n"
    "STEM.ana and STEM.lmk and the calibration (--precise changes nothing);\n"
    "distances at the scale of the analysis' norms; NORM and SD (for a range,\n"
    "its middle and half its width) empty where no norm fits the patient of\n"
    "CASE_DIR/patinfo.dat; VALUE 0.00 and DEVIATION_SD empty when not valid.\n"
    "'steiner' gives SNA, SNB, ANB, U1-NA deg, U1-NA mm, L1-NB deg, L1-NB mm,\n"
    "Pog-NB mm, Interincisal, OccPlane-SN, GoGn-SN, then Holdaway L1-Pog.\n",
    {{"analysis", true}, {"precise", false}},
    2,
    2,
    RunMeasure,
});

// The option list is empty, so --precise and --analysis are refused here as bad usage although the
// inputs are those of measure.
const vx::cli::Registrar kReport(Command{
    "report",
    "report CASE_DIR STEM",
    "Prints the 16 rows of the analysis report of a phase exactly as the\n"
    "analysis window draws them (tabs kept), one per line, against the norms\n"
    "in CASE_DIR/treatpln.def. Inputs as for 'measure'.\n",
    {},
    2,
    2,
    RunReport,
});

// AGE and SEX are both required; a negative age reaches RunNorms as a positional, not an option,
// and gets the range message there.
const vx::cli::Registrar kNorms(Command{
    "norms",
    "norms AGE SEX",
    "Writes to standard output, byte for byte, the treatpln.def the program\n"
    "writes for a patient of AGE years (9 to 150, as the case dialogs accept)\n"
    "and SEX (\"f\" or \"F\" is female, anything else male): 22 numbers each\n"
    "followed by one space, no line end.\n",
    {},
    2,
    2,
    RunNorms,
});

}  // namespace
