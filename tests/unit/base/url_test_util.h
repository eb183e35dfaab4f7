#pragma once
// Helpers shared by the URL parser's test tables.

#include <string>
#include <string_view>

#include "base/url.h"

namespace parlune::url::testing {

// A row of a success table: input (against an optional base) and the
// serialization the parser must give.
struct HrefCase {
  std::string_view input;
  std::string_view href;
  std::string_view base = {};
};

// The href, or "FAIL: <text>" so that a table mismatch shows what happened.
inline std::string outcome(std::string_view input, std::string_view base_text = {}) {
  std::optional<Result<Url>> base;
  if (!base_text.empty()) {
    base.emplace(parse(base_text));
    if (!base->ok()) return "BAD BASE: " + base->error_text();
  }
  auto url = parse(input, base ? &base->value() : nullptr);
  return url.ok() ? url->href() : "FAIL: " + url.error_text();
}

}  // namespace parlune::url::testing
