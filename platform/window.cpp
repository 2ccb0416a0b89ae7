#include "platform/window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <algorithm>

#include "platform/application.h"
#include "platform/dialog.h"
#include "platform/internal.h"

namespace vp = vx::platform;

namespace {

struct Posted {
  TWindow* window = nullptr;
  TMessage msg;
  bool quit = false;
  int code = 0;
};

std::deque<Posted>& Queue() {
  static std::deque<Posted> q;
  return q;
}
std::vector<TWindow*>& Deferred() {
  static std::vector<TWindow*> d;
  return d;
}
std::vector<TDialog*>& DialogOrder() {
  static std::vector<TDialog*> d;
  return d;
}
TWindow* g_active = nullptr;
// g_active was chosen while it was off the screen with a minimized window.
bool g_activation_pending = false;
bool g_idle_scheduled = false;
int g_wait_cursor = 0;

constexpr int kFixedScreenWidth = 1024;
constexpr int kFixedScreenHeight = 768;

bool IsTopLevel(const TWindow* w) { return (w->Attr.Style & vx::platform::kStyleChild) == 0; }

bool g_quit_requested = false;

void QuitNow(int code) {
  g_quit_requested = true;
  if (vp::Script() != nullptr) vp::ScriptFinish(code);
  if (TApplication* app = GetApplicationObject()) app->Status = code;
  QCoreApplication::exit(code);
}

}  // namespace

namespace vx::platform {

std::vector<TWindow*>& AllWindows() {
  static std::vector<TWindow*> all;
  return all;
}

bool QuitRequested() { return g_quit_requested; }

bool IsAlive(const TWindow* w) {
  if (w == nullptr) return false;
  const auto& all = AllWindows();
  return std::find(all.begin(), all.end(), w) != all.end();
}

bool FixedScreen() {
  static const bool fixed = QGuiApplication::platformName() == QLatin1String("offscreen");
  return fixed;
}

void ScheduleIdle() {
  if (Script() != nullptr || g_idle_scheduled || QCoreApplication::instance() == nullptr) return;
  g_idle_scheduled = true;
  QTimer::singleShot(0, [] {
    g_idle_scheduled = false;
    RunIdle();
  });
}

void DeferDelete(TWindow* w) {
  Deferred().push_back(w);
  ScheduleIdle();
}

void ForgetWindow(TWindow* w) {
  auto& all = AllWindows();
  all.erase(std::remove(all.begin(), all.end(), w), all.end());
  for (Posted& p : Queue()) {
    if (p.window == w) p.window = nullptr;
  }
  auto& d = Deferred();
  d.erase(std::remove(d.begin(), d.end(), w), d.end());
  auto& order = DialogOrder();
  order.erase(std::remove(order.begin(), order.end(), static_cast<TDialog*>(nullptr)), order.end());
  order.erase(std::remove_if(order.begin(), order.end(), [w](TDialog* x) { return static_cast<TWindow*>(x) == w; }),
              order.end());
  if (g_active == w) g_active = nullptr;
}

void RunIdle() {
  for (int round = 0; round < 1000; ++round) {
    bool did = false;
    while (!Queue().empty()) {
      Posted p = Queue().front();
      Queue().pop_front();
      did = true;
      if (p.quit) {
        QuitNow(p.code);
        return;
      }
      if (IsAlive(p.window)) p.window->SendMessage(p.msg.message, p.msg.wParam, p.msg.lParam);
    }
    while (!Deferred().empty()) {
      TWindow* w = Deferred().front();
      Deferred().erase(Deferred().begin());
      delete w;  // ~TWindow forgets it everywhere
      did = true;
    }
    if (Script() != nullptr) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::vector<TWindow*> windows = AllWindows();
    for (TWindow* w : windows) {
      if (!IsAlive(w) || !w->NeedsPaint()) continue;
      if (w->Peer() == nullptr || w->Peer()->frame.isNull() || !w->Peer()->frame->isVisible()) continue;
      w->UpdateWindow();
      did = true;
    }
    if (!did) return;
  }
}

QPoint KeepOnScreen(const QRect& frame) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!FixedScreen() && screen == nullptr) return frame.topLeft();
  // Headless runs lay the program out on the 1024 x 768 screen it was made for.
  const QRect area = FixedScreen() ? QRect(0, 0, 1024, 768) : screen->availableGeometry();
  int x = std::min(frame.x(), area.right() + 1 - frame.width());
  int y = std::min(frame.y(), area.bottom() + 1 - frame.height());
  return QPoint(std::max(x, area.left()), std::max(y, area.top()));
}

