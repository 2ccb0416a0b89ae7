// Owners and activation: which top-level window the window manager keeps
// above which (the transient-for relation), which window is active and in
// which order the dialogs were.
#include "platform/activation.h"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#include <xcb/xproto.h>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <vector>

#include "platform/dialog.h"
#include "platform/internal.h"

namespace vp = vx::platform;

namespace {

std::vector<TDialog*>& DialogOrder() {
  static std::vector<TDialog*> d;
  return d;
}
TWindow* g_active = nullptr;
// g_active was chosen while it was off the screen with a minimized window.
bool g_activation_pending = false;

}  // namespace

namespace vx::platform {
namespace {

// Tells the X window manager of a new owner of a window on the screen
// through the property it follows. Withdrawing the window and mapping it
// again in its stead races the window manager's unmanaging of it, which can
// leave the window withdrawn for good.
bool SetTransientForOnX(QWindow* window, QWindow* owner) {
  auto* x11 =
      qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* c = x11 != nullptr ? x11->connection() : nullptr;
  if (c == nullptr || owner == nullptr) return false;
  const auto id = static_cast<xcb_window_t>(window->winId());
  const auto owner_id = static_cast<xcb_window_t>(owner->winId());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32,
                      1, &owner_id);
  xcb_flush(c);
  return true;
}

// The window manager looks the owner up among the windows it manages when it
// takes a window on and when the property changes, and never again. A window
// shown a moment ago may not be taken on yet: named as an owner then, it is
// not found, and when the owned window itself is taken on late its manager
// reads the new owner before it has the owner and misses the change. So the
// property is written once more when both are on the screen (a window
// manager maps a window only after it has taken it on), and the owned window
// raised: meanwhile its new owner may have been stacked over it.
void RepeatOwnerWhenBothShown(QWindow* window) {
  constexpr int kTries = 500;  // 10 ms apart
  QPointer<QWindow> w(window);
  auto* timer = new QTimer(window);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, timer, [w, timer, left = kTries]() mutable {
    QWindow* owner = w.isNull() ? nullptr : w->transientParent();
    if (owner == nullptr || --left < 0) {
      timer->deleteLater();
      return;
    }
    if (!w->isExposed() || !owner->isExposed()) return;
    SetTransientForOnX(w, owner);
    w->raise();
    timer->deleteLater();
  });
  timer->start();
}

// True when `w` or a window it stays above is minimized: the window manager
// has it off the screen until that one is restored.
bool HiddenByMinimize(TWindow* w) {
  for (int depth = 0; depth < 64 && IsAlive(w); ++depth, w = w->Owner()) {
    if (w->Peer() != nullptr && w->Peer()->minimized) return true;
  }
  return false;
}

void ActivateOnScreen(TWindow* w) {
  g_activation_pending = false;
  if (w->Peer() == nullptr || w->Peer()->frame.isNull()) return;
  QWidget* top = w->Peer()->frame->window();
  top->raise();
  top->activateWindow();
}

}  // namespace

void ApplyOwner(TWindow* w) {
  WindowPeer* peer = w->Peer();
  if (peer == nullptr || peer->frame.isNull() ||
      dynamic_cast<TopFrame*>(peer->frame.data()) == nullptr)
    return;
  TWindow* owner = w->Owner();
  QWindow* owner_handle = nullptr;
  if (IsAlive(owner) && owner->Peer() != nullptr && !owner->Peer()->frame.isNull()) {
    QWidget* top = owner->Peer()->frame->window();
    top->winId();  // a native window to be transient for
    owner_handle = top->windowHandle();
  }
  QWidget* frame = peer->frame;
  frame->winId();
  if (frame->windowHandle() == nullptr || frame->windowHandle()->transientParent() == owner_handle)
    return;
  // Qt tells the window system of the owner only when it shows the window,
  // and only for windows of a transient kind; a window already on the X
  // screen is told directly.
  const bool retype = owner_handle != nullptr && frame->windowType() == Qt::Window &&
                      (w->Attr.Style & kStylePopup) != 0;
  const bool shown = frame->isVisible();
  if (shown && !retype && SetTransientForOnX(frame->windowHandle(), owner_handle)) {
    frame->windowHandle()->setTransientParent(owner_handle);
    RepeatOwnerWhenBothShown(frame->windowHandle());
    return;
  }
  if (shown) frame->hide();
  if (retype) {
    frame->setWindowFlags((frame->windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog);
    frame->winId();
  }
  if (QWindow* handle = frame->windowHandle()) handle->setTransientParent(owner_handle);
  if (shown) frame->show();
}

TDialog* ActiveDialog() {
  auto& order = DialogOrder();
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    if ((*it)->IsModal() && !(*it)->Ended()) return *it;
  }
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    if (!(*it)->Ended()) return *it;
  }
  return nullptr;
}

void NoteActivated(TWindow* w) {
  g_active = w;
  if (w != nullptr && w->IsDialog()) {
    auto* d = static_cast<TDialog*>(w);
    auto& order = DialogOrder();
    order.erase(std::remove(order.begin(), order.end(), d), order.end());
    order.push_back(d);
  }
}

void ActivatePendingWindow() {
  if (g_activation_pending && IsAlive(g_active) && !HiddenByMinimize(g_active))
    ActivateOnScreen(g_active);
}

void ForgetActivation(TWindow* w) {
  auto& order = DialogOrder();
  order.erase(std::remove(order.begin(), order.end(), static_cast<TDialog*>(nullptr)), order.end());
  order.erase(std::remove_if(order.begin(), order.end(),
                             [w](TDialog* x) { return static_cast<TWindow*>(x) == w; }),
              order.end());
  if (g_active == w) g_active = nullptr;
}

}  // namespace vx::platform

void SetActiveWindow(TWindow* window) {
  if (!vp::IsAlive(window)) return;
  vp::NoteActivated(window);
  // Asking the window manager to activate a window brings it, and all that
  // goes with it, back from being minimized: a window's WM_SIZE answering
  // SIZE_MINIMIZED by activating an owned window raced the minimize. It
  // becomes active on the screen when it is restored.
  if (!vp::FixedScreen() && vp::HiddenByMinimize(window)) {
    g_activation_pending = true;
    return;
  }
  vp::ActivateOnScreen(window);
}

void SetWindowOwner(TWindow* window, TWindow* owner) {
  if (window == nullptr) return;
  window->owner_ = owner;
  if (window->IsCreated()) vp::ApplyOwner(window);
}

TWindow* GetActiveWindow() { return vp::IsAlive(g_active) ? g_active : nullptr; }
