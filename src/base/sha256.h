#pragma once
// SHA-256 digests.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace parlune {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::span<const std::uint8_t> data);
Sha256Digest sha256(std::string_view data);

}  // namespace parlune
