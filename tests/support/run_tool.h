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

namespace vx::test {

// A program running beside the test, its standard output and error going to
// files (read them while it runs). Killed and reaped at destruction if it is
// still running.
class BackgroundProgram {
 public:
  BackgroundProgram(const std::string& program, const std::vector<std::string>& args,
                    const std::string& out_path, const std::string& err_path);
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  int pid() const { return pid_; }
  bool running() const { return pid_ > 0 && !exited_; }
  void Signal(int signal_number) const;
  // The exit status once the program ended within `timeout_ms`; -1 when it is
  // still running (or ended by a signal).
  int Wait(int timeout_ms);
  std::string Output() const;
  std::string Errors() const;

 private:
  int pid_ = -1;
  bool exited_ = false;
  int exit_code_ = -1;
  std::string out_path_, err_path_;
};

// Polls `condition` every 20 ms for at most `timeout_ms`; its last answer.
template <typename F>
bool WaitFor(F condition, int timeout_ms);

}  // namespace vx::test

#include <chrono>
#include <thread>

template <typename F>
bool vx::test::WaitFor(F condition, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}
