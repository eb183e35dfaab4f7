// The Linux drawing of the badge is kept as a fixture, which the Windows build compares
// its GDI drawing with; this keeps that fixture true.
#include <gtest/gtest.h>

#include <sstream>

#include "fixtures/badge_linux_pixels.h"
#include "fixtures/badge_pixel_art.h"
#include "shell/badge.h"

namespace parlune {
namespace {

constexpr std::uint32_t kCounts[] = {0, 1, 7, 9, 10, 42, 99, 100, 4294967295u};

// The fixture's entries as they are written in its header.
std::string fixture_entries() {
  std::ostringstream out;
  for (std::uint32_t count : kCounts) {
    out << "    {" << count << "u,\n";
    std::istringstream rows(test::badge_pixel_art(badge_image(count)));
    for (std::string row; std::getline(rows, row);) out << "     \"" << row << "\\n\"\n";
    out << "    },\n";
  }
  return out.str();
}

TEST(BadgeFixture, LinuxDrawingMatchesTheFixture) {
  bool same = std::size(test::kLinuxBadgePixels) == std::size(kCounts);
  for (std::size_t i = 0; same && i < std::size(kCounts); ++i) {
    same = test::kLinuxBadgePixels[i].count == kCounts[i] &&
           test::kLinuxBadgePixels[i].art == test::badge_pixel_art(badge_image(kCounts[i]));
  }
  EXPECT_TRUE(same) << "The drawing has changed; the fixture's entries now read:\n" << fixture_entries();
}

}  // namespace
}  // namespace parlune
