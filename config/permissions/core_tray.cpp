/*
 * Declares the core tray command set: twelve commands, each with allow- and deny- entries, and a
 * default group that allows all twelve.
 */
#include "config/permissions/command_set.h"

namespace parlune::permissions {

namespace {

constexpr std::string_view kCommands[] = {
    "get_by_id",
    "new",
    "remove_by_id",
    "set_icon",
    "set_icon_as_template",
    "set_icon_with_as_template",
    "set_menu",
    "set_show_menu_on_left_click",
    "set_temp_dir_path",
    "set_title",
    "set_tooltip",
    "set_visible",
};

// Names here are the dashed forms build_manifest makes, so set_show_menu_on_left_click is reached
// as allow-set-show-menu-on-left-click.
constexpr std::string_view kDefault[] = {
    "allow-new",
    "allow-get-by-id",
    "allow-remove-by-id",
    "allow-set-icon",
    "allow-set-menu",
    "allow-set-tooltip",
    "allow-set-title",
    "allow-set-visible",
    "allow-set-temp-dir-path",
    "allow-set-icon-as-template",
    "allow-set-icon-with-as-template",
    "allow-set-show-menu-on-left-click",
};

}  // namespace

extern const CommandSet kCoreTray{"core:tray", kCommands, true, true, kDefault};

}  // namespace parlune::permissions
