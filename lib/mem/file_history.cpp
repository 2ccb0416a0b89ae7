/*
 * Keeps earlier contents of files as copies named NAME.VERSION in a history folder beside them,
 * and lists, restores and prunes those copies. Files kept in one call share one version, and a
 * VERSION.commit record says which of them had a copy and which were new. Nothing is cached:
 * Entries and RecordedVersions rescan the folder on each call, so the names on disk are the only
 * state. A save reads the old contents, picks a version, writes the record, then the copies, and
 * prunes last. Readers treat a recorded version with a missing copy as incomplete.
 */
#include "mem/file_history.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>

#include "mem/atomic_file.h"
#include "mem/temp_file.h"

namespace vx {
namespace {

std::string HistoryOf(const std::string& folder) { return folder + "/" + kHistoryFolder; }

// False for an empty string, so a version ending in a bare "-" is refused.
bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "YYYYMMDD-HHMMSS" or that and "-N"; the sort key is (stamp, N).
bool ParseVersion(std::string_view v, std::string& stamp, long& n) {
  // 15 is 8 digits, a dash and 6 digits. The length is tested first, which keeps the indexing and
  // substr calls after it in range.
  if (v.size() < 15 || !AllDigits(v.substr(0, 8)) || v[8] != '-' || !AllDigits(v.substr(9, 6)))
    return false;
  stamp = std::string(v.substr(0, 15));
  n = 1;
  if (v.size() == 15) return true;
  // At most 22 characters leaves N no more than 6 digits, so strtol cannot overflow.
  if (v[15] != '-' || !AllDigits(v.substr(16)) || v.size() > 22) return false;
  n = std::strtol(std::string(v.substr(16)).c_str(), nullptr, 10);
  // A stamp without a suffix already stands for 1, so "-0" and "-1" are not versions.
  return n >= 2;
}

// One copy found in the history folder. stamp and n are the parsed parts of version, kept apart
// for sorting.
struct Entry {
  std::string file, version, stamp;
  long n = 1;
  std::uint64_t size = 0;
};

// Groups by file, then oldest first; Prune depends on this order. Stamps have a fixed width, so
// comparing them as text follows their digits, while N is compared as a number: for one stamp S,
// "S-10" comes after "S-9", which plain text order would reverse.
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
    // No history folder yet simply means no versions; other errors are reported.
    if (errno == ENOENT) return entries;
    return Result<std::vector<Entry>>::Error(history + ": cannot be read (" + std::strerror(errno) +
                                             ")");
  }
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    // NAME.VERSION; a version holds no dot.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) continue;
    Entry entry;
    // Also drops the commit records: what follows the last dot in "VERSION.commit" is "commit",
    // which is no version.
    if (!ParseVersion(std::string_view(name).substr(dot + 1), entry.stamp, entry.n)) continue;
    entry.file = name.substr(0, dot);
    entry.version = name.substr(dot + 1);
    struct stat st {};
    // lstat does not follow links, so a symbolic link with a fitting name is not taken for a copy.
    if (::lstat((history + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    entry.size = static_cast<std::uint64_t>(st.st_size);
    entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(), Older);
  return entries;
}

// Uses local time, so stamps can repeat or run backwards when the clock is set back or daylight
// saving ends. NextVersion makes up for that. tm_year counts from 1900 and tm_mon from 0, hence
// the additions.
std::string Stamp(std::time_t when) {
  std::tm tm{};
  ::localtime_r(&when, &tm);
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

constexpr std::string_view kRecordHeader = "vxhistory commit 1\n";
constexpr std::string_view kRecordEnd = "end\n";
constexpr std::string_view kRecordSuffix = ".commit";

bool IsBareName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\n\0", 3)) == std::string_view::npos;
}

// kept lists the files copied under the version. created lists those that were named in the same
// save but were not there as regular files, so they have no copy.
struct Record {
  std::vector<std::string> kept, created;
};

// The record of `version`; nullopt when there is none or it is not whole.
std::optional<Record> ReadRecord(const std::string& history, const std::string& version) {
  auto text = ReadWholeTextFile(history + "/" + version + std::string(kRecordSuffix), 1 << 16);
  if (!text) return std::nullopt;
  std::string_view rest = *text;
  if (rest.substr(0, kRecordHeader.size()) != kRecordHeader) return std::nullopt;
  rest.remove_prefix(kRecordHeader.size());
  Record record;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view line = rest.substr(0, end + 1);
    rest.remove_prefix(end + 1);
    if (line == kRecordEnd) {
      // A record without a single kept file is refused as well; KeepTogetherInHistory returns
      // before writing one like that.
      if (!rest.empty() || record.kept.empty()) return std::nullopt;
      return record;
    }
    const std::string_view body = line.substr(0, line.size() - 1);
    // Splits at the first space only, so names may contain spaces: "kept a b.dat" gives the word
    // "kept" and the file "a b.dat".
    const std::size_t space = body.find(' ');
    if (space == std::string_view::npos || !IsBareName(body.substr(space + 1))) return std::nullopt;
    const std::string file(body.substr(space + 1));
    if (body.substr(0, space) == "kept")
      record.kept.push_back(file);
    else if (body.substr(0, space) == "new")
      record.created.push_back(file);
    else
      return std::nullopt;
  }
  // No end line was met, so the text is incomplete.
  return std::nullopt;
}

// The versions that have a record, whether or not their files are still there.
std::vector<std::string> RecordedVersions(const std::string& history) {
  std::vector<std::string> versions;
  DIR* dir = ::opendir(history.c_str());
  if (dir == nullptr) return versions;
  while (dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    // A name that is nothing but the suffix has no version in front of it and is skipped too.
    if (name.size() <= kRecordSuffix.size() ||
        name.substr(name.size() - kRecordSuffix.size()) != kRecordSuffix)
      continue;
    const std::string version(name.substr(0, name.size() - kRecordSuffix.size()));
    std::string stamp;
    long n = 0;
    if (ParseVersion(version, stamp, n)) versions.push_back(version);
  }
  ::closedir(dir);
  return versions;
}

// A version after every one kept of any file and every record, so that it
// names this keeping alone and sorts last for each of its files, even when
// the clock went back or older ones of this second were pruned.
std::string NextVersion(const std::string& stamp, const std::vector<Entry>& entries,
                        const std::vector<std::string>& recorded) {
  // Ends up as the highest (stamp, N) pair seen; an empty stamp sorts before any real one, so an
  // empty history gives the plain stamp.
  std::string newest_stamp;
  long newest_n = 0;
  auto consider = [&](const std::string& s, long n) {
    if (s > newest_stamp || (s == newest_stamp && n > newest_n)) {
      newest_stamp = s;
      newest_n = n;
    }
  };
  for (const Entry& e : entries) consider(e.stamp, e.n);
  for (const std::string& v : recorded) {
    std::string s;
    long n = 0;
    if (ParseVersion(v, s, n)) consider(s, n);
  }
  // With S as the newest stamp kept: a later clock gives its own stamp unchanged. A clock still at
  // S, or set back before it, gives "S-2" if only S exists and "S-4" if "S-3" is the newest.
  if (newest_stamp < stamp) return stamp;
  return newest_stamp + "-" + std::to_string(newest_n + 1);
}

// Keeps the newest kHistoryVersionsKept versions of each of `names`; a
// version that goes takes the rest of its commit with it. Records left
// without any file (an interrupted keeping or pruning) go too, but not that
// of `current`, just kept.
void Prune(const std::string& folder, const std::vector<std::string>& names,
           const std::string& current) {
  const std::string history = HistoryOf(folder);
  auto entries = Entries(folder);
  if (!entries) return;  // pruning waits for the next save
  for (const std::string& name : names) {
    // Oldest first, as Entries sorts them. The pointers stay valid because the entries are not
    // changed here.
    std::vector<const Entry*> mine;
    for (const Entry& e : *entries)
      if (e.file == name) mine.push_back(&e);
    // Written as an addition because the sizes are unsigned: subtracting would wrap around when
    // there are fewer versions than the limit. With two more than the limit, i takes 0 and 1 and
    // the two oldest go.
    for (std::size_t i = 0; i + kHistoryVersionsKept < mine.size(); ++i) {
      const std::string version = mine[i]->version;
      ::unlink((history + "/" + name + "." + version).c_str());
      // The other files of the set go as well, since a set lacking one copy can no longer be
      // restored. A copy may therefore be unlinked more than once; the repeated call finds nothing
      // and its result is ignored.
      if (auto record = ReadRecord(history, version))
        for (const std::string& other : record->kept)
          ::unlink((history + "/" + other + "." + version).c_str());
    }
  }
  for (const std::string& version : RecordedVersions(history)) {
    if (version == current) continue;
    auto record = ReadRecord(history, version);
    // Stays false for a record that cannot be parsed, so such a record is removed too.
    bool any = false;
    if (record)
      for (const std::string& file : record->kept)
        any = any || RegularFileExists(history + "/" + file + "." + version);
    if (!any) ::unlink((history + "/" + version + std::string(kRecordSuffix)).c_str());
  }
}

}  // namespace

