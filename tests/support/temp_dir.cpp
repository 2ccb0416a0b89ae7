/*
 * Gives a test its own scratch folder, created under a unique name and removed with everything in
 * it at destruction. File, Write and MakeDir resolve names relative to that folder, while ReadFile
 * and FileExists take paths as they are.
 */
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vx::test {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/vxtest.XXXXXX";
  // mkdtemp writes the final name over the X characters, so it needs a writable buffer ending in a
  // null.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) {
    ADD_FAILURE() << "mkdtemp failed";
    return;
  }
  path_ = buf.data();
}

TempDir::~TempDir() {
  // The iterator enters a folder only when advanced, after the loop body has given back the
  // permissions needed to open it.
  std::error_code ec;
  // Folders a test made read-only must not survive it.
  for (auto& e : std::filesystem::recursive_directory_iterator(path_, ec))
    std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::File(const std::string& name) const { return path_ + "/" + name; }

void TempDir::Write(const std::string& name, std::string_view bytes) const {
  std::filesystem::path p(File(name));
  // Lets `name` contain subfolders that do not exist yet.
  std::filesystem::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(f.good()) << "cannot write fixture " << p;
}

void TempDir::Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
  Write(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string TempDir::MakeDir(const std::string& name) const {
  std::filesystem::create_directories(File(name));
  return File(name);
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

}  // namespace vx::test
