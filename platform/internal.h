// Shared internals of the window layer: the Qt widgets behind windows, the
// fonts, the message queue and the script driver. Not for app code.
#pragma once

#include <QFont>
#include <QImage>
#include <QMenuBar>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "image/palette_entry.h"
#include "platform/dialog.h"
#include "platform/window.h"

class QEventLoop;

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

struct WindowPeer;

// Top-left corner for a top-level frame of that geometry, moved just enough
// to lie wholly on the screen: templates placed for another screen (left of
// their owner, below the last row) must stay reachable.
QPoint KeepOnScreen(const QRect& frame);

// The client area of a window: shows the window's picture, feeds the mouse
// into the window's response table.
class ClientWidget : public QWidget {
 public:
  ClientWidget(WindowPeer* peer, QWidget* parent);
  WindowPeer* peer;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
};

// The WM_CHAR code of a key press, 0 for none: Ctrl+letter as 1-26, else the
// typed Latin-1 character.
int CharCodeOf(const QKeyEvent& e);

// Frame of a top-level window (overlapped, popup or dialog).
class TopFrame : public QWidget {
 public:
  TopFrame(WindowPeer* peer, QWidget* owner, Qt::WindowFlags flags);
  WindowPeer* peer;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
};

// Frame of a child window: border and, with a caption, a drawn title bar.
class ChildFrame : public QWidget {
 public:
  ChildFrame(WindowPeer* peer, QWidget* parent);
  WindowPeer* peer;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
};

struct ControlPeer {
  int id = -1;
  vx::platform::ControlKind kind{};
  std::uint32_t style = 0;
  QWidget* widget = nullptr;
  QRect rect;                      // client pixels, from the template
  std::vector<std::string> lines;  // list boxes: raw texts
  int scroll_min = 0, scroll_max = 100, scroll_pos = 0;
};

struct WindowPeer {
  explicit WindowPeer(TWindow* w) : owner(w) {}
  ~WindowPeer();

  TWindow* owner;
  QPointer<QWidget> frame;        // top-level or child frame (owns the rest)
  ClientWidget* client = nullptr;
  QMenuBar* menubar = nullptr;
  int caption_height = 0;         // child windows with a drawn caption
  QImage picture;                 // client-sized, RGB32
  TColor background{255, 255, 255};
  QRect invalid;                  // empty: nothing to paint
  bool erase = false;
  bool maximized = false;
  bool minimized = false;
  QSize last_size;                // last size told through WM_SIZE
  unsigned last_size_type = 99;
  std::map<int, ControlPeer> controls;  // dialogs
  int default_button = 0;
  QEventLoop* loop = nullptr;     // modal dialogs in an interactive run

  void ResizePicture(QSize size);
  void NotifySize();
  void Refresh();                 // show the picture on screen
  void Layout();                  // place menubar and client inside the frame
};

// Application-wide state.
std::vector<TWindow*>& AllWindows();         // creation order, created ones
bool IsAlive(const TWindow* w);
void RunIdle();                                // posted messages, deletes, paints
void ScheduleIdle();
void DeferDelete(TWindow* w);
void ForgetWindow(TWindow* w);                 // from queues and registries
QPoint MainClientOrigin();                     // screen coordinates
// Gives the frame of the top-level `w` its owner's frame as transient parent,
// which keeps it above the owner on the screen (window managers stack a
// transient over the window it is transient for).
void ApplyOwner(TWindow* w);
// True once the quit message has been handled: the event loops are ending.
bool QuitRequested();
bool FixedScreen();                            // offscreen: 1024 x 768, no WM
TDialog* ActiveDialog();
void NoteActivated(TWindow* w);

// Device palette.
std::array<vx::PaletteEntry, 256>& DevicePalette();
// Repaints windows showing device indices: at once, or at the next idle.
void RepaintPaletteWindows(bool now);

QIcon IconByName(const std::string& name);
QImage DrawCaption(QSize size, const QString& title);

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
