#pragma once
// Keeps `main` on the service's pages and the program's own: any other address
// goes to the system's default handler when it is one it may open, else nowhere.

#include "base/url.h"
#include "framework/app.h"

namespace parlune {

// Whether `target` stays inside the program: an internal scheme, or a host that is
// loopback, local (".localhost") or exactly the service's host.
bool is_internal_url(const url::Url& target);

// The navigation hook of `main`: true lets the navigation go on. A refused web,
// mail or telephone address is handed to the system's default handler.
bool navigation_guard(const fw::App& app, const url::Url& target);

}  // namespace parlune
