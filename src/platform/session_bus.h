#pragma once
// Where the user's session bus is, without ever starting one.

#include <optional>
#include <string>

namespace parlune::platform {

// The session bus's address: from the environment, else the user's runtime folder's
// "bus" socket; none when the session has no bus.
std::optional<std::string> session_bus_address();

}  // namespace parlune::platform
