// The message queue: posted messages and windows waiting to be deleted, both
// handled by the idle pass after the current message or script line, before
// the pending paints.
#include "platform/message_queue.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <vector>

#include "platform/application.h"
#include "platform/internal.h"

namespace vp = vx::platform;

namespace {

// Either a message for a window or, with quit set, a request to end the program with code.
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
bool g_idle_scheduled = false;
bool g_quit_requested = false;

void QuitNow(int code) {
  // Set first, because ScriptFinish does not return.
  g_quit_requested = true;
  if (vp::Script() != nullptr) vp::ScriptFinish(code);
  if (TApplication* app = GetApplicationObject()) app->Status = code;
  QCoreApplication::exit(code);
}

}  // namespace

namespace vx::platform {

bool QuitRequested() { return g_quit_requested; }

void ScheduleIdle() {
  if (Script() != nullptr || g_idle_scheduled || QCoreApplication::instance() == nullptr) return;
  g_idle_scheduled = true;
  QTimer::singleShot(0, [] {
    // Cleared before the pass, so that a message posted by a handler during it can schedule the
    // next one. Until then, further posts share this timer.
    g_idle_scheduled = false;
    RunIdle();
  });
}

void DeferDelete(TWindow* w) {
  Deferred().push_back(w);
  ScheduleIdle();
}

void ForgetQueued(TWindow* w) {
  for (Posted& p : Queue()) {
    // Left in place, the pointer could match a new window allocated at the same address, which
    // would then get the old message.
    if (p.window == w) p.window = nullptr;
  }
  auto& d = Deferred();
  // Takes out every copy, so a window deferred twice leaves no second pointer behind.
  d.erase(std::remove(d.begin(), d.end(), w), d.end());
}

void RunIdle() {
  // Handlers, deletes and paints can each cause more work, so rounds repeat until one finds
  // nothing to do. The limit stops windows that ask for a new paint every time they are painted
  // from holding the program here.
  for (int round = 0; round < 1000; ++round) {
    bool did = false;
    while (!Queue().empty()) {
      // Taken off the queue before it is sent, so that a nested RunIdle started by the handler
      // does not deliver it again.
      Posted p = Queue().front();
      Queue().pop_front();
      did = true;
      if (p.quit) {
        QuitNow(p.code);
        // Messages behind the quit, waiting deletes and paints are not handled by this pass.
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
    // Qt holds deleteLater objects until control is back in an event loop; a script run flushes
    // them here instead.
    if (Script() != nullptr) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A copy, as painting may create or destroy windows; IsAlive checks each pointer again before
    // use.
    std::vector<TWindow*> windows = AllWindows();
    for (TWindow* w : windows) {
      if (!IsAlive(w) || !w->NeedsPaint()) continue;
      if (w->Peer() == nullptr || w->Peer()->frame.isNull() || !w->Peer()->frame->isVisible())
        continue;
      w->UpdateWindow();
      did = true;
    }
    if (!did) return;
  }
}

}  // namespace vx::platform

bool PostMessage(TWindow* window, unsigned message, std::uint32_t wParam, std::int32_t lParam) {
  if (window == nullptr) return false;
  // From a worker thread: queued on the window thread's event loop, which
  // posts it there (the window may be gone by then; the idle pass skips it).
  QCoreApplication* app = QCoreApplication::instance();
  if (app != nullptr && QThread::currentThread() != app->thread()) {
    QMetaObject::invokeMethod(
        app, [=] { PostMessage(window, message, wParam, lParam); }, Qt::QueuedConnection);
    return true;
  }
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