QPoint MainClientOrigin() {
  TApplication* app = GetApplicationObject();
  TWindow* main = app != nullptr ? app->MainWindow : nullptr;
  if (main == nullptr || main->Peer() == nullptr || main->Peer()->client == nullptr) return QPoint(0, 0);
  return main->Peer()->client->mapToGlobal(QPoint(0, 0));
}

namespace {

// Tells the X window manager of a new owner of a window on the screen
// through the property it follows. Withdrawing the window and mapping it
// again in its stead races the window manager's unmanaging of it, which can
// leave the window withdrawn for good.
bool SetTransientForOnX(QWindow* window, QWindow* owner) {
  auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                 : nullptr;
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

void NoteActivated(TWindow* w) {
  g_active = w;
  if (w != nullptr && w->IsDialog()) {
    auto* d = static_cast<TDialog*>(w);
    auto& order = DialogOrder();
    order.erase(std::remove(order.begin(), order.end(), d), order.end());
    order.push_back(d);
  }
}

// ---------------------------------------------------------------- widgets

ClientWidget::ClientWidget(WindowPeer* p, QWidget* parent) : QWidget(parent), peer(p) {
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void ClientWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The picture is in the layout's own pixels: enlarged by whole factors it
  // stays sharp, by fractional ones it is smoothed rather than uneven.
  const double f = ScaleFactor();
  p.setRenderHint(QPainter::SmoothPixmapTransform, f != static_cast<double>(static_cast<int>(f)));
  if (peer != nullptr && !peer->picture.isNull()) {
    p.drawImage(0, 0, peer->picture);
  }
}

namespace {

void SendMouse(ClientWidget* c, unsigned msg, QMouseEvent* e) {
  if (c->peer == nullptr || c->peer->owner == nullptr) return;
  QPoint pos = e->position().toPoint();
  c->peer->owner->SendMessage(msg, msg == WM_MOUSEMOVE ? 0u : 1u, MAKELONG(pos.x(), pos.y()));
  ScheduleIdle();
}

}  // namespace

void ClientWidget::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) SendMouse(this, WM_LBUTTONDOWN, e);
  if (e->button() == Qt::RightButton) SendMouse(this, WM_RBUTTONDOWN, e);
}

void ClientWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) SendMouse(this, WM_LBUTTONUP, e);
}

void ClientWidget::mouseMoveEvent(QMouseEvent* e) { SendMouse(this, WM_MOUSEMOVE, e); }

void ClientWidget::wheelEvent(QWheelEvent* e) {
  const int delta = e->angleDelta().y();
  if (delta == 0 || peer == nullptr || peer->owner == nullptr) return;
  const QPoint pos = e->position().toPoint();
  peer->owner->SendMessage(WM_MOUSEWHEEL, static_cast<std::uint32_t>(MAKELONG(0, delta)),
                           MAKELONG(pos.x(), pos.y()));
  ScheduleIdle();
}

int CharCodeOf(const QKeyEvent& e) {
  // Alt and Meta chords are the menus' and the desktop's.
  if ((e.modifiers() & (Qt::AltModifier | Qt::MetaModifier)) != 0) return 0;
  const int key = e.key();
  if ((e.modifiers() & Qt::ControlModifier) != 0 && key >= Qt::Key_A && key <= Qt::Key_Z)
    return key - Qt::Key_A + 1;
  const QString text = e.text();
  if (text.size() != 1 || text[0].unicode() > 0xFF) return 0;
  return text[0].unicode();
}

void ClientWidget::resizeEvent(QResizeEvent*) {
  if (peer == nullptr) return;
  peer->ResizePicture(size());
  peer->NotifySize();
}

TopFrame::TopFrame(WindowPeer* p, QWidget* owner, Qt::WindowFlags flags) : QWidget(owner, flags), peer(p) {}

void TopFrame::closeEvent(QCloseEvent* e) {
  e->ignore();
  if (peer == nullptr || peer->owner == nullptr || peer->owner->IsDialog()) return;
  if ((peer->owner->Attr.Style & kStyleSysMenu) == 0) return;
  peer->owner->SendMessage(WM_CLOSE);
  ScheduleIdle();
}

void TopFrame::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::WindowStateChange && peer != nullptr && !FixedScreen()) {
    const bool restored = peer->minimized && !isMinimized();
    peer->maximized = isMaximized();
    peer->minimized = isMinimized();
    peer->NotifySize();
    if (restored && g_activation_pending && IsAlive(g_active) && !HiddenByMinimize(g_active))
      ActivateOnScreen(g_active);
  }
}