// A single name never gets a commit record, so this leaves just one copy.
Status KeepInHistory(const std::string& folder, const std::string& name, std::time_t when) {
  return KeepTogetherInHistory(folder, {name}, when);
}

Status KeepTogetherInHistory(const std::string& folder, const std::vector<std::string>& names,
                             std::time_t when, const HistoryObserver& observer,
                             std::size_t* failed_index) {
  auto failed = [&](std::size_t i, Status s) {
    if (failed_index != nullptr) *failed_index = i;
    return s;
  };
  // All old contents are read before anything is written, so an unreadable file stops the keeping
  // while the history is still untouched.
  std::vector<std::size_t> kept;  // indices into names
  std::vector<std::vector<std::uint8_t>> contents;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string path = folder + "/" + names[i];
    struct stat st {};
    // A file that is missing or not regular has nothing to keep; in a set it is recorded as "new"
    // below.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    auto old = ReadWholeFile(path);
    if (!old)
      return failed(
          i, Status::Error(path + ": cannot be kept in the history (" + old.message() + ")"));
    kept.push_back(i);
    contents.push_back(std::move(*old));
  }
  // Returns before the history folder is created, so a first save of new files leaves no empty
  // folder.
  if (kept.empty()) return Status::Ok();
  const std::string history = HistoryOf(folder);
  if (::mkdir(history.c_str(), 0777) != 0 && errno != EEXIST)
    return failed(kept[0],
                  Status::Error(history + ": cannot be created (" + std::strerror(errno) + ")"));
  auto before = Entries(folder);
  if (!before) return failed(kept[0], before.status());
  // Chosen once for the whole set and newer than anything in the folder, so the copies share it
  // and cannot overwrite earlier ones.
  const std::string version = NextVersion(Stamp(when), *before, RecordedVersions(history));
  // The record comes first: a copy of a commit's file then never passes for
  // one kept alone, even when the copies are cut short.
  if (names.size() > 1) {
    // Written whenever several names were given, even if just one of them existed: the "new" lines
    // preserve the fact that the others did not.
    std::string record(kRecordHeader);
    for (std::size_t i : kept) record += "kept " + names[i] + "\n";
    for (std::size_t i = 0; i < names.size(); ++i)
      if (std::find(kept.begin(), kept.end(), i) == kept.end()) record += "new " + names[i] + "\n";
    record += kRecordEnd;
    if (Status s =
            WriteFileAtomically(history + "/" + version + std::string(kRecordSuffix), record);
        !s.ok())
      return failed(names.size(), s);
    // names.size() stands for the record, as no file has that index; the copies below report their
    // index in names.
    if (observer) observer(names.size());
  }
  for (std::size_t k = 0; k < kept.size(); ++k) {
    const std::string& name = names[kept[k]];
    if (Status s = WriteFileAtomically(history + "/" + name + "." + version, contents[k]); !s.ok())
      return failed(kept[k], s);
    if (observer) observer(kept[k]);
  }
  std::vector<std::string> kept_names;
  kept_names.reserve(kept.size());
  for (std::size_t i : kept) kept_names.push_back(names[i]);
  // Runs only once every copy is in place, so a failed keeping never costs an older version.
  // Trouble while pruning does not fail the save.
  Prune(folder, kept_names, version);
  return Status::Ok();
}

