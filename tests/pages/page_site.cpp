#include "page_site.h"

#include "config/builtin_pages.h"
#include "config/context_builder.h"
#include "framework/page_server.h"

namespace parlune::pages_test {

std::string service_origin() { return "http://127.0.0.1:" + std::to_string(kServicePort); }

PageSite::PageSite()
    : pages_(builtin_embedded_pages()),
      csp_(content_security_policy(service_origin(), "127.0.0.1")),
      server_(0, [this](const HttpRequest& request) { return handle(request); }) {}

HttpResponse PageSite::handle(const HttpRequest& request) {
  // The query is dropped, so "/index.html?x" serves "/index.html".
  std::string path = request.target.substr(0, request.target.find('?'));
  bool raw = false, stale = false;
  if (path.starts_with("/_raw/")) {
    raw = true;
    // Erasing five characters keeps the slash: "/_raw/notif-popup.html" becomes
    // "/notif-popup.html".
    path.erase(0, 5);
  } else if (path.starts_with("/_stale/")) {
    stale = true;
    path.erase(0, 7);
  }
  auto served = fw::serve_page(*pages_, csp_, path);
  if (!served) return {404, {{"Content-Type", "text/plain"}}, served.error_text()};
  HttpResponse response{200, {{"Content-Type", served->mime_type}}, served->body};
  if (stale) {
    const std::size_t script = response.body.find("<script>");
    // The space goes right after the eight characters of "<script>", so the script no longer
    // matches the hash in the unchanged policy header.
    if (script != std::string::npos) response.body.insert(script + 8, " ");
  }
  if (served->content_security_policy && !raw) {
    response.headers["Content-Security-Policy"] = *served->content_security_policy;
  }
  return response;
}

ServiceStandIn::ServiceStandIn() : server_(0, [](const HttpRequest&) { return HttpResponse{204, {}, {}}; }) {}

std::string ServiceStandIn::browser_mapping() const {
  return "--host-resolver-rules=MAP 127.0.0.1:" + std::to_string(kServicePort) +
         " 127.0.0.1:" + std::to_string(server_.port());
}

}  // namespace parlune::pages_test
