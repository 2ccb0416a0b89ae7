// The lock a storage node holds on its case root, so that a second node on
// the same root refuses to start instead of deleting the half-received
// objects of the first.
#pragma once

#include <filesystem>
#include <string>

#include "mem/result.h"

namespace vx {

// The lock file, in the inbox (the one folder a node may write).
inline constexpr const char* kDicomNodeLockName = ".node.lock";

class DicomNodeLock {
 public:
  DicomNodeLock() = default;
  ~DicomNodeLock();
  DicomNodeLock(DicomNodeLock&& other) noexcept;
  DicomNodeLock& operator=(DicomNodeLock&& other) noexcept;
  DicomNodeLock(const DicomNodeLock&) = delete;
  DicomNodeLock& operator=(const DicomNodeLock&) = delete;

  // Takes the lock on `inbox` (which must exist): an exclusive OS lock on
  // the lock file, which the kernel lets go when the process ends however it
  // ends, so a killed node leaves no lock behind; the file then names this
  // node ("HOST PID"). Fails, naming the holder's host and pid, while
  // another node holds it, or when the file cannot be opened. On a file
  // system without such locks, the holder's pid decides on this host and a
  // holder on another host is believed.
  static Result<DicomNodeLock> Take(const std::filesystem::path& inbox);

  bool held() const { return fd_ >= 0; }

 private:
  explicit DicomNodeLock(int fd) : fd_(fd) {}
  // Writes this node's name into the locked file `fd`.
  static Result<DicomNodeLock> Claim(int fd, const std::filesystem::path& file);
  int fd_ = -1;
};

}  // namespace vx
