#include "shell/navigation_guard.h"

#include <array>
#include <string>
#include <string_view>

#include "config/build_settings.h"
#include "framework/framework_commands.h"
#include "framework/page_origin.h"
#include "framework/task_pool.h"

namespace parlune {

namespace {

constexpr std::array<std::string_view, 5> kInternalSchemes = {"blob", "data", "asset", "about", fw::kPageScheme};

const std::string& service_host() {
  static const std::string host = [] {
    auto origin = url::parse(build::kServiceOrigin);
    return origin && origin->host() ? *origin->host() : std::string();
  }();
  return host;
}

}  // namespace

bool is_internal_url(const url::Url& target) {
  for (auto scheme : kInternalSchemes)
    if (target.scheme() == scheme) return true;
  const auto& host = target.host();
  if (!host) return false;
  return *host == "localhost" || *host == "127.0.0.1" || (!host->empty() && *host == service_host()) ||
         host->ends_with(".localhost");
}

bool navigation_guard(const fw::App& app, const url::Url& target) {
  if (is_internal_url(target)) return true;
  const std::string& text = target.href();
  // Only what a page could have opened itself reaches the default handler; "file:"
  // and the like go nowhere.
  if (fw::matches_open_pattern(fw::kDefaultOpenPattern, text)) {
    // Starting the handler may take a moment; the loop does not wait for it. Its failure,
    // as that of finding a worker for it, is dropped.
    (void)fw::spawn_task([opener = app.platform().opener, text] { (void)opener->open(text); });
  }
  return false;
}

}  // namespace parlune
