#pragma once

#include <functional>

namespace platform {

// Runs `work` on the application's main thread after the events already queued there. May be called from any
// thread (the receive thread, an engine's worker). The hand-over goes through a mutex of our own, so what
// `work` captured is complete when it runs; without an application object it runs at once, in the caller.
void postToMainThread(std::function<void()> work);

}  // namespace platform
