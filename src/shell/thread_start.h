#pragma once
// The shell's own long-lived and one-shot threads.

#include <functional>

namespace parlune {

// Runs `body` on a new detached thread. A thread that cannot be started ends the
// program at once: "failed to spawn thread" and the system's reason on standard
// error, exit code 101.
void start_detached_thread(std::function<void()> body);

}  // namespace parlune
