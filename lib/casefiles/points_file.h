// The analysis points file of a phase (stem + ".ana"): 22 lines "X Y" with
// CR LF line ends, one per landmark in table order, X and Y the landmark's
// image pixel (x from the left, y down) as signed 16-bit decimals. Valid flags
// are not stored: (0, 0) reads back as not placed.
#pragma once

#include <string>
#include <string_view>

#include "ceph/landmarks.h"
#include "mem/result.h"

namespace vx {

// The file's text: every landmark, placed or not.
std::string EncodePointsFile(const CephPointSet& set);

// Writes `set` to `path` atomically: the previous file survives any failure,
// and when replaced it is kept in the folder's history (mem/file_history.h).
// The message names the file.
Status WritePointsFile(const std::string& path, const CephPointSet& set);

// Reads 22 pairs of white-space separated integers (CR LF or LF line ends;
// anything after the 22nd pair is ignored). Valid = 1 when X or Y is
// nonzero. Fails, with `name` and the line number in the message, when the
// text ends early, an item is not a whole number or lies outside 16 bits;
// nothing is returned then, so a caller's set stays as it was.
Result<CephPointSet> ParsePointsFile(std::string_view text, const std::string& name);
Result<CephPointSet> ReadPointsFile(const std::string& path);

}  // namespace vx
