#pragma once
// Serves the embedded pages to the web views of the local page origin.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "config/embedded_pages.h"

namespace parlune::fw {

struct ServedPage {
  std::string body;
  std::string mime_type;
  std::optional<std::string> content_security_policy;  // the header value, for HTML pages
};

// Resolves `path` (the request path of the local page origin), decompresses the page,
// gives each style element a fresh nonce and extends `csp` with nonces and hashes.
Result<ServedPage> serve_page(const EmbeddedPages& pages, const std::optional<std::string>& csp, std::string_view path);

}  // namespace parlune::fw
