/*
 * Swaps a set of files in one folder through temporaries and an intent record. WriteFilesTogether
 * builds the record's text while it writes the temporaries, and FinishInterruptedCommit reads that
 * text back through ParseRecord, so both sides must agree on the format. The turning point is the
 * record becoming durable under its name: a failure before that discards the temporaries, a later
 * one leaves the record for the next run. A lock held on the record's open descriptor tells a
 * commit still running from an abandoned one. Restoring a version loads the old contents and takes
 * the same path as any other save.
 */
#include "mem/file_commit.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "mem/atomic_file.h"
#include "mem/file_history.h"
#include "mem/temp_file.h"

namespace vx {
namespace {

constexpr std::string_view kRecordHeader = "vxcommit 1\n";
constexpr std::string_view kRecordEnd = "end\n";

std::string Describe(const std::string& path, const char* what, int err) {
  return path + ": " + what + " (" + std::strerror(err) + ")";
}

std::string In(const std::string& folder, const std::string& name) { return folder + "/" + name; }

// Slash and newline are refused because a record line is TEMP/TARGET ended by a newline, so either
// one inside a name would change how the line splits. The explicit length 3 makes the NUL part of
// the searched set; without it the literal would end there.
bool IsBareName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\n\0", 3)) == std::string_view::npos;
}

struct Rename {
  std::string temp;  // bare names in the folder
  std::string target;
};

// The renames of a record's text; empty when it is not a complete, well-formed
// record of renames between a temporary and its own target.
std::vector<Rename> ParseRecord(std::string_view text) {
  if (text.substr(0, kRecordHeader.size()) != kRecordHeader) return {};
  text.remove_prefix(kRecordHeader.size());
  std::vector<Rename> renames;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return {};
    std::string_view line = text.substr(0, end + 1);
    text.remove_prefix(end + 1);
    // The end line must also be the last thing in the text; bytes after it make the whole record
    // void.
    if (line == kRecordEnd) return text.empty() ? renames : std::vector<Rename>{};
    line.remove_suffix(1);
    // Splits at the first slash. A line "a/b/c" gives temp "a" and target "b/c", which IsBareName
    // then refuses.
    std::size_t slash = line.find('/');
    if (slash == std::string_view::npos) return {};
    Rename r{std::string(line.substr(0, slash)), std::string(line.substr(slash + 1))};
    if (!IsBareName(r.temp) || !IsBareName(r.target) || TargetOfTemporary(r.temp) != r.target)
      return {};
    renames.push_back(std::move(r));
  }
  // The text ran out before an end line, so the record was cut short and none of its renames may
  // be used.
  return {};
}

// Closes every descriptor and removes the temporaries that are still there.
void Discard(std::vector<TemporaryFile>& temps) {
  for (TemporaryFile& t : temps) {
    // A descriptor of -1 marks an entry already dealt with, so a second call skips it.
    if (t.fd < 0) continue;
    ::unlink(t.path.c_str());
    ::close(t.fd);
    t.fd = -1;
  }
}

}  // namespace

