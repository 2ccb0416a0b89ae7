// TWindow: its frame made from the class data and attributes, message
// dispatch, showing and invalidation; the registry of windows that exist and
// the services over them (message boxes, finding windows, the wait cursor).
#include "platform/window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>

#include "platform/activation.h"
#include "platform/application.h"
#include "platform/dialog.h"
#include "platform/internal.h"
#include "platform/message_queue.h"
#include "platform/text.h"

namespace vp = vx::platform;

namespace {

// Number of TWaitCursor objects alive. Just the steps from 0 to 1 and from 1 to 0 touch the
// cursor, so nested waits set and restore it once.
int g_wait_cursor = 0;

constexpr int kFixedScreenWidth = 1024;
constexpr int kFixedScreenHeight = 768;

// Goes by the style bit alone: a window with the child style counts as a child here even if
// Create, finding no parent peer, gave it a top-level frame.
bool IsTopLevel(const TWindow* w) { return (w->Attr.Style & vx::platform::kStyleChild) == 0; }

}  // namespace

namespace vx::platform {

// Bare pointers, not owned. TWindow::Create appends a window once its frame is built, and
// ForgetWindow takes it out from the destructor.
std::vector<TWindow*>& AllWindows() {
  static std::vector<TWindow*> all;
  return all;
}

// Compares addresses and never looks inside `w`, so it may be asked about a window already
// deleted. A window that is not registered yet also counts as not alive.
bool IsAlive(const TWindow* w) {
  if (w == nullptr) return false;
  const auto& all = AllWindows();
  return std::find(all.begin(), all.end(), w) != all.end();
}

// Decided at the first call and kept. The platform name is empty until a QGuiApplication exists,
// so a call before that would fix the answer at false.
bool FixedScreen() {
  static const bool fixed = QGuiApplication::platformName() == QLatin1String("offscreen");
  return fixed;
}

// The message queue and the activation record are told as well as the registry, so that none of
// them is left holding a pointer to a window being destroyed.
void ForgetWindow(TWindow* w) {
  auto& all = AllWindows();
  all.erase(std::remove(all.begin(), all.end(), w), all.end());
  ForgetQueued(w);
  ForgetActivation(w);
}

QPoint KeepOnScreen(const QRect& frame) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!FixedScreen() && screen == nullptr) return frame.topLeft();
  // Headless runs lay the program out on the 1024 x 768 screen it was made for.
  const QRect area = FixedScreen() ? QRect(0, 0, 1024, 768) : screen->availableGeometry();
  // QRect's right() is the last column inside, hence the + 1. On the fixed screen a frame 400 wide
  // at x = 800 moves to 1023 + 1 - 400 = 624. The lower bound is applied last, so a frame 1200
  // wide gets -176 and then 0: its top left corner stays in view.
  int x = std::min(frame.x(), area.right() + 1 - frame.width());
  int y = std::min(frame.y(), area.bottom() + 1 - frame.height());
  return QPoint(std::max(x, area.left()), std::max(y, area.top()));
}

QRect AvailableArea() {
  if (FixedScreen()) return QRect(0, 0, kFixedScreenWidth, kFixedScreenHeight);
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : QRect();
}

int MenuBarHeight(const WindowPeer& peer) {
  return peer.menubar != nullptr ? peer.menubar->sizeHint().height() : 0;
}

// With kStyleClientSize, Attr.H is the height of the client area, so the menu bar comes on top:
// 300 with a bar of 22 makes a frame of 322. Otherwise Attr already holds the frame's size.
// DefaultProcessing stores sizes back by the same rule.
QSize FrameSizeFor(const TWindow& w) {
  const int mb =
      (w.Attr.Style & kStyleClientSize) != 0 && w.Peer() != nullptr ? MenuBarHeight(*w.Peer()) : 0;
  return QSize(w.Attr.W, w.Attr.H + mb);
}

