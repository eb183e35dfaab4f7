#pragma once
// The local page origin: where the embedded pages are served from, and how a
// web view's address is turned into the origin a page call carries.

#include <string_view>

#include "base/url.h"
#include "config/permission_table.h"

namespace parlune::fw {

// The custom scheme of the embedded pages and the address a window's page path is joined to.
inline constexpr std::string_view kPageScheme = "parlune";
inline constexpr std::string_view kLocalPageBase = "parlune://app.localhost/";

// True for an address of the custom scheme whose host ends in ".localhost".
bool is_local_page(const url::Url& address);

// The origin of a page shown at `address`: local for the embedded pages, else the
// address itself. An address that does not parse counts as a remote blank page,
// which no grant covers.
PageOrigin page_origin_of(std::string_view address);

}  // namespace parlune::fw
