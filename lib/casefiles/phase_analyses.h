// The analyses of definition files (analysis/definition.h) as a case root
// sees them, and their values for a stored phase.
//
// The built-in definitions are installed with the program; a case root's
// "analyses" folder adds analyses and replaces built-in ones of the same
// identifier. Every "*.txt" of a folder is one definition, read in file
// name order.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/evaluate.h"
#include "casefiles/calibration_file.h"
#include "casefiles/patient_info.h"
#include "image/phase_image.h"
#include "mem/result.h"

namespace vx {

struct LoadedAnalysis {
  analysis::Definition definition;
  bool clinic = false;  // from the case root's folder
};

struct AnalysisCatalog {
  // Built-in ones in file name order, replaced in place by a clinic's of the
  // same identifier, then the clinic's new ones.
  std::vector<LoadedAnalysis> analyses;
  // A line per file that could not be used ("FILE: line N: FAULT"), or a
  // folder that could not be read; the other files still load.
  std::vector<std::string> problems;

  const LoadedAnalysis* Find(std::string_view id) const;
};

// Reads `builtin_folder`, then `clinic_folder` (empty or missing: none).
// Two files of one folder with the same identifier: the second is a problem.
AnalysisCatalog LoadAnalysisCatalog(const std::string& builtin_folder,
                                    const std::string& clinic_folder);

// The folder of the built-in definitions for a program at `program_path`:
// the first that exists of PROGRAM_DIR/analyses, PROGRAM_DIR/../share/
// vorantix/analyses and the source tree's resources/analyses (a build that
// has not been installed). Empty when none does.
std::string BuiltinAnalysesFolder(const std::string& program_path);

// The case root of a case folder: its parent folder.
std::string CaseRootOf(const std::string& case_dir);

// The landmarks of a phase in millimetres at the image's own scale (x right,
// y up, PixelToMillimetres with `cal`; null = the film convention): the 22
// (placed when Valid, Gnathion and Gonion when MandibularPointPlaced) and
// the further ones.
analysis::LandmarkPositions LandmarkPositionsOf(const CephPointSet& points,
                                                const ExtraPointSet& extra, const Calibration* cal,
                                                const PhaseImageHeader& size);

// The plane the calibration's millimetres hold at; without a calibration,
// the film with an unknown magnification.
analysis::ImageScale ImageScaleOf(const Calibration* cal);

// Sex ('f' for "f" or "F", 'm' for "m" or "M", else unknown) and age in
// years and months of a patient record; an age that is not a number is
// unknown.
analysis::Subject SubjectOf(const PatientRecord& record);

// What a phase's analyses are computed from: its files alone.
struct PhaseInput {
  analysis::LandmarkPositions landmarks;
  analysis::ImageScale scale;
  analysis::Subject subject;
};

// Reads the X-ray's size (stem + ".kel"), stem + ".ana", stem + ".lmk" (none
// when missing), stem + "x.cal" (the film convention when missing) and the
// folder's "patinfo.dat" (unknown age and sex when missing). `stem_path` is
// the folder and the stem ("case/start"). Fails with the message of the
// first file that exists but cannot be used.
Result<PhaseInput> ReadPhaseInput(const std::string& stem_path);

}  // namespace vx
