#pragma once
// The scripts injected into every page: the page bridge and the four plugins' page functions.

#include <string_view>
#include <vector>

namespace parlune {

// Five scripts, in order: bridge, start at log-on, clipboard, notification, shell.
std::vector<std::string_view> page_api_scripts();

}  // namespace parlune
