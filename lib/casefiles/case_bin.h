// The recoverable bin: files and folders that a user deletes or replaces are
// moved into a "deleted" folder, never destroyed, so that they can be moved
// back by hand.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "mem/result.h"

namespace vx {

// "NAME-YYYYMMDD-HHMMSS" in local time: the name of one deletion in the bin.
std::string BinEntryName(const std::string& name, std::time_t when);

// Moves each of `paths` (files or folders; ones that do not exist are skipped)
// into the folder `destination`, which is created and must not exist yet
// (a suffix "-2", "-3", ... is added when it does). A move across file systems
// or one that rename refuses is done as copy, byte comparison, removal.
// All or nothing: on any failure the entries already moved are put back, the
// copies made are removed, and the Status names the file and the cause.
// Returns the folder actually used.
Result<std::string> MoveIntoBin(const std::vector<std::string>& paths,
                                const std::string& destination);

}  // namespace vx
