#pragma once
// The page commands the desktop shell serves. The router reads and types the
// arguments; each body gets them in this order and owns them.

#include <cstdint>
#include <optional>
#include <string>

#include "framework/app.h"
#include "framework/command_result.h"

namespace parlune {

// `focus`: none counts as true.
CommandResult show_self(const fw::Window& window, std::optional<bool> focus);
CommandResult hide_popup(const fw::Window& window);
CommandResult show_notif(const fw::App& app, std::string title, std::string body, std::string nav_type,
                         std::string nav_topic);
CommandResult minimize_main(const fw::App& app);
CommandResult get_autostart(const fw::App& app);
CommandResult set_autostart(const fw::App& app, bool enabled);
// `by_user`: none counts as false.
CommandResult open_chat_popup(const fw::App& app, const fw::Window& window, std::string url, std::string title,
                              std::optional<bool> by_user);
CommandResult set_badge_count(const fw::App& app, std::uint32_t count);
CommandResult update_tray_tooltip(const fw::App& app, std::string tooltip);
// None counts as the empty text.
CommandResult show_main_and_hide_notif(const fw::App& app, std::optional<std::string> nav_type,
                                       std::optional<std::string> nav_topic);

}  // namespace parlune
