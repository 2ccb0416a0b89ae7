#include "casefiles/case_lock.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include "mem/temp_file.h"

namespace vx {

namespace fs = std::filesystem;

namespace {

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool ReadText(const fs::path& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  return true;
}

// Creates the lock file only if there is none, whole: the text is written
// and flushed under a temporary name first, then linked into place, which
// fails when a lock exists (unlike rename, which would replace it). A kill at
// any moment leaves no lock or a whole one; a temporary left behind is
// removed with the other stale ones when the case is next opened.
bool CreateExclusive(const fs::path& path, const std::string& text, int& error,
                     const CaseLockObserver& observer) {
  // EEXIST is kept for "a lock exists".
  auto cause = [] { return errno != 0 && errno != EEXIST ? errno : EIO; };
  auto temp = CreateTemporaryFor(path.string());
  if (!temp) {
    error = cause();
    return false;
  }
  if (observer) observer(CaseLockStep::kTemporaryCreated);
  bool ok = WriteAndSync(temp->fd, path.string(), text).ok();
  if (!ok) error = cause();
  if (ok && observer) observer(CaseLockStep::kTemporaryWritten);
  if (ok && ::link(temp->path.c_str(), path.c_str()) != 0) {
    error = errno;
    // Over NFS a link that was done may still report a failure: the
    // temporary's link count tells.
    struct stat st {};
    ok = error != EEXIST && ::fstat(temp->fd, &st) == 0 && st.st_nlink == 2;
  }
  ::unlink(temp->path.c_str());
  ::close(temp->fd);
  if (!ok) return false;
  if (observer) observer(CaseLockStep::kLinked);
  (void)SyncFolder(FolderOfPath(path.string()));
  return true;
}

// Boot time and clock ticks give a process's start time from /proc.
bool ProcessStartTime(long pid, std::int64_t& start) {
  std::string stat;
  if (!ReadText("/proc/" + std::to_string(pid) + "/stat", stat)) return false;
  // The command name (field 2) may hold spaces and parentheses: fields are
  // counted after its last ')'.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  unsigned long long ticks = 0;
  for (int i = 3; i <= 22 && fields >> field; ++i)
    if (i == 22) ticks = std::strtoull(field.c_str(), nullptr, 10);
  if (ticks == 0) return false;
  std::string all;
  if (!ReadText("/proc/stat", all)) return false;
  const std::size_t at = all.find("\nbtime ");
  if (at == std::string::npos) return false;
  const long long boot = std::strtoll(all.c_str() + at + 7, nullptr, 10);
  const long hz = ::sysconf(_SC_CLK_TCK);
  if (boot <= 0 || hz <= 0) return false;
  start = boot + static_cast<std::int64_t>(ticks / static_cast<unsigned long long>(hz));
  return true;
}

}  // namespace

std::string LocalHostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  return name;
}

std::string LocalUserName() {
  if (const passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_name != nullptr)
    return pw->pw_name;
  if (const char* user = std::getenv("USER"); user != nullptr && *user != '\0') return user;
  return "uid " + std::to_string(::geteuid());
}

CaseLockHolder ThisProcessHolder() {
  return CaseLockHolder{LocalHostName(), LocalUserName(), static_cast<long>(::getpid()), Now()};
}

std::string FormatCaseLock(const CaseLockHolder& h) {
  return "host " + h.host + "\r\nuser " + h.user + "\r\npid " + std::to_string(h.pid) +
         "\r\ntime " + std::to_string(h.time) + "\r\n";
}

bool ParseCaseLock(std::string_view text, CaseLockHolder& holder) {
  CaseLockHolder h;
  bool host = false, user = false, pid = false, time = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, space);
    const std::string value(line.substr(space + 1));
    char* rest = nullptr;
    if (key == "host" && !value.empty()) {
      h.host = value;
      host = true;
    } else if (key == "user") {
      h.user = value;
      user = true;
    } else if (key == "pid") {
      h.pid = std::strtol(value.c_str(), &rest, 10);
      pid = rest != value.c_str() && *rest == '\0' && h.pid > 0;
    } else if (key == "time") {
      h.time = std::strtoll(value.c_str(), &rest, 10);
      time = rest != value.c_str() && *rest == '\0';
    }
  }
  if (!(host && user && pid && time)) return false;
  holder = std::move(h);
  return true;
}

std::string FormatLockTime(std::int64_t time) {
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm tm{};
  if (::localtime_r(&t, &tm) == nullptr) return std::to_string(time);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm);
  return text;
}

bool ProcessMayHoldLock(long pid, std::int64_t since) {
  if (pid <= 0) return false;
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return false;
  std::int64_t start = 0;
  // A process that started after the lock was written reuses a dead holder's id;
  // a second of slack for the rounding of both clocks.
  if (ProcessStartTime(pid, start) && start > since + 1) return false;
  return true;
}