// Applies to normal, client-sized windows. It starts again from Attr on each call, so a frame that
// had to shrink can grow back when there is room. Maximized and minimized windows are left alone,
// so a caller restoring one must clear those flags first.
void FitOnScreen(TWindow& w) {
  WindowPeer* peer = w.Peer();
  if (peer == nullptr || peer->frame.isNull() || peer->maximized || peer->minimized) return;
  if ((w.Attr.Style & kStyleClientSize) == 0) return;
  const QRect area = AvailableArea();
  if (area.isEmpty()) return;
  QWidget* f = peer->frame;
  // The window manager's decoration, once it has told it (0 before).
  const QRect outer = f->frameGeometry();
  const QRect inner = f->geometry();
  const int extra_w = outer.width() - inner.width(), extra_h = outer.height() - inner.height();
  QSize size = FrameSizeFor(w);
  // The decoration has to fit too: in an area of 1024 x 768 with 2 extra columns and 30 extra
  // rows, the frame gets at most 1022 x 738.
  size = size.boundedTo(QSize(area.width() - extra_w, area.height() - extra_h));
  if (f->size() != size) f->resize(size);
  // Moved only as far as the screen needs: a window the user placed stays.
  const QRect framed(outer.topLeft(), size + QSize(extra_w, extra_h));
  const QPoint at = KeepOnScreen(framed);
  // For a top-level widget move() places the decorated corner, which is why the target is compared
  // with outer and not with inner.
  if (at != outer.topLeft()) f->move(at);
}

// Attr.X and Attr.Y of a top-level window count from this point. While there is no main window
// with a client area, they count from the screen's (0, 0).
QPoint MainClientOrigin() {
  TApplication* app = GetApplicationObject();
  TWindow* main = app != nullptr ? app->MainWindow : nullptr;
  if (main == nullptr || main->Peer() == nullptr || main->Peer()->client == nullptr)
    return QPoint(0, 0);
  return main->Peer()->client->mapToGlobal(QPoint(0, 0));
}

}  // namespace vx::platform

// ---------------------------------------------------------------- TWindow

TWindow::TWindow(TWindow* parent, const char* title)
    : title_(title != nullptr ? title : ""), parent_(parent) {
  if (parent_ != nullptr) parent_->children_.push_back(this);
}

TWindow::~TWindow() {
  // Set first, so that a ShutDownWindow reached during the teardown returns at once instead of
  // queueing a second delete.
  shutting_down_ = true;
  // A copy, because each child's destructor erases itself from children_ while the loop runs.
  std::vector<TWindow*> kids = children_;
  for (TWindow* k : kids) delete k;
  if (parent_ != nullptr) {
    auto& c = parent_->children_;
    c.erase(std::remove(c.begin(), c.end(), this), c.end());
  }
  // Windows owned by this one survive it. With owner_ cleared, their Owner() falls back to the
  // parent.
  for (TWindow* w : vp::AllWindows())
    if (w->owner_ == this) w->owner_ = nullptr;
  // Out of the registry before the peer goes, so code that asks IsAlive while the widgets are torn
  // down is told no.
  vp::ForgetWindow(this);
  peer_.reset();
}

TApplication* TWindow::GetApplication() const { return GetApplicationObject(); }

TWindow* TWindow::Owner() const { return owner_ != nullptr ? owner_ : parent_; }

