// A scratch folder per test, removed with everything in it afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vx::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string File(const std::string& name) const;
  // Writes bytes to path()/name, creating parent folders; aborts the test on failure.
  void Write(const std::string& name, std::string_view bytes) const;
  void Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
  std::string MakeDir(const std::string& name) const;

 private:
  std::string path_;
};

// Reads a whole file into a string ("" when missing; check with FileExists).
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

}  // namespace vx::test