void TopFrame::resizeEvent(QResizeEvent*) {
  if (peer != nullptr) peer->Layout();
}

void TopFrame::keyPressEvent(QKeyEvent* e) {
  if (peer != nullptr && peer->owner != nullptr && peer->owner->IsDialog()) {
    auto* d = static_cast<TDialog*>(peer->owner);
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
      d->PressEnter();
      ScheduleIdle();
      return;
    }
    if (e->key() == Qt::Key_Escape) {
      d->PressEscape();
      ScheduleIdle();
      return;
    }
  }
  if (peer != nullptr && peer->owner != nullptr && !peer->owner->IsDialog()) {
    if (const int code = CharCodeOf(*e); code != 0) {
      peer->owner->SendMessage(WM_CHAR, static_cast<std::uint32_t>(code), 0);
      ScheduleIdle();
      return;
    }
  }
  QWidget::keyPressEvent(e);
}

ChildFrame::ChildFrame(WindowPeer* p, QWidget* parent) : QWidget(parent), peer(p) {}

QImage DrawCaption(QSize size, const QString& title) {
  QImage img(size, QImage::Format_RGB32);
  img.fill(QColor(0, 0, 128));
  QPainter p(&img);
  p.setFont(WindowFont().font);
  p.setPen(Qt::white);
  p.drawText(QRect(0, 0, size.width(), size.height()), Qt::AlignCenter, title);
  return img;
}

void ChildFrame::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  if (peer != nullptr && peer->caption_height > 0 && peer->owner != nullptr) {
    p.drawImage(1, 1, DrawCaption(QSize(width() - 2, peer->caption_height - 1),
                                  QString::fromUtf8(peer->owner->GetWindowText().c_str())));
  }
}

void ChildFrame::resizeEvent(QResizeEvent*) {
  if (peer != nullptr) peer->Layout();
}

WindowPeer::~WindowPeer() {
  if (client != nullptr) client->peer = nullptr;
  if (!frame.isNull()) {
    if (auto* t = dynamic_cast<TopFrame*>(frame.data())) t->peer = nullptr;
    if (auto* c = dynamic_cast<ChildFrame*>(frame.data())) c->peer = nullptr;
    frame->hide();
    frame->deleteLater();
  }
}

void WindowPeer::ResizePicture(QSize size) {
  if (size.width() <= 0 || size.height() <= 0) return;
  if (picture.size() == size) return;
  QImage next(size, QImage::Format_RGB32);
  next.fill(QColor(background.r, background.g, background.b));
  if (!picture.isNull()) {
    QPainter p(&next);
    p.drawImage(0, 0, picture);
  }
  picture = next;
  if (owner != nullptr) owner->InvalidateRect(nullptr, true);
}

void WindowPeer::NotifySize() {
  if (owner == nullptr || client == nullptr || !owner->IsCreated()) return;
  unsigned type = minimized ? SIZE_MINIMIZED : maximized ? SIZE_MAXIMIZED : SIZE_RESTORED;
  QSize size = client->size();
  if (size == last_size && type == last_size_type) return;
  last_size = size;
  last_size_type = type;
  owner->SendMessage(WM_SIZE, type, MAKELONG(size.width(), size.height()));
}

void WindowPeer::Refresh() {
  if (client != nullptr) client->update();
}

void WindowPeer::Layout() {
  if (frame.isNull() || client == nullptr) return;
  int w = frame->width(), h = frame->height();
  if (dynamic_cast<ChildFrame*>(frame.data()) != nullptr) {
    bool bordered = owner != nullptr && (owner->Attr.Style & (kStyleCaption | kStyleBorder)) != 0;
    int b = bordered ? 1 : 0;
    client->setGeometry(b, b + caption_height, std::max(1, w - 2 * b), std::max(1, h - 2 * b - caption_height));
    frame->update();
    return;
  }
  int mb = 0;
  if (menubar != nullptr) {
    mb = menubar->sizeHint().height();
    menubar->setGeometry(0, 0, w, mb);
  }
  client->setGeometry(0, mb, w, std::max(1, h - mb));
}

}  // namespace vx::platform

// ---------------------------------------------------------------- TWindow

TWindow::TWindow(TWindow* parent, const char* title) : title_(title != nullptr ? title : ""), parent_(parent) {
  if (parent_ != nullptr) parent_->children_.push_back(this);
}

