/*
 * Starts an X server and a window manager as child processes, then answers questions about the
 * screen by running small X tools and parsing the text they print. The XSession constructor
 * resolves the tools, starts Xvfb, reads the display number from a pipe and starts openbox on that
 * display. Later queries pass through Tool, which aims the command at display_. A failed step
 * leaves its reason in problem_, so callers check ok() before relying on an answer. Background
 * owns one child through pid_, which is -1 while there is nothing to wait for.
 */
#include "x_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

extern char** environ;

namespace vx::test {

std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    // An empty entry in PATH, as in "/bin::/usr/bin", stands for the current directory.
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

bool WaitFor(const std::function<bool()>& done, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Asked before the deadline is checked, so even a timeout of 0 gets one answer. The time
    // `done` itself takes is not cut short.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// ---------------------------------------------------------------- Background

Background::~Background() { Stop(); }

bool Background::Start(const std::string& program, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env, int extra_fd,
                       const std::string& log) {
  // True from here on means just that the fork worked. When execve fails, the child ends with 127,
  // and Running picks that up later as an ordinary exit status.
  pid_ = ::fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    ::setpgid(0, 0);  // its own group, so that Stop reaches what it starts
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    const int null_in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (null_in >= 0) ::dup2(null_in, 0);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    // Drops descriptors inherited from the test process, and the two opened above, which live on
    // as 0 to 2. For Xvfb, extra_fd is the write end of the display pipe and has to survive.
    for (int fd = 3; fd < 1024; ++fd)
      if (fd != extra_fd) ::close(fd);
    // The pointers refer to the strings of `program` and `args`, which stay alive until execve
    // replaces the process. The null pointer ends the list.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execve(program.c_str(), argv.data(), environ);
    ::_exit(127);
  }
  return true;
}

// Also collects the exit status, which waitpid hands out once. pid_ is therefore reset as soon as
// the child has ended, and status_ keeps the result for WaitExit.
bool Background::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  const pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == 0) return true;
  // Death by a signal has no exit code and is recorded as -1.
  if (r == pid_) status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  pid_ = -1;
  return false;
}

int Background::WaitExit(int timeout_ms) {
  if (WaitFor([this] { return !Running(); }, timeout_ms)) return status_;
  Stop();
  return -1;
}

// Signals the whole process group through the negative pid, allows 3 seconds after SIGTERM, then
// uses SIGKILL and waits so that no zombie remains. The guard makes repeated calls harmless and
// keeps -1 from being negated into process 1.
void Background::Stop() {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGTERM);
  if (!WaitFor([this] { return !Running(); }, 3000)) {
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
}

// ---------------------------------------------------------------- XSession

namespace {

// Base 0 takes both the hexadecimal ids of xprop ("0x1a00003") and the decimal ones of xdotool.
// Leading blanks are skipped, and text without a number gives 0, used here for "no window".
unsigned long ParseWindowId(const std::string& text) {
  return std::strtoul(text.c_str(), nullptr, 0);
}

}  // namespace

