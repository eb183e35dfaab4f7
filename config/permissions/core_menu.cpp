/*
 * Declares the core menu command set, with allow- and deny- entries for twenty-two commands and a
 * default group that allows every one of them.
 */
#include "config/permissions/command_set.h"

namespace parlune::permissions {

namespace {

constexpr std::string_view kCommands[] = {
    "append",
    "create_default",
    "get",
    "insert",
    "is_checked",
    "is_enabled",
    "items",
    "new",
    "popup",
    "prepend",
    "remove",
    "remove_at",
    "set_accelerator",
    "set_as_app_menu",
    "set_as_help_menu_for_nsapp",
    "set_as_window_menu",
    "set_as_windows_menu_for_nsapp",
    "set_checked",
    "set_enabled",
    "set_icon",
    "set_text",
    "text",
};

// Each member is a dashed identifier of this set, so a command added above must also be added here
// in dashed form for the default group to allow it; for example set_as_app_menu appears as
// allow-set-as-app-menu.
constexpr std::string_view kDefault[] = {
    "allow-new",
    "allow-append",
    "allow-prepend",
    "allow-insert",
    "allow-remove",
    "allow-remove-at",
    "allow-items",
    "allow-get",
    "allow-popup",
    "allow-create-default",
    "allow-set-as-app-menu",
    "allow-set-as-window-menu",
    "allow-text",
    "allow-set-text",
    "allow-is-enabled",
    "allow-set-enabled",
    "allow-set-accelerator",
    "allow-set-as-windows-menu-for-nsapp",
    "allow-set-as-help-menu-for-nsapp",
    "allow-is-checked",
    "allow-set-checked",
    "allow-set-icon",
};

}  // namespace

extern const CommandSet kCoreMenu{"core:menu", kCommands, true, true, kDefault};

}  // namespace parlune::permissions
