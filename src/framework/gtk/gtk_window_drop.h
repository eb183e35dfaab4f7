#pragma once
// Files dropped on a window's web view, reported to the application once, on the drop.

#include "framework/gtk/gtk_backend_impl.h"

namespace parlune::fw::gtk {

// Reports each drop of files on the window's view as a files_dropped event. WebKit's
// own handling of the drag for the page goes on as before. Loop thread only.
void report_file_drops(WindowRecord& window);

}  // namespace parlune::fw::gtk
