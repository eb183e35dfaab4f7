// Fuzz target for URL patterns and label patterns: any pattern text compiles
// or is refused with a text, and matching never crashes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/glob.h"
#include "base/url.h"
#include "base/url_pattern.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first line is the pattern, the rest the subject.
  const std::size_t nl = input.find('\n');
  const std::string_view pattern = input.substr(0, nl);
  const std::string_view subject = nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);

  if (auto p = parlune::url::UrlPattern::compile(pattern); p.ok()) {
    if (auto url = parlune::url::parse(subject); url.ok()) (void)p->matches(*url);
  } else if (p.error_text().empty()) {
    std::abort();
  }
  if (auto g = parlune::LabelPattern::compile(pattern); g.ok()) {
    (void)g->matches(subject);
  } else if (g.error_text().empty()) {
    std::abort();
  }
  return 0;
}
