#pragma once
// WHATWG URL parsing and serialization.
//
// parse() turns any byte string into a URL record or a failure whose text is
// what a page receives. Input that is not valid UTF-8 is read as if each bad
// sequence were U+FFFD, the way a browser hands strings to its URL parser.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace parlune::url {

namespace detail {
class Parser;
}

// Why parsing failed. Each kind has exactly one display text.
enum class Failure {
  kEmptyHost,
  kInvalidInternationalDomainName,
  kInvalidPort,
  kInvalidIpv4Address,
  kInvalidIpv6Address,
  kInvalidDomainCharacter,
  kRelativeUrlWithoutBase,
  kRelativeUrlWithCannotBeABaseBase,
  kSetHostOnCannotBeABaseUrl,  // only a host setter reports it; parsing alone never does
  kOverflow,
};

// The text a page receives for a failure.
std::string_view failure_text(Failure failure);

// A parsed URL record, immutable from outside.
class Url {
 public:
  const std::string& href() const { return href_; }      // the serialization
  const std::string& scheme() const { return scheme_; }  // lower-case, without ':'
  std::string_view username() const { return username_; }
  std::string_view password() const { return password_; }
  // Serialized host: domain, dotted IPv4, "[v6]", opaque host, or "" (file:
  // URLs without a host name); none when the URL has no host at all.
  const std::optional<std::string>& host() const { return host_; }
  std::optional<std::uint16_t> port() const { return port_; }  // none when absent or default
  std::string path() const { return path_; }                   // serialized path ("/a/b" or the opaque path)
  std::string_view path_view() const { return path_; }         // the same, without a copy
  bool has_opaque_path() const { return opaque_path_; }
  const std::optional<std::string>& query() const { return query_; }        // without '?'
  const std::optional<std::string>& fragment() const { return fragment_; }  // without '#'
  bool is_special() const { return special_; }

  // Two URLs are equal when their serializations are.
  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  friend class detail::Parser;
  Url() = default;

  std::string href_;
  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  std::optional<std::uint16_t> port_;
  std::string path_;  // "/seg/seg" (each segment after a '/'), or the opaque path
  bool opaque_path_ = false;
  bool special_ = false;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// Parses `input` against an optional base URL. Error.text is failure_text().
parlune::Result<Url> parse(std::string_view input, const Url* base = nullptr);

// The URL serializer; with exclude_fragment the '#...' part is left out.
std::string serialize(const Url& url, bool exclude_fragment = false);

// application/x-www-form-urlencoded parsing of a query (without its '?'):
// name/value pairs in order, '+' read as a space, percent escapes decoded to
// bytes and invalid UTF-8 replaced by U+FFFD.
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view query);

// The value of the first query item named exactly "topic"; none when the URL
// has no query or no such item. An empty value is a topic.
std::optional<std::string> url_topic(const Url& url);

}  // namespace parlune::url