Status WriteFileKeepingHistory(const std::string& path, std::string_view data) {
  // Unchanged content adds no version, so saving the same bytes again does not push older ones
  // out.
  if (FileHolds(path, data)) return Status::Ok();
  // The old content must be in the history before it is replaced; if it cannot be kept, the file
  // stays as it is.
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
  // A save's set that a crash cut short cannot go back: it is not offered.
  const std::string history = HistoryOf(folder);
  // Holds whole versions rather than single copies: if one file of a set is missing, the version
  // is hidden for the set's other files as well.
  std::set<std::string> incomplete;
  for (const std::string& version : RecordedVersions(history)) {
    auto record = ReadRecord(history, version);
    if (!record) continue;
    for (const std::string& file : record->kept)
      if (!RegularFileExists(history + "/" + file + "." + version)) incomplete.insert(version);
  }
  std::vector<HistoryVersion> versions;
  // An empty name lists every file. The order is that of Entries: by file, oldest first.
  for (const Entry& e : *entries)
    if ((name.empty() || e.file == name) && incomplete.count(e.version) == 0)
      versions.push_back({e.file, e.version, e.size});
  return versions;
}

Status RestoreFromHistory(const std::string& folder, const std::string& name,
                          const std::string& version) {
  std::string stamp;
  long n = 0;
  // The version needs no separate check for slashes, because ParseVersion accepts only digits and
  // dashes.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == ".." ||
      !ParseVersion(version, stamp, n))
    return Status::Error(folder + "/" + name + ": no version " + version + " in the history");
  const std::string kept = HistoryOf(folder) + "/" + name + "." + version;
  if (!RegularFileExists(kept))
    return Status::Error(folder + "/" + name + ": no version " + version + " in the history");
  // Read into memory before the write below, which keeps the current content as a new version and
  // may prune the one being restored.
  auto data = ReadWholeFile(kept);
  if (!data) return data.status();
  return WriteFileKeepingHistory(
      folder + "/" + name,
      std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
}

