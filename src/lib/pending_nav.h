#pragma once
// Managed state: a navigation (nav_type, nav_topic) waiting for the main page to
// take it. Registered empty; get_pending_nav empties it.

#include <mutex>
#include <optional>

#include "framework/app.h"
#include "framework/command_result.h"

namespace parlune {

struct PendingNav {
  std::mutex mutex;
  std::optional<NavPair> nav;  // nav_type, nav_topic
};

// Takes the pair out, leaving none behind; null when there is none.
CommandResult get_pending_nav(const fw::App& app);

}  // namespace parlune
