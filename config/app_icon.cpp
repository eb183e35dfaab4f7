#include "config/app_icon.h"

#include <array>
#include <cstdint>

namespace parlune {

namespace {

constexpr int kSize = 16;

constexpr double csqrt(double v) {
  if (v <= 0) return 0;
  double x = v > 1 ? v : 1;
  for (int i = 0; i < 40; ++i) x = 0.5 * (x + v / x);
  return x;
}

constexpr double clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// Drawn once at compile time: coverage of each pixel centre against three circles
// (disc edge, rim inner edge, mark), with one pixel of soft edge.
constexpr std::array<std::uint8_t, kSize * kSize * 4> draw() {
  std::array<std::uint8_t, kSize * kSize * 4> px{};
  constexpr double c = 7.5;
  constexpr double outer = 7.6, rim = 5.8, mark = 2.6;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const double d = csqrt((x - c) * (x - c) + (y - c) * (y - c));
      const double disc = clamp01(outer + 0.5 - d);     // inside the badge at all
      const double inner = clamp01(rim + 0.5 - d);      // inside the white face
      const double dot = clamp01(mark + 0.5 - d);       // inside the orange mark
      const double orange = (1 - inner) + dot * inner;  // rim or mark
      // Orange #F78429 blended with white by how much of the pixel is orange.
      const double r = 0xF7 * orange + 0xFF * (1 - orange);
      const double g = 0x84 * orange + 0xFF * (1 - orange);
      const double b = 0x29 * orange + 0xFF * (1 - orange);
      const int i = (y * kSize + x) * 4;
      px[i + 0] = static_cast<std::uint8_t>(r + 0.5);
      px[i + 1] = static_cast<std::uint8_t>(g + 0.5);
      px[i + 2] = static_cast<std::uint8_t>(b + 0.5);
      px[i + 3] = static_cast<std::uint8_t>(255 * disc + 0.5);
    }
  }
  return px;
}

constexpr auto kPixels = draw();
static_assert(kPixels.size() == 1024);

}  // namespace

RgbaImage app_icon() { return RgbaImage{kSize, kSize, {kPixels.begin(), kPixels.end()}}; }

}  // namespace parlune
