#pragma once
// Blocking work off the event loop (file copies, hashing, a program launch) runs on a few
// worker threads. Waiting calls (child processes, D-Bus replies) never sit here: they wait
// on the platform's waiting thread, so any number of them may be pending at once.

#include <functional>

#include "base/result.h"

namespace parlune::fw {

// Queues `task` for the workers. Fire and forget: nothing awaits or cancels it. Tasks
// wait their turn when every worker is busy. An error, with the task dropped, only when
// not one worker could be started.
Status spawn_task(std::function<void()> task);

}  // namespace parlune::fw
