#pragma once
// Connections to the user's session bus (its address: platform/session_bus.h).

#include <gio/gio.h>

#include <string>

#include "base/result.h"

namespace parlune::platform::posix {

// A new connection to the bus at `address`. Waits on a private main context, so it
// neither runs nor blocks anyone else's sources, and gives up after `timeout_ms`.
Result<GDBusConnection*> connect_session_bus(const std::string& address, int timeout_ms);

// The message of a GDBus error, without the remote error's prefix; frees the error.
std::string take_dbus_error_text(GError* error);

}  // namespace parlune::platform::posix
