/*
 * Holds the fixed text of each landmark and looks up a landmark's index from its short name. A
 * row's position is its index, so the rows must stay in the order of the Landmark enum followed by
 * ExtraLandmark; moving one would attach its texts to another point without any compile error. The
 * first 22 rows repeat kLandmarkNames and kLandmarkShortNames and have to be changed together with
 * them. The array length comes from kAllLandmarkCount, so a new enumerator without a row leaves
 * null pointers at the end, which the search would read as a C string.
 */
#include "ceph/landmarks.h"

namespace vx {

// clang-format off
const std::array<LandmarkInfo, kAllLandmarkCount> kLandmarkTable = {{
    {"Tip of Nose", "Prn", "Tip of nose: the most anterior point of the nose (pronasale)"},
    {"Sub-Nasale", "Sn", "Subnasale: where the columella meets the upper lip"},
    {"Upper Lip", "UL", "Upper lip: the most anterior point of the upper lip"},
    {"Lower Lip", "LL", "Lower lip: the most anterior point of the lower lip"},
    {"Soft Tissue Pogonion", "Pog'", "Soft tissue pogonion: the most anterior point of the soft tissue chin"},
    {"Ear Canal", "EC", "Ear canal: the centre of the ear rod ring"},
    {"Porion", "Po", "Porion: the top of the external auditory meatus"},
    {"Sella", "S", "Sella: centre of the sella turcica"},
    {"Nasion", "N", "Nasion: the front of the frontonasal suture"},
    {"Orbitale", "Or", "Orbitale: the lowest point on the lower margin of the orbit"},
    {"Point A", "A", "Point A: the deepest point of the maxillary concavity below ANS"},
    {"Upper Incisor Apex", "U1A", "Upper incisor apex: the root tip of the most prominent upper incisor"},
    {"Upper Incisor Tip", "U1", "Upper incisor tip: the incisal edge of the most prominent upper incisor"},
    {"FOP Rear", "OPr", "Functional occlusal plane, rear: the middle of the molar overlap"},
    {"FOP Front", "OPf", "Functional occlusal plane, front: the middle of the premolar overlap"},
    {"Lower Incisor Tip", "L1", "Lower incisor tip: the incisal edge of the most prominent lower incisor"},
    {"Lower Incisor Apex", "L1A", "Lower incisor apex: the root tip of the most prominent lower incisor"},
    {"Point B", "B", "Point B: the deepest point of the mandibular concavity above pogonion"},
    {"Pogonion", "Pog", "Pogonion: the most anterior point of the bony chin"},
    {"Menton", "Me", "Menton: the lowest point of the symphysis"},
    {"Gnathion", "Gn", "Gnathion: midway between pogonion and menton on the symphysis outline"},
    {"Gonion", "Go", "Gonion: the most posterior, inferior point on the angle of the mandible"},
    {"Anterior Nasal Spine", "ANS", "Anterior nasal spine: the tip of the spine at the front of the maxilla"},
    {"Posterior Nasal Spine", "PNS", "Posterior nasal spine: the back end of the hard palate"},
    {"Pterygoid Point", "Pt", "Pterygoid point: the top-rear of the pterygomaxillary fissure, at the foramen rotundum"},
    {"Basion", "Ba", "Basion: the lowest, most anterior point of the foramen magnum"},
    {"Articulare", "Ar", "Articulare: where the back of the ramus crosses the basi-occiput"},
    {"Condylion", "Co", "Condylion: the most superior-posterior point of the condyle"},
    {"Ramus Posterior Point", "Rp", "Ramus posterior point: where a tangent from Ar touches the back of the ramus"},
    {"Lower Border Point", "Lb", "Lower border point: where a tangent from Me touches the lower border near the angle"},
    {"Ramus Anterior (R1)", "R1", "R1: the deepest point of the front edge of the ramus"},
    {"Ramus Posterior (R2)", "R2", "R2: the point on the back edge of the ramus opposite R1"},
    {"Sigmoid Notch (R3)", "R3", "R3: the deepest point of the sigmoid notch"},
    {"Ramus Lower Border (R4)", "R4", "R4: the point on the lower border of the ramus below R3"},
    {"Protuberance Menti", "Pm", "Protuberance menti: where the front of the symphysis turns from concave to convex"},
    {"Upper First Molar", "U6", "Upper first molar: the tip of its mesiobuccal cusp"},
    {"Lower First Molar", "L6", "Lower first molar: the tip of its mesiobuccal cusp"},
    {"Soft Tissue Glabella", "G'", "Soft tissue glabella: the most prominent point of the soft tissue forehead"},
    {"Soft Tissue Nasion", "N'", "Soft tissue nasion: the deepest point of the soft tissue between forehead and nose"},
    {"Columella", "Cm", "Columella: the most anterior point of the columella, below the nose tip"},
    {"Soft Tissue A", "A'", "Soft tissue A: the deepest point of the upper lip concavity"},
    {"Stomion Superius", "Stms", "Stomion superius: the lowest point of the upper lip"},
    {"Stomion Inferius", "Stmi", "Stomion inferius: the highest point of the lower lip"},
    {"Labiomental Sulcus", "Lms", "Labiomental sulcus: the deepest point of the fold between lower lip and chin"},
    {"Soft Tissue B", "B'", "Soft tissue B: the deepest point of the soft tissue chin concavity"},
}};
// clang-format on

std::optional<int> FindLandmarkByShortName(std::string_view short_name) {
  // Searches the 22 landmarks and the extra ones alike, so the result can be 22 or more and must
  // not index a CephPointSet unchecked: "ANS" gives 22, which is element 0 of an ExtraPointSet
  // once kLandmarkCount is subtracted. The comparison covers the characters and the full length,
  // not the pointers, which keeps "Pog" (18) apart from "Pog'" (4) and "A" (10) from "A'" (40).
  // Short names have to stay unique, since the lowest matching index wins and a later duplicate
  // could never be found.
  for (int i = 0; i < kAllLandmarkCount; ++i)
    if (short_name == kLandmarkTable[static_cast<std::size_t>(i)].short_name) return i;
  // An unknown or empty name ends here, as no row has an empty short name. Index 0 is a real
  // landmark, so callers have to test whether the optional holds a value, not whether the index is
  // nonzero.
  return std::nullopt;
}

}  // namespace vx
