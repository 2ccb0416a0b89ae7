#include "mem/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>

#include "mem/temp_file.h"

namespace vx {
namespace {

std::string Describe(const std::string& path, const char* what, int err) {
  return path + ": " + what + " (" + std::strerror(err) + ")";
}

// Reads up to `limit` bytes (fewer at the end of the file) and closes `fd`.
Result<std::vector<std::uint8_t>> ReadOpenFile(int fd, const std::string& path, std::size_t limit) {
  std::vector<std::uint8_t> data(limit);
  std::size_t got = 0;
  while (got < limit) {
    ssize_t n = ::read(fd, data.data() + got, limit - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return Result<std::vector<std::uint8_t>>::Error(Describe(path, "cannot be read", err));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  data.resize(got);
  return data;
}

}  // namespace

bool FileHolds(const std::string& path, std::string_view data) {
  auto opened = OpenRegularFileForReading(path);
  if (!opened) return false;
  struct stat st {};
  if (::fstat(*opened, &st) != 0 || static_cast<std::uint64_t>(st.st_size) != data.size()) {
    ::close(*opened);
    return false;
  }
  auto bytes = ReadOpenFile(*opened, path, data.size());
  return bytes &&
         std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()) == data;
}

Status WriteFileAtomically(const std::string& path, std::string_view data) {
  // Nothing to replace: a read-only folder or a full disk must not turn an
  // unchanged file into a failure (and the folder keeps no new version).
  if (FileHolds(path, data)) return Status::Ok();
  auto temp = CreateTemporaryFor(path);
  if (!temp) return temp.status();
  auto fail = [&](Status s) {
    ::unlink(temp->path.c_str());
    ::close(temp->fd);
    return s;
  };
  if (Status s = WriteAndSync(temp->fd, path, data); !s.ok()) return fail(s);
  if (::rename(temp->path.c_str(), path.c_str()) != 0)
    return fail(Status::Error(Describe(path, "cannot be replaced", errno)));
  // The lock goes with the descriptor; closing after the rename keeps the
  // temporary locked for as long as it has its temporary name.
  if (::close(temp->fd) != 0) return Status::Error(Describe(path, "cannot be written", errno));
  // Without this the rename may not survive a power loss.
  return SyncFolder(FolderOfPath(path));
}

Status WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> data) {
  return WriteFileAtomically(
      path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

Result<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path, std::uint64_t max_bytes) {
  auto opened = OpenRegularFileForReading(path);
  if (!opened) return opened.status();
  int fd = *opened;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return Result<std::vector<std::uint8_t>>::Error(Describe(path, "cannot be read", errno));
  }
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    ::close(fd);
    return Result<std::vector<std::uint8_t>>::Error(ErrorKind::kTooLarge,
                                                    path + ": file is too large");
  }
  return ReadOpenFile(fd, path, static_cast<std::size_t>(st.st_size));
}

Result<std::vector<std::uint8_t>> ReadFilePrefix(const std::string& path, std::size_t max_bytes) {
  auto opened = OpenRegularFileForReading(path);
  if (!opened) return opened.status();
  return ReadOpenFile(*opened, path, max_bytes);
}

Result<std::string> ReadWholeTextFile(const std::string& path, std::uint64_t max_bytes) {
  auto bytes = ReadWholeFile(path, max_bytes);
  if (!bytes) return bytes.status();
  return std::string(bytes->begin(), bytes->end());
}

bool RegularFileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace vx
