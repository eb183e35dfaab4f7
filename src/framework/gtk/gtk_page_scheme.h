#pragma once
// The custom scheme that serves the embedded pages to the web views.

#include "framework/gtk/gtk_backend_impl.h"

namespace parlune::fw::gtk {

// Registers the page scheme on `context`, answered from the application's embedded
// pages with the configured content security policy, and marks it secure.
void register_page_scheme(GtkBackend& backend, WebKitWebContext* context);

}  // namespace parlune::fw::gtk
