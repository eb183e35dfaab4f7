#pragma once
// Base64 with the standard alphabet and "=" padding (RFC 4648, section 4).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace parlune {

std::string base64_encode(std::span<const std::uint8_t> data);
std::string base64_encode(std::string_view data);
// Appends the encoding of `data` to `out`. Pieces whose sizes are multiples of three
// join into the encoding of their concatenation.
void base64_encode_append(std::span<const std::uint8_t> data, std::string& out);

// Strict: the length is a multiple of four, only the standard alphabet, padding only at
// the end; no white space. Anything else yields nothing.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace parlune