Result<VersionFiles> FilesOfVersion(const std::string& folder, const std::string& name,
                                    const std::string& version) {
  std::string stamp;
  long n = 0;
  const std::string history = HistoryOf(folder);
  if (!IsBareName(name) || !ParseVersion(version, stamp, n) ||
      !RegularFileExists(history + "/" + name + "." + version))
    return Status::Error(folder + "/" + name + ": no version " + version + " in the history");
  VersionFiles files;
  files.kept.push_back(name);
  auto record = ReadRecord(history, version);
  // Without a usable record that lists this file, the copy is treated as kept alone and is the
  // only one returned.
  if (!record || std::find(record->kept.begin(), record->kept.end(), name) == record->kept.end())
    return files;
  files.recorded = true;
  for (const std::string& other : record->kept) {
    if (other == name) continue;
    // A missing companion is an error rather than a shorter list, so a caller does not take part
    // of a set for the whole.
    if (!RegularFileExists(history + "/" + other + "." + version))
      return Status::Error(folder + "/" + other + ": version " + version + ", saved with " + name +
                           ", is not in the history");
    files.kept.push_back(other);
  }
  files.created = record->created;
  return files;
}

bool OnlyVersionOfItsSecond(const std::string& folder, const std::string& name,
                            const std::string& version) {
  std::string stamp;
  long n = 0;
  if (!ParseVersion(version, stamp, n)) return false;
  auto entries = Entries(folder);
  if (!entries) return false;
  int same_second = 0;
  // Counts the copies of this file that share the stamp, whatever their N. If both S and "S-2" are
  // there the count is 2 and the answer is false for either of them.
  for (const Entry& e : *entries) same_second += e.file == name && e.stamp == stamp ? 1 : 0;
  return same_second == 1;
}

}  // namespace vx