Status WriteFilesTogether(const std::string& folder, const std::vector<FileContent>& files,
                          std::size_t* failed_file, const CommitObserver& observer) {
  // Calling an empty std::function throws, hence the test before each report.
  auto step = [&](CommitStep s, std::size_t i) {
    if (observer) observer(s, i);
  };
  auto failed = [&](std::size_t i) {
    if (failed_file != nullptr) *failed_file = i;
  };
  // A record left by an earlier crash must not be overtaken by this one.
  if (Status s = FinishInterruptedCommit(folder); !s.ok()) {
    // An index of files.size() means the failure belongs to no single file.
    failed(files.size());
    return s;
  }

  // Files that already hold their new content take no part: an unchanged
  // file is never rewritten.
  std::vector<std::size_t> changed;
  // A name that is not bare counts as changed without its path being looked at, so that the loop
  // below reports it with its index.
  for (std::size_t i = 0; i < files.size(); ++i)
    if (!IsBareName(files[i].name) || !FileHolds(In(folder, files[i].name), files[i].data))
      changed.push_back(i);
  if (changed.empty()) return Status::Ok();

  // temps[j] belongs to files[changed[j]]: each round of the loop below adds exactly one temporary
  // or returns. With three files of which the middle one is unchanged, changed is {0, 2} and
  // temps[1] is for file 2. The renames rely on this pairing.
  std::vector<TemporaryFile> temps;
  temps.reserve(files.size());
  std::string record(kRecordHeader);
  for (std::size_t i : changed) {
    const std::string target = In(folder, files[i].name);
    struct stat st {};
    Status problem = Status::Ok();
    if (!IsBareName(files[i].name)) {
      // A folder in the target's place would make the rename fail only after the record exists, so
      // it is caught here while everything can still be discarded.
      problem = Status::Error(target + ": not a file name of this folder");
    } else if (::lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      problem = Status::Error(target + ": cannot be replaced (a folder is in the way)");
    } else {
      auto temp = CreateTemporaryFor(target);
      if (!temp) {
        problem = temp.status();
      } else {
        // Stored before it is written, so that Discard also removes it when the write fails.
        temps.push_back(*temp);
        problem = WriteAndSync(temp->fd, target, files[i].data);
      }
    }
    if (!problem.ok()) {
      Discard(temps);
      failed(i);
      return problem;
    }
    record += NameOfPath(temps.back().path) + "/" + files[i].name + "\n";
    step(CommitStep::kTemporaryWritten, i);
  }
  record += kRecordEnd;

  // What is about to be replaced is kept first, the whole set under one
  // version; without that copy nothing is replaced.
  {
    // The names of all files go in, not just the changed ones, so an index reported by the history
    // is also an index into files.
    std::vector<std::string> names;
    names.reserve(files.size());
    for (const FileContent& f : files) names.push_back(f.name);
    std::size_t failing = files.size();
    Status s = KeepTogetherInHistory(
        folder, names, std::time(nullptr),
        [&](std::size_t k) {
          // The history reports names.size() for the set's own record and a smaller index for a
          // file's copy; that is how the two steps are told apart.
          step(k < files.size() ? CommitStep::kKeptInHistory : CommitStep::kKeptTogether, k);
        },
        &failing);
    if (!s.ok()) {
      Discard(temps);
      failed(failing);
      return s;
    }
  }

  // The record is complete and on disk before it gets its name, so a record
  // that can be found always lists every rename.
  const std::string record_path = In(folder, kCommitRecordName);
  auto record_temp = CreateTemporaryFor(record_path);
  if (!record_temp) {
    Discard(temps);
    failed(files.size());
    return record_temp.status();
  }
  auto drop_record_temp = [&] {
    ::unlink(record_temp->path.c_str());
    ::close(record_temp->fd);
  };
  if (Status s = WriteAndSync(record_temp->fd, record_path, record); !s.ok()) {
    drop_record_temp();
    Discard(temps);
    failed(files.size());
    return s;
  }
  // link() refuses an existing name where rename() would silently replace it, so of two writers
  // only one gets the record. Both names refer to the same inode, so the lock on the temporary's
  // descriptor covers the record too, as long as that descriptor stays open.
  if (::link(record_temp->path.c_str(), record_path.c_str()) != 0) {
    // Saved at once, because the unlink and close calls in the clean-up may overwrite errno.
    int err = errno;
    drop_record_temp();
    Discard(temps);
    failed(files.size());
    return Status::Error(Describe(
        record_path, err == EEXIST ? "another save is in progress" : "cannot be created", err));
  }
  ::unlink(record_temp->path.c_str());
  // The record's name has to be on disk before the first rename; otherwise a power loss could
  // leave some files new with no record to complete the rest.
  if (Status s = SyncFolder(folder); !s.ok()) {
    // Not known to be durable: take it back while nothing is replaced.
    ::unlink(record_path.c_str());
    ::close(record_temp->fd);
    Discard(temps);
    failed(files.size());
    return s;
  }
  step(CommitStep::kRecordWritten, files.size());

  for (std::size_t j = 0; j < temps.size(); ++j) {
    const std::size_t i = changed[j];
    const std::string target = In(folder, files[i].name);
    if (::rename(temps[j].path.c_str(), target.c_str()) != 0) {
      // Some files may be new already: the record stays, so the next opening
      // completes the rest instead of leaving a mix.
      int err = errno;
      // Only the descriptors are closed. The remaining temporaries stay on disk, since the record
      // still names them as sources.
      for (TemporaryFile& t : temps) ::close(t.fd);
      ::close(record_temp->fd);
      failed(files.size());
      return Status::Error(Describe(target, "cannot be replaced", err));
    }
    step(CommitStep::kFileRenamed, i);
  }
  // The renames are flushed before the record is removed: if the removal reached the disk first, a
  // power loss could leave a mix with nothing to finish it. The second flush makes the removal
  // itself durable.
  Status synced = SyncFolder(folder);
  if (synced.ok() && ::unlink(record_path.c_str()) != 0)
    synced = Status::Error(Describe(record_path, "cannot be removed", errno));
  if (synced.ok()) synced = SyncFolder(folder);
  // The descriptors stay open until the record is gone, so a reader that finds the record
  // meanwhile meets the lock and leaves the commit alone.
  for (TemporaryFile& t : temps) ::close(t.fd);
  ::close(record_temp->fd);
  if (!synced.ok()) {
    failed(files.size());
    return synced;
  }
  step(CommitStep::kRecordRemoved, files.size());
  return Status::Ok();
}

