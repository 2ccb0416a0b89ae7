/*
 * Makes one process the holder of a case root through an flock on a file in its inbox. Take opens
 * the file, reads the name left in it for its messages, then tries the lock; Claim writes this
 * process's name and wraps the descriptor in a DicomNodeLock. That object owns the descriptor, so
 * a move hands it on and the destructor closes it. Where flock is unsupported, the name in the
 * file decides instead.
 */
#include "dicomnet/dicom_node_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "casefiles/case_lock.h"  // LocalHostName

namespace vx {

namespace {

std::string ReadAll(int fd) {
  std::string text;
  char buf[256];
  off_t at = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n <= 0 || text.size() > 1024) break;
    text.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

DicomNodeLock::~DicomNodeLock() {
  if (fd_ >= 0) ::close(fd_);  // lets the lock go
}

DicomNodeLock::DicomNodeLock(DicomNodeLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

DicomNodeLock& DicomNodeLock::operator=(DicomNodeLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Result<DicomNodeLock> DicomNodeLock::Take(const std::filesystem::path& inbox) {
  const std::filesystem::path file = inbox / kDicomNodeLockName;
  // No O_TRUNC, as the holder's name must survive until it is read below. O_CLOEXEC matters too: a
  // program started from this process would otherwise inherit the descriptor and could keep the
  // lock after this process ends.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0664);
  if (fd < 0) return Result<DicomNodeLock>::Error(file.string() + ": " + std::strerror(errno));
  // flock and not a pid test alone: a pid says nothing across the hosts that
  // share a mounted root, and a stale file must not need a human to remove it.
  const std::string holder = ReadAll(fd);
  std::string host = "an unknown host", pid = "unknown";
  // ReadAll dropped the newline, so "nodeA 4711" splits into host "nodeA" and pid "4711".
  if (const std::size_t space = holder.rfind(' '); space != std::string::npos && space > 0) {
    host = holder.substr(0, space);
    pid = holder.substr(space + 1);
  }
  const std::string taken =
      "another DICOM node serves " + inbox.parent_path().string() + ": pid " + pid + " on " + host;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return Result<DicomNodeLock>::Error(taken);
    if (error != ENOLCK && error != EOPNOTSUPP && error != EINVAL)
      return Result<DicomNodeLock>::Error(file.string() + ": " + std::strerror(error));
    // A file system without such locks: the pid tells on this host; a holder
    // on another host is believed until the file is removed.
    long long other = 0;
    const bool named = !holder.empty() && host != "an unknown host" &&
                       std::sscanf(pid.c_str(), "%lld", &other) == 1 && other > 0;
    // Signal 0 only tests whether the pid exists; EPERM means it does, under another user. This
    // process's own pid is no rival, and a dead pid on this host lets the claim go on.
    if (named &&
        (host != LocalHostName() ||
         (other != ::getpid() && (::kill(static_cast<pid_t>(other), 0) == 0 || errno == EPERM))))
      return Result<DicomNodeLock>::Error(taken + " (remove " + file.string() +
                                          " if that node is gone)");
    const int again = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0664);
    if (again < 0) return Result<DicomNodeLock>::Error(file.string() + ": " + std::strerror(errno));
    return Claim(again, file);
  }
  return Claim(fd, file);
}

Result<DicomNodeLock> DicomNodeLock::Claim(int fd, const std::filesystem::path& file) {
  const std::string me = LocalHostName() + " " + std::to_string(::getpid()) + "\n";
  // Emptied first, since a shorter name would leave the old tail: "nodeA 77" written over "nodeA
  // 12345" would be followed by a stray "45".
  if (::ftruncate(fd, 0) != 0 ||
      ::pwrite(fd, me.data(), me.size(), 0) != static_cast<ssize_t>(me.size())) {
    const int error = errno;
    ::close(fd);
    return Result<DicomNodeLock>::Error(file.string() + ": " + std::strerror(error));
  }
  return DicomNodeLock(fd);
}

}  // namespace vx
