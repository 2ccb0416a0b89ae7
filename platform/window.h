// Windows: creation attributes, class data, response tables, painting and
// invalidation, owner relations, and the user services that act on windows
// (message boxes, finding windows, posting messages, activation, cursor).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/dc.h"
#include "platform/menu.h"
#include "platform/messages.h"
#include "resources/resource_types.h"

class TApplication;
class TDialog;

// Creation attributes. X, Y, W, H: outer position and size in pixels. A
// child's position is relative to its parent's client origin; a top-level
// window's (popup, dialog) relative to the client origin of the main window.
struct TWindowAttr {
  std::uint32_t Style =
      vx::platform::kStyleCaption | vx::platform::kStyleSysMenu | vx::platform::kStyleVisible;
  int X = 0;
  int Y = 0;
  int W = 400;
  int H = 300;
};

// Class data a window registers with (GetWindowClass).
struct TWindowClass {
  std::string MenuName;               // menu template name, empty for none
  std::string IconName;               // icon resource name, empty for the default
  int Background = COLOR_WINDOW + 1;  // brush value: system colour index + 1
};

namespace vx::platform {
struct WindowPeer;  // the Qt side of a window
}

// One entry of a class's response table: a command number or a message
// number bound to a member function of T (or of a base of T).
template <class T>
struct TResponseEntry {
  unsigned message = 0;  // WM_COMMAND for command entries
  int command = 0;
  void (T::*on_command)() = nullptr;
  void (T::*on_message)(TMessage&) = nullptr;

  TResponseEntry() = default;
  TResponseEntry(unsigned m, int c, void (T::*oc)(), void (T::*om)(TMessage&))
      : message(m), command(c), on_command(oc), on_message(om) {}
  template <class U>
  requires(std::is_base_of_v<U, T> && !std::is_same_v<U, T>)
      TResponseEntry(const TResponseEntry<U>& o)  // NOLINT: entries of a base convert
      : message(o.message),
        command(o.command),
        on_command(o.on_command),
        on_message(o.on_message) {}
};

// Command number `id` (a menu item or a control) -> handler with no arguments.
template <class T>
TResponseEntry<T> OnCommand(int id, void (T::*fn)()) {
  return TResponseEntry<T>(WM_COMMAND, id, fn, nullptr);
}
// Message number `msg` (WM_SIZE, WM_LBUTTONDOWN, a private 400 ...) -> handler.
template <class T>
TResponseEntry<T> OnMessage(unsigned msg, void (T::*fn)(TMessage&)) {
  return TResponseEntry<T>(msg, 0, nullptr, fn);
}

// A class's table. Dispatch finds the entry for the message (for WM_COMMAND:
// the command entry of the id in wParam) and calls it; false when the class
// has none, so the caller asks its base class next.
template <class T>
class TResponseTable {
 public:
  TResponseTable(std::initializer_list<TResponseEntry<T>> entries) : entries_(entries) {}
  bool Dispatch(T& self, TMessage& msg) const {
    for (const auto& e : entries_) {
      if (msg.message == WM_COMMAND && e.message == WM_COMMAND && e.on_command != nullptr) {
        if (e.command == msg.CommandId()) {
          (self.*e.on_command)();
          return true;
        }
      } else if (e.message == msg.message && e.on_message != nullptr) {
        (self.*e.on_message)(msg);
        return true;
      }
    }
    return false;
  }

 private:
  std::vector<TResponseEntry<T>> entries_;
};

class TWindow {
 public:
  // `parent` owns this window: it is destroyed (and deleted) with it. With the
  // child style it lives in the parent's client area; otherwise it is a
  // top-level window that stays above its owner.
  TWindow(TWindow* parent, const char* title);
  virtual ~TWindow();
  TWindow(const TWindow&) = delete;
  TWindow& operator=(const TWindow&) = delete;

  TWindowAttr Attr;

  virtual const char* GetClassName() { return "TWindow"; }
  virtual void GetWindowClass(TWindowClass& wc) { (void)wc; }
  // Draws the client area. `dc` is clipped to `rect` (the invalid area);
  // `erase` says whether it was cleared with the class brush first.
  virtual void Paint(TDC& dc, bool erase, TRect& rect) {
    (void)dc;
    (void)erase;
    (void)rect;
  }
  // Called after the window and its controls exist (after WM_CREATE and, for
  // dialogs, WM_INITDIALOG).
  virtual void SetupWindow() {}

