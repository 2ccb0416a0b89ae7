// The Qt peer of a window (internal): the frame and client widgets behind a
// TWindow, which show its picture and turn Qt's events into its messages,
// and the state the window layer keeps on the Qt side of a window.
#pragma once

#include <QImage>
#include <QMenuBar>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/window.h"

class QEventLoop;
class QScrollBar;

namespace vx::platform {

struct WindowPeer;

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
// The WM_KEYDOWN code of a key without a character (arrows, Home, End, page
// keys, none held with Ctrl, Alt or Meta), 0 for any other.
std::uint32_t VirtualKeyOf(const QKeyEvent& e);
// Width of a vertical (height of a horizontal) window scroll bar.
int ScrollBarThickness();

// Frame of a top-level window (overlapped, popup or dialog).
class TopFrame : public QWidget {
 public:
  TopFrame(WindowPeer* peer, QWidget* owner, Qt::WindowFlags flags);
  WindowPeer* peer;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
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
  QPointer<QWidget> frame;  // top-level or child frame (owns the rest)
  ClientWidget* client = nullptr;
  QMenuBar* menubar = nullptr;
  int caption_height = 0;  // child windows with a drawn caption
  QImage picture;          // client-sized, RGB32
  TColor background{255, 255, 255};
  QRect invalid;  // empty: nothing to paint
  bool erase = false;
  bool maximized = false;
  bool minimized = false;
  QSize last_size;  // last size told through WM_SIZE
  unsigned last_size_type = 99;
  std::map<int, ControlPeer> controls;  // dialogs
  int default_button = 0;
  QEventLoop* loop = nullptr;  // modal dialogs in an interactive run
  // The window's own scroll bars over the client's right and bottom edges,
  // made when first asked for.
  QScrollBar* hbar = nullptr;
  QScrollBar* vbar = nullptr;
  QScrollBar* ScrollBar(int bar);
  void PlaceScrollBars();

  void ResizePicture(QSize size);
  void NotifySize();
  void Refresh();  // show the picture on screen
  void Layout();   // place menubar and client inside the frame
};

// A child window's title bar: the title centred, white on dark blue.
QImage DrawCaption(QSize size, const QString& title);

}  // namespace vx::platform
