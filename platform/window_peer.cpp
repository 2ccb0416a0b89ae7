// The Qt peer of a window: the frame and client widgets that show its picture
// and turn Qt's events into the window's messages.
#include "platform/window_peer.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

#include "platform/activation.h"
#include "platform/application.h"
#include "platform/dialog.h"
#include "platform/internal.h"
#include "platform/text.h"

namespace vx::platform {

ClientWidget::ClientWidget(WindowPeer* p, QWidget* parent) : QWidget(parent), peer(p) {
  // Without tracking, Qt reports moves only while a button is held, and the window would get no
  // WM_MOUSEMOVE for plain hovering.
  setMouseTracking(true);
  // Qt then skips clearing the widget before paintEvent, which avoids flicker. It relies on the
  // picture covering the whole widget, which resizeEvent keeps true.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void ClientWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The picture is in the layout's own pixels: enlarged by whole factors it
  // stays sharp, by fractional ones it is smoothed rather than uneven.
  const double f = ScaleFactor();
  // A factor of 2.0 equals its truncated value and leaves smoothing off; 1.5 truncates to 1 and
  // turns it on.
  p.setRenderHint(QPainter::SmoothPixmapTransform, f != static_cast<double>(static_cast<int>(f)));
  if (peer != nullptr && !peer->picture.isNull()) {
    p.drawImage(0, 0, peer->picture);
  }
}

namespace {

// The MK_ bits of the buttons `e` holds.
std::uint32_t HeldButtons(const QMouseEvent* e) {
  std::uint32_t held = 0;
  if ((e->buttons() & Qt::LeftButton) != 0) held |= MK_LBUTTON;
  if ((e->buttons() & Qt::RightButton) != 0) held |= MK_RBUTTON;
  if ((e->buttons() & Qt::MiddleButton) != 0) held |= MK_MBUTTON;
  return held;
}

// Only a move carries the real button state in wParam; presses and releases pass a fixed 1, so
// handlers must tell the button from the message number. The position is rounded to whole client
// pixels, x in the low word and y in the high word. The widget is not touched after the send.
void SendMouse(ClientWidget* c, unsigned msg, QMouseEvent* e) {
  if (c->peer == nullptr || c->peer->owner == nullptr) return;
  QPoint pos = e->position().toPoint();
  c->peer->owner->SendMessage(msg, msg == WM_MOUSEMOVE ? HeldButtons(e) : 1u,
                              MAKELONG(pos.x(), pos.y()));
  ScheduleIdle();
}

}  // namespace

void ClientWidget::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) SendMouse(this, WM_LBUTTONDOWN, e);
  if (e->button() == Qt::RightButton) SendMouse(this, WM_RBUTTONDOWN, e);
  if (e->button() == Qt::MiddleButton) SendMouse(this, WM_MBUTTONDOWN, e);
}

void ClientWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) SendMouse(this, WM_LBUTTONUP, e);
  if (e->button() == Qt::MiddleButton) SendMouse(this, WM_MBUTTONUP, e);
}

void ClientWidget::mouseMoveEvent(QMouseEvent* e) { SendMouse(this, WM_MOUSEMOVE, e); }

// A purely horizontal turn has a y delta of 0 and sends nothing. The signed delta travels in the
// high word of wParam: 120 becomes 120 * 65536 = 7864320.
void ClientWidget::wheelEvent(QWheelEvent* e) {
  const int delta = e->angleDelta().y();
  if (delta == 0 || peer == nullptr || peer->owner == nullptr) return;
  const QPoint pos = e->position().toPoint();
  peer->owner->SendMessage(WM_MOUSEWHEEL, static_cast<std::uint32_t>(MAKELONG(0, delta)),
                           MAKELONG(pos.x(), pos.y()));
  ScheduleIdle();
}

// Returns 0 for keys it does not map and for Alt, Meta or Ctrl chords, which lets keyPressEvent
// try CharCodeOf next. Shift is not tested, so Shift+Left still gives VK_LEFT.
std::uint32_t VirtualKeyOf(const QKeyEvent& e) {
  if ((e.modifiers() & (Qt::AltModifier | Qt::MetaModifier | Qt::ControlModifier)) != 0) return 0;
  switch (e.key()) {
    case Qt::Key_Left:
      return VK_LEFT;
    case Qt::Key_Right:
      return VK_RIGHT;
    case Qt::Key_Up:
      return VK_UP;
    case Qt::Key_Down:
      return VK_DOWN;
    case Qt::Key_Home:
      return VK_HOME;
    case Qt::Key_End:
      return VK_END;
    case Qt::Key_PageUp:
      return VK_PRIOR;
    case Qt::Key_PageDown:
      return VK_NEXT;
    default:
      return 0;
  }
}

