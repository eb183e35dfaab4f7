/*
 * Compiles a pattern text shaped like a URL into one Component per URL field and tests parsed URLs
 * against it. compile splits the text at unescaped delimiters into scheme, credentials, host,
 * port, path, query and fragment, splits each part at unescaped '*' into literal pieces, and
 * rewrites each piece the way the parser writes that field. matches then checks every field of a
 * Url against its Component: the pieces must appear in order, with the first and last anchored at
 * the ends. Missing credentials and an empty or "/" path, query or fragment become "*", which
 * matches any value.
 */
#include "base/url_pattern.h"

#include <charconv>

#include "base/url_internal.h"

namespace parlune::url {
namespace {

using detail::EncodeSet;

Error pattern_error(std::string_view text, std::string_view why) {
  return make_error("invalid URL pattern \"" + std::string(text) + "\": " + std::string(why));
}

// Position of the first of `delims` not escaped by a backslash, or npos.
std::size_t find_unescaped(std::string_view s, std::string_view delims) {
  // A backslash skips the next character, so an escaped delimiter is never found.
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (delims.find(s[i]) != std::string_view::npos) {
      return i;
    }
  }
  return std::string_view::npos;
}

// Splits a component's pattern text at unescaped '*' into literal pieces.
// Pattern syntax beyond '*' and '\' escapes is refused.
bool split_pieces(std::string_view text, std::vector<std::string>& pieces, std::string& why) {
  // Starts with one empty piece and each unescaped '*' opens another, so "a*b" gives ["a", "b"]
  // and "*" gives ["", ""].
  pieces.assign(1, std::string());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      if (++i == text.size()) {
        why = "ends with an escape";
        return false;
      }
      // An escaped character, '*' included, is kept as a literal.
      pieces.back().push_back(text[i]);
    } else if (c == '*') {
      pieces.emplace_back();
    } else if (c == '(' || c == ')' || c == '{' || c == '}' || c == '+' || c == '?' ||
               (c == ':' && i + 1 < text.size() &&
                (detail::is_ascii_alpha(text[i + 1]) || text[i + 1] == '_' || text[i + 1] == '$' ||
                 static_cast<unsigned char>(text[i + 1]) >= 0x80))) {
      // Groups, modifiers and named parts such as ":id" are refused; a ':' not followed by a name
      // start stays literal.
      why = "unsupported pattern syntax '" + std::string(1, c) + "'";
      return false;
    } else {
      pieces.back().push_back(c);
    }
  }
  return true;
}

// A canonicalizer for literal pieces: percent-encodes them as the parser
// would, so that a pattern written with raw characters matches.
auto encoder(EncodeSet set) {
  return [set](std::string& piece) {
    std::string out;
    detail::append_percent_encoded(piece, set, out);
    piece = std::move(out);
    return true;
  };
}

}  // namespace

bool UrlPattern::Component::match(std::string_view value) const {
  // any is set only for a bare "*"; other all-wildcard forms such as "**" still match through the
  // general path below.
  if (any) return true;
  if (pieces.size() == 1) return value == pieces[0];
  const std::string& first = pieces.front();
  const std::string& last = pieces.back();
  // The value must hold the first and last pieces without overlap, so "a*a" rejects "a".
  if (value.size() < first.size() + last.size()) return false;
  if (value.substr(0, first.size()) != first || value.substr(value.size() - last.size()) != last) return false;
  // Between the fixed ends, each middle piece at its leftmost place.
  std::size_t pos = first.size();
  const std::size_t limit = value.size() - last.size();
  for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
    // Placing each middle piece at its leftmost spot leaves the most room for the rest, and limit
    // keeps it clear of the last piece: ["a", "b", "c"] on "axbyc" finds "b" at 2, ending at 3,
    // within limit 4.
    const std::size_t found = value.find(pieces[i], pos);
    if (found == std::string_view::npos || found + pieces[i].size() > limit) return false;
    pos = found + pieces[i].size();
  }
  return true;
}

