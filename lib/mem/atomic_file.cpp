#include "mem/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vx {
namespace {

std::string Describe(const std::string& path, const char* what, int err) {
  return path + ": " + what + " (" + std::strerror(err) + ")";
}

std::string FolderOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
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

Status WriteFileAtomically(const std::string& path, std::string_view data) {
  std::string folder = FolderOf(path);
  std::string temp = (folder == "." && path.find('/') == std::string::npos)
                         ? "." + NameOf(path) + ".XXXXXX"
                         : folder + "/." + NameOf(path) + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) return Status::Error(Describe(path, "cannot be created", errno));
  // mkstemp makes the file private; give it the permissions a plain create would.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);

  auto fail = [&](const char* what, int err) {
    ::close(fd);
    ::unlink(name.data());
    return Status::Error(Describe(path, what, err));
  };
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot be written", errno);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return fail("cannot be flushed to disk", errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(name.data());
    return Status::Error(Describe(path, "cannot be written", err));
  }
  if (::rename(name.data(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(name.data());
    return Status::Error(Describe(path, "cannot be replaced", err));
  }
  return Status::Ok();
}

Status WriteFileAtomically(const std::string& path, const std::vector<std::uint8_t>& data) {
  return WriteFileAtomically(
      path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

Result<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path, std::uint64_t max_bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Result<std::vector<std::uint8_t>>::Error(Describe(path, "cannot be opened", errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Result<std::vector<std::uint8_t>>::Error(path + ": not a regular file");
  }
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    ::close(fd);
    return Result<std::vector<std::uint8_t>>::Error(path + ": file is too large");
  }
  return ReadOpenFile(fd, path, static_cast<std::size_t>(st.st_size));
}

Result<std::vector<std::uint8_t>> ReadFilePrefix(const std::string& path, std::size_t max_bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Result<std::vector<std::uint8_t>>::Error(Describe(path, "cannot be opened", errno));
  return ReadOpenFile(fd, path, max_bytes);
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