Status RestoreTogetherFromHistory(const std::string& folder, const std::vector<std::string>& names,
                                  const std::string& version, const CommitObserver& observer) {
  // Owns the bytes that the views in files point to, so it must outlive the call to
  // WriteFilesTogether. Everything is read up front also because that call prunes the history and
  // may delete the very version being restored.
  std::vector<std::vector<std::uint8_t>> kept;
  for (const std::string& name : names) {
    const std::string path = folder + "/" + kHistoryFolder + "/" + name + "." + version;
    const bool bare = !name.empty() && name.find('/') == std::string::npos && name != "." &&
                      name != ".." && version.find('/') == std::string::npos;
    if (!bare || !RegularFileExists(path))
      return Status::Error(folder + "/" + name + ": no version " + version + " in the history");
    auto data = ReadWholeFile(path);
    if (!data) return data.status();
    kept.push_back(std::move(*data));
  }
  std::vector<FileContent> files;
  for (std::size_t k = 0; k < names.size(); ++k)
    files.push_back({names[k], std::string_view(reinterpret_cast<const char*>(kept[k].data()),
                                                kept[k].size())});
  return WriteFilesTogether(folder, files, nullptr, observer);
}

Status FinishInterruptedCommit(const std::string& folder) {
  const std::string record_path = In(folder, kCommitRecordName);
  // O_NONBLOCK keeps a FIFO of this name from blocking the open, and O_NOFOLLOW refuses a symbolic
  // link.
  int fd = ::open(record_path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Status::Ok();
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Status::Ok();  // not ours; leave it alone
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return Status::Ok();  // its writer is still at work
  }
  std::string text;
  char buffer[4096];
  while (text.size() < (1u << 20)) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  Status result = Status::Ok();
  // A malformed record yields no renames, so the loop does nothing and the record is simply
  // removed below.
  for (const Rename& r : ParseRecord(text)) {
    const std::string temp = In(folder, r.temp);
    struct stat ts {};
    // A missing temporary counts as done, which lets this function be interrupted and run again.
    if (::lstat(temp.c_str(), &ts) != 0) continue;  // renamed before the interruption
    if (!S_ISREG(ts.st_mode)) continue;
    // The first error is the one reported, but the remaining renames are still tried. With an
    // error the record stays in place.
    if (::rename(temp.c_str(), In(folder, r.target).c_str()) != 0 && result.ok())
      result = Status::Error(Describe(In(folder, r.target), "cannot be replaced", errno));
  }
  if (result.ok()) result = SyncFolder(folder);
  if (result.ok() && ::unlink(record_path.c_str()) != 0)
    result = Status::Error(Describe(record_path, "cannot be removed", errno));
  if (result.ok()) result = SyncFolder(folder);
  ::close(fd);
  return result;
}

Status PrepareCaseFolder(const std::string& folder) {
  // Runs before the clean-up so that temporaries named by a record reach their targets before
  // leftovers are looked for.
  Status s = FinishInterruptedCommit(folder);
  RemoveStaleTemporaries(folder);
  RemoveStaleTemporaries(folder + "/" + kHistoryFolder);
  return s;
}

}  // namespace vx
