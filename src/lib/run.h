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
// process with code 0; failures to start end it with code 101. Returns once the
// event loop has been asked to exit with code 0.
void run(fw::Backend& backend, const FixedData& data = builtin_fixed_data());

}  // namespace parlune
