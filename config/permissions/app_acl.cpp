#include "config/permissions/command_set.h"

namespace parlune::permissions {

namespace {

// The commands the shell itself serves; their keys carry no "plugin:" prefix.
constexpr std::string_view kCommands[] = {
    "ai_cli_check",
    "ai_task",
    "ai_translate",
    "download_and_update",
    "get_autostart",
    "get_pending_nav",
    "hide_popup",
    "minimize_main",
    "open_chat_popup",
    "read_file_base64",
    "set_autostart",
    "set_badge_count",
    "show_main_and_hide_notif",
    "show_notif",
    "show_self",
    "update_tray_tooltip",
};

}  // namespace

extern const CommandSet kAppAcl{"__app-acl__", kCommands, false, false, {}};

}  // namespace parlune::permissions
