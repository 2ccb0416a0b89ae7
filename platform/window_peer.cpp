// The Qt peer of a window: the frame and client widgets that show its picture
// and turn Qt's events into the window's messages.
#include "platform/window_peer.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

#include "platform/activation.h"
#include "platform/application.h"
#include "platform/dialog.h"
#include "platform/internal.h"
#include "platform/text.h"

namespace vx::platform {

// Mouse tracking makes Qt report moves with no button held, so WM_MOUSEMOVE also arrives while
// hovering. The opaque attribute stops Qt from clearing the widget before a paint; the picture has
// to cover it.
ClientWidget::ClientWidget(WindowPeer* p, QWidget* parent) : QWidget(parent), peer(p) {
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void ClientWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The picture is in the layout's own pixels: enlarged by whole factors it
  // stays sharp, by fractional ones it is smoothed rather than uneven.
  const double f = ScaleFactor();
  // A factor of 2.0 equals its truncated value, so smoothing stays off; 1.5 differs from 1 and
  // turns it on.
  p.setRenderHint(QPainter::SmoothPixmapTransform, f != static_cast<double>(static_cast<int>(f)));
  if (peer != nullptr && !peer->picture.isNull()) {
    p.drawImage(0, 0, peer->picture);
  }
}

namespace {

void SendMouse(ClientWidget* c, unsigned msg, QMouseEvent* e) {
  if (c->peer == nullptr || c->peer->owner == nullptr) return;
  QPoint pos = e->position().toPoint();
  // wParam is 1 for button messages and 0 for moves, even during a drag, so handlers cannot read
  // the button state from a move.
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
  // The wheel delta sits in the high word of wParam with its sign kept in those 16 bits; the
  // position is in client pixels.
  peer->owner->SendMessage(WM_MOUSEWHEEL, static_cast<std::uint32_t>(MAKELONG(0, delta)),
                           MAKELONG(pos.x(), pos.y()));
  ScheduleIdle();
}

int CharCodeOf(const QKeyEvent& e) {
  // Alt and Meta chords are the menus' and the desktop's.
  if ((e.modifiers() & (Qt::AltModifier | Qt::MetaModifier)) != 0) return 0;
  const int key = e.key();
  // Ctrl+C gives 3 (C is two after A, plus 1). Shift is not tested, so Ctrl+Shift+C gives 3 too.
  if ((e.modifiers() & Qt::ControlModifier) != 0 && key >= Qt::Key_A && key <= Qt::Key_Z)
    return key - Qt::Key_A + 1;
  const QString text = e.text();
  // Keys that type nothing, such as the arrows, have empty text and end here with 0.
  if (text.size() != 1 || text[0].unicode() > 0xFF) return 0;
  return text[0].unicode();
}

void ClientWidget::resizeEvent(QResizeEvent*) {
  if (peer == nullptr) return;
  // The picture must have its new size before WM_SIZE goes out, since a handler may draw at once.
  peer->ResizePicture(size());
  peer->NotifySize();
}

TopFrame::TopFrame(WindowPeer* p, QWidget* owner, Qt::WindowFlags flags)
    : QWidget(owner, flags), peer(p) {}

void TopFrame::closeEvent(QCloseEvent* e) {
  // Ignoring the event keeps Qt from closing the frame itself; the window goes away only if
  // handling WM_CLOSE shuts it down.
  e->ignore();
  if (peer == nullptr || peer->owner == nullptr || peer->owner->IsDialog()) return;
  if ((peer->owner->Attr.Style & kStyleSysMenu) == 0) return;
  peer->owner->SendMessage(WM_CLOSE);
  ScheduleIdle();
}

void TopFrame::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::WindowStateChange && peer != nullptr && !FixedScreen()) {
    // Must be worked out before the flags below are overwritten, as it compares the old minimized
    // state with the new one.
    const bool restored = peer->minimized && !isMinimized();
    peer->maximized = isMaximized();
    peer->minimized = isMinimized();
    peer->NotifySize();
    if (restored) ActivatePendingWindow();
  }
}

void TopFrame::resizeEvent(QResizeEvent*) {
  if (peer != nullptr) peer->Layout();
}

void TopFrame::keyPressEvent(QKeyEvent* e) {
  if (peer != nullptr && peer->owner != nullptr && peer->owner->IsDialog()) {
    // The cast relies on IsDialog being true only for TDialog objects.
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
    // With a caption height of 20 the bar fills rows 1 to 19; row 20 stays black as the line above
    // the client, which Layout starts at row 21.
    p.drawImage(1, 1,
                DrawCaption(QSize(width() - 2, peer->caption_height - 1),
                            vx::platform::ToQString(peer->owner->GetWindowText())));
  }
}

void ChildFrame::resizeEvent(QResizeEvent*) {
  if (peer != nullptr) peer->Layout();
}

// The widgets outlive the peer until the event loop deletes them, so their back pointers are
// cleared first; their event handlers test for null. The delayed deletion also lets a frame
// handler still on the stack finish.
WindowPeer::~WindowPeer() {
  if (client != nullptr) client->peer = nullptr;
  if (!frame.isNull()) {
    if (auto* t = dynamic_cast<TopFrame*>(frame.data())) t->peer = nullptr;
    if (auto* c = dynamic_cast<ChildFrame*>(frame.data())) c->peer = nullptr;
    frame->hide();
    frame->deleteLater();
  }
}

// Keeps the old pixels at the top left, fills any new area with the background and crops when
// shrinking. An empty size leaves the last picture in place.
void WindowPeer::ResizePicture(QSize size) {
  if (size.width() <= 0 || size.height() <= 0) return;
  if (picture.size() == size) return;
  QImage next(size, QImage::Format_RGB32);
  next.fill(QColor(background.r, background.g, background.b));
  // The block ends the painter before the image is assigned to the picture.
  if (!picture.isNull()) {
    QPainter p(&next);
    p.drawImage(0, 0, picture);
  }
  picture = next;
  if (owner != nullptr) owner->InvalidateRect(nullptr, true);
}

void WindowPeer::NotifySize() {
  // Nothing is recorded before creation completes, so a later call still reports the size.
  if (owner == nullptr || client == nullptr || !owner->IsCreated()) return;
  unsigned type = minimized ? SIZE_MINIMIZED : maximized ? SIZE_MAXIMIZED : SIZE_RESTORED;
  QSize size = client->size();
  // One maximize can arrive through both the state change and the resize; only a new size or type
  // is sent on.
  if (size == last_size && type == last_size_type) return;
  // Stored before sending, so a nested call from a WM_SIZE handler with the same size stops above.
  last_size = size;
  last_size_type = type;
  owner->SendMessage(WM_SIZE, type, MAKELONG(size.width(), size.height()));
}

void WindowPeer::Refresh() {
  if (client != nullptr) client->update();
}

// Setting the client's geometry leads, on a size change, to its resizeEvent and so to
// ResizePicture and NotifySize.
void WindowPeer::Layout() {
  if (frame.isNull() || client == nullptr) return;
  int w = frame->width(), h = frame->height();
  if (dynamic_cast<ChildFrame*>(frame.data()) != nullptr) {
    bool bordered = owner != nullptr && (owner->Attr.Style & (kStyleCaption | kStyleBorder)) != 0;
    int b = bordered ? 1 : 0;
    // A bordered 200 by 100 frame with a caption of 20 gives a client at (1, 21) of 198 by 78. The
    // minimum of 1 keeps the picture from being empty.
    client->setGeometry(b, b + caption_height, std::max(1, w - 2 * b),
                        std::max(1, h - 2 * b - caption_height));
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
