// Shared internals of the window layer: the fonts, the registry of windows,
// the device palette and the script driver; with them the Qt peer of a window
// (window_peer.h), the message queue (message_queue.h) and owners and
// activation (activation.h). Not for app code.
#pragma once

#include <QFont>
#include <QIcon>
#include <QPoint>
#include <QRect>

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "image/palette_entry.h"
#include "platform/activation.h"
#include "platform/dialog.h"
#include "platform/message_queue.h"
#include "platform/window.h"
#include "platform/window_peer.h"

namespace vx::platform {

struct FontInfo {
  QFont font;
  int ascent = 0;
  int descent = 0;
  int height = 0;
  int leading = 0;
  int avg = 0;
  int base_x = 0;  // dialog base units: one x unit is base_x / 4 pixels,
  int base_y = 0;  // one y unit base_y / 8
};
// Fixed font of window DCs and of dialogs.
const FontInfo& WindowFont();
const FontInfo& DialogFont();

// Top-left corner for a top-level frame of that geometry, moved just enough
// to lie wholly on the screen: templates placed for another screen (left of
// their owner, below the last row) must stay reachable.
QPoint KeepOnScreen(const QRect& frame);
// The screen's available area (the fixed 1024 x 768 screen when headless).
QRect AvailableArea();
// The frame size a window's attributes ask for (with the menu bar for a
// client-sized window).
QSize FrameSizeFor(const TWindow& w);
// A client-sized window's frame placed (and if need be made smaller) to lie
// inside the available area with the window manager's decoration.
void FitOnScreen(TWindow& w);

// Application-wide state.
std::vector<TWindow*>& AllWindows();  // creation order, created ones
bool IsAlive(const TWindow* w);
void ForgetWindow(TWindow* w);  // from queues and registries
QPoint MainClientOrigin();      // screen coordinates
bool FixedScreen();             // offscreen: 1024 x 768, no WM

// Device palette.
std::array<vx::PaletteEntry, 256>& DevicePalette();
// Repaints windows showing device indices: at once, or at the next idle.
void RepaintPaletteWindows(bool now);

QIcon IconByName(const std::string& name);

// Script driver.
class ScriptDriver;
ScriptDriver* Script();  // null unless --script
void StartScript(const std::string& path);
// Runs script lines until `done` returns true (or the script ends the program).
void ScriptRunUntil(const std::function<bool()>& done);
int ScriptMessageBox(std::string_view text, std::string_view caption, unsigned style);
// Answers a file, folder or print chooser from the queued `file PATH` lines:
// the path (relative ones taken from the folder the run started in), or empty
// for `file` alone (cancel). Logs `FILE KIND|TITLE|PATH`; no queued answer
// ends the run with status 3.
std::string ScriptFileAnswer(std::string_view kind, std::string_view title);
[[noreturn]] void ScriptFinish(int code);
std::string EscapeLogText(std::string_view text);
void LogLine(const std::string& line);  // script mode only

}  // namespace vx::platform
