// Earlier versions of replaced case files. Before a case file is replaced,
// its content is copied to the folder's "history" subfolder as
// NAME.YYYYMMDD-HHMMSS (local time; "-2", "-3", ... appended within one
// second), and only the newest kHistoryVersionsKept versions of each NAME
// are kept. A mistaken alignment, a redone projection or an edit can so be
// undone with RestoreFromHistory.
//
// A version names one keeping in the whole folder: the files replaced by one
// commit (mem/file_commit.h) share it, and no other keeping uses it. Such a
// commit's files are listed, before any is copied, in the record
// "VERSION.commit" beside them, so that they go back together and a set cut
// short by a crash is known as such. Histories
// written before records existed numbered each file on its own: there the
// same VERSION of two files may come from two saves (FilesOfVersion).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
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

// Called after KeepTogetherInHistory wrote the record (with names.size())
// and after each copy (`index` into `names`): fault tests stop the writer
// there.
using HistoryObserver = std::function<void(std::size_t index)>;

// KeepInHistory for the files of one commit: those of `names` that are
// regular files are copied under one version, and the record lists all of
// `names` (those that did not exist as new ones) when there are several.
// Fails, naming the file, when a copy or the record cannot be made; what was
// made so far stays, a set that FilesOfVersion refuses, and
// `*failed_index` (when given) is the index of the file that failed, or
// names.size() for the record.
Status KeepTogetherInHistory(const std::string& folder, const std::vector<std::string>& names,
                             std::time_t when = std::time(nullptr),
                             const HistoryObserver& observer = HistoryObserver(),
                             std::size_t* failed_index = nullptr);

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
// The files of a save whose keeping was cut short (FilesOfVersion refuses
// them) are left out.
Result<std::vector<HistoryVersion>> ListHistory(const std::string& folder,
                                                const std::string& name = "");

// What the history holds of one version of a file: the files kept with it.
struct VersionFiles {
  std::vector<std::string> kept;     // `name` first, then the others of its commit
  std::vector<std::string> created;  // files of the commit that did not exist before it
  bool recorded = false;             // false: kept alone, or before records existed
};

// The files of `version` of folder/name. Fails when there is no such
// version, naming the file and the version, and when a file of its commit is
// not in the history (a keeping cut short, or removed by hand), naming that
// file.
Result<VersionFiles> FilesOfVersion(const std::string& folder, const std::string& name,
                                    const std::string& version);

// True when `version` of `name` is the only version of that file kept in its
// second: in a history written before records existed, two files' same
// VERSION then comes from one save unless another second's save collided.
bool OnlyVersionOfItsSecond(const std::string& folder, const std::string& name,
                            const std::string& version);

// Puts `version` of folder/name back (atomically; the current content goes
// to the history like any replaced one). Fails when there is no such
// version, naming the file and the version.
Status RestoreFromHistory(const std::string& folder, const std::string& name,
                          const std::string& version);

}  // namespace vx