  // Message dispatch. Respond runs this class's table and then its base's;
  // every override looks like:
  //   bool TMyWindow::Respond(TMessage& msg) {
  //     static const TResponseTable<TMyWindow> table = {OnCommand(101, &TMyWindow::Foo), ...};
  //     return table.Dispatch(*this, msg) || TWindow::Respond(msg);
  //   }
  virtual bool Respond(TMessage& msg) {
    (void)msg;
    return false;
  }
  // Every WM_COMMAND (menu item, button, list notification) arrives here;
  // the default runs the command entries of the response tables. Override to
  // see every command first (and call TWindow::WMCommand to dispatch).
  virtual void WMCommand(TMessage& msg) { Respond(msg); }
  // Default handling of a message no table took (WM_SIZE records the new
  // size in Attr.W/H while not maximized; WM_PAINT paints; others nothing).
  void DefaultProcessing(TMessage& msg);
  // TWindow's own WM_SIZE handling, for handlers that call it first.
  void WMSize(TMessage& msg) { DefaultProcessing(msg); }
  // Delivers `msg` now: through Respond, then DefaultProcessing; WM_COMMAND
  // goes to WMCommand.
  long SendMessage(unsigned message, std::uint32_t wParam = 0, std::int32_t lParam = 0);
  void SendCommand(int id, int notification = 0) {
    SendMessage(WM_COMMAND, static_cast<std::uint32_t>(id), MAKELONG(0, notification));
  }

  // Life cycle. Create builds the window (sends WM_CREATE, calls SetupWindow)
  // and shows it when the style says visible; false if it could not.
  bool Create();
  bool IsCreated() const { return created_; }
  // Destroys the window and deletes the object after the current message
  // (never use the pointer afterwards). Owned windows go with it.
  virtual void ShutDownWindow();
  // Closes the window as the user's close box would: ShutDownWindow.
  virtual void CloseWindow() { ShutDownWindow(); }

  TWindow* Parent() const { return parent_; }
  // The window a top-level window stays above (and is minimized with): the
  // one given to SetWindowOwner, else the parent.
  TWindow* Owner() const;
  TApplication* GetApplication() const;

  std::string GetWindowText() const { return title_; }
  void SetWindowText(std::string_view text);
  void ShowWindow(int cmd);
  bool IsZoomed() const;
  bool IsIconic() const;
  TRect GetClientRect() const;

  // Invalidation: null = the whole client area. Update paints at once when
  // anything is invalid (erasing with the class brush where asked).
  void InvalidateRect(const TRect* rect, bool erase);
  void Invalidate(bool erase = true) { InvalidateRect(nullptr, erase); }
  void UpdateWindow();
  bool NeedsPaint() const;

  TMenu* GetMenu() const { return menu_.get(); }

  // The window's own scroll bar `bar` (SB_HORZ, SB_VERT) over the bottom or
  // right edge of the client area (the client keeps its size; the bar covers
  // its edge): positions min to max, a page of `page`, the thumb at `pos`.
  // Shown while max - min >= page, hidden otherwise. Moving it sends
  // WM_HSCROLL / WM_VSCROLL with the SB_ code and the new position in the
  // lParam's low word (control id 0).
  void SetScrollBar(int bar, int min, int max, int page, int pos);
  bool ScrollBarShown(int bar) const;
  int GetScrollPos(int bar) const;
  // As the user would drag the thumb to `pos` (script runs and tests).
  void DragScrollBar(int bar, int pos);
  // Thickness of a window scroll bar in client pixels.
  static int ScrollBarThickness();

  // Texts drawn by TextOut/TabbedTextOut in the window's last paint (or, for
  // a later GetDC drawing that drew text, in that drawing), in drawing order.
  struct DrawnText {
    int x;
    int y;
    std::string text;
    TColor bk;  // background colour at the time
    bool opaque;
  };
  const std::vector<DrawnText>& LastDrawnTexts() const { return drawn_texts_; }

