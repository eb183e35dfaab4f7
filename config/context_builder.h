#pragma once
// Builds the application context once, at start-up, from data fixed in the program.

#include <exception>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>

#include "config/app_context.h"

namespace parlune {

// The values parsed while the context is built. The program uses the built-in ones;
// tests hand in others to see a failed parse end start-up.
struct FixedData {
  std::string version_text;
  std::string service_origin;
  std::string dev_url_text;
};

FixedData builtin_fixed_data();

// The content security policy of the embedded pages for a service origin and its host.
std::string content_security_policy(std::string_view service_origin, std::string_view service_host);

// Thrown after the fatal report has been written: the context build cannot go on.
class ContextBuildFailed : public std::exception {
 public:
  const char* what() const noexcept override { return "application context build failed"; }
};

// Writes the one-line fatal report of a failure on the current thread.
void report_context_failure(std::string_view error, std::source_location where = std::source_location::current());

// Writes the one-line fatal report for a value that failed to parse and throws ContextBuildFailed.
[[noreturn]] void fail_context_build(std::string_view error,
                                     std::source_location where = std::source_location::current());

// The complete context, or ContextBuildFailed after the fatal report.
AppContext build_app_context(std::unique_ptr<const EmbeddedPages> pages);
AppContext build_app_context(std::unique_ptr<const EmbeddedPages> pages, const FixedData& data);

}  // namespace parlune
