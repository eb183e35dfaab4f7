#pragma once
// The waiting thread: one GLib main context, run by one thread for the life of the
// process, drives every wait that must not hold a thread of its own (child processes,
// D-Bus replies, their timers). Work on it must never block.

#include <glib.h>

#include <functional>

#include "base/result.h"

namespace parlune::platform::posix {

// The waiting thread's context, started on first use; an error with the system's text
// when the thread cannot be started (a later call tries again).
Result<GMainContext*> runtime_context();

// Runs `work` on the waiting thread (inline when already there).
Status run_on_runtime(std::function<void()> work);

// Whether the caller is the waiting thread.
bool on_runtime_thread();

}  // namespace parlune::platform::posix
