#pragma once
// URL patterns of the form "scheme://host[:port]/path?query#fragment", where
// '*' in a component matches any run of characters. A pattern is compiled
// once and then matched against parsed URLs without allocating.
//
// Scheme and host compare exactly against the parser's lower-cased forms.
// A missing port means the scheme's default port. A missing or empty query
// or fragment, and a missing, empty or "/" path, match anything; a missing
// user name or password matches anything too. Other pattern syntax (named
// groups, regular expressions, modifiers) is refused when compiling.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/url.h"

namespace parlune::url {

class UrlPattern {
 public:
  static parlune::Result<UrlPattern> compile(std::string_view pattern_text);

  bool matches(const Url& url) const;  // no allocation
  const std::string& text() const { return text_; }

 private:
  // One component: literal pieces separated by '*' wildcards.
  struct Component {
    std::vector<std::string> pieces;  // pieces.size() == stars + 1
    bool any = false;                 // a lone '*': matches everything
    bool match(std::string_view value) const;
  };

  UrlPattern() = default;

  std::string text_;
  Component scheme_, username_, password_, host_, port_, path_, query_, fragment_;
};

}  // namespace parlune::url
