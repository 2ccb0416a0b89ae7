// What goes into the bin with a phase's X-ray or with its photo: the files
// that were made from it and mean nothing without it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vx {

// The X-ray (stem + ".kel") with the landmarks, intensity settings, aligned
// photo, projections and the calibration record made on it. The scanned photo
// stays: it was not made from the X-ray.
std::vector<std::string> XRayDeletionFiles(std::string_view stem);
// The scanned photo (stem + "upp.kel") with the aligned photo and the
// projections made from it.
std::vector<std::string> PhotoDeletionFiles(std::string_view stem);

// The names of `files` that exist as regular files in `folder`, in order.
std::vector<std::string> ExistingFiles(const std::string& folder,
                                       const std::vector<std::string>& files);

}  // namespace vx
