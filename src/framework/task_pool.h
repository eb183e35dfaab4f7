#pragma once
// The async runtime for long commands: tasks run on worker threads that wait on
// downloads and child processes, never on the event loop.

#include <functional>

namespace parlune::fw {

// Runs `task` on a worker thread. Fire and forget: nothing awaits or cancels it.
// An idle worker is reused; otherwise a new one starts, so a task never waits for another.
void spawn_task(std::function<void()> task);

}  // namespace parlune::fw
