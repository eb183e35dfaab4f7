#pragma once
// The framework's own page commands ("plugin:<set>|<command>") that it serves itself:
// the calling page's own window, start at log-on, opening with the system's handler
// and desktop notifications.

#include <string_view>

#include "framework/app.h"

namespace parlune::fw {

// Answers the call and returns true when it is one of the framework commands served
// here; otherwise leaves it unanswered and returns false. Runs on the loop thread;
// opening and notifying are answered from a worker thread.
bool handle_framework_command(const App& app, Invocation& call);

// The pattern a page's target must match before it is opened, when the shell plugin's
// setting "open" is true. Anchored at the start only.
inline constexpr std::string_view kDefaultOpenPattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

// Whether `target` matches `pattern` (ICU regular expressions) from its start.
bool matches_open_pattern(std::string_view pattern, std::string_view target);

}  // namespace parlune::fw