namespace {

// An unchecked item shows no mark at all, not an empty box; the state itself
// lives in TMenu, so the action only mirrors it.
void ShowCheck(QAction* a, bool checked) {
  a->setCheckable(checked);
  a->setChecked(checked);
}

// (Re)fills `bar` from `menu`. The menus it replaces go later: one of their
// actions may be the one whose command changed the items.
void FillMenuBar(QMenuBar* bar, TMenu& menu, TWindow* owner, QWidget* frame) {
  for (QAction* a : bar->actions()) {
    QMenu* old = a->menu();
    if (old == nullptr) continue;
    // The old action lives on until the event loop deletes it. Left on the frame, its shortcut
    // would stand beside the new item's and Qt would find the key ambiguous.
    for (QAction* item : old->actions()) frame->removeAction(item);  // its accelerator
    old->deleteLater();
  }
  bar->clear();
  std::map<int, QAction*> actions;
  for (const TMenu::Item& popup : menu.Popups()) {
    QMenu* m = bar->addMenu(vp::ToQString(popup.text));
    for (const TMenu::Item& item : popup.items) {
      if (item.separator) {
        m->addSeparator();
        continue;
      }
      // "TEXT\tKEYS": the keys are the item's accelerator, shown after its
      // text and working wherever the window has the keyboard.
      const std::size_t tab = item.text.find('\t');
      // "Open\tCtrl+O" splits into "Open" and "Ctrl+O". Without a tab, `tab` is npos and substr
      // takes the whole text.
      QAction* a = m->addAction(vp::ToQString(item.text.substr(0, tab)));
      if (tab != std::string::npos) {
        const QKeySequence keys(vp::ToQString(item.text.substr(tab + 1)),
                                QKeySequence::PortableText);
        if (!keys.isEmpty()) {
          a->setShortcut(keys);
          a->setShortcutContext(Qt::WindowShortcut);
          frame->addAction(a);
        }
      }
      ShowCheck(a, item.checked);
      a->setEnabled(!item.grayed);
      int id = item.id;
      // Qt flips a checkable action before it reports the trigger, so the mark is first put back
      // to what TMenu says. The command may then change it through on_change, refill the menus or
      // delete windows; nothing captured is used after SendCommand. The frame as context ends the
      // connection with it.
      QObject::connect(a, &QAction::triggered, frame, [owner, a, id, &menu] {
        ShowCheck(a, menu.IsChecked(id));  // check marks change only in code
        if (vp::IsAlive(owner)) owner->SendCommand(id);
        vp::ScheduleIdle();
      });
      // Should two items share an id, the later action replaces the earlier one here, and
      // on_change reaches that one alone.
      actions[id] = a;
    }
  }
  // Keeps its own copy of the map, which must outlive this call. Each refill installs a new
  // function, so the actions of the replaced menus are no longer reached through it.
  menu.on_change = [actions](const TMenu::Item& item) {
    auto it = actions.find(item.id);
    if (it == actions.end()) return;
    ShowCheck(it->second, item.checked);
    it->second->setEnabled(!item.grayed);
  };
}

// The bar is kept inside the frame rather than handed to the desktop, since FrameSizeFor adds its
// height. The rebuild hook holds a guarded pointer because TMenu does not own the bar and can
// still be there when the frame has deleted it.
QMenuBar* BuildMenuBar(TMenu& menu, TWindow* owner, QWidget* frame) {
  auto* bar = new QMenuBar(frame);
  bar->setNativeMenuBar(false);
  FillMenuBar(bar, menu, owner, frame);
  QPointer<QMenuBar> guarded(bar);
  menu.on_rebuild = [guarded, &menu, owner, frame] {
    if (guarded) FillMenuBar(guarded, menu, owner, frame);
  };
  return bar;
}

}  // namespace

