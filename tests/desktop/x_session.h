// A private X display (Xvfb) with a window manager (openbox) for tests that
// drive the program with a real pointer (xdotool) and ask the X server what
// is on the screen. Every wait polls with a bound; nothing sleeps blindly.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/run_tool.h"

namespace vx::test {

// Full path of `name` on PATH, "" when it is not installed.
std::string FindOnPath(const std::string& name);

// Polls `done` every 20 ms until it holds or `timeout_ms` pass; its last answer.
bool WaitFor(const std::function<bool()>& done, int timeout_ms);

// A program running in the background; killed when still running at the end.
class Background {
 public:
  Background() = default;
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  // Starts `program` with `args`; `env` entries are set (or replaced) in its
  // environment, and extra_fd stays open in it. False when it cannot start.
  bool Start(const std::string& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env = {}, int extra_fd = -1,
             const std::string& log = "/dev/null");
  bool Running();
  // Its exit status once it ends within `timeout_ms`; -1 otherwise (then it
  // is killed).
  int WaitExit(int timeout_ms);
  void Stop();

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

struct XGeometry {
  int x = 0, y = 0, width = 0, height = 0;  // the client window on the root, device pixels
  bool Contains(int px, int py) const {
    return px >= x && py >= y && px < x + width && py < y + height;
  }
};

class XSession {
 public:
  // Xvfb with one screen of width x height x 24, then openbox, waiting until
  // the window manager has announced itself. problem() says why not.
  XSession(int width, int height);
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  const std::string& problem() const { return problem_; }
  bool ok() const { return problem_.empty(); }
  const std::string& display() const { return display_; }

  // A tool of the session (xdotool, xprop, xwininfo, import) on this display.
  ToolRun Tool(const std::string& name, const std::vector<std::string>& args) const;

  // The client window whose title is exactly `title`; 0 when there is none.
  unsigned long FindWindow(const std::string& title) const;
  // Polls up to timeout_ms for such a window that the window manager
  // manages and shows.
  unsigned long WaitForWindow(const std::string& title, int timeout_ms) const;
  XGeometry Geometry(unsigned long window) const;
  // Managed client windows, bottom to top (_NET_CLIENT_LIST_STACKING).
  std::vector<unsigned long> Stacking() const;
  unsigned long ActiveWindow() const;
  // The child of the root under (x, y) as the server sees it (a frame of
  // the window manager), after moving the pointer there.
  unsigned long WindowAt(int x, int y) const;
  bool IsMapped(unsigned long window) const;
  // The child of the root that holds `window` (the window manager's frame).
  unsigned long TopLevelOf(unsigned long window) const;
  // Real pointer input: move there and press and release `button` (1 left,
  // 3 right, 4 wheel away from the user, 5 toward).
  void Click(int x, int y, int button = 1) const;
  // Saves the whole screen as a PNG.
  bool Screenshot(const std::string& png) const;

 private:
  std::string display_;
  std::string problem_;
  std::map<std::string, std::string> tools_;
  Background xvfb_;
  Background wm_;
};

}  // namespace vx::test
