// Feature record (landmarks in film millimetres) and the analysis record
// computed from it.
//
// Feature coordinates are whole millimetres on the film, x to the right,
// y up, origin at the X-ray image's bottom-left corner. Both records are
// plain values from the shared allocator, their slots back to back with no
// gap between slots: copied whole, freed as one block. The fields keep their
// natural alignment (no byte packing inside a slot), so a reference or
// pointer to any field is safe; no file holds these records in binary. Invalid inputs are carried
// by per-item Valid flags, never by a failure; the only failure is running out of memory (a null
// return).
#pragma once

#include <array>
#include <cstdint>

#include "ceph/landmarks.h"
#include "mem/kel_mem.h"

// One landmark of the feature record. Valid nonzero: the point may be used.
struct CephFeaturePoint {
  std::int16_t Valid;
  std::int32_t X;  // mm, growing to the right
  std::int32_t Y;  // mm, growing upwards
};

struct KelCeph_CephFeatures {
  CephFeaturePoint FopFront;            // 0
  CephFeaturePoint FopRear;             // 1
  CephFeaturePoint PointA;              // 2
  CephFeaturePoint PointB;              // 3
  CephFeaturePoint Sella;               // 4
  CephFeaturePoint Nasion;              // 5
  CephFeaturePoint Porion;              // 6
  CephFeaturePoint Orbitale;            // 7
  CephFeaturePoint Menton;              // 8
  CephFeaturePoint Pogonion;            // 9
  CephFeaturePoint LowerIncisorTip;     // 10
  CephFeaturePoint LowerIncisorApex;    // 11
  CephFeaturePoint UpperIncisorTip;     // 12
  CephFeaturePoint UpperIncisorApex;    // 13
  CephFeaturePoint NoseTip;             // 14
  CephFeaturePoint SoftTissuePogonion;  // 15
  CephFeaturePoint LowerLip;            // 16
  CephFeaturePoint UpperLip;            // 17
  CephFeaturePoint Gonion;              // 18
  CephFeaturePoint Gnathion;            // 19

  // Slot by index 0 .. 19 (slot order above). The index is not checked.
  CephFeaturePoint& Slot(int slot);
  const CephFeaturePoint& Slot(int slot) const;
};

// One measurement. Valid 1: Value holds the last computation's result
// (degrees or millimetres, before any report factor); 0: not computed, and
// Value is whatever the record held before.
struct CephMeasurement {
  float Value;
  std::int16_t Valid;
};

struct KelCeph_CephAnalysis {
  CephMeasurement Wits;                // 0  mm, signed
  CephMeasurement SnFop;               // 1  deg
  CephMeasurement FhFop;               // 2  deg
  CephMeasurement UpperFaceHeight;     // 3  mm
  CephMeasurement LowerFaceHeight;     // 4  mm
  CephMeasurement SellaNasion;         // 5  mm
  CephMeasurement PorionNasion;        // 6  mm
  CephMeasurement PorionPointA;        // 7  mm
  CephMeasurement PorionPointB;        // 8  mm
  CephMeasurement LowerIncisorAPog;    // 9  mm, signed
  CephMeasurement InterincisalAngle;   // 10 deg
  CephMeasurement UpperIncisorFop;     // 11 deg
  CephMeasurement LowerIncisorFop;     // 12 deg
  CephMeasurement UpperLipEPlane;      // 13 mm, signed
  CephMeasurement LowerLipEPlane;      // 14 mm, signed
  CephMeasurement NasionPointAPerp;    // 15 mm, signed
  CephMeasurement PogonionPointAPerp;  // 16 mm, signed
  CephMeasurement Reserved17;
  CephMeasurement Reserved18;
  CephMeasurement Reserved19;
  CephMeasurement Reserved20;
  CephMeasurement Reserved21;
  CephMeasurement Reserved22;
  CephMeasurement Reserved23;

  // Slot by index 0 .. 23 (slot order above). The index is not checked.
  CephMeasurement& Slot(int slot);
  const CephMeasurement& Slot(int slot) const;
};

static_assert(sizeof(KelCeph_CephFeatures) == 20 * sizeof(CephFeaturePoint));
static_assert(sizeof(KelCeph_CephAnalysis) == 24 * sizeof(CephMeasurement));

