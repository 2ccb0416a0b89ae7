// The objects a retrieve is receiving, in OUT/.incoming: each file's name
// says who writes it ("HOST-PID-TIME-SERIAL.part", TIME the seconds since
// the epoch when the retrieve began), so that the next retrieve into the
// folder can tell what a killed one left from what a running one writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vx {

// The start of the names of this process's parts for a retrieve begun at
// `time`: "HOST-PID-TIME-", the host as a file name may hold it.
std::string RetrievePartPrefix(std::int64_t time);

// True when `file_name` is a part whose writer was on this host (`host`, as
// in a prefix) and is gone: no process has its pid, or the one that has it
// started after the retrieve began. Names of another host, or of no writer
// (an older version's "PID-SERIAL.part"), are never leftovers.
bool IsLeftoverPart(std::string_view file_name, std::string_view host);

// Removes the leftover parts directly in `incoming` (regular files only;
// nothing below it, nothing a link points to); returns how many.
unsigned RemoveLeftoverParts(const std::filesystem::path& incoming);

// This host's name as the prefix writes it.
std::string PartHostName();

}  // namespace vx
