// The badge drawn with GDI as the overlay's steps say, compared with the Linux drawing of
// the same counts, and shown on a real window's taskbar button.
#include <windows.h>
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "fixtures/badge_linux_pixels.h"
#include "fixtures/badge_pixel_art.h"
#include "platform/taskbar_badge.h"
#include "platform/win32/gdi_badge.h"
#include "platform/win32/wide.h"
#include "shell/badge.h"

namespace parlune {
namespace {

std::vector<std::string> rows_of(std::string_view art) {
  std::vector<std::string> rows;
  std::istringstream in{std::string(art)};
  for (std::string row; std::getline(in, row);) rows.push_back(row);
  return rows;
}

double centre_distance(int x, int y) { return std::hypot(x + 0.5 - 8, y + 0.5 - 8); }

struct Box {
  int left = 99, top = 99, right = -1, bottom = -1;
  bool empty() const { return right < 0; }
  double centre_x() const { return (left + right + 1) / 2.0; }
  double centre_y() const { return (top + bottom + 1) / 2.0; }
};

Box text_box(const std::vector<std::string>& rows) {
  Box box;
  for (int y = 0; y < int(rows.size()); ++y)
    for (int x = 0; x < int(rows[y].size()); ++x)
      if (rows[y][x] == '#' || rows[y][x] == '+')
        box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x), std::max(box.bottom, y)};
  return box;
}

// The face GDI takes for Arial, as the badge asks for it.
std::wstring face_for_arial() {
  HDC dc = ::CreateCompatibleDC(nullptr);
  HFONT font = ::CreateFontW(11, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Arial");
  HGDIOBJ old = ::SelectObject(dc, font);
  wchar_t face[LF_FACESIZE] = {};
  ::GetTextFaceW(dc, LF_FACESIZE, face);
  ::SelectObject(dc, old);
  ::DeleteObject(font);
  ::DeleteDC(dc);
  return face;
}

// The two drawings agree on the disc and its clear corners (they may differ only on the
// disc's rim, where each rasteriser rounds its own way) and on where the text stands.
TEST(Win32Badge, GdiDrawingAgreesWithTheLinuxDrawing) {
  // Without Arial or its metric twin the text takes another shape and size.
  const std::wstring face = face_for_arial();
  ASSERT_TRUE(face == L"Arial" || face == L"Liberation Sans")
      << "Arial is drawn as " << platform::win32::to_utf8(face) << ": install fonts-liberation2";
  for (const auto& linux_badge : test::kLinuxBadgePixels) {
    SCOPED_TRACE(linux_badge.count);
    const RgbaImage image = badge_image(linux_badge.count);
    ASSERT_EQ(image.width, 16u);
    ASSERT_EQ(image.height, 16u);
    const std::string art = test::badge_pixel_art(image);
    const auto windows = rows_of(art), linux = rows_of(linux_badge.art);
    ASSERT_EQ(windows.size(), 16u);
    ASSERT_EQ(linux.size(), 16u);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const bool clear = windows[y][x] == '.';
        const double d = centre_distance(x, y);
        if (d > 8.5) {
          EXPECT_TRUE(clear) << x << "," << y << "\n" << art;
        }
        if (d < 7) {
          EXPECT_FALSE(clear) << x << "," << y << "\n" << art;
        }
        if (d < 7 || d > 8.5) {
          EXPECT_EQ(clear, linux[y][x] == '.') << x << "," << y;
        }
      }
    }
    const Box mine = text_box(windows), theirs = text_box(linux);
    ASSERT_EQ(mine.empty(), theirs.empty()) << art;
    if (mine.empty()) continue;
    EXPECT_LE(std::abs(mine.centre_x() - theirs.centre_x()), 1.0) << art << linux_badge.art;
    EXPECT_LE(std::abs(mine.centre_y() - theirs.centre_y()), 1.0) << art << linux_badge.art;
    EXPECT_LE(std::abs((mine.right - mine.left) - (theirs.right - theirs.left)), 2) << art << linux_badge.art;
    EXPECT_LE(std::abs((mine.bottom - mine.top) - (theirs.bottom - theirs.top)), 1) << art << linux_badge.art;
  }
}

// The icon is made from the drawing's own pixels: nothing is lost on the way.
TEST(Win32Badge, IconBitmapsKeepTheDrawingsPixels) {
  for (std::uint32_t count : {0u, 7u, 42u, 100u}) {
    const RgbaImage image = badge_image(count);
    auto bitmaps = platform::win32::icon_bitmaps_of(image);
    ASSERT_TRUE(bitmaps) << bitmaps.error_text();
    auto back = platform::win32::rgba_of(*bitmaps, 16);
    ASSERT_TRUE(back) << back.error_text();
    EXPECT_EQ(*back, image) << count;
  }
}

// Every object a drawing makes is let go. Drawings that kept their brushes, pens and
// font would use up the process's GDI handles well before this many, and the last
// drawing would come out empty.
TEST(Win32Badge, ManyDrawingsLeaveNoObjectsBehind) {
  const std::string first = test::badge_pixel_art(badge_image(42));
  ASSERT_EQ(first.size(), 16u * 17);
  for (int i = 0; i < 12000; ++i) {
    auto bitmaps = platform::win32::icon_bitmaps_of(badge_image(42));
    ASSERT_TRUE(bitmaps) << i << ": " << bitmaps.error_text();
  }
  EXPECT_EQ(test::badge_pixel_art(badge_image(42)), first);
}

TEST(Win32Badge, OverlayIsSetAndRemovedOnARealWindow) {
  HWND window =
      ::CreateWindowExW(0, L"STATIC", L"main", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr) << "the wine prefix needs its null graphics driver";
  auto taskbar = platform::make_system_taskbar_badge("com.drovane.talk.desktop");
  platform::TaskbarWindow target{reinterpret_cast<std::uint64_t>(window), {}, {}};
  for (std::uint32_t count : {5u, 100u, 0u, 0u}) {
    Status shown = taskbar->show(target, count, count ? badge_image(count) : RgbaImage{});
    EXPECT_TRUE(shown) << count << ": " << shown.error_text();
  }
  // An image with no pixels cannot become an icon; the overlay is left as it was.
  EXPECT_FALSE(taskbar->show(target, 3, RgbaImage{}));
  // Without a handle there is no button to badge.
  EXPECT_EQ(taskbar->show(platform::TaskbarWindow{}, 3, badge_image(3)).error_text(), "the window has no handle");
  ::DestroyWindow(window);
}

}  // namespace
}  // namespace parlune
