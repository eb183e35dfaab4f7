#pragma once

#include <cstdint>
#include <vector>

namespace parlune::fw {

// RGBA pixels, 4 bytes a pixel, rows top to bottom.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
  bool operator==(const Image&) const = default;
};

}  // namespace parlune::fw
