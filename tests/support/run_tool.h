// Runs a program to completion and captures what it printed.
#pragma once

#include <string>
#include <vector>

namespace vx::test {

struct ToolRun {
  int exit_code = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Runs `program` with `args` (no shell), optionally in `cwd`.
ToolRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& cwd = "");

// Runs the vxceph built alongside the tests.
inline ToolRun RunVxceph(const std::vector<std::string>& args, const std::string& cwd = "") {
  return RunProgram(VXCEPH_PATH, args, cwd);
}

}  // namespace vx::test