int CharCodeOf(const QKeyEvent& e) {
  // Alt and Meta chords are the menus' and the desktop's.
  if ((e.modifiers() & (Qt::AltModifier | Qt::MetaModifier)) != 0) return 0;
  const int key = e.key();
  // Control letters are computed from the key, not from the event's text: Ctrl+A gives 1 and
  // Ctrl+Z gives 26.
  if ((e.modifiers() & Qt::ControlModifier) != 0 && key >= Qt::Key_A && key <= Qt::Key_Z)
    return key - Qt::Key_A + 1;
  const QString text = e.text();
  // Only a single character up to 0xFF counts as a code; longer text or a higher character gives
  // 0, meaning no WM_CHAR.
  if (text.size() != 1 || text[0].unicode() > 0xFF) return 0;
  return text[0].unicode();
}

void ClientWidget::resizeEvent(QResizeEvent*) {
  if (peer == nullptr) return;
  // The picture takes the new size first, so that a WM_SIZE handler run by NotifySize already
  // finds it and the scroll bars in place.
  peer->ResizePicture(size());
  peer->PlaceScrollBars();
  peer->NotifySize();
}

// Measured once from a temporary scroll bar and kept, so the first call needs the Qt application
// to exist.
int ScrollBarThickness() {
  static const int thickness = QScrollBar(Qt::Vertical).sizeHint().width();
  return thickness;
}

void WindowPeer::PlaceScrollBars() {
  if (client == nullptr) return;
  const int t = ScrollBarThickness();
  // isVisibleTo asks whether the bar would show along with the client, so the layout is right even
  // before the window itself is on screen.
  const bool h = hbar != nullptr && hbar->isVisibleTo(client);
  const bool v = vbar != nullptr && vbar->isVisibleTo(client);
  // When both bars show, each stops short of the shared corner. For a 400 x 300 client and a
  // thickness of 16, the horizontal bar is 384 wide at y 284 and the vertical one 284 high at x
  // 384.
  if (h) hbar->setGeometry(0, client->height() - t, client->width() - (v ? t : 0), t);
  if (v) vbar->setGeometry(client->width() - t, 0, t, client->height() - (h ? t : 0));
}

QScrollBar* WindowPeer::ScrollBar(int bar) {
  // A reference to the member, so the assignment below stores the new bar in hbar or vbar. Each
  // bar is made on first request, hidden, and belongs to the client; without a client the result
  // is null.
  QScrollBar*& b = bar == SB_HORZ ? hbar : vbar;
  if (b != nullptr || client == nullptr) return b;
  b = new QScrollBar(bar == SB_HORZ ? Qt::Horizontal : Qt::Vertical, client);
  b->hide();
  const unsigned msg = bar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL;
  // actionTriggered reports user actions, not setValue calls, so positions set by the program send
  // no message. The capture copies the pointer that b refers to, not the reference.
  QObject::connect(b, &QScrollBar::actionTriggered, b, [this, b, msg](int action) {
    if (owner == nullptr) return;
    // The slider has its new position once the action is taken.
    unsigned code = SB_THUMBTRACK;
    switch (action) {
      case QAbstractSlider::SliderSingleStepAdd:
        code = SB_LINEDOWN;
        break;
      case QAbstractSlider::SliderSingleStepSub:
        code = SB_LINEUP;
        break;
      case QAbstractSlider::SliderPageStepAdd:
        code = SB_PAGEDOWN;
        break;
      case QAbstractSlider::SliderPageStepSub:
        code = SB_PAGEUP;
        break;
      // Dragging, and jumps to either end, keep the SB_THUMBTRACK set above.
      default:
        break;
    }
    // value() still holds the old position while this signal runs; sliderPosition() already has
    // the new one.
    owner->SendMessage(msg, code, MAKELONG(b->sliderPosition(), 0));
    ScheduleIdle();
  });
  return b;
}

TopFrame::TopFrame(WindowPeer* p, QWidget* owner, Qt::WindowFlags flags)
    : QWidget(owner, flags), peer(p) {}

