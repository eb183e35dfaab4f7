// The unread badge: its text and image, the tray images, and set_badge_count against the
// headless framework with a recording taskbar.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "config/app_icon.h"
#include "config/window_table.h"
#include "platform/png.h"
#include "platform/posix/launcher_entry_badge.h"
#include "shell/badge.h"
#include "shell/commands.h"
#include "shell/tray_images.h"
#include "support/headless_app.h"

namespace parlune {
namespace {

using Pixel = std::array<std::uint8_t, 4>;

Pixel at(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &image.rgba[(std::size_t(y) * image.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

constexpr Pixel kDisc{255, 59, 30, 255};
constexpr Pixel kClear{0, 0, 0, 0};

// Text ink: white, or white blended into the red at the glyphs' soft edges.
bool ink(Pixel p) { return p[1] >= 150 && p[2] >= 150; }
bool white(Pixel p) { return p[0] == 255 && p[1] >= 240 && p[2] >= 240; }

// Pixel centres within the 16 x 16 disc.
bool in_disc(std::uint32_t x, std::uint32_t y) { return std::hypot(x + 0.5 - 8, y + 0.5 - 8) <= 8; }

struct Box {
  int left = 99, top = 99, right = -1, bottom = -1;
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
};

TEST(BadgeTest, TextAndFontHeightByCount) {
  struct Case {
    std::uint32_t count;
    std::string text;
    int height;
  };
  const std::vector<Case> cases = {{0, "", 0},    {1, "1", 11},  {7, "7", 11},    {9, "9", 11},           {10, "10", 9},
                                   {42, "42", 9}, {99, "99", 9}, {100, "99+", 8}, {4294967295u, "99+", 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    EXPECT_EQ(badge_text(c.count), c.text);
    EXPECT_EQ(badge_font_height(c.count), c.height);
  }
}

TEST(BadgeTest, RedDiscWithCentredWhiteTextAndClearCorners) {
  std::map<std::uint32_t, Box> text_boxes;
  for (std::uint32_t count : {0u, 1u, 7u, 42u, 99u, 100u, 4294967295u}) {
    SCOPED_TRACE(count);
    const RgbaImage image = badge_image(count);
    ASSERT_EQ(image.width, 16u);
    ASSERT_EQ(image.height, 16u);
    ASSERT_EQ(image.rgba.size(), 16u * 16 * 4);
    for (auto [x, y] : {std::pair{0u, 0u}, {15u, 0u}, {0u, 15u}, {15u, 15u}}) EXPECT_EQ(at(image, x, y), kClear);
    for (auto [x, y] : {std::pair{8u, 0u}, {0u, 8u}, {15u, 8u}, {8u, 15u}}) EXPECT_EQ(at(image, x, y), kDisc);

    Box box;
    int inked = 0, whites = 0;
    for (std::uint32_t y = 0; y < 16; ++y) {
      for (std::uint32_t x = 0; x < 16; ++x) {
        const Pixel p = at(image, x, y);
        EXPECT_EQ(p[3], in_disc(x, y) ? 255 : 0) << x << "," << y;  // hard-edged like the icon mask
        if (p[3] == 0) {
          EXPECT_EQ(p, kClear);
        }
        if (white(p)) ++whites;
        if (!ink(p)) continue;
        ++inked;
        EXPECT_TRUE(in_disc(x, y)) << x << "," << y;
        box = {std::min(box.left, int(x)), std::min(box.top, int(y)), std::max(box.right, int(x)),
               std::max(box.bottom, int(y))};
      }
    }
    if (count == 0) {
      EXPECT_EQ(inked, 0);
      EXPECT_EQ(at(image, 8, 8), kDisc);
      continue;
    }
    EXPECT_GT(whites, 2);
    // Centred on one line: the ink's middle is near the square's.
    EXPECT_LE(std::abs((box.left + box.right + 1) / 2.0 - 8), 1.5) << box.left << ".." << box.right;
    EXPECT_LE(std::abs((box.top + box.bottom + 1) / 2.0 - 8), 1.5) << box.top << ".." << box.bottom;
    text_boxes[count] = box;
  }
  // Smaller cells for longer texts: digits shrink from one to two, and again for "99+".
  EXPECT_GT(text_boxes[7].height(), text_boxes[42].height());
  EXPECT_GT(text_boxes[42].height(), text_boxes[100].height());
  EXPECT_GT(text_boxes[100].width(), text_boxes[99].width());
  EXPECT_EQ(badge_image(100), badge_image(4294967295u));
}

TEST(TrayImagesTest, MarkWithAndWithoutTheRedDot) {
  auto badge = platform::decode_png(tray_badge_png());
  auto plain = platform::decode_png(tray_plain_png());
  ASSERT_TRUE(badge.ok()) << badge.error_text();
  ASSERT_TRUE(plain.ok()) << plain.error_text();
  for (const RgbaImage* image : {&*badge, &*plain}) {
    ASSERT_EQ(std::make_pair(image->width, image->height), std::make_pair(128u, 128u));
    EXPECT_EQ(at(*image, 0, 127)[3], 0);                         // transparent outside the ring
    EXPECT_EQ(at(*image, 5, 64), (Pixel{245, 132, 39, 255}));    // the ring
    EXPECT_EQ(at(*image, 30, 64), (Pixel{255, 255, 255, 255}));  // the white disc
    EXPECT_EQ(at(*image, 50, 64), (Pixel{245, 132, 39, 255}));   // the emblem
  }
  // The red dot: only in the badge image, within columns 81-125 and rows 3-47,
  // reaching (nearly) every side of that square, with white around it.
  Box red;
  int plain_red = 0;
  for (std::uint32_t y = 0; y < 128; ++y) {
    for (std::uint32_t x = 0; x < 128; ++x) {
      if (at(*plain, x, y) == Pixel{230, 40, 40, 255}) ++plain_red;
      if (at(*badge, x, y) != Pixel{230, 40, 40, 255}) continue;
      red = {std::min(red.left, int(x)), std::min(red.top, int(y)), std::max(red.right, int(x)),
             std::max(red.bottom, int(y))};
    }
  }
  EXPECT_EQ(plain_red, 0);
  EXPECT_GE(red.left, 81);
  EXPECT_LE(red.right, 125);
  EXPECT_GE(red.top, 3);
  EXPECT_LE(red.bottom, 47);
  EXPECT_GE(red.width(), 42);
  EXPECT_GE(red.height(), 42);
  EXPECT_EQ(at(*badge, 103, 1), (Pixel{255, 255, 255, 255}));  // the rim above the dot
  EXPECT_EQ(at(*badge, 79, 25), (Pixel{255, 255, 255, 255}));  // and left of it
}

TEST(TrayImagesTest, DamagedDataIsAnErrorNotACrash) {
  auto png = tray_badge_png();
  for (std::span<const std::uint8_t> data : {png.first(png.size() / 2), png.first(0), png.subspan(8)}) {
    SCOPED_TRACE(data.size());
    auto decoded = platform::decode_png(data);
    EXPECT_FALSE(decoded.ok());
    if (!decoded.ok()) {
      EXPECT_FALSE(decoded.error_text().empty());
    }
  }
}

// Records what the shell asks of the taskbar, and changes the window icon as the Linux
// badge does when asked to.
class RecordingTaskbar : public platform::TaskbarBadge {
 public:
  struct Call {
    std::optional<std::uint64_t> handle;
    std::uint32_t count;
    RgbaImage icon;
    RgbaImage badge;
  };
  Status show(const platform::TaskbarWindow& window, std::uint32_t count, const RgbaImage& badge) override {
    calls.push_back({window.native_handle, count, window.icon, badge});
    return make_error("the desktop has no taskbar");  // dropped by the command
  }
  std::vector<Call> calls;
};

struct BadgeApp {
  explicit BadgeApp(std::shared_ptr<platform::TaskbarBadge> taskbar) {
    fw::AppHandlers handlers;
    handlers.platform.taskbar = std::move(taskbar);
    AppContext context = test::minimal_context();
    context.app_icon = app_icon();
    app = std::make_unique<test::HeadlessApp>(std::move(handlers), std::move(context));
  }
  void add_tray() {
    fw::TraySpec tray{"main", app_icon(), "파를룬", {}, false};
    ASSERT_TRUE(app->backend.create_tray(tray).ok());
  }
  void add_main() { app->backend.add_window(*app->app().config().window(kMainLabel)); }
  std::optional<RgbaImage> tray_icon() const {
    auto tray = app->backend.tray_state("main");
    if (!tray) return std::nullopt;
    return tray->tray.icon;
  }
  std::unique_ptr<test::HeadlessApp> app;
};

RgbaImage decoded(std::span<const std::uint8_t> png) { return *platform::decode_png(png); }

TEST(SetBadgeCountTest, TrayImageThenOverlayByCount) {
  auto taskbar = std::make_shared<RecordingTaskbar>();
  BadgeApp b(taskbar);
  b.add_tray();
  b.add_main();
  const std::uint64_t handle = *b.app->app().window(kMainLabel)->native_handle();
  const RgbaImage with_dot = decoded(tray_badge_png()), without_dot = decoded(tray_plain_png());

  // The first call with 0 still replaces the start-up image.
  for (std::uint32_t count : {0u, 1u, 42u, 0u, 4294967295u}) {
    SCOPED_TRACE(count);
    b.app->backend.clear_log();
    taskbar->calls.clear();
    auto result = set_badge_count(b.app->app(), count);
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(std::holds_alternative<std::monostate>(*result));
    EXPECT_EQ(b.tray_icon(), count ? with_dot : without_dot);
    EXPECT_EQ(b.app->backend.log(), (std::vector<std::string>{"tray_icon main 128x128", "native_handle main"}));
    ASSERT_EQ(taskbar->calls.size(), 1u);
    const auto& call = taskbar->calls[0];
    EXPECT_EQ(call.handle, handle);
    EXPECT_EQ(call.count, count);
    EXPECT_EQ(call.badge, count ? badge_image(count) : RgbaImage{});
    EXPECT_EQ(std::make_pair(call.icon.width, call.icon.height), std::make_pair(16u, 16u));
  }
  EXPECT_EQ(b.app->backend.tray_state("main")->icon_changes, 5);
}

TEST(SetBadgeCountTest, EachStepWorksWithoutTheOther) {
  struct Case {
    const char* name;
    bool tray, main;
    std::vector<std::string> failing_steps;
    bool handle_fails;
    bool tray_changes, overlay_set;
  };
  const std::vector<Case> cases = {
      {"no tray", false, true, {}, false, false, true},
      {"no main window", true, false, {}, false, true, false},
      {"tray image refused", true, true, {"tray_icon:main"}, false, false, true},
      // A Wayland window has no handle: the count still goes out.
      {"no native handle", true, true, {}, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto taskbar = std::make_shared<RecordingTaskbar>();
    BadgeApp b(taskbar);
    if (c.tray) b.add_tray();
    if (c.main) b.add_main();
    for (const auto& step : c.failing_steps) b.app->backend.fail_step(step, "refused");
    if (c.handle_fails) b.app->backend.fail_request(kMainLabel, fw::WindowOpKind::native_handle, "no handle");
    auto result = set_badge_count(b.app->app(), 3);
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(std::holds_alternative<std::monostate>(*result));
    if (c.tray) {
      EXPECT_EQ(b.tray_icon()->width, c.tray_changes ? 128u : 16u);
    }
    ASSERT_EQ(taskbar->calls.size(), c.overlay_set ? 1u : 0u);
    if (c.overlay_set) {
      EXPECT_EQ(taskbar->calls[0].count, 3u);
      EXPECT_EQ(taskbar->calls[0].handle.has_value(), !c.handle_fails);
    }
  }
}

// With the Linux badge (no session bus here), the count is drawn onto main's own icon and
// taken off again.
TEST(SetBadgeCountTest, LinuxBadgeGoesOntoTheMainWindowIcon) {
  BadgeApp b(std::make_shared<platform::posix::LauncherEntryBadge>("com.drovane.talk.desktop"));
  b.add_main();
  ASSERT_TRUE(set_badge_count(b.app->app(), 5).ok());
  auto icon = b.app->backend.window_state(kMainLabel)->icon;
  ASSERT_TRUE(icon.has_value());
  ASSERT_EQ(std::make_pair(icon->width, icon->height), std::make_pair(32u, 32u));
  const RgbaImage badge = badge_image(5);
  EXPECT_EQ(at(*icon, 16 + 8, 16 + 1), at(badge, 8, 1));  // the disc, at the bottom-right
  EXPECT_EQ(at(*icon, 16 + 8, 16 + 1), kDisc);

  ASSERT_TRUE(set_badge_count(b.app->app(), 0).ok());
  icon = b.app->backend.window_state(kMainLabel)->icon;
  EXPECT_EQ(*icon, app_icon());
}

}  // namespace
}  // namespace parlune
