#pragma once
// UTF-8 text from bytes that may not be UTF-8, and the few Unicode operations on it
// that the shell needs.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace parlune::utf8 {

// `bytes` as valid UTF-8: each maximal invalid subsequence becomes U+FFFD, as the
// Encoding Standard decodes.
std::string decode_lossy(std::string_view bytes);

// `text` without the characters of the Unicode White_Space property at either end
// (CR, LF, NBSP, ideographic space and the like). A view into `text`.
std::string_view trim_white_space(std::string_view text);

// The number of Unicode scalar values in `text`; an invalid byte counts as one.
std::size_t count_scalars(std::string_view text);

// The first `count` scalar values of `text` (all of it when it has fewer).
std::string_view first_scalars(std::string_view text, std::size_t count);

// Full Unicode lower-casing, the same for every locale (one character may become
// several). Invalid sequences become U+FFFD first.
std::string to_lower(std::string_view text);

// Why `bytes` is not valid UTF-8, naming the first fault and where it starts; none
// when it is valid.
std::optional<std::string> invalid_reason(std::string_view bytes);

}  // namespace parlune::utf8