void TopFrame::closeEvent(QCloseEvent* e) {
  // Qt must never close the frame by itself: the window goes away only through its own handling of
  // WM_CLOSE. Dialogs and windows without the system menu style send nothing here.
  e->ignore();
  if (peer == nullptr || peer->owner == nullptr || peer->owner->IsDialog()) return;
  if ((peer->owner->Attr.Style & kStyleSysMenu) == 0) return;
  peer->owner->SendMessage(WM_CLOSE);
  ScheduleIdle();
}

void TopFrame::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::WindowStateChange && peer != nullptr && !FixedScreen()) {
    // Must be worked out before peer->minimized is overwritten below, or a return from the
    // minimized state could not be seen.
    const bool restored = peer->minimized && !isMinimized();
    peer->maximized = isMaximized();
    peer->minimized = isMinimized();
    peer->NotifySize();
    if (restored) ActivatePendingWindow();
  }
}

void TopFrame::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (peer == nullptr || peer->owner == nullptr || FixedScreen()) return;
  if ((peer->owner->Attr.Style & kStyleClientSize) == 0) return;
  // The window manager tells its decoration only after it took the window
  // on; fitted again then, the frame with it stays on the screen.
  QPointer<TopFrame> self(this);
  for (int ms : {100, 400, 1000})
    QTimer::singleShot(ms, this, [self] {
      // Qt drops the timer call once the frame is destroyed; the peer test covers the time between
      // ~WindowPeer clearing it and the deferred deletion of the frame.
      if (!self.isNull() && self->peer != nullptr && self->peer->owner != nullptr)
        FitOnScreen(*self->peer->owner);
    });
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
    // Navigation keys are tried before characters, so a key press sends either WM_KEYDOWN or
    // WM_CHAR, not both. Keys that give neither go on to QWidget.
    if (const std::uint32_t vk = VirtualKeyOf(*e); vk != 0) {
      peer->owner->SendMessage(WM_KEYDOWN, vk, 0);
      ScheduleIdle();
      return;
    }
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
  // The black fill remains visible as the border and as a line under the caption. With a
  // caption_height of 20 the caption covers rows 1 to 19, row 20 stays black, and a bordered
  // client starts at row 21.
  p.fillRect(rect(), Qt::black);
  if (peer != nullptr && peer->caption_height > 0 && peer->owner != nullptr) {
    p.drawImage(1, 1,
                DrawCaption(QSize(width() - 2, peer->caption_height - 1),
                            vx::platform::ToQString(peer->owner->GetWindowText())));
  }
}

void ChildFrame::resizeEvent(QResizeEvent*) {
  if (peer != nullptr) peer->Layout();
}

WindowPeer::~WindowPeer() {
  // The widgets outlive the peer until the event loop deletes them, so their back pointers are
  // cleared for events that still arrive. deleteLater also lets a frame's event handler that is
  // still running return first.
  if (client != nullptr) client->peer = nullptr;
  if (!frame.isNull()) {
    if (auto* t = dynamic_cast<TopFrame*>(frame.data())) t->peer = nullptr;
    if (auto* c = dynamic_cast<ChildFrame*>(frame.data())) c->peer = nullptr;
    frame->hide();
    frame->deleteLater();
  }
}

void WindowPeer::ResizePicture(QSize size) {
  // An empty size keeps the old picture, so it is not lost.
  if (size.width() <= 0 || size.height() <= 0) return;
  if (picture.size() == size) return;
  QImage next(size, QImage::Format_RGB32);
  // The old picture is kept at the top left until the repaint: growing from 400 to 500 wide shows
  // 100 columns of background at the right, and shrinking cuts off the excess.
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
  // A change of state and a resize can both lead here; an unchanged size and type sends nothing.
  // The values are stored before sending, so a nested call from the WM_SIZE handler stops here
  // too.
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
    // A bordered 200 x 100 frame with a caption of 20 puts the client at (1, 21) with a size of
    // 198 x 78. The minimum of 1 keeps the client from becoming empty in a tiny frame.
    client->setGeometry(b, b + caption_height, std::max(1, w - 2 * b),
                        std::max(1, h - 2 * b - caption_height));
    // The caption is centred in the width, so it has to be redrawn after a resize.
    frame->update();
    return;
  }
  int mb = 0;
  if (menubar != nullptr) {
    // The menu bar is placed by hand and takes its height from the client: 22 of 300 leaves 278.
    mb = menubar->sizeHint().height();
    menubar->setGeometry(0, 0, w, mb);
  }
  client->setGeometry(0, mb, w, std::max(1, h - mb));
}

}  // namespace vx::platform
