#pragma once
// The scripts injected into every page: the page bridge, the four plugins' page functions
// and the event wrappers.

#include <string_view>
#include <vector>

namespace parlune {

// Six scripts, in order: bridge, start at log-on, clipboard, notification, shell, events.
std::vector<std::string_view> page_api_scripts();

// Stands in the bridge script for the name of the message handler, which the
// backend chooses at random for each process and fills in when it injects the script.
inline constexpr std::string_view kBridgeHandlerToken = "__PARLUNE_HANDLER_NAME__";

}  // namespace parlune
