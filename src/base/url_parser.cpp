// The basic URL parser: the state machine that turns input into a URL record.

#include <climits>

#include "base/url_internal.h"

namespace parlune::url::detail {
namespace {

// Each loop step handles the code point at p in the current state; a state that wants the next
// state to see the same code point steps p back by one.
enum class State : std::uint8_t {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

// Returned by at() past the end; every state treats it as end of input.
constexpr int kEof = -1;
// Limit on both the raw input and the serialized href.
constexpr std::size_t kMaxLength = UINT32_MAX;

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view s) {
  return s.size() >= 2 && is_windows_drive_letter(s.substr(0, 2)) &&
         (s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#');
}

// "%2e" and "%2E" count as a dot in dot segments.
bool is_pct_2e(std::string_view s) { return s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e'; }

bool is_single_dot(std::string_view s) { return s == "." || is_pct_2e(s); }

// Matches "..", ".%2e", "%2e." and "%2e%2e" by length, with either case of the escape.
bool is_double_dot(std::string_view s) {
  switch (s.size()) {
    case 2: return s == "..";
    case 4: return (s[0] == '.' && is_pct_2e(s.substr(1))) || (s[3] == '.' && is_pct_2e(s.substr(0, 3)));
    case 6: return is_pct_2e(s.substr(0, 3)) && is_pct_2e(s.substr(3));
    default: return false;
  }
}

// The first segment of a (non-opaque) path, e.g. "C:" of "/C:/x".
std::string_view first_segment(std::string_view path) {
  if (path.empty()) return {};
  const std::size_t end = path.find('/', 1);
  // path starts with '/', so the segment begins at 1: "/C:/x" and "/C:" both give "C:", and an
  // empty path gives an empty view.
  return path.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
}

}  // namespace

// Removes the last segment by cutting at the last '/': "/a/b" becomes "/a", "/a" becomes "", and
// an empty path stays empty.
void Parser::shorten_path(Url& url) {
  std::string& path = url.path_;
  // A file path made only of a normalized drive letter, such as "/C:", is kept, so ".." cannot
  // remove the drive.
  if (url.scheme_ == "file" && !path.empty() && path.find('/', 1) == std::string::npos &&
      is_normalized_windows_drive_letter(first_segment(path))) {
    return;
  }
  const std::size_t last = path.rfind('/');
  if (last != std::string::npos) path.resize(last);
}

void Parser::copy_authority(Url& url, const Url& base) {
  url.username_ = base.username_;
  url.password_ = base.password_;
  url.host_ = base.host_;
  url.port_ = base.port_;
}

// Turns a Failure into an Error that carries its text.
Error Parser::fail(Failure failure) { return make_error(std::string(failure_text(failure))); }

Result<Url> Parser::run(std::string_view raw, const Url* base) {
  // Oversized input fails before any copy is made.
  if (raw.size() > kMaxLength) return fail(Failure::kOverflow);

  // Leading and trailing C0 controls and spaces go; tabs and newlines go
  // anywhere; invalid UTF-8 reads as U+FFFD.
  std::size_t b = 0, e = raw.size();
  while (b < e && static_cast<unsigned char>(raw[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(raw[e - 1]) <= 0x20) --e;
  std::string_view in = raw.substr(b, e - b);
  std::string cleaned;
  // Invalid UTF-8 is rewritten into cleaned, and in then views that copy.
  if (!is_valid_utf8(in)) {
    append_utf8_lossy(in, cleaned);
    in = cleaned;
  }
  // Tabs and newlines are removed only when present, which saves a copy otherwise.
  if (in.find_first_of("\t\n\r") != std::string_view::npos) {
    // A separate string is needed because in may still view cleaned, which is replaced only after
    // the loop.
    std::string without;
    without.reserve(in.size());
    for (char c : in) {
      if (c != '\t' && c != '\n' && c != '\r') without.push_back(c);
    }
    cleaned = std::move(without);
    in = cleaned;
  }

  Url url;
  State state = State::kSchemeStart;
  std::string buffer;  // scheme, then path segment being built
  std::string host;
  // Only an out parameter for parse_host, which sets it on every failing return, so the start
  // value is never reported.
  Failure failure = Failure::kEmptyHost;
  // at_sign_seen and password_token_seen carry credential parsing across several '@';
  // inside_brackets stops a ':' inside an IPv6 literal from starting the port.
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  // Offsets into in where the pending authority text and the host text begin.
  std::ptrdiff_t auth_start = 0, host_start = 0;
  std::uint32_t port_value = 0;
  // Tells an empty port as in "h:", which stays unset, from a real port value.
  bool port_digits = false;
  const auto n = static_cast<std::ptrdiff_t>(in.size());
  auto at = [&](std::ptrdiff_t i) -> int { return i < n ? static_cast<unsigned char>(in[i]) : kEof; };

  // p runs one past the end so the last step sees kEof; the check at the bottom stops the loop
  // after that step.
  for (std::ptrdiff_t p = 0;; ++p) {
    const int c = at(p);
    switch (state) {
      case State::kSchemeStart:
        if (is_ascii_alpha(c)) {
          buffer.push_back(ascii_lower(static_cast<char>(c)));
          state = State::kScheme;
        } else {
          state = State::kNoScheme;
          // No letter first: the code point is reconsumed as part of a schemeless reference.
          --p;
        }
        break;

      case State::kScheme:
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer.push_back(ascii_lower(static_cast<char>(c)));
        } else if (c == ':') {
          url.scheme_ = buffer;
          buffer.clear();
          url.special_ = is_special_scheme(url.scheme_);
          if (url.scheme_ == "file") {
            state = State::kFile;
          } else if (url.special_ && base != nullptr && base->scheme_ == url.scheme_) {
            state = State::kSpecialRelativeOrAuthority;
          } else if (url.special_) {
            state = State::kSpecialAuthoritySlashes;
          } else if (at(p + 1) == '/') {
            state = State::kPathOrAuthority;
            ++p;
          } else {
            // Anything else after a non-special scheme, e.g. "mailto:x", is an opaque path.
            url.opaque_path_ = true;
            state = State::kOpaquePath;
          }
        } else {
          // Not a scheme after all: start over as a relative reference.
          buffer.clear();
          state = State::kNoScheme;
          // p = -1 so the loop's increment restarts at 0: "a b" is reread from 'a' as a relative
          // reference.
          p = -1;
        }
        break;

      case State::kNoScheme:
        if (base == nullptr) return fail(Failure::kRelativeUrlWithoutBase);
        // An opaque-path base only takes a fragment-only reference such as "#x"; the '#' is
        // consumed here, so kFragment starts after it.
        if (base->opaque_path_ && c != '#') return fail(Failure::kRelativeUrlWithCannotBeABaseBase);
        if (base->opaque_path_) {
          url.scheme_ = base->scheme_;
          url.special_ = base->special_;
          url.path_ = base->path_;
          url.opaque_path_ = true;
          url.query_ = base->query_;
          url.fragment_.emplace();
          state = State::kFragment;
        } else {
          // Reconsume in kFile for a file base, otherwise in kRelative.
          state = base->scheme_ == "file" ? State::kFile : State::kRelative;
          --p;
        }
        break;

      case State::kSpecialRelativeOrAuthority:
        // With the base's scheme, "//" starts a new authority, and anything else is resolved
        // against the base.
        if (c == '/' && at(p + 1) == '/') {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::kRelative;
          --p;
        }
        break;

      case State::kPathOrAuthority:
        if (c == '/') {
          state = State::kAuthority;
          auth_start = p + 1;
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kRelative:
        url.scheme_ = base->scheme_;
        url.special_ = base->special_;
        if (c == '/' || (url.special_ && c == '\\')) {
          state = State::kRelativeSlash;
        } else {
          copy_authority(url, *base);
          url.path_ = base->path_;
          url.query_ = base->query_;
          if (c == '?') {
            url.query_.emplace();
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment_.emplace();
            state = State::kFragment;
          } else if (c != kEof) {
            url.query_.reset();
            shorten_path(url);
            state = State::kPath;
            --p;
          }
        }
        break;

      case State::kRelativeSlash:
        // The first '/' is already consumed: a second slash (either kind for special schemes)
        // starts a new authority, otherwise the base's authority is kept and the path starts fresh
        // from this code point.
        if (url.special_ && (c == '/' || c == '\\')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::kAuthority;
          auth_start = p + 1;
        } else {
          copy_authority(url, *base);
          state = State::kPath;
          --p;
        }
        break;

      case State::kSpecialAuthoritySlashes:
        // Without "//" the code point is reconsumed and any slashes are skipped in the next state,
        // so "http:example.com" gets the host example.com.
        state = State::kSpecialAuthorityIgnoreSlashes;
        if (c == '/' && at(p + 1) == '/') {
          ++p;
        } else {
          --p;
        }
        break;

      case State::kSpecialAuthorityIgnoreSlashes:
        // Any run of slashes and backslashes is skipped; the authority starts at the first other
        // code point, which is reconsumed.
        if (c != '/' && c != '\\') {
          state = State::kAuthority;
          auth_start = p;
          --p;
        }
        break;

      case State::kAuthority:
        if (c == '@') {
          // Everything up to the last '@' is credentials.
          std::string_view creds =
              in.substr(static_cast<std::size_t>(auth_start), static_cast<std::size_t>(p - auth_start));
          // Each '@' after the first is kept as "%40" in the field being filled, e.g. "a@b@h"
          // gives username "a%40b".
          if (at_sign_seen) (password_token_seen ? url.password_ : url.username_).append("%40");
          at_sign_seen = true;
          if (!password_token_seen) {
            // Only the first ':' splits; later colons are encoded into the password.
            const std::size_t colon = creds.find(':');
            append_percent_encoded(creds.substr(0, colon), EncodeSet::kUserinfo, url.username_);
            if (colon != std::string_view::npos) {
              password_token_seen = true;
              creds.remove_prefix(colon + 1);
            } else {
              creds = {};
            }
          }
          append_percent_encoded(creds, EncodeSet::kUserinfo, url.password_);
          auth_start = p + 1;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special_ && c == '\\')) {
          if (at_sign_seen && p == auth_start) return fail(Failure::kEmptyHost);
          // Rewinds so kHost rescans from just after the last '@', or from the authority's start
          // when there was none.
          p = auth_start - 1;
          host_start = auth_start;
          state = State::kHost;
        }
        break;

      case State::kHost:
        if (c == ':' && !inside_brackets) {
          if (p == host_start) return fail(Failure::kEmptyHost);
          const auto text = in.substr(static_cast<std::size_t>(host_start), static_cast<std::size_t>(p - host_start));
          if (!parse_host(text, !url.special_, host, failure)) return fail(failure);
          url.host_ = host;
          state = State::kPort;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special_ && c == '\\')) {
          if (url.special_ && p == host_start) return fail(Failure::kEmptyHost);
          const auto text = in.substr(static_cast<std::size_t>(host_start), static_cast<std::size_t>(p - host_start));
          if (!parse_host(text, !url.special_, host, failure)) return fail(failure);
          url.host_ = host;
          state = State::kPathStart;
          --p;
        } else if (c == '[') {
          inside_brackets = true;
        } else if (c == ']') {
          inside_brackets = false;
        }
        break;

      case State::kPort:
        if (is_ascii_digit(c)) {
          port_digits = true;
          // Accumulation stops past 65535, so long digit runs cannot overflow and still fail
          // below.
          if (port_value <= 65535) port_value = port_value * 10 + static_cast<std::uint32_t>(c - '0');
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special_ && c == '\\')) {
          if (port_digits) {
            if (port_value > 65535) return fail(Failure::kInvalidPort);
            if (static_cast<int>(port_value) == default_port(url.scheme_)) {
              url.port_.reset();
            } else {
              url.port_ = static_cast<std::uint16_t>(port_value);
            }
          }
          state = State::kPathStart;
          --p;
        } else {
          // Any other code point, such as a letter, makes the port invalid.
          return fail(Failure::kInvalidPort);
        }
        break;

      case State::kFile:
        url.scheme_ = "file";
        url.special_ = true;
        // file: always has a host, empty until a base or an authority sets one.
        url.host_.emplace();
        if (c == '/' || c == '\\') {
          state = State::kFileSlash;
        } else if (base != nullptr && base->scheme_ == "file") {
          url.host_ = base->host_;
          url.path_ = base->path_;
          url.query_ = base->query_;
          if (c == '?') {
            url.query_.emplace();
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment_.emplace();
            state = State::kFragment;
          } else if (c != kEof) {
            url.query_.reset();
            if (!starts_with_windows_drive_letter(in.substr(static_cast<std::size_t>(p)))) {
              shorten_path(url);
            } else {
              url.path_.clear();
            }
            state = State::kPath;
            --p;
          }
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state = State::kFileHost;
          host_start = p + 1;
        } else {
          if (base != nullptr && base->scheme_ == "file") {
            url.host_ = base->host_;
            const std::string_view drive = first_segment(base->path_);
            if (!starts_with_windows_drive_letter(in.substr(static_cast<std::size_t>(p))) &&
                is_normalized_windows_drive_letter(drive)) {
              url.path_.push_back('/');
              url.path_.append(drive);
            }
          }
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          const auto text = in.substr(static_cast<std::size_t>(host_start), static_cast<std::size_t>(p - host_start));
          // Steps back so the delimiter is handled by the next state.
          --p;
          if (is_windows_drive_letter(text)) {
            // "file://C:/x": the drive letter is the path's first segment.
            buffer.assign(text);
            // buffer now holds the drive letter, which the next kPath step appends as the first
            // segment with '|' turned into ':'.
            state = State::kPath;
          } else if (text.empty()) {
            url.host_.emplace();
            state = State::kPathStart;
          } else {
            if (!parse_host(text, false, host, failure)) return fail(failure);
            // "localhost" is stored as the empty host.
            if (host == "localhost") host.clear();
            url.host_ = host;
            state = State::kPathStart;
          }
        }
        break;

      case State::kPathStart:
        // For special schemes one leading slash of either kind is skipped, since kPath writes a
        // '/' before every segment.
        if (url.special_) {
          state = State::kPath;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.query_.emplace();
          state = State::kQuery;
        } else if (c == '#') {
          url.fragment_.emplace();
          state = State::kFragment;
        } else if (c != kEof) {
          state = State::kPath;
          if (c != '/') --p;
        }
        break;

      case State::kPath: {
        const bool slash = c == '/' || (url.special_ && c == '\\');
        if (c == kEof || slash || c == '?' || c == '#') {
          // ".." drops the last segment; at the end of the path a '/' is added, so "/a/b/.." gives
          // "/a/" and "/a/b/../c" gives "/a/c".
          if (is_double_dot(buffer)) {
            shorten_path(url);
            if (!slash) url.path_.push_back('/');
          } else if (is_single_dot(buffer)) {
            if (!slash) url.path_.push_back('/');
          } else {
            // A drive letter as the first segment of a file path is normalized, "C|" to "C:".
            if (url.scheme_ == "file" && url.path_.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
            url.path_.push_back('/');
            url.path_.append(buffer);
          }
          buffer.clear();
          if (c == '?') {
            url.query_.emplace();
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment_.emplace();
            state = State::kFragment;
          }
        } else {
          // Take the whole run up to the next delimiter at once.
          std::ptrdiff_t end = p + 1;
          while (end < n) {
            const char d = in[static_cast<std::size_t>(end)];
            if (d == '/' || d == '?' || d == '#' || (url.special_ && d == '\\')) break;
            ++end;
          }
          append_percent_encoded(in.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(end - p)),
                                 EncodeSet::kPath, buffer);
          // p stops before the delimiter so the next step ends the segment.
          p = end - 1;
        }
        break;
      }

      case State::kOpaquePath:
        if (c == '?') {
          url.query_.emplace();
          state = State::kQuery;
        } else if (c == '#') {
          url.fragment_.emplace();
          state = State::kFragment;
        } else if (c == ' ') {
          // A space right before the query or fragment is escaped so that it
          // survives being the end of the path.
          const int next = at(p + 1);
          url.path_.append(next == '?' || next == '#' ? "%20" : " ");
        } else if (c != kEof) {
          // The run also stops at a space, so each space goes through the branch above.
          std::ptrdiff_t end = p + 1;
          while (end < n && in[static_cast<std::size_t>(end)] != '?' && in[static_cast<std::size_t>(end)] != '#' &&
                 in[static_cast<std::size_t>(end)] != ' ') {
            ++end;
          }
          // Opaque paths escape only C0 controls and bytes above '~'.
          append_percent_encoded(in.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(end - p)),
                                 EncodeSet::kC0Control, url.path_);
          p = end - 1;
        }
        break;

      case State::kQuery:
        if (c == '#') {
          url.fragment_.emplace();
          state = State::kFragment;
        } else if (c != kEof) {
          // Everything up to '#' is encoded at once; special schemes also escape the apostrophe.
          std::size_t end = in.find('#', static_cast<std::size_t>(p));
          if (end == std::string_view::npos) end = in.size();
          append_percent_encoded(in.substr(static_cast<std::size_t>(p), end - static_cast<std::size_t>(p)),
                                 url.special_ ? EncodeSet::kSpecialQuery : EncodeSet::kQuery, *url.query_);
          p = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;

      case State::kFragment:
        if (c != kEof) {
          // The fragment runs to the end of input, so p jumps to the last byte and the next step
          // sees kEof.
          append_percent_encoded(in.substr(static_cast<std::size_t>(p)), EncodeSet::kFragment, *url.fragment_);
          p = n - 1;
        }
        break;
    }
    // Stops after the step that handled kEof at p == n.
    if (p >= n) break;
  }

  // The href is cached and its length checked again, since percent-encoding can make it up to
  // three times the input.
  url.href_ = serialize(url, false);
  if (url.href_.size() > kMaxLength) return fail(Failure::kOverflow);
  return url;
}

}  // namespace parlune::url::detail
