#pragma once
// JSON text from a page, read the way a browser hands text on: strings are made well
// formed, and integers too large for 64 bits keep the digits the page sent.

#include <optional>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

namespace parlune {

// Parses `text`, editing it in place: an escape of an unpaired surrogate ("\ud800")
// becomes "\ufffd". An integer beyond 64 bits is kept as its digits (see
// big_integer_text) rather than rounded to floating point. Nothing when the text is
// not JSON.
std::optional<nlohmann::json> parse_page_json(std::span<char> text);

// The digits of an integer parse_page_json could not hold in 64 bits, as the page wrote them.
std::optional<std::string_view> big_integer_text(const nlohmann::json& value);

}  // namespace parlune
