// Files of one folder that belong together ("patinfo.dat" with "treatpln.def",
// a projected photo with its parameters) replaced as one: after a crash or a
// power loss at any moment, the next reader of the folder sees all of them
// old or all of them new.
//
// How: every new content goes to its own temporary (mem/temp_file.h) and is
// flushed; then the intent record ".vxcommit" in the folder lists the renames
// and is flushed with the folder; then the renames; then the record goes.
// FinishInterruptedCommit, run by whoever opens the folder next, completes
// the renames of a record it finds. Before the record exists nothing has been
// replaced and the leftover temporaries are stale (RemoveStaleTemporaries).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "mem/result.h"

namespace vx {

inline constexpr const char* kCommitRecordName = ".vxcommit";

struct FileContent {
  std::string name;  // bare file name inside the folder
  std::string_view data;
};

// The durable steps of a commit, in order, for fault tests that stop the
// writer between them. kTemporaryWritten and kFileRenamed come once per file
// replaced, kKeptInHistory once per file kept (`file` its index); before
// those, kKeptTogether when the history records the set (several files only).
enum class CommitStep {
  kTemporaryWritten,
  kKeptTogether,
  kKeptInHistory,
  kRecordWritten,
  kFileRenamed,
  kRecordRemoved
};
using CommitObserver = std::function<void(CommitStep step, std::size_t file)>;

// Replaces `files` in `folder` together. When a temporary cannot be written
// (full disk, no permission) nothing is replaced, every temporary is removed,
// `*failed_file` (when given) is the index of the file that failed and the
// message names it. A failure after the record is durable (a rename refused)
// leaves the record for FinishInterruptedCommit; `*failed_file` is then
// files.size(). A file that already holds its new content is left alone;
// the previous content of every file goes to the folder's history under one
// version (mem/file_history.h: KeepTogetherInHistory), unchanged ones too, so
// that the version holds the whole set; a failure to keep it replaces nothing.
Status WriteFilesTogether(const std::string& folder, const std::vector<FileContent>& files,
                          std::size_t* failed_file = nullptr,
                          const CommitObserver& observer = CommitObserver());

// Puts `version` of every file of `names` back in `folder` as one commit
// (WriteFilesTogether: the contents they replace go to the history). Fails,
// with nothing replaced, when one of them has no such version, naming it.
Status RestoreTogetherFromHistory(const std::string& folder, const std::vector<std::string>& names,
                                  const std::string& version,
                                  const CommitObserver& observer = CommitObserver());

// Completes the commit whose record is in `folder`, or removes a record that
// does not hold a well-formed list of renames in this folder. Does nothing
// when there is no record or its writer is still running. Fails only when a
// rename or the removal of the record fails.
Status FinishInterruptedCommit(const std::string& folder);

// What every opening or reading of a case folder does first: complete an
// interrupted commit, then remove the temporaries whose writer is gone.
Status PrepareCaseFolder(const std::string& folder);

}  // namespace vx
