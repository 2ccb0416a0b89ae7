// Requests from outside to end the program: SIGTERM (a shutdown, a logout, a
// service manager), SIGHUP (the session or terminal going away) and SIGINT
// (Ctrl+C in the terminal that started it). Each is turned into a call in the
// event loop, so that the program can close by its ordinary path: the signal
// handler only writes the signal's number into a pipe.
#pragma once

#include <functional>

namespace vx::platform {

// Installs the handlers once; `on_request` runs in the event loop with the
// signal's number, once per request. A second signal of the same kind while
// the first is handled ends the program at once (the signal's default), so
// a program that cannot close is still ended by it.
void WatchTerminationSignals(std::function<void(int)> on_request);

}  // namespace vx::platform
