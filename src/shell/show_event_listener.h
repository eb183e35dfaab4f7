#pragma once
// The running instance's side of a second start: a thread that waits on the named
// show event for the life of the process and brings `main` forward each time.

#include "framework/app.h"

namespace parlune {

inline constexpr const char kShowEventName[] = "Parlune_ShowEvent";

// Starts the listener on a detached thread of its own; a thread that cannot be
// started ends the program.
void start_show_event_listener(fw::App app);

// The thread's body. Returns only when the event cannot be created or waited on.
void show_event_listener(const fw::App& app);

}  // namespace parlune
