#pragma once
// The framework's own page commands ("plugin:<set>|<command>") that it serves itself.

#include "framework/app.h"

namespace parlune::fw {

// Answers the call and returns true when it is one of the framework commands served
// here; otherwise leaves it unanswered and returns false.
bool handle_framework_command(const App& app, Invocation& call);

}  // namespace parlune::fw
