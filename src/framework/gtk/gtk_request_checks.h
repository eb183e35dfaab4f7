#pragma once
// The program's side of the web processes' questions: before a page's top frame sends
// a document request to a web address, its web process asks whether the request may
// go, and the window's navigation hook answers, on the loop thread.

#include <webkit2/webkit2.h>

#include "framework/gtk/gtk_backend_impl.h"

namespace parlune::fw::gtk {

// Has the context's web processes load the program's extension, from the folder
// installed beside the program, and listens for their questions. Without the folder,
// or when no socket can be opened, nothing is asked: the response step is then the
// only check. Once per process; loop thread only.
void start_request_checks(WebKitWebContext* context);

// A window whose navigation hook answers the questions of its page. Until it is
// registered, or once it has left, the questions of its page are answered yes.
void check_requests_of(WindowRecord& window);
void stop_checking_requests_of(WindowRecord& window);

}  // namespace parlune::fw::gtk
