// Fuzz target: the intent record ".vxcommit" that an interrupted save leaves
// in a case folder, completed by whoever opens the folder next. Whatever the
// record says, only the folder's own temporary may be renamed onto its own
// target: no other name appears, in the folder or beside it.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "mem/file_commit.h"

namespace {

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(dir)) names.insert(e->d_name);
    ::closedir(dir);
  }
  return names;
}

void Put(const std::string& path, const char* data, std::size_t size) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(data, static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string root = [] {
    char pattern[] = "/tmp/vxfuzz.XXXXXX";
    std::string made = ::mkdtemp(pattern);
    ::mkdir((made + "/case").c_str(), 0755);
    static std::string to_remove = made;
    std::atexit([] { std::filesystem::remove_all(to_remove); });
    return made;
  }();
  static const std::set<std::string> kRootNames = Names(root);
  const std::string folder = root + "/case";
  Put(folder + "/start.ana", "old", 3);
  Put(folder + "/.start.ana.vxtmp.AAAAAA", "new", 3);
  Put(folder + "/" + vx::kCommitRecordName, reinterpret_cast<const char*>(data), size);
  (void)vx::FinishInterruptedCommit(folder);
  for (const std::string& name : Names(folder)) {
    if (name != "." && name != ".." && name != "start.ana" && name != ".start.ana.vxtmp.AAAAAA" &&
        name != vx::kCommitRecordName)
      __builtin_trap();
  }
  if (Names(root) != kRootNames) __builtin_trap();
  return 0;
}