TWindow::~TWindow() {
  shutting_down_ = true;
  std::vector<TWindow*> kids = children_;
  for (TWindow* k : kids) delete k;
  if (parent_ != nullptr) {
    auto& c = parent_->children_;
    c.erase(std::remove(c.begin(), c.end(), this), c.end());
  }
  for (TWindow* w : vp::AllWindows())
    if (w->owner_ == this) w->owner_ = nullptr;
  vp::ForgetWindow(this);
  peer_.reset();
}

TApplication* TWindow::GetApplication() const { return GetApplicationObject(); }

TWindow* TWindow::Owner() const { return owner_ != nullptr ? owner_ : parent_; }

namespace {

QMenuBar* BuildMenuBar(TMenu& menu, TWindow* owner, QWidget* frame) {
  auto* bar = new QMenuBar(frame);
  bar->setNativeMenuBar(false);
  std::map<int, QAction*> actions;
  for (const TMenu::Item& popup : menu.Popups()) {
    QMenu* m = bar->addMenu(QString::fromUtf8(popup.text.c_str()));
    for (const TMenu::Item& item : popup.items) {
      if (item.separator) {
        m->addSeparator();
        continue;
      }
      QAction* a = m->addAction(QString::fromUtf8(item.text.c_str()));
      a->setCheckable(true);
      a->setChecked(item.checked);
      a->setEnabled(!item.grayed);
      int id = item.id;
      QObject::connect(a, &QAction::triggered, frame, [owner, a, id, &menu] {
        a->setChecked(menu.IsChecked(id));  // check marks change only in code
        if (vp::IsAlive(owner)) owner->SendCommand(id);
        vp::ScheduleIdle();
      });
      actions[id] = a;
    }
  }
  menu.on_change = [actions](const TMenu::Item& item) {
    auto it = actions.find(item.id);
    if (it == actions.end()) return;
    it->second->setChecked(item.checked);
    it->second->setEnabled(!item.grayed);
  };
  return bar;
}

}  // namespace

