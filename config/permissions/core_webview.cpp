/*
 * Declares the core webview command set: eighteen commands get allow- and deny- entries, but the
 * default group allows only four of them.
 */
#include "config/permissions/command_set.h"

namespace parlune::permissions {

namespace {

// Commands outside the default group, such as create_webview or set_webview_zoom, are reached only
// through their own allow- entry.
constexpr std::string_view kCommands[] = {
    "clear_all_browsing_data",
    "create_webview",
    "create_webview_window",
    "get_all_webviews",
    "internal_toggle_devtools",
    "print",
    "reparent",
    "set_webview_auto_resize",
    "set_webview_background_color",
    "set_webview_focus",
    "set_webview_position",
    "set_webview_size",
    "set_webview_zoom",
    "webview_close",
    "webview_hide",
    "webview_position",
    "webview_show",
    "webview_size",
};

// Only the read-only queries and the developer tools toggle.
constexpr std::string_view kDefault[] = {
    "allow-get-all-webviews",
    "allow-webview-position",
    "allow-webview-size",
    "allow-internal-toggle-devtools",
};

}  // namespace

extern const CommandSet kCoreWebview{"core:webview", kCommands, true, true, kDefault};

}  // namespace parlune::permissions
