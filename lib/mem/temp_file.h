// The temporaries that the crash-safe writers create beside their targets,
// and the file-system steps they share.
//
// A temporary for NAME is ".NAME.vxtmp.XXXXXX" in NAME's folder. Its writer
// holds an exclusive flock on it from creation until it is renamed or
// removed, so a temporary nobody holds locked belongs to a writer that is gone.
#pragma once

#include <string>
#include <string_view>

#include "mem/result.h"

namespace vx {

// The folder part of `path` ("." for a bare name, "/" for a name in the root)
// and the name after the last slash.
std::string FolderOfPath(const std::string& path);
std::string NameOfPath(const std::string& path);

// An open, locked temporary beside a target. `fd` is -1 when creation failed.
struct TemporaryFile {
  int fd = -1;
  std::string path;
};

// Creates the temporary for `path` with the permissions a plain create would
// give, and locks it. Fails with a message naming `path`.
Result<TemporaryFile> CreateTemporaryFor(const std::string& path);

// Writes all of `data` to `fd` and flushes it to disk; the message names
// `path` (the target) and the cause.
Status WriteAndSync(int fd, const std::string& path, std::string_view data);

// Flushes a folder's entries (renames, creations, removals) to disk.
Status SyncFolder(const std::string& folder);

// True for a name a writer gives its temporaries: ".NAME.vxtmp.XXXXXX", and
// the older ".NAME.XXXXXX" when NAME ends in a case-file extension (.kel,
// .ana, .dat, .def, .txt, .bmp).
bool IsTemporaryName(std::string_view name);

// The target name of a temporary name ("" when it is not one).
std::string TargetOfTemporary(std::string_view name);

// Removes the temporaries in `folder` whose writer is gone (not locked). A
// folder that cannot be listed is left alone. Returns how many were removed.
int RemoveStaleTemporaries(const std::string& folder);

// Opens `path` for reading without ever blocking (a FIFO or a device does not
// hang the caller) and checks that it is a regular file. Returns the open
// descriptor; the message names the file, the kind is kCannotOpen or
// kNotRegularFile.
Result<int> OpenRegularFileForReading(const std::string& path);

}  // namespace vx