// Record lifecycle. Create returns an all-zero record, or null when memory
// runs out; the caller owns it and frees it with Delete (null is ignored).
// Copy copies the whole source into destination and returns destination;
// a null destination is created first (null return when that fails).
KelCeph_CephFeatures* kelceph_CephFeaturesCreate();
KelCeph_CephFeatures* kelceph_CephFeaturesCopy(const KelCeph_CephFeatures* source,
                                               KelCeph_CephFeatures* destination);
void kelceph_CephFeaturesDelete(KelCeph_CephFeatures* record);

KelCeph_CephAnalysis* kelceph_CephAnalysisCreate();
KelCeph_CephAnalysis* kelceph_CephAnalysisCopy(const KelCeph_CephAnalysis* source,
                                               KelCeph_CephAnalysis* destination);
void kelceph_CephAnalysisDelete(KelCeph_CephAnalysis* record);

// Converts landmark set 0 (X-ray image pixels, y down) into feature slots
// (film mm, y up): X = trunc(x * (pixelScaleX * 7.345f)),
// Y = trunc((imageHeight - y) * (pixelScaleY * 7.345f)). Slots 0 .. 17 are
// marked valid whatever the landmark's own flag says; Gonion and Gnathion
// (never prompted during entry) are valid unless both converted coordinates
// are 0. The scales are those of vx::PixelScale. A product beyond the int32
// range saturates (NaN gives 0), so absurd scales cannot cause undefined
// behaviour. A null `out` is created first; returns `out`, or null when that
// creation fails. The caller owns a created record.
KelCeph_CephFeatures* kelceph_CephFeaturesFromLandmarks(const vx::CephPointSet& set0,
                                                        std::int32_t imageHeight, float pixelScaleX,
                                                        float pixelScaleY,
                                                        KelCeph_CephFeatures* out);

// Computes slots 0 .. 16 of `analysis` from `features` (both must exist).
// Each slot's Valid is always written, its Value only when valid. Besides a
// missing landmark, coinciding landmarks that leave a direction of zero
// length, a line through two equal points or a foot on such a line make the
// measurement invalid; no NaN or infinity is ever stored. Slots 17 .. 23 are
// never touched.
void kelceph_CephFeaturesToAnalysis(const KelCeph_CephFeatures* features,
                                    KelCeph_CephAnalysis* analysis);

namespace vx {

inline constexpr int kFeatureSlotCount = 20;
inline constexpr int kAnalysisSlotCount = 24;
// Slots 0 .. 16 are computed; the rest are reserved.
inline constexpr int kMeasurementCount = 17;

// Member names of the feature slots, in slot order.
inline constexpr std::array<const char*, kFeatureSlotCount> kFeatureNames = {
    "FopFront",        "FopRear",          "PointA",          "PointB",
    "Sella",           "Nasion",           "Porion",          "Orbitale",
    "Menton",          "Pogonion",         "LowerIncisorTip", "LowerIncisorApex",
    "UpperIncisorTip", "UpperIncisorApex", "NoseTip",         "SoftTissuePogonion",
    "LowerLip",        "UpperLip",         "Gonion",          "Gnathion",
};

// Member names of the computed measurement slots, in slot order.
inline constexpr std::array<const char*, kMeasurementCount> kMeasurementNames = {
    "Wits",
    "SnFop",
    "FhFop",
    "UpperFaceHeight",
    "LowerFaceHeight",
    "SellaNasion",
    "PorionNasion",
    "PorionPointA",
    "PorionPointB",
    "LowerIncisorAPog",
    "InterincisalAngle",
    "UpperIncisorFop",
    "LowerIncisorFop",
    "UpperLipEPlane",
    "LowerLipEPlane",
    "NasionPointAPerp",
    "PogonionPointAPerp",
};

// Millimetres-per-inch over the image size in pixels: 25.4 / size, divided
// in double and stored as float. Multiply by 7.345f (the film spans 7.345
// inches) for millimetres per pixel. `size` must be positive; the caller
// rejects an image of zero or negative size before asking (0 is returned
// for it rather than an infinity).
float PixelScale(std::int32_t size);

}  // namespace vx
