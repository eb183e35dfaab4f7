// The Linux taskbar badge: the window icon it draws and the launcher-entry signal it sends,
// watched on a real private message bus.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/posix/launcher_entry_badge.h"
#include "platform_fixture.h"

namespace parlune::platform::posix {
namespace {

using test::PrivateBus;
using test::ScopedEnv;
using test::TempTree;

// count -1 and visible false remain when the signal's properties lack those keys.
struct Update {
  std::string path;
  std::string app_uri;
  std::int64_t count = -1;
  bool visible = false;
};

// Listens for Update signals from anyone on the bus.
class UpdateWatcher {
 public:
  // The connection is made while a private main context is the thread default, so the
  // subscription's callbacks are dispatched only when wait_for iterates that context.
  explicit UpdateWatcher(const std::string& address) : context_(g_main_context_new()) {
    g_main_context_push_thread_default(context_);
    connection_ =
        g_dbus_connection_new_for_address_sync(address.c_str(),
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, nullptr);
    if (connection_)
      g_dbus_connection_signal_subscribe(connection_, nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr,
                                         nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
    g_main_context_pop_thread_default(context_);
    // One round trip, so the bus has the match in place before anyone sends.
    if (connection_)
      if (GVariant* id = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                     "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                                     G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr))
        g_variant_unref(id);
  }
  ~UpdateWatcher() {
    if (connection_) g_object_unref(connection_);
    g_main_context_unref(context_);
  }
  bool connected() const { return connection_ != nullptr; }

  // Once `n` updates have come (or after a generous limit, against hangs).
  const std::vector<Update>& wait_for(std::size_t n) {
    // Thirty seconds caps the wait; the caller checks the returned size to see whether all updates
    // came.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (updates_.size() < n && std::chrono::steady_clock::now() < end) {
      // Iteration does not block; when nothing was dispatched a 5 ms sleep avoids spinning.
      if (!g_main_context_iteration(context_, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return updates_;
  }

 private:
  static void on_signal(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*,
                        GVariant* parameters, gpointer self) {
    Update update;
    update.path = path;
    const gchar* uri = nullptr;
    GVariant* properties = nullptr;
    // "&s" borrows the string from parameters, which app_uri then copies; "@a{sv}" hands over a
    // dictionary reference that is released below.
    g_variant_get(parameters, "(&s@a{sv})", &uri, &properties);
    update.app_uri = uri;
    // g_variant_lookup leaves the field unchanged when the key is absent, keeping the defaults.
    g_variant_lookup(properties, "count", "x", &update.count);
    gboolean visible = FALSE;
    g_variant_lookup(properties, "count-visible", "b", &visible);
    update.visible = visible;
    g_variant_unref(properties);
    static_cast<UpdateWatcher*>(self)->updates_.push_back(update);
  }

  GMainContext* context_;
  GDBusConnection* connection_ = nullptr;
  std::vector<Update> updates_;
};

// Fills size*size pixels of four bytes each; size 16 gives 1024 bytes, all opaque.
RgbaImage solid(std::uint32_t size, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  RgbaImage image{size, size, {}};
  for (std::uint32_t i = 0; i < size * size; ++i) image.rgba.insert(image.rgba.end(), {r, g, b, 255});
  return image;
}

std::array<std::uint8_t, 4> at(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  // The offset is (y*width + x)*4, with y widened first; pixel (8,8) of a 32-wide image starts at
  // (8*32+8)*4 = 1056.
  const std::uint8_t* p = &image.rgba[(std::size_t(y) * image.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// A 16 x 16 red badge whose top-left corner is transparent.
RgbaImage corner_cut_badge() {
  RgbaImage badge = solid(16, 255, 0, 0);
  // Byte 3 is the alpha of pixel (0,0), making the top-left corner transparent.
  badge.rgba[3] = 0;
  return badge;
}

// Records every image handed to the window's icon setter and returns the configured failure, if
// any, after recording it.
struct IconLog {
  std::vector<RgbaImage> icons;
  std::optional<std::string> failure;
  TaskbarWindow window(const RgbaImage& icon) {
    // The setter captures this, so the log must outlive every window it hands out.
    return TaskbarWindow{42, icon, [this](const RgbaImage& image) -> Status {
                           icons.push_back(image);
                           if (failure) return make_error(*failure);
                           return {};
                         }};
  }
};

TEST(LauncherEntryBadgeTest, DrawsOntoTheIconAndPublishesTheCount) {
  TempTree tree;
  PrivateBus bus(tree, "bus");
  ScopedEnv env({{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
  UpdateWatcher watcher(bus.address());
  ASSERT_TRUE(watcher.connected());
  const RgbaImage icon = solid(16, 0, 0, 255);
  IconLog log;
  LauncherEntryBadge badge("com.example.parlune.desktop");
  // The first call connects in the background (counts that come meanwhile merge into
  // the latest); once connected, every call sends.
  EXPECT_TRUE(badge.show(log.window(icon), 7, corner_cut_badge()).ok());
  // Waiting for the first update before further calls keeps the next counts from merging into one
  // update while the connection is still forming.
  ASSERT_EQ(watcher.wait_for(1).size(), 1u);
  EXPECT_TRUE(badge.show(log.window(icon), 0, {}).ok());
  // 4294967295 is the largest 32-bit unsigned value; it must arrive unchanged as a 64-bit count.
  EXPECT_TRUE(badge.show(log.window(icon), 4294967295u, corner_cut_badge()).ok());

  const auto& updates = watcher.wait_for(3);
  ASSERT_EQ(updates.size(), 3u);
  // Count 0 is still published, with count-visible false.
  const std::vector<std::pair<std::int64_t, bool>> expected = {{7, true}, {0, false}, {4294967295, true}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(updates[i].app_uri, "application://com.example.parlune.desktop");
    EXPECT_EQ(updates[i].path.rfind("/com/canonical/unity/launcherentry/", 0), 0u) << updates[i].path;
    EXPECT_EQ(std::make_pair(updates[i].count, updates[i].visible), expected[i]);
  }

  // The icon doubled to 32 x 32 with the badge in its bottom-right quarter; count 0
  // gives the window its own icon back.
  ASSERT_EQ(log.icons.size(), 3u);
  const RgbaImage& composed = log.icons[0];
  ASSERT_EQ(std::make_pair(composed.width, composed.height), std::make_pair(32u, 32u));
  // (8,8) lies in the icon's untouched area, (31,31) in the red badge, and (16,16) is the badge's
  // transparent top-left pixel, where the blue icon shows through.
  EXPECT_EQ(at(composed, 8, 8), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
  EXPECT_EQ(at(composed, 31, 31), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(at(composed, 16, 16), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));  // the badge's clear corner
  // Count 0 restores the icon unchanged, and the same icon and badge compose to the same image
  // again.
  EXPECT_EQ(log.icons[1], icon);
  EXPECT_EQ(log.icons[2], composed);
}

// The icon setter fails, show passes its error text through, and the count is still published.
TEST(LauncherEntryBadgeTest, AFailedIconChangeStillPublishesAndIsReported) {
  TempTree tree;
  PrivateBus bus(tree, "bus");
  ScopedEnv env({{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
  UpdateWatcher watcher(bus.address());
  ASSERT_TRUE(watcher.connected());
  IconLog log;
  log.failure = "no such window";
  LauncherEntryBadge badge("p.desktop");
  Status shown = badge.show(log.window(solid(16, 0, 0, 255)), 3, corner_cut_badge());
  ASSERT_FALSE(shown.ok());
  EXPECT_EQ(shown.error_text(), "no such window");
  const auto& updates = watcher.wait_for(1);
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].count, 3);
}

TEST(LauncherEntryBadgeTest, WithoutABusTheIconStillChanges) {
  TempTree tree;
  // With no bus address and the runtime folder pointed at an empty temporary folder, show still
  // succeeds and the icon changes: 32 wide when badged, back to 16 at count 0.
  ScopedEnv env({{"DBUS_SESSION_BUS_ADDRESS", std::nullopt}, {"XDG_RUNTIME_DIR", tree.dir("run").string()}});
  IconLog log;
  LauncherEntryBadge badge("p.desktop");
  EXPECT_TRUE(badge.show(log.window(solid(16, 0, 0, 255)), 1, corner_cut_badge()).ok());
  EXPECT_TRUE(badge.show(log.window(solid(16, 0, 0, 255)), 0, {}).ok());
  ASSERT_EQ(log.icons.size(), 2u);
  EXPECT_EQ(log.icons[0].width, 32u);
  EXPECT_EQ(log.icons[1].width, 16u);
}

}  // namespace
}  // namespace parlune::platform::posix
