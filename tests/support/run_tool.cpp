/*
 * Starts programs for tests by fork and exec, in two ways. RunProgram blocks until both output
 * pipes reach their end and the child is reaped, while BackgroundProgram returns right after the
 * fork and lets the output go to files. Both replace the child through Exec; a child that fails in
 * an earlier setup step it checks ends with 126 instead of 127.
 */
#include "support/run_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace vx::test {

namespace {

// In the child: runs `program` with `args`, or ends with 127.
[[noreturn]] void Exec(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  ::_exit(127);
}

}  // namespace

ToolRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& cwd) {
  ToolRun run;
  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps these descriptors out of the program; the copies dup2 puts on 1 and 2 lose
  // the flag and stay open. A stray write end would hold back the end of file the loop below waits
  // for.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) return run;
  pid_t pid = ::fork();
  if (pid < 0) return run;
  if (pid == 0) {
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    ::close(0);
    // The alarm survives exec: a program that hangs (a read blocked for
    // ever) is killed and the run fails instead of stalling the whole suite.
    ::alarm(300);
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    Exec(program, args);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // Both pipes are watched at once: reading one to its end first would deadlock with a program
  // blocked on the other, full one.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open = 2;
  char buf[65536];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      // A pipe closed with nothing left in it can report POLLHUP alone, and it takes the read
      // returning 0 to retire it.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}

}  // namespace vx::test

#include <signal.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace vx::test {

namespace {
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
}  // namespace

BackgroundProgram::BackgroundProgram(const std::string& program,
                                     const std::vector<std::string>& args,
                                     const std::string& out_path, const std::string& err_path)
    : out_path_(out_path), err_path_(err_path) {
  pid_ = ::fork();
  if (pid_ == 0) {
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0) ::_exit(126);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::close(0);
    Exec(program, args);
  }
}

BackgroundProgram::~BackgroundProgram() {
  // Only Wait makes running() false after a start, so a program that ended by itself but was never
  // waited for is still reaped here.
  if (running()) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

void BackgroundProgram::Signal(int signal_number) const {
  // Once Wait has reaped the child its pid may belong to another process, hence the test.
  if (running()) ::kill(pid_, signal_number);
}

int BackgroundProgram::Wait(int timeout_ms) {
  if (pid_ <= 0) return -1;
  // A reaped child cannot be waited for twice, so later calls answer from the stored result.
  if (exited_) return exit_code_;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      exited_ = true;
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return exit_code_;
    }
    if (r < 0 || std::chrono::steady_clock::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string BackgroundProgram::Output() const { return Slurp(out_path_); }
std::string BackgroundProgram::Errors() const { return Slurp(err_path_); }

}  // namespace vx::test
