#pragma once
// Start-up: one instance per user session, the facilities and handlers the shell
// uses, the application context, the event loop.

#include "config/context_builder.h"
#include "framework/backend.h"
#include "shell/show_event_listener.h"

namespace parlune {

inline constexpr const char kMutexName[] = "Parlune_Mutex";
inline constexpr const char kAutostartArg[] = "--autostart";

// Runs the program on `backend`. A second instance signals the first and ends the
// process with code 0; failures to start end it with code 101. Once the event loop has
// ended, the process ends with the loop's exit code; `backend` is never let go.
[[noreturn]] void run(fw::Backend& backend, const FixedData& data = builtin_fixed_data());

}  // namespace parlune
