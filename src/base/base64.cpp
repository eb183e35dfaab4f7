/*
 * Base64 encoding and strict decoding built on OpenSSL's block functions. Encoding sizes the
 * output for the whole input plus the NUL that EVP_EncodeBlock writes, encodes in slices and trims
 * to the characters written. Decoding checks length, padding and alphabet itself, then hands whole
 * quads to EVP_DecodeBlock and removes the bytes that padding added.
 */
#include "base/base64.h"

#include <openssl/evp.h>

#include <algorithm>

namespace parlune {
namespace {

bool in_alphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

void base64_encode_append(std::span<const std::uint8_t> data, std::string& out) {
  if (data.empty()) return;
  std::size_t written = out.size();
  // For 5 bytes this reserves 4*((5+2)/3) = 8 characters plus one for the NUL, and the final
  // resize drops the NUL.
  out.resize(written + 4 * ((data.size() + 2) / 3) + 1);  // EVP_EncodeBlock writes a terminating NUL
  // EVP_EncodeBlock takes an int length; encode in slices that stay far below it.
  constexpr std::size_t kSlice = 3 * (1u << 28);
  for (std::size_t at = 0; at < data.size(); at += kSlice) {
    const std::size_t n = std::min(kSlice, data.size() - at);
    written += static_cast<std::size_t>(
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written), data.data() + at, static_cast<int>(n)));
  }
  out.resize(written);
}

std::string base64_encode(std::span<const std::uint8_t> data) {
  std::string out;
  base64_encode_append(data, out);
  return out;
}

std::string base64_encode(std::string_view data) {
  return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  // Only the last two characters can count as padding, so "QQ==" gives 2. An '=' anywhere earlier
  // fails the alphabet check below.
  if (!text.empty() && text.back() == '=') ++padding;
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    if (!in_alphabet(text[i])) return std::nullopt;
  }
  // Three bytes per quad is the most the text can yield, before padding is taken off.
  std::vector<std::uint8_t> out(text.size() / 4 * 3);
  // Whole quads only, so slicing at a multiple of four keeps them intact.
  constexpr std::size_t kSlice = 4 * (1u << 28);
  std::size_t written = 0;
  for (std::size_t at = 0; at < text.size(); at += kSlice) {
    const std::size_t n = std::min(kSlice, text.size() - at);
    const int got = EVP_DecodeBlock(out.data() + written, reinterpret_cast<const unsigned char*>(text.data() + at),
                                    static_cast<int>(n));
    if (got < 0) return std::nullopt;
    written += static_cast<std::size_t>(got);
  }
  // EVP_DecodeBlock counts a padded quad as three bytes, so "QQ==" decodes to 3 and keeps 3 - 2 =
  // 1. Empty text ends with zero bytes.
  out.resize(written - padding);
  return out;
}

}  // namespace parlune
