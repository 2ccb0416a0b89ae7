/*
 * Loads a shared module from the program's own folder and returns what its entry function gives.
 * Results are kept per file and entry name, failures too, so a second request repeats the first
 * answer without another try. One mutex covers lookup and loading, so an entry function must not
 * call back into ModuleEntry.
 */
#include "modules.h"

#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

namespace vx::cli {

const void* ModuleEntry(const char* file, const char* entry, std::string& why) {
  struct Loaded {
    const void* value = nullptr;
    std::string why;
  };
  static std::mutex mutex;
  static std::map<std::string, Loaded> loaded;
  const std::lock_guard<std::mutex> lock(mutex);
  const std::string key = std::string(file) + '\n' + entry;
  auto it = loaded.find(key);
  if (it == loaded.end()) {
    Loaded l;
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::string module = (exe.parent_path() / file).string();
    // RTLD_NOW makes a missing symbol fail here, not in the middle of a command. The handle is
    // never closed, so returned pointers stay valid.
    void* handle = ec ? nullptr : ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    const char* e = handle == nullptr && !ec ? ::dlerror() : nullptr;
    auto get =
        handle != nullptr ? reinterpret_cast<const void* (*)()>(::dlsym(handle, entry)) : nullptr;
    if (get != nullptr) {
      l.value = get();
    } else {
      l.why = "cannot be loaded (" + (e != nullptr ? std::string(e) : module) + ")";
    }
    it = loaded.emplace(key, std::move(l)).first;
  }
  why = it->second.why;
  return it->second.value;
}

}  // namespace vx::cli
