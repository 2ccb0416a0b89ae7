// The window layer's message queue (internal). PostMessage and
// PostQuitMessage (window.h) queue here; the idle pass delivers the queue in
// order, deletes the windows that shut down and runs the pending paints.
#pragma once

class TWindow;

namespace vx::platform {

void RunIdle();  // posted messages, deletes, paints
// An idle pass as soon as the event loop is free (a script run has one after
// every line instead).
void ScheduleIdle();
void DeferDelete(TWindow* w);   // deleted by the next idle pass
void ForgetQueued(TWindow* w);  // a window being deleted leaves the queue
// True once the quit message has been handled: the event loops are ending.
bool QuitRequested();

}  // namespace vx::platform
