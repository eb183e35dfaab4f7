#pragma once
// An empty page record: the context carries whatever pages it is given.

#include "config/embedded_pages.h"

namespace parlune::test {

class NoPages : public EmbeddedPages {
 public:
  std::optional<std::span<const std::uint8_t>> page(std::string_view) const override { return std::nullopt; }
  std::vector<PageHash> hashes(std::string_view) const override { return {}; }
};

}  // namespace parlune::test
