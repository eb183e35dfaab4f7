/*
 * Checks the application context that build_app_context assembles: identity and package fields,
 * the seven window entries, the content security policy, other settings, the icon, and the page
 * object. Every test but the last reads one context, which context() builds on first use and keeps
 * for the whole test binary, so these tests only read it and may run in any order. The last test
 * builds its own context and compares pointers, to show that the page object handed in is the one
 * the context keeps.
 */
#include <gtest/gtest.h>

#include <set>

#include "config/build_settings.h"
#include "config/context_builder.h"
#include "config/window_table.h"
#include "support/no_pages.h"

namespace parlune {
namespace {

using test::NoPages;

// A function-local static is built once, on the first call, from a fresh NoPages object, and later
// calls return that same object, so every test sees identical data.
const AppContext& context() {
  static const AppContext built = build_app_context(std::make_unique<NoPages>());
  return built;
}

TEST(Context, IdentityAndPackageInfo) {
  const auto& c = context();
  EXPECT_EQ(c.config.product_name, "Parlune");
  EXPECT_EQ(c.config.version, "2.2.23");
  EXPECT_EQ(c.config.identifier, "com.drovane.talk");
  EXPECT_EQ(c.package_info.name, "Parlune");
  // The parsed version must agree with config.version above: "2.2.23" splits into major 2, minor 2
  // and patch 23, with neither a pre-release nor a build part.
  EXPECT_EQ(c.package_info.version.major, 2u);
  EXPECT_EQ(c.package_info.version.minor, 2u);
  EXPECT_EQ(c.package_info.version.patch, 23u);
  EXPECT_TRUE(c.package_info.version.pre_release.empty());
  EXPECT_TRUE(c.package_info.version.build.empty());
  EXPECT_EQ(c.package_info.authors, "Drovane");
  EXPECT_EQ(c.package_info.description, "드로베인 베스미라 - 사내 메신저");
  EXPECT_EQ(c.package_info.package_name, "drovane-vesmira");
}

TEST(Context, SevenWindowsInTableOrderWithEveryProperty) {
  const auto& windows = context().config.windows;
  ASSERT_EQ(windows.size(), 7u);
  // One expected row per window, in table order; min_w and min_h are optional because the last row
  // has no minimum size at all.
  struct Row {
    const char* label;
    const char* url;
    const char* title;
    double w, h;
    std::optional<double> min_w, min_h;
    bool create, visible, center, resizable, focus, on_top, skip_taskbar;
  };
  const Row rows[] = {
      {"main", "index.html", "파를룬", 420, 700, 360, 600, false, true, true, true, true, false, false},
      {"chat_popup_1", "popup.html", "채팅", 420, 700, 360, 500, true, false, true, true, true, false, false},
      {"chat_popup_2", "popup.html", "채팅", 420, 700, 360, 500, true, false, true, true, true, false, false},
      {"chat_popup_3", "popup.html", "채팅", 420, 700, 360, 500, true, false, true, true, true, false, false},
      {"chat_popup_4", "popup.html", "채팅", 420, 700, 360, 500, true, false, true, true, true, false, false},
      {"chat_popup_5", "popup.html", "채팅", 420, 700, 360, 500, true, false, true, true, true, false, false},
      {"notif_popup", "notif-popup.html", "", 360, 86, std::nullopt, std::nullopt, true, false, false, false, false,
       true, true},
  };
  // The loop indexes rows[i] and windows[i] in step, and the ASSERT above guarantees seven
  // entries, so windows[i] stays in range.
  for (std::size_t i = 0; i < 7; ++i) {
    // Tags every failure in this iteration with the window label, since the same checks repeat for
    // seven rows.
    SCOPED_TRACE(rows[i].label);
    const WindowEntry& e = windows[i];
    EXPECT_EQ(e.label, rows[i].label);
    EXPECT_EQ(e.url, rows[i].url);
    EXPECT_EQ(e.title, rows[i].title);
    EXPECT_EQ(e.width, rows[i].w);
    EXPECT_EQ(e.height, rows[i].h);
    // Optional comparison: nullopt equals only nullopt, so a window that gains or loses a minimum
    // size fails here.
    EXPECT_EQ(e.min_width, rows[i].min_w);
    EXPECT_EQ(e.min_height, rows[i].min_h);
    EXPECT_EQ(e.create, rows[i].create);
    EXPECT_EQ(e.visible, rows[i].visible);
    EXPECT_EQ(e.center, rows[i].center);
    EXPECT_EQ(e.resizable, rows[i].resizable);
    EXPECT_EQ(e.focus, rows[i].focus);
    EXPECT_EQ(e.always_on_top, rows[i].on_top);
    EXPECT_EQ(e.skip_taskbar, rows[i].skip_taskbar);
    // The same in all seven.
    EXPECT_TRUE(e.maximizable && e.minimizable && e.closable && e.focusable);
    EXPECT_FALSE(e.decorations);
    EXPECT_TRUE(e.shadow);
    EXPECT_FALSE(e.drag_drop_enabled);
  }
  // Lookup by label finds main, which the event loop must not create.
  const WindowEntry* main = context().config.window("main");
  ASSERT_NE(main, nullptr);
  EXPECT_FALSE(main->create);
  // "mainx" starts with "main" yet finds nothing, so lookup is by exact label, not by prefix.
  EXPECT_EQ(context().config.window("mainx"), nullptr);
}

// The expected policy is rebuilt from the build's own origin and host, so it follows whatever
// service the build points at; the last check pins the literal text for one fixed origin by
// calling content_security_policy directly.
TEST(Context, ContentSecurityPolicyText) {
  const std::string origin = build::kServiceOrigin;
  const std::string expected = "default-src 'self'; connect-src 'self' " + origin + " wss://" + build::kServiceHost +
                               "; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; "
                               "script-src 'self' 'unsafe-inline'";
  ASSERT_TRUE(context().config.csp.has_value());
  EXPECT_EQ(*context().config.csp, expected);
  // These two checks duplicate the equality above but narrow a failure down to whichever end of
  // the text drifted.
  EXPECT_TRUE(context().config.csp->starts_with("default-src 'self'; connect-src 'self' "));
  EXPECT_TRUE(context().config.csp->ends_with("script-src 'self' 'unsafe-inline'"));
  // The production origin gives exactly this text.
  EXPECT_EQ(content_security_policy("https://talk.drovane.com", "talk.drovane.com"),
            "default-src 'self'; connect-src 'self' https://talk.drovane.com wss://talk.drovane.com; "
            "img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; script-src 'self' 'unsafe-inline'");
}

TEST(Context, OtherSettings) {
  const auto& config = context().config;
  EXPECT_TRUE(config.inject_page_api);
  ASSERT_TRUE(config.dev_url.has_value());
  // dev_url holds a parsed URL, and href() gives its serialization: the service origin followed by
  // /login?app=1.
  EXPECT_EQ(config.dev_url->href(), std::string(build::kServiceOrigin) + "/login?app=1");
  EXPECT_EQ(config.frontend_dist, "../dist");
  EXPECT_EQ(config.bundle_icons,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                                      "icons/icon.ico"}));
  // dump() output is compared as exact text, so any change to the spacing or key order of the
  // plugin config fails here.
  EXPECT_EQ(config.plugin_config.dump(), R"({"shell":{"open":true}})");
}

