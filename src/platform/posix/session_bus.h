#pragma once
// Connections to the user's session bus (its address: platform/session_bus.h).

#include <gio/gio.h>

#include <functional>
#include <string>

#include "base/result.h"

namespace parlune::platform::posix {

// Gets a new connection to the bus, or the reason there is none; owns the connection.
using BusConnected = std::function<void(Result<GDBusConnection*>)>;

// Connects to the bus at `address` without waiting, giving up after `timeout_ms`; `done`
// is called once, on the waiting thread. Call it on the waiting thread.
void connect_session_bus(const std::string& address, int timeout_ms, BusConnected done);

// The message of a GDBus error, without the remote error's prefix; frees the error.
std::string take_dbus_error_text(GError* error);

}  // namespace parlune::platform::posix
