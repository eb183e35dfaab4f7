#include "base/page_json.h"

#include <algorithm>

namespace parlune {

namespace {

using json = nlohmann::json;

// Marks a binary value as an integer kept by its digits; JSON text never yields binary values.
constexpr std::uint64_t kBigIntegerSubtype = 0x1b;

std::optional<unsigned> hex4(std::span<const char> text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  unsigned unit = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    unit <<= 4;
    if (c >= '0' && c <= '9') unit |= unsigned(c - '0');
    else if (c >= 'a' && c <= 'f') unit |= unsigned(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') unit |= unsigned(c - 'A' + 10);
    else return std::nullopt;
  }
  return unit;
}

bool is_high(unsigned unit) { return unit >= 0xd800 && unit <= 0xdbff; }
bool is_low(unsigned unit) { return unit >= 0xdc00 && unit <= 0xdfff; }

// Backslashes stand only inside strings in JSON, so every one starts an escape; text
// that is not JSON is left for the parser to refuse.
void make_escapes_well_formed(std::span<char> text) {
  constexpr std::string_view kReplacement = "\\ufffd";
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '\\') {
      ++i;
      continue;
    }
    if (i + 1 >= text.size() || text[i + 1] != 'u') {
      i += 2;
      continue;
    }
    const auto unit = hex4(text, i + 2);
    if (!unit) {
      i += 2;
      continue;
    }
    if (is_high(*unit) && i + 7 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u') {
      if (const auto next = hex4(text, i + 8); next && is_low(*next)) {
        i += 12;  // a pair
        continue;
      }
    }
    if (is_high(*unit) || is_low(*unit)) std::copy(kReplacement.begin(), kReplacement.end(), text.begin() + long(i));
    i += 6;
  }
}

bool integer_form(std::string_view token) {
  if (token.starts_with('-')) token.remove_prefix(1);
  return !token.empty() && std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The library's tree builder, but an integer that overflowed into floating point
// keeps its digits.
class PageJsonBuilder : public nlohmann::detail::json_sax_dom_parser<json> {
 public:
  explicit PageJsonBuilder(json& root) : json_sax_dom_parser(root, false) {}

  bool number_float(double value, const std::string& token) {
    if (!integer_form(token)) return json_sax_dom_parser::number_float(value, token);
    json::binary_t digits(std::vector<std::uint8_t>(token.begin(), token.end()), kBigIntegerSubtype);
    return binary(digits);
  }
};

}  // namespace

std::optional<json> parse_page_json(std::span<char> text) {
  make_escapes_well_formed(text);
  json root;
  PageJsonBuilder builder(root);
  const bool parsed = json::sax_parse(text.begin(), text.end(), &builder);
  if (!parsed || builder.is_errored()) return std::nullopt;
  return root;
}

std::optional<std::string_view> big_integer_text(const json& value) {
  if (!value.is_binary()) return std::nullopt;
  const auto& digits = value.get_binary();
  if (!digits.has_subtype() || digits.subtype() != kBigIntegerSubtype) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(digits.data()), digits.size());
}

}  // namespace parlune
