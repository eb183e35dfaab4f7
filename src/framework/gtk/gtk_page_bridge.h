#pragma once
// The page bridge of the GTK backend: the page-API scripts in every top frame, and
// the message handler through which they call the shell.

#include <string>
#include <string_view>
#include <vector>

#include "framework/gtk/gtk_backend_impl.h"

namespace parlune::fw::gtk {

// The page-API scripts as user scripts for top frames, at document start, with the
// handler's name filled in for its token.
PageScripts make_page_scripts(const std::vector<std::string_view>& scripts, const std::string& handler_name);

// Adds the scripts to the window's content manager and listens for its page's calls.
void attach_page_bridge(WindowRecord& window);

}  // namespace parlune::fw::gtk
