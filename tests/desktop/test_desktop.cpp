// The program on a real X display with a window manager, driven by real
// pointer input: owned windows stay above their owners and go with them, the
// wheel zooms, and a scaled layout keeps the program's own pixels. Each test
// starts its own Xvfb and openbox and is skipped only when those tools are
// missing.
#include <gtest/gtest.h>

#include <chrono>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "x_session.h"

namespace vx::test {
namespace {

constexpr int kWait = 20000;  // ms, bound of every wait

const std::string kCaseTitle = "Vorantix for Windows 3.x";
const std::string kImageTitle = "Image: Pre-Treatment Phase";
const std::string kOpenCaseAndPhase =
    "press 101\nmenu main 102\npick 103 0\npress 101\nmenu image 125\npress 103\npress 101\n";

std::map<std::string, std::string> ReadState(const std::string& path) {
  std::map<std::string, std::string> kv;
  std::istringstream in(ReadFile(path));
  for (std::string line; std::getline(in, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) kv[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return kv;
}

struct Point {
  int x = 0, y = 0;
};

Point ParsePoint(const std::string& text) {
  Point p;
  std::sscanf(text.c_str(), "%d,%d", &p.x, &p.y);
  return p;
}

// The program on the session's display with the demo case on a drive of its
// own, running `script`.
class DesktopRun {
 public:
  DesktopRun(const XSession& x, const std::string& script,
             const std::vector<std::string>& extra_args = {}) {
    const ToolRun made = RunProgram(MAKE_DEMO_CASE_PATH, {dir_.File("vorantix")});
    EXPECT_EQ(made.exit_code, 0) << made.err;
    std::string text = script;  // `@` stands for the run's folder
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
      text.replace(at, 1, dir_.path());
      at += dir_.path().size();
    }
    dir_.Write("script.txt", text);
    std::vector<std::string> args = {"--drive", dir_.path(), "--script", dir_.File("script.txt")};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    started_ =
        program_.Start(VORANTIX_PATH, args, {{"DISPLAY", x.display()}, {"QT_QPA_PLATFORM", "xcb"}},
                       -1, dir_.File("log.txt"));
  }
  std::string File(const std::string& name) const { return dir_.File(name); }
  // Waits for a `dump state` the script writes; empty map after the bound.
  // The file is whole once its last key ("windows", keys are sorted) and
  // that line's end are there.
  std::map<std::string, std::string> StateWhenWritten(const std::string& name) {
    const bool whole = WaitFor(
        [&] {
          const std::string text = ReadFile(File(name));
          const auto last = text.rfind("\nwindows=");
          return last != std::string::npos && text.find('\n', last + 1) != std::string::npos;
        },
        kWait);
    return whole ? ReadState(File(name)) : std::map<std::string, std::string>{};
  }
  void Go(const std::string& name) const { dir_.Write(name, "go"); }
  int Finish() { return program_.WaitExit(kWait); }
  std::string Log() const { return ReadFile(dir_.File("log.txt")); }
  bool started() const { return started_; }

 private:
  TempDir dir_;
  Background program_;
  bool started_ = false;
};

// A point inside `area` that no window of `others` (with its frame) covers.
Point FreeSpot(const XGeometry& area, const std::vector<XGeometry>& others) {
  for (int y = area.y; y < area.y + area.height; y += 4) {
    for (int x = area.x + 10; x < area.x + area.width - 10; x += 10) {
      bool covered = false;
      for (const XGeometry& o : others) {
        const XGeometry framed{o.x - 12, o.y - 40, o.width + 24, o.height + 52};
        covered = covered || framed.Contains(x, y);
      }
      if (!covered) return {x, y};
    }
  }
  std::string listed;
  for (const XGeometry& o : others)
    listed += " " + std::to_string(o.x) + "," + std::to_string(o.y) + " " +
              std::to_string(o.width) + "x" + std::to_string(o.height);
  ADD_FAILURE() << "no free spot in " << area.x << "," << area.y << " " << area.width << "x"
                << area.height << " outside" << listed;
  return {area.x, area.y};
}

// A point on the title bar of `g` that no window of `others` covers, on the
// title's label: a click on the window-menu icon at its left end opens the
// window manager's menu, which holds the pointer and swallows the next click,
// and the buttons at its right end minimize, maximize or close.
Point TitleBarSpot(const XGeometry& g, const std::vector<XGeometry>& others) {
  return FreeSpot({g.x + 30, g.y - 12, g.width - 110, 4}, others);
}

// The image window's client origin on the screen: its top-level window as
// the X server has it, plus the menu bar the program reports.
Point ClientOrigin(const XSession& x, unsigned long image,
                   const std::map<std::string, std::string>& state) {
  const XGeometry g = x.Geometry(image);
  const Point offset = ParsePoint(state.at("client.image"));
  return {g.x + offset.x, g.y + offset.y};
}

Point Centre(const XGeometry& g) { return {g.x + g.width / 2, g.y + g.height / 2}; }

std::string Hex(unsigned long id) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%lx", id);
  return buf;
}

// The geometry of `w` once it has read the same for a quarter of a second:
// the window manager and the program are done placing it, so a click aimed
// from it lands where it is aimed.
XGeometry SettledGeometry(const XSession& x, unsigned long w) {
  using Clock = std::chrono::steady_clock;
  XGeometry last = x.Geometry(w);
  Clock::time_point since = Clock::now();
  WaitFor(
      [&] {
        const XGeometry g = x.Geometry(w);
        if (g.x != last.x || g.y != last.y || g.width != last.width || g.height != last.height) {
          last = g;
          since = Clock::now();
        }
        return Clock::now() - since >= std::chrono::milliseconds(250);
      },
      kWait);
  return last;
}

// What the window manager says of `windows`, for a failure's message.
std::string WindowStates(const XSession& x, const std::vector<unsigned long>& windows) {
  std::string text;
  for (unsigned long w : windows)
    text +=
        "\n" + Hex(w) + (x.IsMapped(w) ? " mapped\n" : " unmapped\n") +
        x.Tool("xprop", {"-id", std::to_string(w), "WM_STATE", "WM_TRANSIENT_FOR", "_NET_WM_STATE"})
            .out;
  return text;
}

// After a real click on `owner` (at `at`) it is active; each of `owned` must
// still be above it in the window manager's stacking and be the window the
// server finds under its own centre.
void ExpectAboveAfterClick(const XSession& x, unsigned long owner, Point at,
                           const std::vector<unsigned long>& owned, const std::string& what) {
  x.Click(at.x, at.y);
  ASSERT_TRUE(WaitFor([&] { return x.ActiveWindow() == owner; }, kWait))
      << what << ": the click did not activate " << Hex(owner) << WindowStates(x, owned);
  // The restacking that goes with the activation is done once two reads agree.
  std::vector<unsigned long> stacking;
  WaitFor(
      [&] {
        std::vector<unsigned long> before = x.Stacking();
        stacking = x.Stacking();
        return before == stacking;
      },
      kWait);
  const auto owner_at = std::find(stacking.begin(), stacking.end(), owner);
  ASSERT_NE(owner_at, stacking.end()) << what;
  for (unsigned long w : owned) {
    const auto w_at = std::find(stacking.begin(), stacking.end(), w);
    ASSERT_NE(w_at, stacking.end())
        << what << ": " << Hex(w) << " not managed" << WindowStates(x, {owner, w});
    EXPECT_GT(w_at - stacking.begin(), owner_at - stacking.begin())
        << what << ": " << Hex(w) << " went below its owner " << Hex(owner);
    const Point c = Centre(x.Geometry(w));
    EXPECT_EQ(x.WindowAt(c.x, c.y), x.TopLevelOf(w))
        << what << ": " << Hex(w) << " is not on top at its centre";
  }
}

#define START_SESSION(x, w, h)                                           \
  XSession x(w, h);                                                      \
  if (!x.ok() && x.problem().find("not installed") != std::string::npos) \
    GTEST_SKIP() << x.problem();                                         \
  ASSERT_TRUE(x.ok()) << x.problem()

// The image window over the case window; the intensity and point-entry
// dialogs over the image window; minimizing the image window takes both,
// restoring it brings them back.
TEST(Desktop, OwnedWindowsStayAboveTheirOwnersAndGoWithThem) {
  START_SESSION(x, 1280, 1024);
  DesktopRun run(x, kOpenCaseAndPhase +
                        "menu image 129\nmenu image 130\ndump state @/ready.txt\n"
                        "await @/go.txt 60000\ndump state @/after.txt\n");
  ASSERT_TRUE(run.started());
  ASSERT_FALSE(run.StateWhenWritten("ready.txt").empty()) << run.Log();
  const unsigned long main = x.WaitForWindow(kCaseTitle, kWait);
  const unsigned long image = x.WaitForWindow(kImageTitle, kWait);
  const unsigned long intensity = x.WaitForWindow("IMAGE INTENSITY CONTROLS", kWait);
  const unsigned long entry = x.WaitForWindow("PLACE CEPHALOMETRIC POINT", kWait);
  ASSERT_NE(main, 0u);
  ASSERT_NE(image, 0u);
  ASSERT_NE(intensity, 0u);
  ASSERT_NE(entry, 0u);
  const XGeometry main_g = x.Geometry(main), image_g = x.Geometry(image);
  const std::vector<XGeometry> owned_g = {image_g, x.Geometry(intensity), x.Geometry(entry)};

  // A click on the patient header (the case window's client area).
  const XGeometry header{main_g.x, main_g.y + 30, main_g.width, 30};
  ExpectAboveAfterClick(x, main, FreeSpot(header, owned_g), {image, intensity, entry},
                        "case window clicked");
  // A click on the image window's title bar.
  ExpectAboveAfterClick(x, image, TitleBarSpot(image_g, {owned_g[1], owned_g[2]}),
                        {intensity, entry}, "image window clicked");

  x.Tool("xdotool", {"windowminimize", std::to_string(image)});
  EXPECT_TRUE(WaitFor([&] { return !x.IsMapped(intensity) && !x.IsMapped(entry); }, kWait))
      << "minimizing the image window left its dialogs on the screen"
      << WindowStates(x, {image, intensity, entry, main}) << run.Log();
  // Restoring brings them back, the point-entry dialog active as the image
  // window asked for while it was minimized.
  x.Tool("xdotool", {"windowactivate", std::to_string(image)});
  EXPECT_TRUE(WaitFor(
      [&] { return x.IsMapped(intensity) && x.IsMapped(entry) && x.ActiveWindow() == entry; },
      kWait))
      << "restoring the image window" << WindowStates(x, {image, intensity, entry, main});

  run.Go("go.txt");
  EXPECT_EQ(run.Finish(), 0) << run.Log();
  EXPECT_EQ(ReadState(run.File("after.txt"))["dialogs"], "Intnsity PlacePtF");
}

// The alignment dialog over the image window.
TEST(Desktop, AlignmentDialogStaysAboveTheImageWindow) {
  START_SESSION(x, 1280, 1024);
  {
    DesktopRun run(
        x, kOpenCaseAndPhase + "menu image 136\ndump state @/ready.txt\nawait @/go.txt 60000\n");
    ASSERT_TRUE(run.started());
    ASSERT_FALSE(run.StateWhenWritten("ready.txt").empty()) << run.Log();
    const unsigned long image = x.WaitForWindow(kImageTitle, kWait);
    const unsigned long align = x.WaitForWindow("PHOTO ALIGNMENT", kWait);
    ASSERT_NE(image, 0u);
    ASSERT_NE(align, 0u);
    const XGeometry image_g = SettledGeometry(x, image);
    ExpectAboveAfterClick(x, image, TitleBarSpot(image_g, {SettledGeometry(x, align)}), {align},
                          "image window clicked");
    run.Go("go.txt");
    EXPECT_EQ(run.Finish(), 0) << run.Log();
  }
}

// The projection dialog over the projection window, and that window over the
// case window. The dialog is shown before the projection window exists and
// given it as its owner afterwards, while the window manager may not have
// taken either window on yet.
TEST(Desktop, ProjectionDialogStaysAboveTheProjectionWindow) {
  START_SESSION(x, 1280, 1024);
  {
    DesktopRun run(x, kOpenCaseAndPhase +
                          "menu image 145\nwait\ndump state @/ready.txt\n"
                          "await @/go.txt 60000\n");
    ASSERT_TRUE(run.started());
    ASSERT_FALSE(run.StateWhenWritten("ready.txt").empty()) << run.Log();
    const unsigned long main = x.WaitForWindow(kCaseTitle, kWait);
    const unsigned long projection =
        x.WaitForWindow("Computer Visualization of Surgical Treatment Plan Only", kWait);
    const unsigned long dialog = x.WaitForWindow("MANDIBULAR PROJECTION", kWait);
    ASSERT_NE(main, 0u);
    ASSERT_NE(projection, 0u);
    ASSERT_NE(dialog, 0u);
    const XGeometry projection_g = SettledGeometry(x, projection);
    const XGeometry dialog_g = SettledGeometry(x, dialog);
    ExpectAboveAfterClick(x, projection, TitleBarSpot(projection_g, {dialog_g}), {dialog},
                          "projection window clicked");
    const XGeometry main_g = SettledGeometry(x, main);
    const XGeometry header{main_g.x, main_g.y + 30, main_g.width, 30};
    ExpectAboveAfterClick(x, main, FreeSpot(header, {projection_g, dialog_g}), {projection, dialog},
                          "case window clicked");
    run.Go("go.txt");
    EXPECT_EQ(run.Finish(), 0) << run.Log();
  }
}

// The image pixel under client (cx, cy) at a zoom level ("1" ... "8") and
// origin, as the window maps a click.
Point ImageUnder(int cx, int cy, const std::string& level, const std::string& origin) {
  static const std::map<std::string, std::pair<int, int>> kScale = {
      {"1", {1, 2}}, {"1.5", {3, 4}}, {"2", {1, 1}}, {"3", {3, 2}},
      {"4", {2, 1}}, {"6", {3, 1}},   {"8", {4, 1}}};
  const auto [num, den] = kScale.at(level);
  const Point o = ParsePoint(origin);
  if (level == "1") return {2 * (cx + o.x), 2 * (cy + o.y)};
  const auto floor_div = [](long a, long b) {
    return static_cast<int>(a >= 0 ? a / b : -((-a + b - 1) / b));
  };
  return {floor_div((2L * (cx + o.x) + 1) * den, 2L * num),
          floor_div((2L * (cy + o.y) + 1) * den, 2L * num)};
}

// Real wheel notches (buttons 4 and 5) step through 1.5, 2 and 3 times the
// normal view and back, the image point under the pointer staying under it.
TEST(Desktop, WheelStepsThroughTheZoomLevelsAtThePointer) {
  START_SESSION(x, 1280, 1024);
  DesktopRun run(x, kOpenCaseAndPhase +
                        "dump state @/ready.txt\nuntil image.zoomlevel=1.5 60000\n"
                        "dump state @/l1.txt\nuntil image.zoomlevel=2 60000\ndump state @/l2.txt\n"
                        "until image.zoomlevel=3 60000\ndump state @/l3.txt\n"
                        "until image.zoomlevel=1 60000\ndump state @/out.txt\n");
  ASSERT_TRUE(run.started());
  const auto ready = run.StateWhenWritten("ready.txt");
  ASSERT_FALSE(ready.empty()) << run.Log();
  EXPECT_EQ(ready.at("image.zoom"), "2");
  const unsigned long image = x.WaitForWindow(kImageTitle, kWait);
  SettledGeometry(x, image);
  const Point client = ClientOrigin(x, image, ready);
  const Point at{client.x + 300, client.y + 250};
  // The demo X-ray (800 x 880) fits the window at 1.5 times: shown from its
  // corner, the pointer over image (400, 334); from then on that point stays.
  x.Click(at.x, at.y, 4);
  const auto l1 = run.StateWhenWritten("l1.txt");
  ASSERT_FALSE(l1.empty()) << run.Log();
  EXPECT_EQ(l1.at("image.origin"), "0,0");
  const Point first = ImageUnder(300, 250, "1.5", "0,0");
  EXPECT_EQ(first.x, 400);
  EXPECT_EQ(first.y, 334);
  // The pointer is there already (a --sync move to where it is would wait).
  for (const char* name : {"l2.txt", "l3.txt"}) {
    x.Tool("xdotool", {"click", "4"});
    const auto st = run.StateWhenWritten(name);
    ASSERT_FALSE(st.empty()) << name << run.Log();
    const Point under = ImageUnder(300, 250, st.at("image.zoomlevel"), st.at("image.origin"));
    EXPECT_NEAR(under.x, first.x, 1) << name << " origin " << st.at("image.origin");
    EXPECT_NEAR(under.y, first.y, 1) << name << " origin " << st.at("image.origin");
  }
  for (int n = 0; n < 3; ++n) x.Tool("xdotool", {"click", "5"});
  const auto out = run.StateWhenWritten("out.txt");
  ASSERT_FALSE(out.empty()) << run.Log();
  EXPECT_EQ(out.at("image.origin"), "0,0");
  EXPECT_EQ(out.at("image.zoom"), "2");
  EXPECT_EQ(run.Finish(), 0) << run.Log();
}

// Zoomed in, a real middle-button drag moves the image with the pointer, the
// arrow keys pan, a click in the horizontal scroll bar's trough pages right,
// and Home returns to the normal view with no scroll bars.
TEST(Desktop, MiddleDragArrowKeysScrollBarsAndHomePan) {
  START_SESSION(x, 1280, 1024);
  DesktopRun run(x,
                 kOpenCaseAndPhase +
                     "wheel 300 300 120\nwheel 300 300 120\nwheel 300 300 120\nwheel 300 300 120\n"
                     "dump state @/zoomed.txt\nawait @/dragged 60000\ndump state @/drag.txt\n"
                     "await @/keyed 60000\ndump state @/key.txt\nawait @/paged 60000\n"
                     "dump state @/page.txt\nuntil image.zoomlevel=1 60000\n"
                     "dump state @/home.txt\n");
  ASSERT_TRUE(run.started());
  const auto zoomed = run.StateWhenWritten("zoomed.txt");
  ASSERT_FALSE(zoomed.empty()) << run.Log();
  ASSERT_EQ(zoomed.at("image.zoomlevel"), "4");
  ASSERT_NE(zoomed.at("image.hscroll"), "");
  const unsigned long image = x.WaitForWindow(kImageTitle, kWait);
  SettledGeometry(x, image);
  const Point client = ClientOrigin(x, image, zoomed);
  const Point o0 = ParsePoint(zoomed.at("image.origin"));
  x.Tool("xdotool", {"mousemove", "--sync", std::to_string(client.x + 300),
                     std::to_string(client.y + 300), "mousedown", "2"});
  x.Tool("xdotool",
         {"mousemove", "--sync", std::to_string(client.x + 260), std::to_string(client.y + 280)});
  x.Tool("xdotool", {"mousemove", "--sync", std::to_string(client.x + 240),
                     std::to_string(client.y + 270), "mouseup", "2"});
  // xdotool returns once the server has moved the pointer; the program reads
  // the motion from its queue a moment later.
  WaitFor([&] { return false; }, 300);
  run.Go("dragged");
  const auto drag = run.StateWhenWritten("drag.txt");
  ASSERT_FALSE(drag.empty()) << run.Log();
  const Point o1 = ParsePoint(drag.at("image.origin"));
  EXPECT_EQ(o1.x, o0.x + 60);
  EXPECT_EQ(o1.y, o0.y + 30);
  EXPECT_EQ(drag.at("image.hscroll"), std::to_string(o1.x));

  const XGeometry frame_g = x.Geometry(image);
  x.Click(frame_g.x + frame_g.width / 2, frame_g.y - 10);  // the title bar: keyboard focus
  WaitFor([&] { return x.ActiveWindow() == image; }, kWait);
  x.Tool("xdotool", {"key", "Left"});
  WaitFor([&] { return false; }, 300);
  run.Go("keyed");
  const auto key = run.StateWhenWritten("key.txt");
  ASSERT_FALSE(key.empty()) << run.Log();
  const Point o2 = ParsePoint(key.at("image.origin"));
  EXPECT_LT(o2.x, o1.x - 60);
  EXPECT_EQ(o2.y, o1.y);

  // The trough near the right end of the horizontal bar, above the bottom.
  const XGeometry g = x.Geometry(image);
  x.Click(g.x + g.width - 40, g.y + g.height - 6);
  WaitFor([&] { return false; }, 300);
  run.Go("paged");
  const auto page = run.StateWhenWritten("page.txt");
  ASSERT_FALSE(page.empty()) << run.Log();
  EXPECT_GT(ParsePoint(page.at("image.origin")).x, o2.x + 300);

  x.Tool("xdotool", {"key", "Home"});
  const auto home = run.StateWhenWritten("home.txt");
  ASSERT_FALSE(home.empty()) << run.Log();
  EXPECT_EQ(home.at("image.origin"), "0,0");
  EXPECT_EQ(home.at("image.hscroll"), "");
  EXPECT_EQ(home.at("image.vscroll"), "");
  EXPECT_EQ(run.Finish(), 0) << run.Log();
}

// Ctrl+Z typed on the keyboard reaches the image window and takes the last
// drop of edit mode back.
TEST(Desktop, CtrlZFromTheKeyboardTakesAnEditDropBack) {
  START_SESSION(x, 1280, 1024);
  DesktopRun run(x, kOpenCaseAndPhase +
                        "menu image 131\ndump state @/edit.txt\nclick 10 10\nmove 300 300\n"
                        "click 300 300\ndump state @/ready.txt\nuntil image.undo=0 60000\n"
                        "dump state @/after.txt\n");
  ASSERT_TRUE(run.started());
  const auto ready = run.StateWhenWritten("ready.txt");
  ASSERT_FALSE(ready.empty()) << run.Log();
  ASSERT_EQ(ready.at("image.undo"), "1");
  const auto edit = ReadState(run.File("edit.txt"));
  ASSERT_NE(ready.at("image.points0"), edit.at("image.points0"));
  const unsigned long image = x.WaitForWindow(kImageTitle, kWait);
  ASSERT_NE(image, 0u);
  const XGeometry g = x.Geometry(image);
  x.Click(g.x + g.width / 2, g.y - 10);  // the title bar: the window takes the keyboard
  ASSERT_TRUE(WaitFor([&] { return x.ActiveWindow() == image; }, kWait));
  x.Tool("xdotool", {"key", "ctrl+z"});
  const auto after = run.StateWhenWritten("after.txt");
  ASSERT_FALSE(after.empty()) << run.Log();
  EXPECT_EQ(after.at("image.points0"), edit.at("image.points0"));
  EXPECT_EQ(run.Finish(), 0) << run.Log();
}

// The accelerators shown after the menu texts work from the keyboard in
// their window: Ctrl+1 in the image window shows the X-ray, Ctrl+P in the
// case window prints the case.
TEST(Desktop, MenuAcceleratorsWorkFromTheKeyboard) {
  START_SESSION(x, 1280, 1024);
  DesktopRun run(x, kOpenCaseAndPhase +
                        "dump state @/ready.txt\nuntil image.view=0 60000\n"
                        "dump state @/xray.txt\nfile @/keys.pdf\n"
                        "until output.last=@/keys.pdf 60000\ndump state @/done.txt\n");
  ASSERT_TRUE(run.started());
  const auto ready = run.StateWhenWritten("ready.txt");
  ASSERT_FALSE(ready.empty()) << run.Log();
  ASSERT_EQ(ready.at("image.view"), "2");
  const unsigned long image = x.WaitForWindow(kImageTitle, kWait);
  ASSERT_NE(image, 0u);
  const XGeometry g = x.Geometry(image);
  x.Click(g.x + g.width / 2, g.y - 10);
  ASSERT_TRUE(WaitFor([&] { return x.ActiveWindow() == image; }, kWait));
  x.Tool("xdotool", {"key", "ctrl+1"});
  const auto xray = run.StateWhenWritten("xray.txt");
  ASSERT_FALSE(xray.empty()) << run.Log();
  EXPECT_EQ(xray.at("image.view"), "0");
  const unsigned long main = x.WaitForWindow(kCaseTitle, kWait);
  ASSERT_NE(main, 0u);
  const XGeometry m = x.Geometry(main);
  x.Click(m.x + 100, m.y - 10);
  ASSERT_TRUE(WaitFor([&] { return x.ActiveWindow() == main; }, kWait));
  x.Tool("xdotool", {"key", "ctrl+p"});
  const auto done = run.StateWhenWritten("done.txt");
  ASSERT_FALSE(done.empty()) << run.Log();
  EXPECT_EQ(run.Finish(), 0) << run.Log();
}

// On a 1920 x 1080 screen the program chooses 1.25 (1024 x 768 fits 1.25 but
// not 1.5 times): windows are 1.25 times their size, and a click lands on
// the client pixel it covers in the program's own pixels.
TEST(Desktop, ScaledLayoutKeepsTheProgramsOwnPixels) {
  START_SESSION(x, 1920, 1080);
  DesktopRun run(
      x,
      kOpenCaseAndPhase + "dump state @/ready.txt\nuntil image.zoom=1 60000\ndump state @/in.txt\n",
      {"--scale", "auto"});
  ASSERT_TRUE(run.started());
  const auto ready = run.StateWhenWritten("ready.txt");
  ASSERT_FALSE(ready.empty()) << run.Log();
  EXPECT_EQ(ready.at("scale"), "1.25");
  const unsigned long image = x.WaitForWindow(kImageTitle, kWait);
  ASSERT_NE(image, 0u);
  const XGeometry g = SettledGeometry(x, image);
  const Point offset = ParsePoint(ready.at("client.image"));
  EXPECT_EQ(g.width, 795);              // 636 x 1.25
  EXPECT_EQ(g.height - offset.y, 830);  // 664 x 1.25 below the menu bar
  const Point client = ClientOrigin(x, image, ready);
  // Client (100, 48) of the program is device pixel (125, 60).
  x.Click(client.x + 125, client.y + 60, 3);
  const auto in = run.StateWhenWritten("in.txt");
  ASSERT_FALSE(in.empty()) << run.Log();
  EXPECT_EQ(in.at("image.origin"), "-118,-236");
  EXPECT_EQ(run.Finish(), 0) << run.Log();
}

// At every scale factor the screen suggests, the image window and the
// projection window (an image window without a parent) show their whole
// 636 x 664 display below their menu bar, and their frame (the window
// manager's decoration included) lies on the screen.
TEST(Desktop, ImageWindowsFitTheScreenAtEveryScale) {
  struct Screen {
    int width, height;
    const char* scale;
    double factor;
  };
  struct Window {
    const char* name;
    std::string opens;  // after the case and phase are open
    std::string title;
    std::vector<Screen> screens;
  };
  const Window windows[] = {
      {"image window",
       "",
       kImageTitle,
       {{1920, 1080, "1.25", 1.25}, {3840, 2160, "2.75", 2.75}, {1024, 768, "1", 1.0}}},
      {"projection window",
       "menu image 145\nwait\n",
       "Computer Visualization of Surgical Treatment Plan Only",
       {{1920, 1080, "1.25", 1.25}, {1024, 768, "1", 1.0}}},
  };
  for (const Window& w : windows) {
    for (const Screen& sc : w.screens) {
      SCOPED_TRACE(std::string(w.name) + " " + std::to_string(sc.width) + "x" +
                   std::to_string(sc.height));
      START_SESSION(x, sc.width, sc.height);
      DesktopRun run(x,
                     kOpenCaseAndPhase + w.opens + "dump state @/ready.txt\nawait @/go.txt 60000\n",
                     {"--scale", "auto"});
      ASSERT_TRUE(run.started());
      const auto ready = run.StateWhenWritten("ready.txt");
      ASSERT_FALSE(ready.empty()) << run.Log();
      EXPECT_EQ(ready.at("scale"), sc.scale);
      EXPECT_EQ(ready.at("image.display"), "636x664");
      const unsigned long window = x.WaitForWindow(w.title, kWait);
      ASSERT_NE(window, 0u);
      // Placed once the window manager has framed it.
      WaitFor([&] { return false; }, 1500);
      const XGeometry g = SettledGeometry(x, window);
      const Point offset = ParsePoint(ready.at("client.image"));
      EXPECT_GT(offset.y, 0);  // the menu bar
      EXPECT_NEAR(g.height - offset.y, 664 * sc.factor, 1.0);
      EXPECT_NEAR(g.width, 636 * sc.factor, 1.0);
      const XGeometry frame = x.Geometry(x.TopLevelOf(window));
      EXPECT_GE(frame.y, 0);
      EXPECT_LE(frame.y + frame.height, sc.height) << "frame " << frame.y << "+" << frame.height;
      EXPECT_LE(frame.x + frame.width, sc.width);
      run.Go("go.txt");
      EXPECT_EQ(run.Finish(), 0) << run.Log();
    }
  }
}

}  // namespace
}  // namespace vx::test
