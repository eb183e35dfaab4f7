#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace parlune {

// RGBA pixels, 4 bytes a pixel, not premultiplied, rows top to bottom.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
  bool operator==(const RgbaImage&) const = default;
  // Pixels of its size: not empty, and 4 bytes for each.
  bool well_formed() const { return width > 0 && height > 0 && rgba.size() == std::size_t(width) * height * 4; }
};

}  // namespace parlune
