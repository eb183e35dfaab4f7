#pragma once
// The pages the program carries inside itself: compressed page texts and the
// content-security-policy hashes of their inline scripts.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace parlune {

enum class HashKind { script, style };

// Stands for the nonce attribute value of every style element in a stored page; the page
// server puts a fresh number in its place at each serving. The packer checks that it
// occurs nowhere else.
inline constexpr std::string_view kStyleNoncePlaceholder = "__PARLUNE_STYLE_NONCE__";

struct PageHash {
  HashKind kind = HashKind::script;
  std::string_view source;  // 'sha256-<base64>'
};

class EmbeddedPages {
 public:
  virtual ~EmbeddedPages() = default;
  // Compressed bytes of the page stored under `key` ("/index.html"); exact match.
  virtual std::optional<std::span<const std::uint8_t>> page(std::string_view key) const = 0;
  // The global hashes followed by the page's own.
  virtual std::vector<PageHash> hashes(std::string_view key) const = 0;
};

}  // namespace parlune