// An early return still leaves a constructed object, so the destructor stops whatever had been
// started by then.
XSession::XSession(int width, int height) {
  for (const char* name : {"Xvfb", "openbox", "xdotool", "xprop", "xwininfo", "import"}) {
    tools_[name] = FindOnPath(name);
    if (tools_[name].empty()) {
      problem_ = std::string(name) + " is not installed";
      return;
    }
  }
  // Xvfb picks a free display itself and writes its number to the pipe once
  // it accepts clients.
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) {
    problem_ = "no pipe";
    return;
  }
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  if (!xvfb_.Start(tools_["Xvfb"],
                   {"-displayfd", std::to_string(pipe_fds[1]), "-screen", "0", screen, "-nolisten",
                    "tcp", "-noreset"},
                   {}, pipe_fds[1])) {
    problem_ = "Xvfb did not start";
    return;
  }
  ::close(pipe_fds[1]);
  std::string number;
  pollfd pfd{pipe_fds[0], POLLIN, 0};
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The number may arrive in pieces, and the newline marks its end. Polling in steps of 200 ms
  // lets the 20 second limit be checked even if Xvfb stays silent.
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
    if (::poll(&pfd, 1, 200) <= 0) continue;
    char buf[32];
    const ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
    // With the parent's write end closed, end of file means that Xvfb has closed its own end or
    // exited.
    if (n <= 0) break;
    number.append(buf, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  if (number.find('\n') == std::string::npos) {
    problem_ = "Xvfb gave no display number";
    return;
  }
  // "99\n" becomes ":99".
  display_ = ":" + number.substr(0, number.find('\n'));
  if (!wm_.Start(tools_["openbox"], {"--sm-disable"}, {{"DISPLAY", display_}})) {
    problem_ = "openbox did not start";
    return;
  }
  const bool managed = WaitFor(
      [this] {
        return Tool("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).out.find("window id") !=
               std::string::npos;
      },
      20000);
  if (!managed) problem_ = "openbox did not take the display " + display_;
}

// The window manager goes first, while its display still exists.
XSession::~XSession() {
  wm_.Stop();
  xvfb_.Stop();
}

// Gives a default ToolRun for a name that was not resolved. DISPLAY is set in the calling process
// itself and stays set after the call.
ToolRun XSession::Tool(const std::string& name, const std::vector<std::string>& args) const {
  auto it = tools_.find(name);
  if (it == tools_.end() || it->second.empty()) return {};
  std::vector<std::string> all = {"-display", display_};
  if (name == "xdotool") all.clear();  // takes DISPLAY only
  all.insert(all.end(), args.begin(), args.end());
  ::setenv("DISPLAY", display_.c_str(), 1);
  return RunProgram(it->second, all);
}

unsigned long XSession::FindWindow(const std::string& title) const {
  // xdotool reads the name as a regular expression; the anchors keep "Viewer" from matching
  // "Viewer 2".
  const ToolRun r = Tool("xdotool", {"search", "--name", "^" + title + "$"});
  std::istringstream in(r.out);
  std::string first;
  in >> first;
  return first.empty() ? 0 : ParseWindowId(first);
}

unsigned long XSession::WaitForWindow(const std::string& title, int timeout_ms) const {
  // Until the window manager has taken the window on, it is not yet placed
  // or framed: its geometry and stacking are not the ones it will have.
  unsigned long id = 0;
  WaitFor(
      [&] {
        const std::vector<unsigned long> managed = Stacking();
        std::istringstream in(Tool("xdotool", {"search", "--name", "^" + title + "$"}).out);
        for (std::string word; in >> word;) {
          id = ParseWindowId(word);
          if (std::find(managed.begin(), managed.end(), id) != managed.end() && IsMapped(id))
            return true;
        }
        // Forgets the last candidate, so that a timeout returns 0 and not a window that failed the
        // test.
        id = 0;
        return false;
      },
      timeout_ms);
  return id;
}

XGeometry XSession::Geometry(unsigned long window) const {
  XGeometry g;
  const ToolRun r = Tool("xwininfo", {"-id", std::to_string(window)});
  // Reads the number after the first occurrence of the label. A missing label gives 0, so a window
  // that is gone yields an empty rectangle.
  auto value = [&r](const char* label) {
    const auto at = r.out.find(label);
    return at == std::string::npos ? 0 : std::atoi(r.out.c_str() + at + std::strlen(label));
  };
  g.x = value("Absolute upper-left X:");
  g.y = value("Absolute upper-left Y:");
  g.width = value("Width:");
  g.height = value("Height:");
  return g;
}

std::vector<unsigned long> XSession::Stacking() const {
  const ToolRun r = Tool("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"});
  std::vector<unsigned long> ids;
  const auto hash = r.out.find('#');
  if (hash == std::string::npos) return ids;
  // The ids follow the '#' as "0x1a00003, 0x1c00007"; without a '#' the property is not set and
  // the list stays empty.
  std::istringstream in(r.out.substr(hash + 1));
  for (std::string item; std::getline(in, item, ',');) ids.push_back(ParseWindowId(item));
  return ids;
}

unsigned long XSession::ActiveWindow() const {
  const ToolRun r = Tool("xprop", {"-root", "_NET_ACTIVE_WINDOW"});
  const auto hash = r.out.find('#');
  return hash == std::string::npos ? 0 : ParseWindowId(r.out.substr(hash + 1));
}

unsigned long XSession::WindowAt(int x, int y) const {
  Tool("xdotool", {"mousemove", "--sync", std::to_string(x), std::to_string(y)});
  const ToolRun r = Tool("xdotool", {"getmouselocation", "--shell"});
  const auto at = r.out.find("WINDOW=");
  return at == std::string::npos ? 0 : std::strtoul(r.out.c_str() + at + 7, nullptr, 10);
}

// Climbs from parent to parent until the parent is the root. A client inside a holder inside a
// frame takes three queries and gives the frame. The result is 0 when xwininfo reports no such
// window or 16 levels do not reach the root; 16 and 18 are the lengths of the two labels.
unsigned long XSession::TopLevelOf(unsigned long window) const {
  for (int depth = 0; depth < 16; ++depth) {
    const ToolRun r = Tool("xwininfo", {"-tree", "-id", std::to_string(window)});
    const auto root = r.out.find("Root window id: ");
    const auto parent = r.out.find("Parent window id: ");
    if (root == std::string::npos || parent == std::string::npos) return 0;
    const unsigned long root_id = std::strtoul(r.out.c_str() + root + 16, nullptr, 0);
    const unsigned long parent_id = std::strtoul(r.out.c_str() + parent + 18, nullptr, 0);
    if (parent_id == root_id) return window;
    window = parent_id;
  }
  return 0;
}

bool XSession::IsMapped(unsigned long window) const {
  const ToolRun r = Tool("xwininfo", {"-id", std::to_string(window)});
  // X reports IsViewable when the window and its ancestors are all mapped, so a client in an
  // unmapped frame does not count.
  return r.out.find("Map State: IsViewable") != std::string::npos;
}

void XSession::Click(int x, int y, int button) const {
  // Move and click share one xdotool call, and --sync holds the click back until the pointer has
  // moved.
  Tool("xdotool", {"mousemove", "--sync", std::to_string(x), std::to_string(y), "click",
                   std::to_string(button)});
}

bool XSession::Screenshot(const std::string& png) const {
  return Tool("import", {"-window", "root", png}).exit_code == 0;
}

}  // namespace vx::test
