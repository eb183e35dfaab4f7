/*
 * Builds the `main` tray icon and answers its events: the click and menu handlers either bring
 * `main` forward or end the program. Two commands change the icon's tooltip and minimize `main`.
 * update_tray_tooltip only finds the icon by kTrayId once build_main_tray has succeeded.
 */
#include "shell/tray.h"

#include <utility>
#include <vector>

#include "config/window_table.h"
#include "shell/commands.h"
#include "shell/main_window.h"

namespace parlune {

Status build_main_tray(const fw::App& app) {
  auto show = app.menu_item(kShowItemId, "열기", true);
  if (!show) return show.error();
  auto quit = app.menu_item(kQuitItemId, "종료", true);
  if (!quit) return quit.error();
  auto menu = app.menu({std::move(*show), std::move(*quit)});
  if (!menu) return menu.error();

  fw::TraySpec wanted;
  wanted.id = kTrayId;
  wanted.icon = app.context().app_icon;
  wanted.tooltip = "파를룬";
  wanted.menu = std::move(*menu);
  // Keeps the menu off the left button, so the left-button release that handle_tray_click waits
  // for brings `main` forward.
  wanted.menu_on_left_click = false;
  auto tray = app.build_tray(std::move(wanted), handle_tray_menu, handle_tray_click);
  if (!tray) return tray.error();
  return {};
}

void handle_tray_click(const fw::App& app, const fw::TrayEvent& event) {
  if (event.kind == fw::TrayEvent::Kind::click && event.button == fw::MouseButton::left &&
      event.state == fw::ButtonState::up)
    show_main_window(app);
}

void handle_tray_menu(const fw::App& app, const fw::MenuEvent& event) {
  if (event.id == kShowItemId) {
    show_main_window(app);
  } else if (event.id == kQuitItemId) {
    app.exit(0);
  }
}

// Fails with its own message when no icon with kTrayId exists; a failed tooltip change passes on
// the framework's error text.
CommandResult update_tray_tooltip(const fw::App& app, std::string tooltip) {
  auto tray = app.tray_by_id(kTrayId);
  if (!tray) return make_error("트레이 아이콘을 찾을 수 없습니다");
  if (auto set = tray->set_tooltip(tooltip); !set) return make_error(set.error_text());
  return CommandValue{};
}

// Looks `main` up by kMainLabel. A missing window or a failed minimize becomes an error result,
// and success becomes an empty CommandValue.
CommandResult minimize_main(const fw::App& app) {
  auto main = app.window(kMainLabel);
  if (!main) return make_error("main window not found");
  if (auto minimized = main->minimize(); !minimized) return make_error(minimized.error_text());
  return CommandValue{};
}

}  // namespace parlune