  vx::platform::WindowPeer* Peer() const { return peer_.get(); }
  bool IsDialog() const { return is_dialog_; }
  // Set once device-indexed pixels were blitted into the window; palette
  // changes then repaint it.
  bool UsesDevicePalette() const { return uses_device_palette_; }
  void MarkUsesDevicePalette() { uses_device_palette_ = true; }

 protected:
  std::string title_;

 private:
  friend class TDC;
  friend class TPaintDC;
  friend class TWindowDC;
  friend class TDialog;
  friend struct vx::platform::WindowPeer;
  friend class TApplication;
  friend void vxPlatformDeleteWindow(TWindow*);
  friend void SetWindowOwner(TWindow*, TWindow*);
  TWindow* parent_ = nullptr;
  TWindow* owner_ = nullptr;  // SetWindowOwner; null: the parent
  std::vector<TWindow*> children_;
  std::unique_ptr<TMenu> menu_;
  std::unique_ptr<vx::platform::WindowPeer> peer_;
  std::vector<DrawnText> drawn_texts_;
  bool created_ = false;
  bool shutting_down_ = false;
  bool is_dialog_ = false;
  bool uses_device_palette_ = false;
};

// Message box owned by `owner` (may be null); application-modal. `style`:
// MB_OK or MB_YESNO, plus MB_ICONEXCLAMATION / MB_ICONINFORMATION /
// MB_ICONQUESTION and optionally MB_SYSTEMMODAL. Returns IDOK, IDYES or IDNO.
int MessageBox(TWindow* owner, std::string_view text, std::string_view caption, unsigned style);

// MessageBox, placed on the screen so that it does not cover `keep_clear`
// (client pixels of `owner`, e.g. the landmarks a question asks about) where
// the screen has room beside it; centred over the owner as usual otherwise.
// A script run logs `KEEPCLEAR CAPTION|left,top,right,bottom` before the box.
int MessageBoxClearOf(TWindow* owner, std::string_view text, std::string_view caption,
                      unsigned style, const TRect& keep_clear);

namespace vx::platform {
// Top-left corner for a box of `box` size inside `area` (screen pixels):
// `preferred` when the box placed there misses `avoid`; else the first of
// right of, left of, below and above `avoid` (each as near `preferred` as
// the area allows) that misses it; else the one of those covering least.
TPoint PlaceClearOf(const TRect& area, TSize box, const TRect& avoid, TPoint preferred);
}  // namespace vx::platform

// The top-level window of class `class_name` (and title `title` when not
// null) that was created first among those that exist; null if none.
TWindow* FindWindow(std::string_view class_name, const char* title = nullptr);
// Queues a message; it is delivered after the current message (or script
// line) has been handled, in posting order. False when `window` is null.
// Any thread may post: from a worker it arrives through the event loop
// (a script run's `until` or `pause` lets it in).
bool PostMessage(TWindow* window, unsigned message, std::uint32_t wParam = 0,
                 std::int32_t lParam = 0);
// Ends the message loop with `code` after the current message.
void PostQuitMessage(int code);

// Makes the top-level `window` stay above `owner` instead of its parent, and
// go with it when `owner` is minimized; the parent still owns its life. For
// a dialog that belongs to another window than its parent (point entry over
// the image window) and for windows made before their owner (the projection
// dialog and its projection window). Either may already be shown.
void SetWindowOwner(TWindow* window, TWindow* owner);

void SetActiveWindow(TWindow* window);
TWindow* GetActiveWindow();

// The wait cursor while alive (nests).
class TWaitCursor {
 public:
  TWaitCursor();
  ~TWaitCursor();
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// A progress bar over `owner` for work that may take a while: it appears
// only once the work has run for half a second, has no button, and goes
// with the object. Set() moves it on; in script mode nothing is shown.
class TProgressBar {
 public:
  TProgressBar(TWindow* owner, std::string_view caption, std::string_view text);
  ~TProgressBar();
  TProgressBar(const TProgressBar&) = delete;
  TProgressBar& operator=(const TProgressBar&) = delete;
  void Set(int done, int total);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
