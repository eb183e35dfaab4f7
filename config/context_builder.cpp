/*
 * Assembles the AppContext once at start-up from FixedData: identity, window table, security
 * policy, development address, packaging and plugin settings, then the version, permission table,
 * icon and page scripts. Each parse that fails writes a one-line report to stderr and throws
 * ContextBuildFailed, so no partly built context is returned. The one-argument overload uses the
 * built-in data, while the two-argument overload lets other data be passed in.
 */
#include "config/context_builder.h"

#include <pthread.h>

#include <cstdio>
#include <string>

#include "config/app_icon.h"
#include "config/build_settings.h"
#include "config/identity.h"
#include "config/page_api_scripts.h"
#include "config/semantic_version.h"
#include "config/window_table.h"

namespace parlune {

namespace {

constexpr std::string_view kLoginPath = "/login?app=1";

std::string current_thread_name() {
  char name[32] = {};
  // The zeroed 32-byte buffer keeps the name null-terminated; if the name cannot be read, a
  // placeholder is used instead.
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return "<unnamed>";
  return name;
}

}  // namespace

FixedData builtin_fixed_data() {
  return FixedData{std::string(kVersionText), build::kServiceOrigin,
                   std::string(build::kServiceOrigin) + std::string(kLoginPath)};
}

std::string content_security_policy(std::string_view origin, std::string_view host) {
  std::string csp = "default-src 'self'; connect-src 'self' ";
  csp += origin;
  csp += " wss://";
  csp += host;
  csp += "; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; script-src 'self' 'unsafe-inline'";
  return csp;
}

void report_context_failure(std::string_view error, std::source_location where) {
  std::string line = "thread '" + current_thread_name() + "' failed at " + where.file_name() + ":" +
                     std::to_string(where.line()) + ":" + std::to_string(where.column()) + ": " + std::string(error) +
                     "\n";
  // Flushed right away so the report is written before the exception unwinds.
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

// The default source_location is taken at the caller, so the report names the line in
// build_app_context that failed.
void fail_context_build(std::string_view error, std::source_location where) {
  report_context_failure(error, where);
  throw ContextBuildFailed();
}

AppContext build_app_context(std::unique_ptr<const EmbeddedPages> pages) {
  return build_app_context(std::move(pages), builtin_fixed_data());
}

AppContext build_app_context(std::unique_ptr<const EmbeddedPages> pages, const FixedData& data) {
  AppConfig config;
  // Identity.
  config.product_name = std::string(kProductName);
  config.version = data.version_text;
  config.identifier = std::string(kIdentifier);
  // Windows.
  config.windows = window_table();
  // Security.
  auto origin = url::parse(data.service_origin);
  // fail_context_build never returns, so the host dereference below runs only after a successful
  // parse that found a host.
  if (!origin || !origin->host()) fail_context_build("invalid service origin: " + data.service_origin);
  config.csp = content_security_policy(data.service_origin, *origin->host());
  config.inject_page_api = true;
  // Build settings.
  auto dev_url = url::parse(data.dev_url_text);
  if (!dev_url) fail_context_build("invalid development address: " + dev_url.error_text());
  config.dev_url = std::move(dev_url).value();
  config.frontend_dist = "../dist";
  // Packaging.
  config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                         "icons/icon.ico"};
  // Plugins.
  config.plugin_config = nlohmann::json{{"shell", {{"open", true}}}};

  AppContext context;
  context.config = std::move(config);
  context.embedded_pages = std::move(pages);

  auto version = parse_semantic_version(data.version_text);
  // The message quotes the input, e.g. invalid version "2.x": followed by the parser's text.
  if (!version) fail_context_build("invalid version \"" + data.version_text + "\": " + version.error_text());
  context.package_info =
      PackageInfo{std::string(kProductName), std::move(version).value(), kAuthors, kDescription, kPackageName};

  // Built from the same service origin that the CSP uses.
  auto table = build_permission_table(data.service_origin);
  if (!table) fail_context_build("invalid permission table: " + table.error_text());
  context.permission_table = std::move(table).value();

  context.app_icon = app_icon();
  context.page_api_scripts = page_api_scripts();
  return context;
}

}  // namespace parlune