bool TWindow::Create() {
  if (created_) return true;
  if (is_dialog_) return static_cast<TDialog*>(this)->BuildFromTemplate();
  TWindowClass wc;
  GetWindowClass(wc);
  peer_ = std::make_unique<vp::WindowPeer>(this);
  peer_->background = SysColorBrush(wc.Background);
  if (!wc.MenuName.empty()) {
    if (const auto* t = vx::platform::FindMenuTemplate(wc.MenuName)) menu_ = std::make_unique<TMenu>(*t);
  }
  bool child = (Attr.Style & vx::platform::kStyleChild) != 0 && parent_ != nullptr && parent_->peer_ != nullptr;
  if (child) {
    auto* frame = new vp::ChildFrame(peer_.get(), parent_->peer_->client);
    peer_->frame = frame;
    if ((Attr.Style & vx::platform::kStyleCaption) != 0) peer_->caption_height = vp::WindowFont().height + 4;
    peer_->client = new vp::ClientWidget(peer_.get(), frame);
    frame->setGeometry(Attr.X, Attr.Y, Attr.W, Attr.H);
  } else {
    // An owned popup is of a transient kind: only those are told to the
    // window manager as staying above their owner.
    const bool owned = Owner() != nullptr && (Attr.Style & vx::platform::kStylePopup) != 0;
    Qt::WindowFlags flags =
        (owned ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if ((Attr.Style & vx::platform::kStyleSysMenu) != 0) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if ((Attr.Style & vx::platform::kStyleMaximizeBox) != 0) flags |= Qt::WindowMaximizeButtonHint;
    if ((Attr.Style & vx::platform::kStylePopup) == 0) flags |= Qt::WindowMinimizeButtonHint;
    QWidget* owner = parent_ != nullptr && parent_->peer_ != nullptr ? parent_->peer_->frame->window() : nullptr;
    auto* frame = new vp::TopFrame(peer_.get(), owner, flags);
    peer_->frame = frame;
    frame->setWindowTitle(QString::fromUtf8(title_.c_str()));
    QIcon icon = vp::IconByName(wc.IconName);
    if (!icon.isNull()) frame->setWindowIcon(icon);
    if (menu_) peer_->menubar = BuildMenuBar(*menu_, this, frame);
    peer_->client = new vp::ClientWidget(peer_.get(), frame);
    frame->resize(Attr.W, Attr.H);
    frame->move(vp::MainClientOrigin() + QPoint(Attr.X, Attr.Y));
  }
  if (!child) vp::ApplyOwner(this);
  peer_->client->setFont(vp::WindowFont().font);
  peer_->Layout();
  peer_->ResizePicture(peer_->client->size());
  created_ = true;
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
      if (msg.wParam == SIZE_RESTORED && peer_ && !peer_->frame.isNull()) {
        Attr.W = peer_->frame->width();
        Attr.H = peer_->frame->height();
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
  if (message == WM_PAINT && vp::IsAlive(this) && peer_) {
    peer_->invalid = QRect();  // a handler that did not begin painting still validates
    peer_->erase = false;
  }
  return m.result;
}

void TWindow::SetWindowText(std::string_view text) {
  title_ = std::string(text);
  if (!peer_ || peer_->frame.isNull()) return;
  if (dynamic_cast<vp::TopFrame*>(peer_->frame.data()) != nullptr) {
    peer_->frame->setWindowTitle(QString::fromUtf8(title_.c_str()));
  } else {
    peer_->frame->update();
  }
}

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
    default:
      if (top && vp::FixedScreen()) {
        if (peer_->maximized || peer_->minimized) {
          peer_->maximized = false;
          peer_->minimized = false;
          f->setGeometry(QRect(vp::MainClientOrigin() + QPoint(Attr.X, Attr.Y), QSize(Attr.W, Attr.H)));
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

TRect TWindow::GetClientRect() const {
  if (!peer_ || peer_->client == nullptr) return TRect{0, 0, Attr.W, Attr.H};
  return TRect{0, 0, peer_->client->width(), peer_->client->height()};
}

void TWindow::InvalidateRect(const TRect* rect, bool erase) {
  if (!peer_ || peer_->client == nullptr) return;
  QRect full(0, 0, peer_->client->width(), peer_->client->height());
  QRect r = rect != nullptr ? QRect(rect->left, rect->top, rect->Width(), rect->Height()) & full : full;
  if (r.isEmpty()) return;
  peer_->invalid = peer_->invalid.isEmpty() ? r : (peer_->invalid | r);
  peer_->erase = peer_->erase || erase;
  vp::ScheduleIdle();
}

void TWindow::UpdateWindow() {
  if (NeedsPaint()) SendMessage(WM_PAINT);
}

bool TWindow::NeedsPaint() const { return peer_ && !peer_->invalid.isEmpty(); }

// ---------------------------------------------------------------- services

int MessageBox(TWindow* owner, std::string_view text, std::string_view caption, unsigned style) {
  if (vp::Script() != nullptr) return vp::ScriptMessageBox(text, caption, style);
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  switch (style & 0xF0) {
    case MB_ICONQUESTION: icon = QMessageBox::Question; break;
    case MB_ICONEXCLAMATION: icon = QMessageBox::Warning; break;
    case MB_ICONINFORMATION: icon = QMessageBox::Information; break;
    default: break;
  }
  bool yes_no = (style & 0x0F) == MB_YESNO;
  QWidget* parent = nullptr;
  if (owner != nullptr && vp::IsAlive(owner) && owner->Peer() != nullptr && !owner->Peer()->frame.isNull()) {
    parent = owner->Peer()->frame->window();
  }
  QMessageBox box(icon, QString::fromUtf8(caption.data(), static_cast<int>(caption.size())),
                  QString::fromUtf8(text.data(), static_cast<int>(text.size())),
                  yes_no ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok, parent);
  box.setWindowModality(Qt::ApplicationModal);
  if (yes_no) box.setEscapeButton(QMessageBox::No);
  int r = box.exec();
  if (yes_no) return r == QMessageBox::Yes ? IDYES : IDNO;
  return IDOK;
}

TWindow* FindWindow(std::string_view class_name, const char* title) {
  for (TWindow* w : vp::AllWindows()) {
    if (w->IsDialog() || !IsTopLevel(w)) continue;
    if (class_name != w->GetClassName()) continue;
    if (title != nullptr && w->GetWindowText() != title) continue;
    return w;
  }
  return nullptr;
}

bool PostMessage(TWindow* window, unsigned message, std::uint32_t wParam, std::int32_t lParam) {
  if (window == nullptr) return false;
  Posted p;
  p.window = window;
  p.msg.message = message;
  p.msg.wParam = wParam;
  p.msg.lParam = lParam;
  Queue().push_back(p);
  vp::ScheduleIdle();
  return true;
}

void PostQuitMessage(int code) {
  Posted p;
  p.quit = true;
  p.code = code;
  Queue().push_back(p);
  vp::ScheduleIdle();
}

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

TWaitCursor::TWaitCursor() {
  if (g_wait_cursor++ == 0 && qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  }
}

TWaitCursor::~TWaitCursor() {
  if (--g_wait_cursor == 0 && qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
    QGuiApplication::restoreOverrideCursor();
  }
}
