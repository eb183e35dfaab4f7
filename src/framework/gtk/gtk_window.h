#pragma once
// Windows of the GTK backend: made from their entries, and the requests they answer.

#include <memory>

#include "framework/gtk/gtk_backend_impl.h"

namespace parlune::fw::gtk {

// Makes the window and its web view as the entry fixes them, in the web process of
// `related` when given; the view loads the entry's page from the local page origin
// at once. A window whose page comes later has no view until give_view. Loop thread only.
std::unique_ptr<WindowRecord> make_window(GtkBackend& backend, WebKitWebContext* context, WebKitWebView* related,
                                          const WindowEntry& entry, NavigationHook hook, FirstLoad first);

// Whether the window's navigation hook lets its page go to `uri`; an address that does
// not parse is refused. Loop thread only.
bool navigation_allowed(const WindowRecord& window, std::string_view uri);

// Gives a window that has no view yet its view, in the web process of `related` when
// given; nothing for a window that has one. Loop thread only.
void give_view(WindowRecord& window, WebKitWebContext* context, WebKitWebView* related);

// Carries out one request on the window. Loop thread only.
OpOutcome apply_window_op(WindowRecord& window, const WindowOp& op);

// The window as it stands. Loop thread only.
WindowFacts window_facts(WindowRecord& window);

}  // namespace parlune::fw::gtk
