// The destination mesh file of `vxceph warp`: 242 white-space separated
// decimal numbers, the 121 destination x of the 11 x 11 mesh (row by row,
// image pixels) and then the 121 destination y.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mem/result.h"

namespace vx {

struct DestinationMesh {
  std::vector<float> x, y;  // kMeshPoints each
};

// Fails, naming `name`, on a token that is not a finite decimal number (the
// first 40 bytes of it are quoted, control bytes escaped) or a count other
// than 242. Independent of the locale.
Result<DestinationMesh> ParseMeshFile(std::string_view text, const std::string& name);
Result<DestinationMesh> ReadMeshFile(const std::string& path);

}  // namespace vx
