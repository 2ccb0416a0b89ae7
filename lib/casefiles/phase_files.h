// The treatment phases of a case and the names of the case and phase files.
// A phase file name is a five-character phase stem followed by a suffix that
// says what the file holds ("intr3" + ".ana"); files are named in lower case.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace vx {

struct PhaseInfo {
  int button_id;      // radio button of SELECT TREATMENT PHASE
  const char* stem;   // always kPhaseStemLength characters
  const char* label;  // text of the button
};

inline constexpr std::size_t kPhaseCount = 10;
inline constexpr std::size_t kPhaseStemLength = 5;
// Size of the current phase file name buffer, terminator included.
inline constexpr std::size_t kPhaseFileNameSize = 256;
// What the current phase file name holds until a phase is chosen.
inline constexpr const char* kNoPhaseFileName = "NONE";

// In treatment order.
inline constexpr std::array<PhaseInfo, kPhaseCount> kPhases = {{
    {103, "start", "Pre-Treatment"},
    {104, "intr1", "Intermediate # 1"},
    {105, "intr2", "Intermediate # 2"},
    {106, "intr3", "Intermediate # 3"},
    {107, "intr4", "Intermediate # 4"},
    {108, "intr5", "Intermediate # 5"},
    {109, "intr6", "Intermediate # 6"},
    {110, "intr7", "Intermediate # 7"},
    {111, "intr8", "Intermediate # 8"},
    {112, "final", "Final"},
}};

// Phase file suffixes.
inline constexpr const char* kXRaySuffix = ".kel";              // X-ray image
inline constexpr const char* kScannedPhotoSuffix = "upp.kel";   // photo as scanned
inline constexpr const char* kAlignedPhotoSuffix = "p.kel";     // photo aligned to the X-ray
inline constexpr const char* kPointsSuffix = ".ana";            // landmarks
inline constexpr const char* kExtraPointsSuffix = ".lmk";       // further landmarks
inline constexpr const char* kIntensitySuffix = "i.dat";        // intensity settings
inline constexpr const char* kDentalPhotoSuffix = "d.kel";      // photo after dental projection
inline constexpr const char* kMandibularPhotoSuffix = "s.kel";  // photo after mandibular projection
inline constexpr const char* kDentalParamsSuffix = "d.dat";
inline constexpr const char* kMandibularParamsSuffix = "s.dat";
inline constexpr const char* kCalibrationSuffix = "x.cal";  // how the X-ray was imported

// Case-level files.
inline constexpr const char* kPatientInfoFileName = "patinfo.dat";
inline constexpr const char* kNormsFileName = "treatpln.def";
inline constexpr const char* kCaseNotesFileName = "casenote.txt";

// Folders that hold no case and no phase: earlier versions of replaced case
// files (inside a case folder), the recoverable bin, and the radiographs the
// DICOM node received and the clinic's analyses (in the case root).
inline constexpr const char* kHistoryFolderName = "history";
inline constexpr const char* kBinFolderName = "deleted";
inline constexpr const char* kInboxFolderName = "inbox";
// The clinic's analysis definitions, in the case root.
inline constexpr const char* kAnalysesFolderName = "analyses";

// False for the folders above and for hidden ones (a leading '.'), which the
// program and other tools keep beside the cases: those are never listed or
// reported as cases.
bool IsCaseFolderName(std::string_view name);

// The phase with this stem or button id; nullptr when there is none.
const PhaseInfo* FindPhaseByStem(std::string_view stem);
const PhaseInfo* FindPhaseByButton(int button_id);

// stem + suffix, e.g. PhaseFileName("start", kPointsSuffix) == "start.ana".
std::string PhaseFileName(std::string_view stem, std::string_view suffix);

// Overwrites `name` (a buffer of kPhaseFileNameSize characters holding a
// phase file name) from index 5, right behind the stem, with `suffix` and its
// terminator: "intr3.kel" + ".ana" -> "intr3.ana". Returns false and leaves
// the buffer unchanged when it holds fewer than five characters (no phase
// chosen, e.g. "NONE") or when the result would not fit the buffer.
bool SetPhaseSuffix(char* name, const char* suffix);
// The same on a string: keeps its first five characters.
bool SetPhaseSuffix(std::string& name, std::string_view suffix);

// Title of the image window for a phase file name: "Image: Pre-Treatment
// Phase" when character 4 is 't', "Image: Final Phase" for 'l', otherwise
// "Image: Intermediate Phase #c" with c that character ("intr3..." gives #3).
// A name shorter than five characters gives the intermediate form with the
// character at index 4 taken as a space.
std::string ImageWindowTitle(std::string_view phase_file_name);

}  // namespace vx
