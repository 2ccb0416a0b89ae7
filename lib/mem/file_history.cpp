/*
 * Preserves earlier contents of files by copying them, before they are replaced, under versioned
 * names in a subfolder. A save compares the new data with the file, copies the old content, prunes
 * surplus versions and only then writes the target. The file names are the sole record: Entries
 * parses and sorts them on each call, and both the numbering of a new version and the pruning
 * depend on that order. A restore runs through the same save, so it can itself be undone.
 */
#include "mem/file_history.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "mem/atomic_file.h"
#include "mem/temp_file.h"

namespace vx {
namespace {

std::string HistoryOf(const std::string& folder) { return folder + "/" + kHistoryFolder; }

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "YYYYMMDD-HHMMSS" or that and "-N"; the sort key is (stamp, N).
bool ParseVersion(std::string_view v, std::string& stamp, long& n) {
  if (v.size() < 15 || !AllDigits(v.substr(0, 8)) || v[8] != '-' || !AllDigits(v.substr(9, 6)))
    return false;
  stamp = std::string(v.substr(0, 15));
  n = 1;
  if (v.size() == 15) return true;
  // The limit of 22 characters leaves N at most six digits, so strtol cannot overflow. A suffix of
  // 1 is refused below because the bare stamp already counts as 1.
  if (v[15] != '-' || !AllDigits(v.substr(16)) || v.size() > 22) return false;
  n = std::strtol(std::string(v.substr(16)).c_str(), nullptr, 10);
  return n >= 2;
}

struct Entry {
  std::string file, version, stamp;
  long n = 1;
  std::uint64_t size = 0;
};

// Stamps have a fixed width, so text order is time order; N is compared as a number, which puts
// -10 after -9.
bool Older(const Entry& a, const Entry& b) {
  if (a.file != b.file) return a.file < b.file;
  if (a.stamp != b.stamp) return a.stamp < b.stamp;
  return a.n < b.n;
}

Result<std::vector<Entry>> Entries(const std::string& folder) {
  std::vector<Entry> entries;
  const std::string history = HistoryOf(folder);
  DIR* dir = ::opendir(history.c_str());
  if (dir == nullptr) {
    if (errno == ENOENT) return entries;
    return Result<std::vector<Entry>>::Error(history + ": cannot be read (" + std::strerror(errno) +
                                             ")");
  }
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    // NAME.VERSION; a version holds no dot.
    const std::size_t dot = name.rfind('.');
    // Splitting at the last dot turns a.kel.20240102-030405 into a.kel and its version; a leading
    // dot would leave no file name.
    if (dot == std::string::npos || dot == 0) continue;
    Entry entry;
    if (!ParseVersion(std::string_view(name).substr(dot + 1), entry.stamp, entry.n)) continue;
    entry.file = name.substr(0, dot);
    entry.version = name.substr(dot + 1);
    struct stat st {};
    // lstat does not follow symbolic links, so a link is skipped, as is an entry that vanished
    // since it was listed.
    if (::lstat((history + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    entry.size = static_cast<std::uint64_t>(st.st_size);
    entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(), Older);
  return entries;
}

std::string Stamp(std::time_t when) {
  std::tm tm{};
  ::localtime_r(&when, &tm);
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

}  // namespace

Status KeepInHistory(const std::string& folder, const std::string& name, std::time_t when) {
  const std::string path = folder + "/" + name;
  struct stat st {};
  // Nothing to keep is a success, so the first save of a new file goes through.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Status::Ok();
  auto old = ReadWholeFile(path);
  if (!old) return Status::Error(path + ": cannot be kept in the history (" + old.message() + ")");
  const std::string history = HistoryOf(folder);
  if (::mkdir(history.c_str(), 0777) != 0 && errno != EEXIST)
    return Status::Error(history + ": cannot be created (" + std::strerror(errno) + ")");
  // A new version sorts after every kept one, even within one second after
  // older ones of that second were pruned.
  const std::string stamp = Stamp(when);
  auto before = Entries(folder);
  if (!before) return before.status();
  // Stays 0 when no kept version has this stamp or a later one, else becomes the highest N of the
  // same second, or 1 << 30 when a later stamp exists. That marker lies above the 999999 a parsed
  // N can reach. With 20240102-030405 and its -2 kept, a save in that second gets -3.
  long last = 0;
  for (const Entry& e : *before)
    if (e.file == name && e.stamp >= stamp)
      last = std::max(last, e.stamp == stamp ? e.n : 1L << 30);
  std::string version = stamp;
  if (last >= (1L << 30)) {
    // The clock went back: keep counting after the newest kept version.
    const Entry* newest = nullptr;
    // The entries are sorted, so the last match is the newest; if it is 20240102-030405, the new
    // version is 20240102-030405-2.
    for (const Entry& e : *before)
      if (e.file == name) newest = &e;
    version = newest->stamp + "-" + std::to_string(newest->n + 1);
  } else if (last >= 1) {
    version = stamp + "-" + std::to_string(last + 1);
  }
  // The copy is written before pruning, so a failed write costs no older version.
  if (Status s = WriteFileAtomically(history + "/" + name + "." + version, *old); !s.ok()) return s;

  auto entries = Entries(folder);
  if (!entries) return Status::Ok();  // kept; pruning waits for the next save
  std::vector<const Entry*> mine;
  for (const Entry& e : *entries)
    if (e.file == name) mine.push_back(&e);
  // The list runs oldest first: of 12 versions, indexes 0 and 1 go. Adding to i rather than
  // subtracting from the size avoids unsigned wrap-round when fewer than ten are kept.
  for (std::size_t i = 0; i + kHistoryVersionsKept < mine.size(); ++i)
    ::unlink((history + "/" + name + "." + mine[i]->version).c_str());
  return Status::Ok();
}

Status WriteFileKeepingHistory(const std::string& path, std::string_view data) {
  if (FileHolds(path, data)) return Status::Ok();
  if (Status s = KeepInHistory(FolderOfPath(path), NameOfPath(path)); !s.ok()) return s;
  return WriteFileAtomically(path, data);
}

Status WriteFileKeepingHistory(const std::string& path, const std::vector<std::uint8_t>& data) {
  return WriteFileKeepingHistory(
      path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

Result<std::vector<HistoryVersion>> ListHistory(const std::string& folder,
                                                const std::string& name) {
  auto entries = Entries(folder);
  if (!entries) return entries.status();
  std::vector<HistoryVersion> versions;
  for (const Entry& e : *entries)
    if (name.empty() || e.file == name) versions.push_back({e.file, e.version, e.size});
  return versions;
}

Status RestoreFromHistory(const std::string& folder, const std::string& name,
                          const std::string& version) {
  std::string stamp;
  long n = 0;
  // Both parts end up in a path: the name may not lead to another folder, and a version that
  // parses holds only digits and dashes.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == ".." ||
      !ParseVersion(version, stamp, n))
    return Status::Error(folder + "/" + name + ": no version " + version + " in the history");
  const std::string kept = HistoryOf(folder) + "/" + name + "." + version;
  if (!RegularFileExists(kept))
    return Status::Error(folder + "/" + name + ": no version " + version + " in the history");
  // Read in full before the save below, whose pruning may delete this very version.
  auto data = ReadWholeFile(kept);
  if (!data) return data.status();
  return WriteFileKeepingHistory(
      folder + "/" + name,
      std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
}

}  // namespace vx
