#pragma once
// The command bridge: every page call passes the permission table, then reaches the
// application's command handler or the framework's own commands, and is answered once.

#include "framework/app.h"

namespace parlune::fw {

// Decides and answers one page call. Runs on the event-loop thread.
void dispatch_call(AppCore& core, Invocation call);

// Prefix of the framework's and plugins' command keys.
inline constexpr std::string_view kPluginPrefix = "plugin:";

}  // namespace parlune::fw
