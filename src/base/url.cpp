// The URL serializer and the library's entry points.

#include "base/url_internal.h"

namespace parlune::url {

// Each Failure maps to its own text. The fallback after the switch is reached only by a value
// outside the enumerators.
std::string_view failure_text(Failure failure) {
  switch (failure) {
    case Failure::kEmptyHost: return "empty host";
    case Failure::kInvalidInternationalDomainName: return "invalid international domain name";
    case Failure::kInvalidPort: return "invalid port number";
    case Failure::kInvalidIpv4Address: return "invalid IPv4 address";
    case Failure::kInvalidIpv6Address: return "invalid IPv6 address";
    case Failure::kInvalidDomainCharacter: return "invalid domain character";
    case Failure::kRelativeUrlWithoutBase: return "relative URL without a base";
    case Failure::kRelativeUrlWithCannotBeABaseBase: return "relative URL with a cannot-be-a-base base";
    case Failure::kSetHostOnCannotBeABaseUrl: return "a cannot-be-a-base URL doesn’t have a host to set";
    case Failure::kOverflow: return "URLs more than 4 GB are not supported";
  }
  return "invalid URL";
}

namespace detail {
namespace {

// Digits are collected least significant first and emitted in reverse, so 8443 is stored as "3448"
// and written as "8443". The do-while writes "0" for port 0. Five digits cover 65535.
void append_port(std::uint16_t port, std::string& out) {
  char digits[5];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + port % 10);
    port = static_cast<std::uint16_t>(port / 10);
  } while (port != 0);
  while (n > 0) out.push_back(digits[--n]);
}

}  // namespace

// Writes the scheme and ':'. When a host exists it adds "//", the userinfo, the host and the port,
// then the path, "?query" and "#fragment". The extra 16 reserved bytes cover the separators and
// the port digits.
std::string Parser::serialize(const Url& url, bool exclude_fragment) {
  std::string out;
  out.reserve(url.scheme_.size() + url.username_.size() + url.password_.size() + (url.host_ ? url.host_->size() : 0) +
              url.path_.size() + (url.query_ ? url.query_->size() : 0) + (url.fragment_ ? url.fragment_->size() : 0) +
              16);
  out.append(url.scheme_);
  out.push_back(':');
  if (url.host_) {
    out.append("//");
    // A password without a username still gives ":pw@".
    if (!url.username_.empty() || !url.password_.empty()) {
      out.append(url.username_);
      if (!url.password_.empty()) {
        out.push_back(':');
        out.append(url.password_);
      }
      out.push_back('@');
    }
    out.append(*url.host_);
    if (url.port_) {
      out.push_back(':');
      append_port(*url.port_, out);
    }
  } else if (!url.opaque_path_ && url.path_.size() > 1 && url.path_[0] == '/' && url.path_[1] == '/') {
    // Without this "/." a path starting with an empty segment would read
    // back as a host.
    out.append("/.");
  }
  out.append(url.path_);
  if (url.query_) {
    out.push_back('?');
    out.append(*url.query_);
  }
  if (!exclude_fragment && url.fragment_) {
    out.push_back('#');
    out.append(*url.fragment_);
  }
  return out;
}

}  // namespace detail

// With a null base only absolute input can succeed; relative input fails as relative URL without a
// base.
Result<Url> parse(std::string_view input, const Url* base) { return detail::Parser::run(input, base); }

// The full form is already stored as href, so only the fragment-free form is rebuilt.
std::string serialize(const Url& url, bool exclude_fragment) {
  if (!exclude_fragment) return url.href();
  return detail::Parser::serialize(url, true);
}

}  // namespace parlune::url
