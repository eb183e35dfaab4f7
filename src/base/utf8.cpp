/*
 * Walks UTF-8 through a single classifier, sequence_at, which returns the length of a well-formed
 * sequence or, negated, the length of the maximal invalid prefix to skip. decode_lossy turns each
 * such prefix into U+FFFD. next_at decodes one code point on top of the classifier and yields -1
 * for an invalid prefix. trim_white_space, count_scalars and first_scalars step through text with
 * next_at, so a whole invalid prefix is one unit and no cut falls inside a valid character.
 * invalid_reason stops at the first fault and tells a sequence truncated by the end of input apart
 * from other errors.
 */
#include "base/utf8.h"

#include <cstdint>

namespace parlune::utf8 {

namespace {

// U+FFFD in UTF-8.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid sequence at `at`, or of the maximal invalid prefix as a
// negative number (at least one byte).
int sequence_at(std::string_view s, std::size_t at) {
  // The second byte's bounds are narrowed to rule out overlong forms, surrogates and values above
  // U+10FFFF. For example, "\xF0\x80" returns -1 because 0x80 is below 0x90, and the lone 0x80
  // then returns -1 again.
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t lead = byte(at);
  if (lead < 0x80) return 1;
  int need = 0;
  std::uint8_t lower = 0x80, upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    return -1;
  }
  for (int i = 1; i <= need; ++i) {
    // A sequence cut off by the end of input covers the lead plus the i - 1 continuation bytes
    // that were present.
    if (at + i >= s.size()) return -i;
    const std::uint8_t next = byte(at + i);
    if (next < lower || next > upper) return -i;
    lower = 0x80;
    upper = 0xBF;
  }
  return need + 1;
}

}  // namespace

// The reserve is only a hint. Each invalid byte can grow into three output bytes.
std::string decode_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const int length = sequence_at(bytes, at);
    if (length > 0) {
      out.append(bytes.substr(at, length));
      at += length;
    } else {
      out.append(kReplacement);
      at += -length;
    }
  }
  return out;
}

namespace {

// The code point at `at` and the offset after it; an invalid sequence reads as -1 over
// its maximal invalid prefix.
std::int32_t next_at(std::string_view s, std::size_t& at) {
  const int length = sequence_at(s, at);
  if (length < 0) {
    at += static_cast<std::size_t>(-length);
    return -1;
  }
  const auto byte = [&](int i) { return static_cast<std::uint8_t>(s[at + static_cast<std::size_t>(i)]); };
  // The mask keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three and 0x07 for four.
  // For example, "\xC3\xA9" gives (0x03 << 6) | 0x29 = 0xE9.
  std::int32_t c = length == 1 ? byte(0) : byte(0) & (0xFF >> (length + 1));
  for (int i = 1; i < length; ++i) c = (c << 6) | (byte(i) & 0x3F);
  at += static_cast<std::size_t>(length);
  return c;
}

// The Unicode White_Space property, a set the standard keeps stable.
bool white_space(std::int32_t c) {
  // -1, the result for an invalid sequence, is never white space.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

// The result is a view, so `text` must outlive it. For example, "  a b\xC2\xA0" gives "a b".
std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!white_space(next_at(text, next))) break;
    begin = next;
  }
  // Stays at begin when nothing but white space follows, which yields an empty view.
  std::size_t end = begin;  // the end of the last character that is not white space
  for (std::size_t at = begin; at < text.size();) {
    // next_at advances `at`, so end lands just after each character that is not white space.
    if (!white_space(next_at(text, at))) end = at;
  }
  return text.substr(begin, end - begin);
}

std::size_t count_scalars(std::string_view text) {
  std::size_t count = 0;
  // A truncated "\xE2\x82" counts as one.
  for (std::size_t at = 0; at < text.size(); ++count) next_at(text, at);
  return count;
}

std::string_view first_scalars(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  // Stops after `count` units or at the end. A count of 0 gives an empty view.
  for (std::size_t taken = 0; taken < count && at < text.size(); ++taken) next_at(text, at);
  return text.substr(0, at);
}

std::optional<std::string> invalid_reason(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const int length = sequence_at(bytes, at);
    if (length > 0) {
      at += static_cast<std::size_t>(length);
      continue;
    }
    const std::size_t bad = static_cast<std::size_t>(-length);
    const auto lead = static_cast<std::uint8_t>(bytes[at]);
    // The error is "incomplete" only when a plausible lead's invalid prefix reaches the end of
    // input. For example, "ab\xE2\x82" reports index 2, while "\xE2\x41" is an invalid sequence of
    // 1 byte at index 0.
    if (lead >= 0xC2 && lead <= 0xF4 && at + bad == bytes.size())
      return "incomplete utf-8 byte sequence from index " + std::to_string(at);
    return "invalid utf-8 sequence of " + std::to_string(bad) + " bytes from index " + std::to_string(at);
  }
  return std::nullopt;
}

}  // namespace parlune::utf8
