#pragma once
// Pieces shared by the URL parser's source files.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/url.h"

namespace parlune::url::detail {

// The percent-encode sets of the URL standard. From kPath on each set holds
// the one before it; kSpecialQuery's ' comes back only in kFormUrlencoded.
enum class EncodeSet : std::uint8_t {
  kC0Control,       // C0 controls and everything above '~'
  kFragment,        // C0 + space " < > `
  kQuery,           // C0 + space " # < >
  kSpecialQuery,    // query + '
  kPath,            // query + ? ` { } ^
  kUserinfo,        // path + / : ; = @ [ \ ] |
  kComponent,       // userinfo + $ % & + ,
  kFormUrlencoded,  // component + ! ' ( ) ~
};

// Appends `in` with every byte of `set` written as %XX.
void append_percent_encoded(std::string_view in, EncodeSet set, std::string& out);
// Appends the bytes `in` stands for: each valid %XX becomes its byte.
void append_percent_decoded(std::string_view in, std::string& out);

bool is_valid_utf8(std::string_view bytes);
// Appends `bytes` decoded as UTF-8, each invalid sequence (maximal subpart)
// replaced by U+FFFD.
void append_utf8_lossy(std::string_view bytes, std::string& out);

inline bool is_ascii_alpha(int c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_hex(int c) { return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(c | 0x20);
  return (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
}
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c; }

// Default port of a special scheme; -1 for none (file:, non-special schemes).
int default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

// The basic URL parser and the serializer; friends of Url.
class Parser {
 public:
  static Result<Url> run(std::string_view input, const Url* base);
  static std::string serialize(const Url& url, bool exclude_fragment);

 private:
  static void shorten_path(Url& url);
  static void copy_authority(Url& url, const Url& base);
  static Error fail(Failure failure);
};

// The host parser. On success `out` holds the serialized host.
bool parse_host(std::string_view input, bool is_opaque, std::string& out, Failure& failure);

}  // namespace parlune::url::detail
