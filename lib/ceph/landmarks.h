// The cephalometric landmarks and the landmark sets of an image window: the
// 22 of the points file (stem + ".ana") and the further ones the analyses
// use, kept in stem + ".lmk". Coordinates of a set are X-ray image pixels: x
// from the left edge, y down from the top row.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vx {

inline constexpr int kLandmarkCount = 22;
// Entry prompts, markers and phase comparison cover indices 0 .. 19 only.
inline constexpr int kEnteredLandmarkCount = 20;

// Landmark indices, in table (and points-file line) order.
enum Landmark : int {
  kTipOfNose = 0,
  kSubNasale = 1,
  kUpperLip = 2,
  kLowerLip = 3,
  kSoftTissuePogonion = 4,
  kEarCanal = 5,
  kPorion = 6,
  kSella = 7,
  kNasion = 8,
  kOrbitale = 9,
  kPointA = 10,
  kUpperIncisorApex = 11,
  kUpperIncisorTip = 12,
  kFopRear = 13,
  kFopFront = 14,
  kLowerIncisorTip = 15,
  kLowerIncisorApex = 16,
  kPointB = 17,
  kPogonion = 18,
  kMenton = 19,
  kGnathion = 20,
  kGonion = 21,
};

// Display names shown while a landmark is awaited.
inline constexpr std::array<const char*, kLandmarkCount> kLandmarkNames = {
    "Tip of Nose",
    "Sub-Nasale",
    "Upper Lip",
    "Lower Lip",
    "Soft Tissue Pogonion",
    "Ear Canal",
    "Porion",
    "Sella",
    "Nasion",
    "Orbitale",
    "Point A",
    "Upper Incisor Apex",
    "Upper Incisor Tip",
    "FOP Rear",
    "FOP Front",
    "Lower Incisor Tip",
    "Lower Incisor Apex",
    "Point B",
    "Pogonion",
    "Menton",
    "Gnathion",
    "Gonion",
};

// Short names drawn beside the markers ("Show Landmark Names"), in table order.
inline constexpr std::array<const char*, kLandmarkCount> kLandmarkShortNames = {
    "Prn", "Sn", "UL",  "LL",  "Pog'", "EC",  "Po", "S",   "N",  "Or", "A",
    "U1A", "U1", "OPr", "OPf", "L1",   "L1A", "B",  "Pog", "Me", "Gn", "Go",
};

// Feature-record slot of each landmark; -1 where the analysis does not use it.
inline constexpr std::array<int, kLandmarkCount> kLandmarkFeatureSlot = {
    14, -1, 17, 16, 15, -1, 6, 4, 5, 7, 2, 13, 12, 1, 0, 10, 11, 3, 9, 8, 19, 18,
};

// One landmark of a set: image pixels, Valid 1 once placed.
struct CephMarkPoint {
  std::int16_t X = 0;
  std::int16_t Y = 0;
  std::int16_t Valid = 0;
  friend bool operator==(const CephMarkPoint&, const CephMarkPoint&) = default;
};

using CephPointSet = std::array<CephMarkPoint, kLandmarkCount>;

// The landmarks beyond the 22, in anatomical order (the order the entry asks
// for them); index i of an ExtraPointSet is landmark kLandmarkCount + i.
enum ExtraLandmark : int {
  kAnteriorNasalSpine = kLandmarkCount,
  kPosteriorNasalSpine,
  kPterygoidPoint,
  kBasion,
  kArticulare,
  kCondylion,
  kRamusPosterior,
  kLowerBorder,
  kRamusR1,
  kRamusR2,
  kRamusR3,
  kRamusR4,
  kProtuberanceMenti,
  kUpperMolar,
  kLowerMolar,
  kSoftTissueGlabella,
  kSoftTissueNasion,
  kColumella,
  kSoftTissueA,
  kStomionSuperius,
  kStomionInferius,
  kLabiomentalSulcus,
  kSoftTissueB,
  kAllLandmarkCount,
};
inline constexpr int kExtraLandmarkCount = kAllLandmarkCount - kLandmarkCount;

using ExtraPointSet = std::array<CephMarkPoint, kExtraLandmarkCount>;

struct LandmarkInfo {
  const char* name;         // "Sella"
  const char* short_name;   // "S": markers, points files and analysis definitions
  const char* description;  // one line for the entry prompt
};

// Every landmark by index: the 22 (names as kLandmarkNames and
// kLandmarkShortNames), then the ExtraLandmark ones.
extern const std::array<LandmarkInfo, kAllLandmarkCount> kLandmarkTable;

// The index of the landmark with this short name (exact, case-sensitive).
std::optional<int> FindLandmarkByShortName(std::string_view short_name);

}  // namespace vx
