#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace parlune::fw {

// RGBA pixels, 4 bytes a pixel, rows top to bottom.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
  bool operator==(const Image&) const = default;
  // Pixels of its size: not empty, and 4 bytes for each.
  bool well_formed() const { return width > 0 && height > 0 && rgba.size() == std::size_t(width) * height * 4; }
};

}  // namespace parlune::fw
