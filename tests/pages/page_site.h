#pragma once
// The embedded pages of the test build, served on a loopback port exactly as the page
// server serves them (body and Content-Security-Policy header), and a stand-in for the
// service that the start page keeps trying to reach.

#include <memory>
#include <string>
#include <vector>

#include "config/embedded_pages.h"
#include "loopback_server.h"

namespace parlune::pages_test {

// The service origin written into the test build's start page. Nothing listens on its
// port: the browser is told to reach the stand-in's own free port for it.
inline constexpr std::uint16_t kServicePort = PARLUNE_PAGES_TEST_SERVICE_PORT;
std::string service_origin();

class PageSite {
 public:
  PageSite();
  std::string url(const std::string& path) const { return server_.origin() + path; }
  // Besides the served pages, two test-only views of them:
  //   /_raw/<path>    the same body without the policy header, to show what the policy stops;
  //   /_stale/<path>  the page with one space added to its inline script, under the policy
  //                   made for the unchanged page (a stale hash).
 private:
  HttpResponse handle(const HttpRequest& request);

  std::unique_ptr<const EmbeddedPages> pages_;
  std::string csp_;
  LoopbackServer server_;
};

// Answers every request with 204 No Content, so a navigation to it leaves the page in
// place; its requests are the navigation attempts.
class ServiceStandIn {
 public:
  ServiceStandIn();
  std::vector<HttpRequest> requests() const { return server_.requests(); }
  bool listening() const { return server_.port() != 0; }
  // The browser argument that sends the service origin's connections here.
  std::string browser_mapping() const;

 private:
  LoopbackServer server_;
};

}  // namespace parlune::pages_test