// Builds peer, menu, frame and client in that order, then registers the window and lets its own
// code run. A second call returns true without doing anything. False means that the window was
// deleted while it handled WM_CREATE, so the caller must not use it any more; for a dialog the
// result is that of BuildFromTemplate.
bool TWindow::Create() {
  if (created_) return true;
  if (is_dialog_) return static_cast<TDialog*>(this)->BuildFromTemplate();
  TWindowClass wc;
  GetWindowClass(wc);
  peer_ = std::make_unique<vp::WindowPeer>(this);
  peer_->background = SysColorBrush(wc.Background);
  if (!wc.MenuName.empty()) {
    if (const auto* t = vx::platform::FindMenuTemplate(wc.MenuName))
      menu_ = std::make_unique<TMenu>(*t);
  }
  // The child style alone is not enough: the parent must already have a peer to hold the frame.
  // Otherwise the window gets a top-level frame.
  bool child = (Attr.Style & vx::platform::kStyleChild) != 0 && parent_ != nullptr &&
               parent_->peer_ != nullptr;
  if (child) {
    auto* frame = new vp::ChildFrame(peer_.get(), parent_->peer_->client);
    peer_->frame = frame;
    if ((Attr.Style & vx::platform::kStyleCaption) != 0)
      peer_->caption_height = vp::WindowFont().height + 4;
    peer_->client = new vp::ClientWidget(peer_.get(), frame);
    frame->setGeometry(Attr.X, Attr.Y, Attr.W, Attr.H);
  } else {
    // An owned popup is of a transient kind: only those are told to the
    // window manager as staying above their owner.
    const bool owned = Owner() != nullptr && (Attr.Style & vx::platform::kStylePopup) != 0;
    Qt::WindowFlags flags =
        (owned ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if ((Attr.Style & vx::platform::kStyleSysMenu) != 0)
      flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if ((Attr.Style & vx::platform::kStyleMaximizeBox) != 0) flags |= Qt::WindowMaximizeButtonHint;
    if ((Attr.Style & vx::platform::kStylePopup) == 0) flags |= Qt::WindowMinimizeButtonHint;
    // The parent's frame may itself be a child, so the top-level widget around it becomes the
    // owner.
    QWidget* owner =
        parent_ != nullptr && parent_->peer_ != nullptr ? parent_->peer_->frame->window() : nullptr;
    auto* frame = new vp::TopFrame(peer_.get(), owner, flags);
    peer_->frame = frame;
    frame->setWindowTitle(vp::ToQString(title_));
    QIcon icon = vp::IconByName(wc.IconName);
    if (!icon.isNull()) frame->setWindowIcon(icon);
    if (menu_) peer_->menubar = BuildMenuBar(*menu_, this, frame);
    peer_->client = new vp::ClientWidget(peer_.get(), frame);
    frame->resize(Attr.W, Attr.H);
    frame->move(vp::MainClientOrigin() + QPoint(Attr.X, Attr.Y));
    // Called after the menu bar and client exist, because the bar's height enters the size, and
    // after the move, because the position decides whether the frame must shift.
    if ((Attr.Style & vx::platform::kStyleClientSize) != 0) vp::FitOnScreen(*this);
  }
  if (!child) vp::ApplyOwner(this);
  peer_->client->setFont(vp::WindowFont().font);
  peer_->Layout();
  peer_->ResizePicture(peer_->client->size());
  created_ = true;
  // Registered before WM_CREATE is sent: the check below takes a window missing from the registry
  // for a deleted one.
  vp::AllWindows().push_back(this);
  SendMessage(WM_CREATE);
  if (!vp::IsAlive(this)) return false;
  SetupWindow();
  if ((Attr.Style & vx::platform::kStyleVisible) != 0) {
    peer_->frame->show();
    peer_->NotifySize();
  }
  InvalidateRect(nullptr, true);
  return true;
}

// Hides at once but leaves the deletion for later, since a method of this very window may be
// further up the call stack. The main window is not deleted here; it posts the quit message
// instead. The flag makes repeated calls harmless, such as a second close.
void TWindow::ShutDownWindow() {
  if (shutting_down_) return;
  shutting_down_ = true;
  if (peer_ && !peer_->frame.isNull()) peer_->frame->hide();
  TApplication* app = GetApplicationObject();
  if (app != nullptr && app->MainWindow == this) {
    PostQuitMessage(0);
    return;
  }
  vp::DeferDelete(this);
}

void TWindow::DefaultProcessing(TMessage& msg) {
  switch (msg.message) {
    case WM_SIZE:
      // Maximized and minimized sizes are not recorded, so Attr keeps the normal size that
      // ShowWindow goes back to.
      if (msg.wParam == SIZE_RESTORED && peer_ && !peer_->frame.isNull()) {
        // Must mirror FrameSizeFor. If the frame's height were stored for a client-sized window,
        // the menu bar would be added again at each restore: 322 would become 344 with a bar of
        // 22.
        if ((Attr.Style & vx::platform::kStyleClientSize) != 0 && peer_->client != nullptr) {
          Attr.W = peer_->client->width();
          Attr.H = peer_->client->height();
        } else {
          Attr.W = peer_->frame->width();
          Attr.H = peer_->frame->height();
        }
      }
      break;
    case WM_PAINT: {
      TPaintDC dc(*this);
      TRect r = dc.PaintRect();
      Paint(dc, dc.Erase(), r);
      break;
    }
    case WM_CLOSE:
      CloseWindow();
      break;
    default:
      break;
  }
}

// Delivers at once and returns the handler's result. WM_COMMAND goes to WMCommand alone; other
// messages go to Respond and, if it declines, to DefaultProcessing.
long TWindow::SendMessage(unsigned message, std::uint32_t wParam, std::int32_t lParam) {
  TMessage m;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  if (message == WM_COMMAND) {
    WMCommand(m);
    return m.result;
  }
  if (!Respond(m)) DefaultProcessing(m);
  // The handler may have deleted this window, so the registry is asked before a member is touched.
  // The result sits in the local `m` and can be returned even then.
  if (message == WM_PAINT && vp::IsAlive(this) && peer_) {
    peer_->invalid = QRect();  // a handler that did not begin painting still validates
    peer_->erase = false;
  }
  return m.result;
}

// Before creation the title is just stored, and Create puts it on a top-level frame. A child frame
// has no window title to set, so it is repainted instead.
void TWindow::SetWindowText(std::string_view text) {
  title_ = std::string(text);
  if (!peer_ || peer_->frame.isNull()) return;
  if (dynamic_cast<vp::TopFrame*>(peer_->frame.data()) != nullptr) {
    peer_->frame->setWindowTitle(vp::ToQString(title_));
  } else {
    peer_->frame->update();
  }
}

// On the fixed screen there is no window manager to change a top-level window's state, so the
// flags, geometry, layout and size notice are all handled here. Elsewhere Qt is asked to do it.
void TWindow::ShowWindow(int cmd) {
  if (!peer_ || peer_->frame.isNull()) return;
  QWidget* f = peer_->frame;
  bool top = dynamic_cast<vp::TopFrame*>(f) != nullptr;
  switch (cmd) {
    case SW_HIDE:
      f->hide();
      return;
    case SW_SHOWMAXIMIZED:
      if (top && vp::FixedScreen()) {
        peer_->maximized = true;
        peer_->minimized = false;
        f->setGeometry(0, 0, kFixedScreenWidth, kFixedScreenHeight);
        f->show();
        peer_->Layout();
        peer_->ResizePicture(peer_->client->size());
        peer_->NotifySize();
      } else {
        // Without a window manager nobody honours the maximized state.
        if (top && f->screen() != nullptr) f->setGeometry(f->screen()->availableGeometry());
        f->showMaximized();
      }
      break;
    case SW_SHOWMINIMIZED:
      if (top && vp::FixedScreen()) {
        peer_->minimized = true;
        f->show();
        peer_->NotifySize();
      } else {
        f->showMinimized();
      }
      break;
    // Off the fixed screen just SW_RESTORE and SW_SHOWNORMAL undo a maximized or minimized state;
    // other commands show the window as it is.
    default:
      if (top && vp::FixedScreen()) {
        if (peer_->maximized || peer_->minimized) {
          // The flags are cleared first because FitOnScreen returns at once while either is set.
          // The geometry comes from Attr, which still holds the normal size; a window in neither
          // state keeps the place it has.
          peer_->maximized = false;
          peer_->minimized = false;
          f->setGeometry(
              QRect(vp::MainClientOrigin() + QPoint(Attr.X, Attr.Y), vp::FrameSizeFor(*this)));
          vp::FitOnScreen(*this);
        }
        f->show();
        peer_->Layout();
        peer_->ResizePicture(peer_->client->size());
        peer_->NotifySize();
      } else if (cmd == SW_RESTORE || cmd == SW_SHOWNORMAL) {
        f->showNormal();
      } else {
        f->show();
      }
      break;
  }
  vp::ScheduleIdle();
}

bool TWindow::IsZoomed() const { return peer_ && peer_->maximized; }
bool TWindow::IsIconic() const { return peer_ && peer_->minimized; }

// Before there is a client area the answer is the size in Attr, which is what the window asks for
// and not yet what it has.
TRect TWindow::GetClientRect() const {
  if (!peer_ || peer_->client == nullptr) return TRect{0, 0, Attr.W, Attr.H};
  return TRect{0, 0, peer_->client->width(), peer_->client->height()};
}

// Adds to the area waiting for a paint, after clipping to the client. One rectangle is kept, so
// separate parts grow into their bounding box: 10 x 10 at (0, 0) and 10 x 10 at (90, 90) give 100
// x 100. Painting itself comes later.
void TWindow::InvalidateRect(const TRect* rect, bool erase) {
  if (!peer_ || peer_->client == nullptr) return;
  QRect full(0, 0, peer_->client->width(), peer_->client->height());
  QRect r =
      rect != nullptr ? QRect(rect->left, rect->top, rect->Width(), rect->Height()) & full : full;
  if (r.isEmpty()) return;
  peer_->invalid = peer_->invalid.isEmpty() ? r : (peer_->invalid | r);
  // Once asked for, erasing stays due until the next WM_PAINT has been handled, even if later
  // calls pass false.
  peer_->erase = peer_->erase || erase;
  vp::ScheduleIdle();
}

// Paints before returning instead of waiting, and sends nothing when no part is invalid.
void TWindow::UpdateWindow() {
  if (NeedsPaint()) SendMessage(WM_PAINT);
}

bool TWindow::NeedsPaint() const { return peer_ && !peer_->invalid.isEmpty(); }

void TWindow::SetScrollBar(int bar, int min, int max, int page, int pos) {
  if (!peer_) return;
  QScrollBar* b = peer_->ScrollBar(bar);
  if (b == nullptr) return;
  // Setting range and value would otherwise signal a scroll, as if the user had moved the bar.
  const QSignalBlocker quiet(b);
  // `max` is the last unit and `page` the units in view, whereas Qt wants the last start position.
  // For 0 to 99 and a page of 20 that is 99 - 20 + 1 = 80. With a page of 100 it is 0, and the bar
  // is hidden below because 99 is less than 100.
  b->setRange(min, std::max(min, max - page + 1));
  b->setPageStep(std::max(1, page));
  b->setSingleStep(std::max(1, page / 16));
  b->setValue(pos);
  b->setVisible(max - min >= page);
  peer_->PlaceScrollBars();
}

bool TWindow::ScrollBarShown(int bar) const {
  if (!peer_ || peer_->client == nullptr) return false;
  const QScrollBar* b = bar == SB_HORZ ? peer_->hbar : peer_->vbar;
  // Asks whether the bar would show if the client did, so the answer holds while the window itself
  // is hidden.
  return b != nullptr && b->isVisibleTo(peer_->client);
}

int TWindow::GetScrollPos(int bar) const {
  if (!peer_) return 0;
  const QScrollBar* b = bar == SB_HORZ ? peer_->hbar : peer_->vbar;
  return b != nullptr ? b->value() : 0;
}

// Imitates a drag: the slider is set within the bar's range and a slider move is triggered, so
// what listens to the bar runs. SetScrollBar, in contrast, moves it silently.
void TWindow::DragScrollBar(int bar, int pos) {
  if (!peer_) return;
  QScrollBar* b = peer_->ScrollBar(bar);
  if (b == nullptr) return;
  b->setSliderPosition(pos);
  b->triggerAction(QAbstractSlider::SliderMove);
}

int TWindow::ScrollBarThickness() { return vp::ScrollBarThickness(); }

// ---------------------------------------------------------------- services

namespace vx::platform {

// Looks for a place for `box` inside `area` that leaves `avoid` uncovered. In 1024 x 768, a 300 x
// 100 box preferred at (362, 334) covers 200 x 66 of an area from (400, 300) to (600, 400). The
// first candidate, (600, 334), ends at 900 and covers nothing, so it is returned.
TPoint PlaceClearOf(const TRect& area, TSize box, const TRect& avoid, TPoint preferred) {
  const auto clamp_into = [&](TPoint p) {
    // The lower bound wins, so a box larger than the area starts at its left or top edge and runs
    // over the other side.
    p.x = std::max(area.left, std::min(p.x, area.right - box.cx));
    p.y = std::max(area.top, std::min(p.y, area.bottom - box.cy));
    return p;
  };
  const auto overlap = [&](TPoint p) {
    const int w = std::min(p.x + box.cx, avoid.right) - std::max(p.x, avoid.left);
    const int h = std::min(p.y + box.cy, avoid.bottom) - std::max(p.y, avoid.top);
    // Both extents must be positive: edges that merely touch do not overlap, and two negative
    // extents would multiply to a positive area.
    return w > 0 && h > 0 ? static_cast<long>(w) * h : 0L;
  };
  const TPoint first = clamp_into(preferred);
  if (avoid.Empty() || overlap(first) == 0) return first;
  // Right, left, below, above, in order of preference. Clamping can push a candidate back over
  // `avoid`: with its right edge at 900, a box 300 wide lands at 724.
  const TPoint candidates[] = {
      clamp_into({avoid.right, preferred.y}),
      clamp_into({avoid.left - box.cx, preferred.y}),
      clamp_into({preferred.x, avoid.bottom}),
      clamp_into({preferred.x, avoid.top - box.cy}),
  };
  TPoint best = first;
  long least = overlap(first);
  for (const TPoint& c : candidates) {
    const long o = overlap(c);
    if (o == 0) return c;
    // Reached when a candidate is not clear. A tie keeps the earlier place, so the preferred one
    // stays unless another covers less.
    if (o < least) {
      least = o;
      best = c;
    }
  }
  return best;
}

}  // namespace vx::platform

namespace {

int ShowMessageBox(TWindow* owner, std::string_view text, std::string_view caption, unsigned style,
                   const TRect* keep_clear) {
  // In a script run no box appears; the answer comes from ScriptMessageBox.
  if (vp::Script() != nullptr) return vp::ScriptMessageBox(text, caption, style);
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  switch (style & 0xF0) {
    case MB_ICONQUESTION:
      icon = QMessageBox::Question;
      break;
    case MB_ICONEXCLAMATION:
      icon = QMessageBox::Warning;
      break;
    case MB_ICONINFORMATION:
      icon = QMessageBox::Information;
      break;
    default:
      break;
  }
  // Just MB_YESNO gets two buttons. Other button styles show OK and return IDOK however the box is
  // closed.
  bool yes_no = (style & 0x0F) == MB_YESNO;
  QWidget* parent = nullptr;
  if (owner != nullptr && vp::IsAlive(owner) && owner->Peer() != nullptr &&
      !owner->Peer()->frame.isNull()) {
    parent = owner->Peer()->frame->window();
  }
  QMessageBox box(icon, vp::ToQString(caption), vp::ToQString(text),
                  yes_no ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok, parent);
  box.setWindowModality(Qt::ApplicationModal);
  // Escape means No even where Yes is the default button.
  if (yes_no) box.setEscapeButton(QMessageBox::No);
  if (yes_no)
    box.setDefaultButton((style & MB_DEFBUTTON2) != 0 ? QMessageBox::No : QMessageBox::Yes);
  if (keep_clear != nullptr && parent != nullptr && owner->Peer()->client != nullptr) {
    box.adjustSize();
    QWidget* client = owner->Peer()->client;
    const QPoint tl = client->mapToGlobal(QPoint(keep_clear->left, keep_clear->top));
    const QPoint br = client->mapToGlobal(QPoint(keep_clear->right, keep_clear->bottom));
    const QRect area = vp::AvailableArea();
    // Room for the window manager's title bar above the box.
    constexpr int kTitle = 30;
    const QSize size = box.sizeHint() + QSize(0, kTitle);
    const QPoint centre =
        parent->frameGeometry().center() - QPoint(size.width(), size.height()) / 2;
    // TRect's right and bottom lie one past the last pixel, QRect's lie on it, hence the + 1. The
    // height includes the title allowance: a box of 400 x 150 is placed as 400 x 180.
    const TPoint at =
        vp::PlaceClearOf(TRect{area.left(), area.top(), area.right() + 1, area.bottom() + 1},
                         TSize{size.width(), size.height()}, TRect{tl.x(), tl.y(), br.x(), br.y()},
                         TPoint{centre.x(), centre.y()});
    box.move(at.x, at.y);
  }
  int r = box.exec();
  if (yes_no) return r == QMessageBox::Yes ? IDYES : IDNO;
  return IDOK;
}

}  // namespace

int MessageBox(TWindow* owner, std::string_view text, std::string_view caption, unsigned style) {
  return ShowMessageBox(owner, text, caption, style, nullptr);
}

int MessageBoxClearOf(TWindow* owner, std::string_view text, std::string_view caption,
                      unsigned style, const TRect& keep_clear) {
  // The area is logged here because ScriptMessageBox is not given it, and a script run does no
  // placing.
  if (vp::Script() != nullptr)
    vp::LogLine("KEEPCLEAR " + std::string(caption) + "|" + std::to_string(keep_clear.left) + "," +
                std::to_string(keep_clear.top) + "," + std::to_string(keep_clear.right) + "," +
                std::to_string(keep_clear.bottom));
  return ShowMessageBox(owner, text, caption, style, &keep_clear);
}

// Returns the first match in registry order, or null. A null title matches any title, otherwise it
// must be equal; dialogs and windows with the child style are passed over.
TWindow* FindWindow(std::string_view class_name, const char* title) {
  for (TWindow* w : vp::AllWindows()) {
    if (w->IsDialog() || !IsTopLevel(w)) continue;
    if (class_name != w->GetClassName()) continue;
    if (title != nullptr && w->GetWindowText() != title) continue;
    return w;
  }
  return nullptr;
}

TWaitCursor::TWaitCursor() {
  // The count rises even without a GUI application, so that the destructor's decrement always has
  // its match.
  if (g_wait_cursor++ == 0 &&
      qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  }
}

struct TProgressBar::Impl {
  // Guarded because the dialog may be a child of the owner's frame: if that goes first, Qt deletes
  // the dialog and this turns null.
  QPointer<QProgressDialog> dialog;
};

TProgressBar::TProgressBar(TWindow* owner, std::string_view caption, std::string_view text)
    : impl_(std::make_unique<Impl>()) {
  // The dialog then stays null, which turns Set and the destructor into no-ops.
  if (vp::Script() != nullptr ||
      qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
    return;
  QWidget* parent = nullptr;
  if (owner != nullptr && vp::IsAlive(owner) && owner->Peer() != nullptr &&
      !owner->Peer()->frame.isNull())
    parent = owner->Peer()->frame->window();
  auto* d = new QProgressDialog(QString::fromUtf8(text.data(), static_cast<int>(text.size())),
                                QString(), 0, 1, parent);
  d->setWindowTitle(QString::fromUtf8(caption.data(), static_cast<int>(caption.size())));
  d->setWindowModality(Qt::ApplicationModal);
  // Work expected to finish within half a second shows no dialog; setValue(0) below starts that
  // clock. With closing and resetting off, a full bar stays until the destructor.
  d->setMinimumDuration(500);
  d->setAutoClose(false);
  d->setAutoReset(false);
  d->setValue(0);
  impl_->dialog = d;
}

TProgressBar::~TProgressBar() {
  if (impl_->dialog) delete impl_->dialog.data();
}

// The maximum is at least 1, since Qt shows a range of 0 to 0 as a busy bar. Set(7, 5) shows 5 of
// 5 and Set(0, 0) shows 0 of 1. On a modal dialog setValue processes events, so other handlers can
// run inside this call.
void TProgressBar::Set(int done, int total) {
  if (!impl_->dialog) return;
  impl_->dialog->setMaximum(std::max(1, total));
  impl_->dialog->setValue(std::clamp(done, 0, std::max(1, total)));
}

TWaitCursor::~TWaitCursor() {
  if (--g_wait_cursor == 0 &&
      qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
    QGuiApplication::restoreOverrideCursor();
  }
}
