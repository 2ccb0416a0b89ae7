// The parameters of a saved projection: stem + "s.dat" (mandibular) holds the
// mandible's shift X Y on one line; stem + "d.dat" (dental) the upper
// incisor's shift X Y and rotation on the first line and the lower incisor's
// on the second. Shifts are display pixels of the projection window (y down),
// rotations degrees. Numbers are written as FormatStreamFloat writes them,
// separated by two spaces, each line ending in CR LF; reading takes white
// space separated numbers with CR LF or LF line ends.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "mem/result.h"

namespace vx {

inline constexpr std::size_t kMandibularParamCount = 2;
inline constexpr std::size_t kDentalParamCount = 6;

// The file's text for 2 (mandibular) or 6 (dental) numbers, three to a line.
std::string EncodeProjectionParams(const std::vector<float>& values);

// The first `count` numbers of the text. Fails, naming `name`, when fewer
// are there or one of them is not a finite decimal number.
Result<std::vector<float>> ParseProjectionParams(std::string_view text, std::size_t count,
                                                 const std::string& name);
Result<std::vector<float>> ReadProjectionParams(const std::string& path, std::size_t count);

}  // namespace vx