TEST(Context, IconScriptsAndPages) {
  const auto& c = context();
  EXPECT_EQ(c.app_icon.width, 16u);
  EXPECT_EQ(c.app_icon.height, 16u);
  // 16 x 16 pixels at 4 bytes each (RGBA) gives 1024 bytes.
  ASSERT_EQ(c.app_icon.rgba.size(), 1024u);
  // Transparent corners, an opaque rim, a white face and an orange mark in the middle.
  auto alpha = [&](int x, int y) { return c.app_icon.rgba[(y * 16 + x) * 4 + 3]; };
  auto rgb = [&](int x, int y) {
    const auto* p = &c.app_icon.rgba[(y * 16 + x) * 4];
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(15, 15), 0);
  EXPECT_EQ(alpha(8, 1), 255);
  EXPECT_EQ(rgb(8, 1), (std::array<int, 3>{0xF7, 0x84, 0x29}));
  EXPECT_EQ(rgb(7, 4), (std::array<int, 3>{0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(rgb(7, 7), (std::array<int, 3>{0xF7, 0x84, 0x29}));
  // The pixels are fixed in the program: every context gets the same.
  EXPECT_EQ(c.app_icon, build_app_context(std::make_unique<NoPages>()).app_icon);

  // The number of injected page scripts is fixed at six, so adding or removing one means updating
  // this count.
  EXPECT_EQ(c.page_api_scripts.size(), 6u);
  // dynamic_cast gives non-null only if the stored page object really is a NoPages, so the context
  // kept the type it was given.
  EXPECT_NE(dynamic_cast<const NoPages*>(c.embedded_pages.get()), nullptr);
}

TEST(Context, EmbeddedPagesAreTheOnesHandedIn) {
  auto pages = std::make_unique<NoPages>();
  const EmbeddedPages* given = pages.get();
  AppContext c = build_app_context(std::move(pages));
  // Pointer equality shows that the context owns the very object that was moved in.
  EXPECT_EQ(c.embedded_pages.get(), given);
}

}  // namespace
}  // namespace parlune
