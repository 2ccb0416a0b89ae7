// Whole-file reads and crash-safe whole-file replacement.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mem/result.h"

namespace vx {

// Replaces the file at `path` with `data`: writes a temporary file in the same
// folder (see mem/temp_file.h), flushes it to disk, renames it over the target
// and flushes the folder, so the new file survives a power loss once this
// returns. On any failure (cannot create, short write, flush or close error,
// rename) the temporary file is removed, the previous file at `path` is
// untouched, and the Status names the file and the cause. When the file
// already holds exactly `data` nothing is written at all. Files that must
// change together go through WriteFilesTogether (mem/file_commit.h).
Status WriteFileAtomically(const std::string& path, std::string_view data);
Status WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> data);

// Reads the whole file. Fails with a message naming the file when it cannot be
// opened (kind kCannotOpen) or read, is not a regular file (kNotRegularFile: a
// FIFO or a device is refused without blocking), or is larger than
// `max_bytes` (kTooLarge). Throws only std::bad_alloc, when a file within
// `max_bytes` cannot be held in memory.
Result<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path,
                                                std::uint64_t max_bytes = 1ull << 31);
// Reads at most the first `max_bytes` bytes (fewer when the file is shorter);
// the same refusals as ReadWholeFile apart from the size.
Result<std::vector<std::uint8_t>> ReadFilePrefix(const std::string& path, std::size_t max_bytes);

Result<std::string> ReadWholeTextFile(const std::string& path,
                                      std::uint64_t max_bytes = 1ull << 26);

// True when `path` is a regular file whose content is exactly `data`.
bool FileHolds(const std::string& path, std::string_view data);

// True when `path` names an existing regular file (not a folder).
bool RegularFileExists(const std::string& path);

}  // namespace vx
