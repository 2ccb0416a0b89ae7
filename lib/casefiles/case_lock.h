// The lock that gives one program (or one vxceph command) the right to write
// into a case folder while others on the same case root read it.
//
// The lock is the file "case.lock" in the case folder, written whole under a
// temporary name and linked into place, which fails when a lock exists: that
// works on the network file systems clinics keep their case roots on, where
// byte-range locks often do not, and a crash never leaves an empty lock. It
// holds the host, user, process id and time of the holder, so that others can
// say who holds it and tell a lock left behind by a crash from a live one.
// Older versions created the file first and wrote it after: an empty or
// unreadable lock is what a crash of one of those left.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace vx {

inline constexpr const char* kCaseLockFileName = "case.lock";
// A lock of another host older than this may be taken over once the user agrees.
inline constexpr std::int64_t kForeignLockTakeoverSeconds = std::int64_t{12} * 3600;

struct CaseLockHolder {
  std::string host;
  std::string user;
  long pid = 0;
  std::int64_t time = 0;  // seconds since the epoch (UTC)
};

// This process as a holder, stamped now.
CaseLockHolder ThisProcessHolder();
std::string LocalHostName();
std::string LocalUserName();

// The lock file's text ("host H", "user U", "pid P", "time T" lines, CR LF;
// a lock adds a "serial N" line that tells two locks of one process apart)
// and its reading: false (holder untouched) when the text is not a whole lock.
std::string FormatCaseLock(const CaseLockHolder& holder);
bool ParseCaseLock(std::string_view text, CaseLockHolder& holder);

// The holder's time as the question shows it: local "YYYY-MM-DD HH:MM".
std::string FormatLockTime(std::int64_t time);

// What a lock file found in a folder means for this process.
enum class CaseLockState {
  kFree,        // no lock file
  kOurs,        // this process holds it
  kStale,       // this host, the holding process is gone: taken over without asking
  kInUse,       // a live holder elsewhere (another process or another host)
  kOldForeign,  // another host, older than kForeignLockTakeoverSeconds: may be taken over
  kDamaged,     // empty or unreadable (a crash of an older version): may be taken over
};

struct CaseLockInspection {
  CaseLockState state = CaseLockState::kFree;
  CaseLockHolder holder;  // as read; for a damaged lock "unknown" names and the file's time
  std::string text;       // the file's bytes as read
};

// Reads the lock of `folder` without changing anything; `now` is the current
// time (seconds since the epoch). A lock file that still cannot be read or
// parsed after a short wait (an older version may be writing it) is kDamaged.
CaseLockInspection InspectCaseLock(const std::filesystem::path& folder, std::int64_t now);

// True when a process with this id exists on this host and started no later
// than `since` (a reused id of a younger process is not the holder).
bool ProcessMayHoldLock(long pid, std::int64_t since);

enum class CaseLockOutcome { kTaken, kInUse, kOldForeign, kDamaged, kError };

struct CaseLockAttempt {
  CaseLockOutcome outcome = CaseLockOutcome::kError;
  CaseLockHolder holder;  // the other holder for kInUse / kOldForeign (unknown for kDamaged)
  std::string error;      // for kError: names the file and the cause
};

// The steps of creating a lock, for fault tests that stop the process there:
// the temporary exists (empty); the whole text is on disk under its name;
// the lock is in place.
enum class CaseLockStep { kTemporaryCreated, kTemporaryWritten, kLinked };
using CaseLockObserver = std::function<void(CaseLockStep step)>;

// Holds the lock of one case folder while it lives (move-only). Releasing
// removes the lock file, but only while it still holds what this object wrote.
class CaseLock {
 public:
  CaseLock() = default;
  ~CaseLock();
  CaseLock(CaseLock&& other) noexcept;
  CaseLock& operator=(CaseLock&& other) noexcept;
  CaseLock(const CaseLock&) = delete;
  CaseLock& operator=(const CaseLock&) = delete;

  // Takes the lock of `folder`: a free, own or stale lock is taken; a live one
  // elsewhere gives kInUse, an old one of another host kOldForeign and a
  // damaged one kDamaged, unless `take_over` (the user agreed), which takes
  // those two over, never a live one. A lock already held by this object is
  // released first. `observer` sees the steps of the creation (fault tests).
  CaseLockAttempt Acquire(const std::filesystem::path& folder, bool take_over = false,
                          const CaseLockObserver& observer = CaseLockObserver());

  // Removes the lock file if it still holds what this object wrote.
  void Release();
  // Forgets the lock without touching the file.
  void Disown();

  bool held() const { return !folder_.empty(); }
  const std::filesystem::path& folder() const { return folder_; }
  // True while the file still holds what this object wrote: false once
  // someone took the lock over (after the 12-hour question) or removed it.
  bool StillHeld() const;

 private:
  std::filesystem::path folder_;
  std::string text_;
};

}  // namespace vx
