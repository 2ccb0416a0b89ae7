// Hooks of the headless script driver (`--script FILE`, platform/README.md):
// the log, pluggable `dump state` keys, and the names scripts use for windows.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vx::platform {

// True while the program runs a script (no user, no real editor).
bool IsScriptMode();
// One log line on standard output in script mode; nothing otherwise.
void ScriptLog(std::string_view line);

// Runs `fn` when a script run ends the program (the end of the script, `quit`,
// a failed line), which skips destructors; what must not outlive the process,
// such as a case lock, is let go here. Registering again replaces it.
void AtScriptEnd(std::function<void()> fn);

// Scripts name windows as `main`, `image`, `plan` (menu, click, dump window);
// the program tells the driver which window class each name means.
void SetScriptWindowAlias(std::string alias, std::string class_name);
// `dump report FILE` writes the last drawn texts of the window of this alias.
void SetScriptReportAlias(std::string alias);

// Contributes key=value lines to `dump state`. Keys should be dotted and
// owned by one provider ("patient.name", "image.zoom"). Alive = registered;
// the file lists all keys sorted.
using StatePut = std::function<void(std::string_view key, std::string_view value)>;
class StateProvider {
 public:
  explicit StateProvider(std::function<void(const StatePut&)> provide);
  ~StateProvider();
  StateProvider(const StateProvider&) = delete;
  StateProvider& operator=(const StateProvider&) = delete;

 private:
  int token_;
};

// Contributes a `dump NAME FILE` command while alive. `write` gets FILE as an
// absolute path and returns an empty string on success, else the problem.
using DumpWriter = std::function<std::string(const std::string& path)>;
class DumpCommand {
 public:
  DumpCommand(std::string name, DumpWriter write);
  ~DumpCommand();
  DumpCommand(const DumpCommand&) = delete;
  DumpCommand& operator=(const DumpCommand&) = delete;

 private:
  int token_;
};

// Writes width x height device palette indices (rows top first, no padding)
// as a PNG in the colours the device palette holds now. Empty string on
// success, else the problem.
std::string SaveDeviceIndexedPng(const unsigned char* bits, int width, int height,
                                 const std::string& path);

}  // namespace vx::platform
