#include "dicomnet/dicom_node_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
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
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0664);
  if (fd < 0) return Result<DicomNodeLock>::Error(file.string() + ": " + std::strerror(errno));
  // flock and not a pid test alone: a pid says nothing across the hosts that
  // share a mounted root, and a stale file must not need a human to remove it.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    std::string holder = ReadAll(fd);
    ::close(fd);
    if (error != EWOULDBLOCK)
      return Result<DicomNodeLock>::Error(file.string() + ": " + std::strerror(error));
    std::string host = "an unknown host", pid = "unknown";
    if (const std::size_t space = holder.rfind(' '); space != std::string::npos && space > 0) {
      host = holder.substr(0, space);
      pid = holder.substr(space + 1);
    }
    return Result<DicomNodeLock>::Error("another DICOM node serves " +
                                        inbox.parent_path().string() + ": pid " + pid + " on " +
                                        host);
  }
  const std::string me = LocalHostName() + " " + std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) != 0 ||
      ::pwrite(fd, me.data(), me.size(), 0) != static_cast<ssize_t>(me.size())) {
    const int error = errno;
    ::close(fd);
    return Result<DicomNodeLock>::Error(file.string() + ": " + std::strerror(error));
  }
  return DicomNodeLock(fd);
}

}  // namespace vx
