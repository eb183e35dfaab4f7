/*
 * Parses a version string of the form major.minor.patch, with optional pre-release and build
 * parts, into a SemanticVersion. parse_semantic_version cuts the build part at the first '+', then
 * the pre-release at the first '-', checks each with identifiers, and reads the three numbers with
 * number; the first failing check returns its error text.
 */
#include "config/semantic_version.h"

#include <charconv>
#include <string>

namespace parlune {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

Result<std::uint64_t> number(std::string_view part, const char* what) {
  if (part.empty()) return make_error(std::string("empty ") + what + " version number");
  for (char c : part)
    if (!is_digit(c)) return make_error(std::string("unexpected character in ") + what + " version number");
  // Leading zeros are refused before conversion, so "0" passes but "01" fails; since only digits
  // remain, from_chars can fail here only by overflow, which the error names.
  if (part.size() > 1 && part[0] == '0')
    return make_error(std::string("invalid leading zero in ") + what + " version number");
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (ec != std::errc() || end != part.data() + part.size())
    return make_error(std::string("value of ") + what + " version number exceeds u64::MAX");
  return value;
}

// Dot-separated identifiers; numeric ones in a pre-release have no leading zero.
Status identifiers(std::string_view text, bool pre_release) {
  // Build metadata allows leading zeros in numeric identifiers; only the pre-release forbids them
  // below.
  const char* what = pre_release ? "pre-release" : "build metadata";
  if (text.empty()) return make_error(std::string("empty identifier segment in ") + what);
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    // For the last identifier dot is npos and substr takes the rest, otherwise the length is dot -
    // start; "rc.1" gives "rc" then "1".
    const std::string_view id =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (id.empty()) return make_error(std::string("empty identifier segment in ") + what);
    bool numeric = true;
    for (char c : id) {
      if (!is_ident_char(c)) return make_error(std::string("unexpected character in ") + what);
      numeric = numeric && is_digit(c);
    }
    if (pre_release && numeric && id.size() > 1 && id[0] == '0')
      return make_error("invalid leading zero in pre-release identifier");
    if (dot == std::string_view::npos) return {};
    start = dot + 1;
  }
}

}  // namespace

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion v;
  std::string_view rest = text;
  // The '+' is cut first, so a '-' inside build metadata, as in "1.0.0+build-5", is not taken for
  // a pre-release.
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    v.build = std::string(rest.substr(plus + 1));
    if (auto ok = identifiers(v.build, false); !ok) return ok.error();
    rest = rest.substr(0, plus);
  }
  // The first '-' starts the pre-release, so "1.0.0-rc-1" gives the pre-release "rc-1".
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    v.pre_release = std::string(rest.substr(dash + 1));
    if (auto ok = identifiers(v.pre_release, true); !ok) return ok.error();
    rest = rest.substr(0, dash);
  }
  const auto d1 = rest.find('.');
  if (d1 == std::string_view::npos) return make_error("unexpected end of input while parsing minor version number");
  const auto d2 = rest.find('.', d1 + 1);
  if (d2 == std::string_view::npos) return make_error("unexpected end of input while parsing patch version number");
  auto major = number(rest.substr(0, d1), "major");
  if (!major) return major.error();
  auto minor = number(rest.substr(d1 + 1, d2 - d1 - 1), "minor");
  if (!minor) return minor.error();
  auto patch = number(rest.substr(d2 + 1), "patch");
  if (!patch) return patch.error();
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

}  // namespace parlune
