// Earlier versions of replaced case files. Before a case file is replaced,
// its content is copied to the folder's "history" subfolder as
// NAME.YYYYMMDD-HHMMSS (local time; "-2", "-3", ... appended within one
// second), and only the newest kHistoryVersionsKept versions of each NAME
// are kept. A mistaken alignment, a redone projection or an edit can so be
// undone with RestoreFromHistory.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "mem/result.h"

namespace vx {

inline constexpr const char* kHistoryFolder = "history";
inline constexpr int kHistoryVersionsKept = 10;

// Copies the current content of folder/name into the history (nothing when
// it is not a regular file) and prunes older versions of it. `when` names the
// version. Fails, naming the file, when the copy cannot be made.
Status KeepInHistory(const std::string& folder, const std::string& name,
                     std::time_t when = std::time(nullptr));

// WriteFileAtomically for a case file: the previous content (when it differs
// from `data`) goes to the history first, and a failure to keep it fails the
// save with nothing replaced.
Status WriteFileKeepingHistory(const std::string& path, std::string_view data);
Status WriteFileKeepingHistory(const std::string& path, const std::vector<std::uint8_t>& data);

struct HistoryVersion {
  std::string file;     // the case file's name
  std::string version;  // YYYYMMDD-HHMMSS or YYYYMMDD-HHMMSS-N
  std::uint64_t size = 0;
};

// The versions kept in folder's history, oldest first per file, files by
// name; only those of `name` when it is not empty. An absent history is empty.
Result<std::vector<HistoryVersion>> ListHistory(const std::string& folder,
                                                const std::string& name = "");

// Puts `version` of folder/name back (atomically; the current content goes
// to the history like any replaced one). Fails when there is no such
// version, naming the file and the version.
Status RestoreFromHistory(const std::string& folder, const std::string& name,
                          const std::string& version);

}  // namespace vx
