// Percent-encoding, UTF-8 decoding and application/x-www-form-urlencoded.

#include <array>

#include "base/url_internal.h"

namespace parlune::url::detail {
namespace {

// Every byte outside 0x20..0x7E, meaning C0 controls, DEL and all non-ASCII bytes, belongs to
// every set. Each case lists only the printable ASCII characters that its set adds. For example,
// kQuery adds space, '"', '#', '<' and '>', and kSpecialQuery adds '\'' on top of those.
constexpr bool member(int c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  auto has = [c](std::string_view chars) { return chars.find(static_cast<char>(c)) != std::string_view::npos; };
  switch (set) {
    case EncodeSet::kC0Control: return false;
    case EncodeSet::kFragment: return has(" \"<>`");
    case EncodeSet::kQuery: return has(" \"#<>");
    case EncodeSet::kSpecialQuery: return has(" \"#<>'");
    case EncodeSet::kPath: return has(" \"#<>?^`{}");
    case EncodeSet::kUserinfo: return has(" \"#<>?^`{}/:;=@[\\]|");
    case EncodeSet::kComponent: return has(" \"#<>?^`{}/:;=@[\\]|$%&+,");
    case EncodeSet::kFormUrlencoded: return has(" \"#<>?^`{}/:;=@[\\]|$%&+,!'()~");
  }
  // Reached only for a value outside the listed enumerators, and such a set encodes every byte.
  return true;
}

// One bit per encode set and byte: bit n is set when the byte belongs to set n.
constexpr std::array<std::uint8_t, 256> make_sets() {
  // Set s gets bit 1 << s, where s is its enumerator value, for each s from 0 through
  // kFormUrlencoded, so those values must stay below 8 to fit in a uint8_t.
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    for (int s = 0; s <= static_cast<int>(EncodeSet::kFormUrlencoded); ++s) {
      if (member(c, static_cast<EncodeSet>(s))) t[c] |= static_cast<std::uint8_t>(1u << s);
    }
  }
  return t;
}

// Built at compile time, so testing whether a byte needs encoding is one lookup and one mask.
constexpr std::array<std::uint8_t, 256> kSets = make_sets();

// Escapes use upper-case hex digits. For example, byte 0xE9 becomes "%E9".
constexpr char kHex[] = "0123456789ABCDEF";

}  // namespace

// Bytes that need no encoding are copied a whole run at a time, and each member byte of `set`
// becomes "%XY". For example, "a b" with kQuery appends "a", then "%20" (0x20 >> 4 = 2 and 0x20 &
// 15 = 0), then "b".
void append_percent_encoded(std::string_view in, EncodeSet set, std::string& out) {
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << static_cast<int>(set));
  std::size_t run = 0;  // start of the pending run of bytes that need no encoding
  for (std::size_t i = 0; i < in.size(); ++i) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (kSets[c] & bit) {
      out.append(in.data() + run, i - run);
      const char esc[3] = {'%', kHex[c >> 4], kHex[c & 15]};
      out.append(esc, 3);
      run = i + 1;
    }
  }
  // Flushes the last pending run. Empty input appends nothing.
  out.append(in.data() + run, in.size() - run);
}

// The output is not checked as UTF-8. A '%' that is not followed by two characters that hex_value
// accepts is copied as-is, and scanning resumes at the next character. For example, "a%4" and
// "%4G" keep their '%'.
void append_percent_decoded(std::string_view in, std::string& out) {
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size()) {
      const int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(in[i]);
  }
}

namespace {

// Length of the well-formed UTF-8 sequence at s[i], or 0 when the bytes there
// are not one; `bad` then receives the length of the maximal subpart to replace.
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t& bad) {
  // `bad` is written only when 0 is returned, and ASCII returns 1 at once. C0, C1, F5..FF and a
  // continuation byte in lead position give bad = 1.
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return 1;
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    // Narrowing the second byte's range rejects overlong forms after E0 and F0, surrogates after
    // ED, and values above U+10FFFF after F4.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    bad = 1;
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) {
      // bad = k covers the lead and the k - 1 continuation bytes that were accepted. The offending
      // byte is not covered, so it starts the next attempt. For example, "\xE2\x41" gives bad = 1,
      // which yields U+FFFD followed by 'A'.
      bad = k;
      return 0;
    }
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (b < lo || b > hi) {
      bad = k;
      return 0;
    }
    // Only the second byte has a narrowed range, and later bytes accept 0x80..0xBF.
    lo = 0x80, hi = 0xBF;
  }
  return need + 1;
}

}  // namespace

// Empty input is valid. ASCII bytes skip the classifier.
bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0, bad = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = utf8_sequence(bytes, i, bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Each maximal invalid subpart becomes one U+FFFD. For example, a trailing "\xE2\x82" becomes one
// replacement, not two. Progress is guaranteed because `bad` is at least 1.
void append_utf8_lossy(std::string_view bytes, std::string& out) {
  std::size_t i = 0, bad = 0;
  while (i < bytes.size()) {
    const std::size_t n = utf8_sequence(bytes, i, bad);
    if (n == 0) {
      out.append("\xEF\xBF\xBD");
      i += bad;
    } else {
      out.append(bytes.data() + i, n);
      i += n;
    }
  }
}

}  // namespace parlune::url::detail

namespace parlune::url {
namespace {

using detail::hex_value;

// '+' is a space; percent escapes are bytes (so %2B stays a '+').
std::string decode_form_part(std::string_view part) {
  std::string bytes;
  bytes.reserve(part.size());
  for (std::size_t i = 0; i < part.size(); ++i) {
    const char c = part[i];
    if (c == '+') {
      bytes.push_back(' ');
    } else if (c == '%' && i + 2 < part.size() && hex_value(part[i + 1]) >= 0 && hex_value(part[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex_value(part[i + 1]) * 16 + hex_value(part[i + 2])));
      i += 2;
    } else {
      bytes.push_back(c);
    }
  }
  // Decoded bytes that are not UTF-8 go through the same lossy replacement as the rest of the URL
  // code.
  if (detail::is_valid_utf8(bytes)) return bytes;
  std::string text;
  detail::append_utf8_lossy(bytes, text);
  return text;
}

}  // namespace

// Splits on '&' and skips empty pieces, such as those from "&&", a leading or trailing '&', or an
// empty query. The name ends at the first '=', so the value may itself contain '='. A piece
// without '=' gets an empty value. For example, "a=1&&b&c=x=y+z" gives (a,1), (b,""), (c,"x=y z").
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> items;
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view piece = query.substr(start, end - start);
    if (!piece.empty()) {
      const std::size_t eq = piece.find('=');
      const std::string_view name = piece.substr(0, eq);
      const std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
      items.emplace_back(decode_form_part(name), decode_form_part(value));
    }
    // When end is query.size(), start becomes size + 1, which ends the loop under the `<=` test.
    start = end + 1;
  }
  return items;
}

// Names are compared after decoding, so "%74opic" also matches, and the first match wins. "topic="
// gives an empty string, while a missing query or a missing name gives nullopt.
std::optional<std::string> url_topic(const Url& url) {
  if (!url.query()) return std::nullopt;
  for (auto& [name, value] : parse_form_urlencoded(*url.query())) {
    if (name == "topic") return std::move(value);
  }
  return std::nullopt;
}

}  // namespace parlune::url