Result<UrlPattern> UrlPattern::compile(std::string_view text) {
  UrlPattern p;
  p.text_ = std::string(text);
  std::string why;
  auto fail = [&](std::string_view reason) { return pattern_error(text, reason); };
  // Reads one component's text into `c`; `canon` rewrites each literal piece.
  auto component = [&](std::string_view part, Component& c, auto canon) -> bool {
    if (!split_pieces(part, c.pieces, why)) return false;
    c.any = c.pieces.size() == 2 && c.pieces[0].empty() && c.pieces[1].empty();
    for (auto& piece : c.pieces) {
      if (!canon(piece)) return false;
    }
    return true;
  };

  // Scheme.
  const std::size_t colon = find_unescaped(text, ":/?#");
  if (colon == std::string_view::npos || text[colon] != ':') return fail("no scheme");
  std::string_view rest = text.substr(colon + 1);
  const std::string_view scheme_text = text.substr(0, colon);
  bool scheme_ok = component(scheme_text, p.scheme_, [&](std::string& piece) {
    // Scheme pieces are lowercased and may hold only the characters the parser allows in a scheme.
    for (char& ch : piece) {
      ch = detail::ascii_lower(ch);
      if (!detail::is_ascii_alpha(ch) && !detail::is_ascii_digit(ch) && ch != '+' && ch != '-' && ch != '.') {
        why = "invalid scheme";
        return false;
      }
    }
    return true;
  });
  if (!scheme_ok) return fail(why);
  // Checked here because the empty text still splits into one empty piece that canon accepts.
  if (scheme_text.empty()) return fail("no scheme");
  const bool literal_scheme = p.scheme_.pieces.size() == 1;
  // For a wildcard scheme this is only its first piece, so it counts only when literal_scheme
  // holds.
  const std::string& scheme = p.scheme_.pieces[0];
  // A wildcard scheme is read as a web scheme.
  const bool special = !literal_scheme || detail::is_special_scheme(scheme);

  // Only patterns with an authority are accepted.
  if (rest.substr(0, 2) != "//") return fail("no host");
  rest.remove_prefix(2);

  // Split off the fragment, the query and the path.
  std::string_view fragment_text, query_text, path_text;
  // The fragment is cut first and the query next, so a '?' inside the fragment stays there; the
  // path keeps its leading '/'.
  if (std::size_t hash = find_unescaped(rest, "#"); hash != std::string_view::npos) {
    fragment_text = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  if (std::size_t q = find_unescaped(rest, "?"); q != std::string_view::npos) {
    query_text = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }
  std::string_view authority = rest;
  if (std::size_t slash = find_unescaped(rest, "/"); slash != std::string_view::npos) {
    authority = rest.substr(0, slash);
    path_text = rest.substr(slash);
  }

  // Credentials: absent ones match anything.
  std::string_view username_text = "*", password_text = "*";
  // The last '@' ends the credentials; with an '@' but no ':', the password text is empty and
  // matches only an empty password.
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    authority = authority.substr(at + 1);
    const std::size_t c = find_unescaped(userinfo, ":");
    username_text = userinfo.substr(0, c);
    password_text = c == std::string_view::npos ? std::string_view() : userinfo.substr(c + 1);
  }
  const auto userinfo_canon = encoder(EncodeSet::kUserinfo);
  if (!component(username_text, p.username_, userinfo_canon) ||
      !component(password_text, p.password_, userinfo_canon)) {
    return fail(why);
  }

  // Host and port.
  std::string_view host_text = authority, port_text;
  // For a bracketed host the port's ':' is searched only after ']', which skips the IPv6 colons.
  const std::size_t host_end = authority.substr(0, 1) == "[" ? authority.find(']') : 0;
  if (host_end == std::string_view::npos) return fail("unclosed IPv6 address");
  if (std::size_t c = authority.find(':', host_end); c != std::string_view::npos) {
    host_text = authority.substr(0, c);
    port_text = authority.substr(c + 1);
  }
  if (host_text.empty()) return fail("empty host");
  const bool host_ok = component(host_text, p.host_, [&](std::string& piece) {
    if (piece.empty()) return true;
    // Without '*' the host is one piece and goes through parse_host, so "EXAMPLE.com" becomes
    // "example.com" as in a parsed URL; pieces of a wildcard host are only lowercased for special
    // schemes and limited to plain host characters.
    if (host_text.find('*') == std::string_view::npos) {
      // A whole host: canonical as the parser writes it.
      Failure failure = Failure::kEmptyHost;
      std::string out;
      if (!detail::parse_host(piece, !special, out, failure)) {
        why = std::string(failure_text(failure));
        return false;
      }
      piece = std::move(out);
      return true;
    }
    for (char& ch : piece) {
      ch = special ? detail::ascii_lower(ch) : ch;
      if (!detail::is_ascii_alpha(ch) && !detail::is_ascii_digit(ch) && ch != '-' && ch != '.') {
        why = "a host with '*' takes only letters, digits, '-' and '.'";
        return false;
      }
    }
    return true;
  });
  if (!host_ok) return fail(why);

  const bool port_ok = component(port_text, p.port_, [&](std::string& piece) {
    // With a '*' in the port every piece must be empty, so only wildcard-only forms pass.
    if (p.port_.pieces.size() > 1) {
      if (!piece.empty()) why = "a port is digits or '*'";
      return piece.empty();
    }
    if (piece.empty()) return true;
    unsigned value = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (ec != std::errc() || end != piece.data() + piece.size() || value > 65535) {
      why = "invalid port number";
      return false;
    }
    piece = literal_scheme && static_cast<int>(value) == detail::default_port(scheme) ? std::string()
                                                                                      : std::to_string(value);
    return true;
  });
  if (!port_ok) return fail(why);

  // Path, query and fragment; empty ones (and a bare "/" path) match anything.
  if (path_text.empty() || path_text == "/") path_text = "*";
  if (query_text.empty()) query_text = "*";
  if (fragment_text.empty()) fragment_text = "*";
  // The query uses the set the parser would pick; a wildcard scheme counts as special.
  const EncodeSet query_set = special ? EncodeSet::kSpecialQuery : EncodeSet::kQuery;
  if (!component(path_text, p.path_, encoder(EncodeSet::kPath)) ||
      !component(query_text, p.query_, encoder(query_set)) ||
      !component(fragment_text, p.fragment_, encoder(EncodeSet::kFragment))) {
    return fail(why);
  }
  return p;
}

bool UrlPattern::matches(const Url& url) const {
  char port_buf[8];
  const char* port_end = port_buf;
  // The port digits go into a stack buffer; an absent port gives the empty view, which a pattern
  // without a port matches.
  if (url.port()) port_end = std::to_chars(port_buf, port_buf + sizeof port_buf, *url.port()).ptr;
  // An absent host, query or fragment compares as the empty string.
  const auto opt = [](const std::optional<std::string>& s) { return s ? std::string_view(*s) : std::string_view(); };
  return scheme_.match(url.scheme()) && host_.match(opt(url.host())) &&
         port_.match(std::string_view(port_buf, static_cast<std::size_t>(port_end - port_buf))) &&
         path_.match(url.path_view()) && query_.match(opt(url.query())) && fragment_.match(opt(url.fragment())) &&
         username_.match(url.username()) && password_.match(url.password());
}

}  // namespace parlune::url
