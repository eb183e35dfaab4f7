#pragma once
// Managed state: a navigation (nav_type, nav_topic) waiting for the main page to
// take it. Registered empty; get_pending_nav empties it.

#include <mutex>
#include <optional>

#include "lib/command_result.h"

namespace parlune {

struct PendingNav {
  std::mutex mutex;
  std::optional<NavPair> nav;  // nav_type, nav_topic
};

// Takes the pair out, leaving none behind.
std::optional<NavPair> get_pending_nav(PendingNav& state);

}  // namespace parlune
