#include "shell/badge.h"

#include "config/window_table.h"
#include "platform/png.h"
#include "shell/commands.h"
#include "shell/tray.h"
#include "shell/tray_images.h"

namespace parlune {
namespace {

// The tray shows one of the two images from the first call on, whatever the count.
void switch_tray_image(const fw::App& app, std::uint32_t count) {
  auto tray = app.tray_by_id(kTrayId);
  if (!tray) return;
  auto image = platform::decode_png(count > 0 ? tray_badge_png() : tray_plain_png());
  if (!image) return;
  (void)tray->set_icon(*image);
}

void set_overlay(const fw::App& app, std::uint32_t count) {
  auto main = app.window(kMainLabel);
  if (!main) return;
  const auto& taskbar = app.platform().taskbar;
  if (!taskbar) return;
  // A window without a handle still gets its count: only the Windows overlay needs one.
  auto handle = main->native_handle();
  platform::TaskbarWindow target{handle ? std::optional(*handle) : std::nullopt, app.context().app_icon,
                                 [&main](const RgbaImage& icon) { return main->set_icon(icon); }};
  (void)taskbar->show(target, count, count > 0 ? badge_image(count) : RgbaImage{});
}

}  // namespace

// Nothing is kept between calls: each one redraws from its count.
CommandResult set_badge_count(const fw::App& app, std::uint32_t count) {
  switch_tray_image(app, count);
  set_overlay(app, count);
  return CommandValue{};
}

}  // namespace parlune