CaseLockInspection InspectCaseLock(const fs::path& folder, std::int64_t now) {
  CaseLockInspection r;
  const fs::path path = folder / kCaseLockFileName;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec))) return r;
  // Older versions wrote the text right after creating the file: a short
  // wait tells a lock being written that way from a damaged one.
  bool parsed = false;
  for (int attempt = 0; attempt < 5 && !parsed; ++attempt) {
    if (attempt > 0) {
      struct stat st {};
      if (::stat(path.c_str(), &st) == 0 && now - st.st_mtime > 2) break;  // not being written
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    if (!ReadText(path, r.text)) {
      if (!fs::exists(fs::symlink_status(path, ec))) return CaseLockInspection{};
      continue;
    }
    parsed = ParseCaseLock(r.text, r.holder);
  }
  if (!parsed) {
    struct stat st {};
    r.holder = CaseLockHolder{"unknown host", "unknown user", 0,
                              ::stat(path.c_str(), &st) == 0 ? st.st_mtime : now};
    r.state = CaseLockState::kDamaged;
    return r;
  }
  if (r.holder.host == LocalHostName()) {
    if (r.holder.pid == static_cast<long>(::getpid())) {
      r.state = CaseLockState::kOurs;
    } else {
      r.state = ProcessMayHoldLock(r.holder.pid, r.holder.time) ? CaseLockState::kInUse
                                                                : CaseLockState::kStale;
    }
    return r;
  }
  r.state = now - r.holder.time > kForeignLockTakeoverSeconds ? CaseLockState::kOldForeign
                                                              : CaseLockState::kInUse;
  return r;
}

CaseLock::~CaseLock() { Release(); }

CaseLock::CaseLock(CaseLock&& other) noexcept
    : folder_(std::move(other.folder_)), text_(std::move(other.text_)) {
  other.folder_.clear();
  other.text_.clear();
}

CaseLock& CaseLock::operator=(CaseLock&& other) noexcept {
  if (this != &other) {
    Release();
    folder_ = std::move(other.folder_);
    text_ = std::move(other.text_);
    other.folder_.clear();
    other.text_.clear();
  }
  return *this;
}

CaseLockAttempt CaseLock::Acquire(const fs::path& folder, bool take_over,
                                  const CaseLockObserver& observer) {
  Release();
  const fs::path path = folder / kCaseLockFileName;
  CaseLockAttempt result;
  // Each round either creates the file or removes one lock that may go; a
  // few rounds cover another process racing for the same stale lock.
  for (int round = 0; round < 4; ++round) {
    const CaseLockHolder me = ThisProcessHolder();
    // The serial tells this object's lock from another taken by this process
    // in the same second, so that StillHeld and Release cannot confuse them.
    static std::atomic<unsigned long> serial{0};
    const std::string text = FormatCaseLock(me) + "serial " + std::to_string(++serial) + "\r\n";
    int error = 0;
    if (CreateExclusive(path, text, error, observer)) {
      folder_ = folder;
      text_ = text;
      result.outcome = CaseLockOutcome::kTaken;
      return result;
    }
    if (error != EEXIST) {
      result.outcome = CaseLockOutcome::kError;
      result.error = path.string() + ": " + std::strerror(error);
      return result;
    }
    const CaseLockInspection found = InspectCaseLock(folder, me.time);
    switch (found.state) {
      case CaseLockState::kFree:
        continue;  // removed meanwhile: try again
      case CaseLockState::kInUse:
        result.outcome = CaseLockOutcome::kInUse;
        result.holder = found.holder;
        return result;
      case CaseLockState::kOldForeign:
      case CaseLockState::kDamaged:
        if (!take_over) {
          result.outcome = found.state == CaseLockState::kOldForeign ? CaseLockOutcome::kOldForeign
                                                                     : CaseLockOutcome::kDamaged;
          result.holder = found.holder;
          return result;
        }
        break;
      case CaseLockState::kOurs:
      case CaseLockState::kStale:
        break;
    }
    // Move the lock aside under a name of our own, then check that what was
    // moved is what was judged: another process may have taken the stale lock
    // over in between, and its fresh lock must be put back, not deleted.
    const fs::path aside = folder / (std::string(kCaseLockFileName) + ".old-" + me.host + "-" +
                                     std::to_string(me.pid));
    if (::rename(path.c_str(), aside.c_str()) != 0) {
      if (errno == ENOENT) continue;
      result.outcome = CaseLockOutcome::kError;
      result.error = path.string() + ": " + std::strerror(errno);
      return result;
    }
    std::string moved;
    if (ReadText(aside, moved) && moved != found.text) {
      if (::link(aside.c_str(), path.c_str()) == 0 || errno == EEXIST) ::unlink(aside.c_str());
      CaseLockHolder other;
      result.outcome = CaseLockOutcome::kInUse;
      if (ParseCaseLock(moved, other)) result.holder = other;
      return result;
    }
    ::unlink(aside.c_str());
  }
  result.outcome = CaseLockOutcome::kError;
  result.error = path.string() + ": the lock keeps changing";
  return result;
}

bool CaseLock::StillHeld() const {
  if (!held()) return false;
  std::string now;
  return ReadText(folder_ / kCaseLockFileName, now) && now == text_;
}

void CaseLock::Release() {
  if (!held()) return;
  if (StillHeld()) ::unlink((folder_ / kCaseLockFileName).c_str());
  Disown();
}

void CaseLock::Disown() {
  folder_.clear();
  text_.clear();
}

}  // namespace vx
