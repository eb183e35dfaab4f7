/*
 * Declares two core sets: the framework's application commands, and a set with no commands whose
 * default group only gathers the other core sets' default groups by qualified reference.
 */
#include "config/permissions/command_set.h"

namespace parlune::permissions {

namespace {

// The framework's default command sets taken together (order is the group's own).
constexpr std::string_view kCoreDefault[] = {
    "core:path:default",  "core:event:default",     "core:window:default", "core:webview:default", "core:app:default",
    "core:image:default", "core:resources:default", "core:menu:default",   "core:tray:default",
};

constexpr std::string_view kAppCommands[] = {
    "app_hide",
    "app_show",
    "bundle_type",
    "default_window_icon",
    "fetch_data_store_identifiers",
    "framework_version",
    "identifier",
    "name",
    "register_listener",
    "remove_data_store",
    "remove_listener",
    "set_app_theme",
    "set_dock_visibility",
    "supports_multiple_windows",
    "version",
};
// Only eight of the fifteen commands are in the default group; the others are reached only through
// their own allow- entry.
constexpr std::string_view kAppDefault[] = {
    "allow-version",           "allow-name",
    "allow-framework-version", "allow-identifier",
    "allow-bundle-type",       "allow-register-listener",
    "allow-remove-listener",   "allow-supports-multiple-windows",
};

}  // namespace

// With no commands, build_manifest gives this manifest no permission entries, so each default
// member has to name another manifest, as "core:path:default" does.
extern const CommandSet kCore{"core", {}, true, true, kCoreDefault};
extern const CommandSet kCoreApp{"core:app", kAppCommands, true, true, kAppDefault};

}  // namespace parlune::permissions
