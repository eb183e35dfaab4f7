// The badge's text and image: no window or tray involved, so every platform builds it.
#include "platform/text_disc.h"
#include "shell/badge.h"

namespace parlune {
namespace {

constexpr std::uint32_t kBadgeSize = 16;
constexpr platform::Rgb kDiscColour{255, 59, 30};
constexpr platform::Rgb kTextColour{255, 255, 255};
constexpr const char* kBadgeFace = "Arial";

}  // namespace

std::string badge_text(std::uint32_t count) {
  if (count == 0) return {};
  if (count >= 100) return "99+";
  return std::to_string(count);
}

int badge_font_height(std::uint32_t count) {
  if (count == 0) return 0;
  if (count < 10) return 11;
  if (count < 100) return 9;
  return 8;
}

RgbaImage badge_image(std::uint32_t count) {
  return platform::draw_text_disc(platform::TextDisc{
      .size = kBadgeSize,
      .disc = kDiscColour,
      .text_colour = kTextColour,
      .text = badge_text(count),
      .font_height = badge_font_height(count),
      .face = kBadgeFace,
      .bold = true,
  });
}

}  // namespace parlune
