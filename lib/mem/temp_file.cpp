/*
 * Provides the file-system steps for replacing a file through a temporary: create it locked beside
 * the target, fill and flush it, then flush the folder once the caller has renamed it. The lock
 * ties the writers to the cleanup, which removes only temporaries it can lock itself, so a writer
 * must keep the descriptor open until the rename. Names are built and recognised with the same
 * mark and random length, and the two must change together.
 */
#include "mem/temp_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

namespace vx {
namespace {

constexpr std::string_view kTempMark = ".vxtmp.";
constexpr std::size_t kRandomChars = 6;  // mkstemp's XXXXXX

std::string Describe(const std::string& path, const char* what, int err) {
  return path + ": " + what + " (" + std::strerror(err) + ")";
}

bool IsRandomPart(std::string_view s) {
  if (s.size() != kRandomChars) return false;
  // The cast matters: isalnum is undefined for negative values, which a plain char can have.
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

bool HasCaseFileExtension(std::string_view name) {
  static constexpr std::string_view kExtensions[] = {".kel", ".ana", ".dat", ".def",
                                                     ".txt", ".bmp", ".KEL", ".ANA",
                                                     ".DAT", ".DEF", ".TXT", ".BMP"};
  // The strict comparison demands something before the extension, so a bare ".kel" does not count.
  // Only all-lower and all-upper spellings match.
  for (std::string_view e : kExtensions)
    if (name.size() > e.size() && name.substr(name.size() - e.size()) == e) return true;
  return false;
}

}  // namespace

std::string FolderOfPath(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOfPath(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

Result<TemporaryFile> CreateTemporaryFor(const std::string& path) {
  const std::string folder = FolderOfPath(path);
  // The temporary sits in the target's own folder because a rename cannot cross file systems.
  const std::string base = "." + NameOfPath(path) + std::string(kTempMark) + "XXXXXX";
  std::string temp = path.find('/') == std::string::npos ? base : folder + "/" + base;
  // mkostemp overwrites the X characters in place, so it needs a writable, null-terminated buffer;
  // the final name is read back from it.
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return Result<TemporaryFile>::Error(Describe(path, "cannot be created", errno));
  // Held until the temporary is renamed or removed: an unlocked one is stale.
  ::flock(fd, LOCK_EX | LOCK_NB);
  // mkstemp makes the file private; give it the permissions a plain create would.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  return TemporaryFile{fd, std::string(name.data())};
}

Status WriteAndSync(int fd, const std::string& path, std::string_view data) {
  const char* p = data.data();
  std::size_t left = data.size();
  // write may take fewer bytes than asked, so the loop advances by what was taken; a call
  // interrupted by a signal is simply repeated.
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::Error(Describe(path, "cannot be written", errno));
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return Status::Error(Describe(path, "cannot be flushed to disk", errno));
  return Status::Ok();
}

Status SyncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Status::Error(Describe(folder, "cannot be opened", errno));
  int rc = ::fsync(fd);
  // Saved at once, since close may change errno.
  int err = errno;
  ::close(fd);
  // Some file systems cannot sync a folder at all; that is no failure of ours.
  if (rc != 0 && err != EINVAL && err != EROFS)
    return Status::Error(Describe(folder, "cannot be flushed to disk", err));
  return Status::Ok();
}

// Strips the leading dot and the six random characters, then the mark: ".a.kel.vxtmp.Ab12Cd"
// leaves "a.kel.vxtmp." and so gives "a.kel".
std::string TargetOfTemporary(std::string_view name) {
  if (name.size() < 2 + kRandomChars || name[0] != '.') return "";
  std::string_view random = name.substr(name.size() - kRandomChars);
  if (!IsRandomPart(random)) return "";
  std::string_view rest =
      name.substr(1, name.size() - 1 - kRandomChars);  // "NAME.vxtmp." or "NAME."
  if (rest.size() > kTempMark.size() && rest.substr(rest.size() - kTempMark.size()) == kTempMark)
    return std::string(rest.substr(0, rest.size() - kTempMark.size()));
  // The form without the mark needs a known extension; otherwise an ordinary hidden file such as
  // ".config.backup", whose ending also has six letters, would be taken for a temporary and could
  // be deleted.
  if (rest.size() >= 2 && rest.back() == '.') {
    std::string_view target = rest.substr(0, rest.size() - 1);
    if (HasCaseFileExtension(target)) return std::string(target);
  }
  return "";
}

bool IsTemporaryName(std::string_view name) { return !TargetOfTemporary(name).empty(); }

int RemoveStaleTemporaries(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 0;
  // Names are collected first because removing entries during readdir leaves it unspecified what
  // the scan still returns.
  std::vector<std::string> candidates;
  while (dirent* e = ::readdir(dir)) {
    if (IsTemporaryName(e->d_name)) candidates.emplace_back(e->d_name);
  }
  ::closedir(dir);
  int removed = 0;
  for (const std::string& name : candidates) {
    const std::string path = folder + "/" + name;
    // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps a FIFO with a matching name from
    // hanging the open.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    // The order counts: the lock must be won before the unlink. A live writer still holds it, so
    // flock fails at once and its file stays.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::unlink(path.c_str()) == 0)
      ++removed;
    ::close(fd);
  }
  // A failed flush is ignored: a removal undone by a crash can be repeated by the next cleanup.
  if (removed > 0) (void)SyncFolder(folder);
  return removed;
}

Result<int> OpenRegularFileForReading(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return Result<int>::Error(ErrorKind::kCannotOpen, Describe(path, "cannot be opened", errno));
  struct stat st {};
  // Checking the descriptor rather than the path makes the answer apply to the file actually
  // opened.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Result<int>::Error(ErrorKind::kNotRegularFile, path + ": not a regular file");
  }
  // Back to ordinary reads now that it is known to be a file.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // The caller now owns the descriptor and must close it.
  return fd;
}

}  // namespace vx
