// The whole grant table and every manifest's command list, written out in
// full: a permission swapped in the grant list or a command renamed in a
// command set changes one of these and fails here.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "config/build_settings.h"
#include "config/permission_table.h"
#include "config/permissions/catalogue.h"
#include "unit/config/permission_test_table.h"

namespace parlune {
namespace {

// Every key of the grant table in byte order, with how many local+remote
// pairs it holds.
struct KeyPairs {
  // A grant-table key: either a bare app command, or plugin:<name>|<command>.
  const char* key;
  // Each pair becomes one local and one remote grant, so a row with 2 pairs expects four grant
  // descriptions. The rows with 2, such as plugin:event|listen, are reached twice by the grant
  // list.
  int pairs;
};
// clang-format off
const KeyPairs kGrantTable[] = {
      {"ai_cli_check", 1}, {"ai_task", 1}, {"ai_translate", 1}, {"download_and_update", 1},
      {"get_autostart", 1}, {"get_pending_nav", 1}, {"hide_popup", 1}, {"minimize_main", 1},
      {"open_chat_popup", 1}, {"plugin:app|bundle_type", 1}, {"plugin:app|framework_version", 1},
      {"plugin:app|identifier", 1}, {"plugin:app|name", 1}, {"plugin:app|register_listener", 1},
      {"plugin:app|remove_listener", 1}, {"plugin:app|supports_multiple_windows", 1},
      {"plugin:app|version", 1}, {"plugin:autostart|disable", 1}, {"plugin:autostart|enable", 1},
      {"plugin:autostart|is_enabled", 1}, {"plugin:event|emit", 1}, {"plugin:event|emit_to", 2},
      {"plugin:event|listen", 2}, {"plugin:event|unlisten", 1}, {"plugin:image|from_bytes", 1},
      {"plugin:image|from_path", 1}, {"plugin:image|new", 1}, {"plugin:image|rgba", 1},
      {"plugin:image|size", 1}, {"plugin:menu|append", 1}, {"plugin:menu|create_default", 1},
      {"plugin:menu|get", 1}, {"plugin:menu|insert", 1}, {"plugin:menu|is_checked", 1},
      {"plugin:menu|is_enabled", 1}, {"plugin:menu|items", 1}, {"plugin:menu|new", 1},
      {"plugin:menu|popup", 1}, {"plugin:menu|prepend", 1}, {"plugin:menu|remove", 1},
      {"plugin:menu|remove_at", 1}, {"plugin:menu|set_accelerator", 1},
      {"plugin:menu|set_as_app_menu", 1}, {"plugin:menu|set_as_help_menu_for_nsapp", 1},
      {"plugin:menu|set_as_window_menu", 1}, {"plugin:menu|set_as_windows_menu_for_nsapp", 1},
      {"plugin:menu|set_checked", 1}, {"plugin:menu|set_enabled", 1}, {"plugin:menu|set_icon", 1},
      {"plugin:menu|set_text", 1}, {"plugin:menu|text", 1}, {"plugin:notification|batch", 1},
      {"plugin:notification|cancel", 1}, {"plugin:notification|check_permissions", 1},
      {"plugin:notification|create_channel", 1}, {"plugin:notification|delete_channel", 1},
      {"plugin:notification|get_active", 1}, {"plugin:notification|get_pending", 1},
      {"plugin:notification|is_permission_granted", 2}, {"plugin:notification|list_channels", 1},
      {"plugin:notification|notify", 2}, {"plugin:notification|permission_state", 1},
      {"plugin:notification|register_action_types", 1},
      {"plugin:notification|register_listener", 1}, {"plugin:notification|remove_active", 1},
      {"plugin:notification|request_permission", 2}, {"plugin:notification|show", 1},
      {"plugin:path|basename", 1}, {"plugin:path|dirname", 1}, {"plugin:path|extname", 1},
      {"plugin:path|is_absolute", 1}, {"plugin:path|join", 1}, {"plugin:path|normalize", 1},
      {"plugin:path|resolve", 1}, {"plugin:path|resolve_directory", 1},
      {"plugin:resources|close", 1}, {"plugin:shell|open", 1}, {"plugin:tray|get_by_id", 1},
      {"plugin:tray|new", 1}, {"plugin:tray|remove_by_id", 1}, {"plugin:tray|set_icon", 1},
      {"plugin:tray|set_icon_as_template", 1}, {"plugin:tray|set_icon_with_as_template", 1},
      {"plugin:tray|set_menu", 1}, {"plugin:tray|set_show_menu_on_left_click", 1},
      {"plugin:tray|set_temp_dir_path", 1}, {"plugin:tray|set_title", 1},
      {"plugin:tray|set_tooltip", 1}, {"plugin:tray|set_visible", 1},
      {"plugin:webview|get_all_webviews", 1}, {"plugin:webview|internal_toggle_devtools", 1},
      {"plugin:webview|webview_position", 1}, {"plugin:webview|webview_size", 1},
      {"plugin:window|activity_name", 1}, {"plugin:window|available_monitors", 1},
      {"plugin:window|current_monitor", 1}, {"plugin:window|cursor_position", 1},
      {"plugin:window|get_all_windows", 1}, {"plugin:window|hide", 1},
      {"plugin:window|inner_position", 1}, {"plugin:window|inner_size", 1},
      {"plugin:window|internal_toggle_maximize", 1}, {"plugin:window|is_always_on_top", 1},
      {"plugin:window|is_closable", 1}, {"plugin:window|is_decorated", 1},
      {"plugin:window|is_enabled", 1}, {"plugin:window|is_focused", 1},
      {"plugin:window|is_fullscreen", 1}, {"plugin:window|is_maximizable", 1},
      {"plugin:window|is_maximized", 1}, {"plugin:window|is_minimizable", 1},
      {"plugin:window|is_minimized", 1}, {"plugin:window|is_resizable", 1},
      {"plugin:window|is_visible", 1}, {"plugin:window|minimize", 1},
      {"plugin:window|monitor_from_point", 1}, {"plugin:window|outer_position", 1},
      {"plugin:window|outer_size", 1}, {"plugin:window|primary_monitor", 1},
      {"plugin:window|scale_factor", 1}, {"plugin:window|scene_identifier", 1},
      {"plugin:window|set_focus", 1}, {"plugin:window|show", 1}, {"plugin:window|theme", 1},
      {"plugin:window|title", 1}, {"plugin:window|toggle_maximize", 1}, {"read_file_base64", 1},
      {"set_autostart", 1}, {"set_badge_count", 1}, {"show_main_and_hide_notif", 1},
      {"show_notif", 1}, {"show_self", 1}, {"update_tray_tooltip", 1},
};
// clang-format on

// Every manifest in key order: whether it has deny- entries, and its commands.
struct ManifestCommands {
  // A manifest key. __app-acl__ holds the application's own commands, and core holds none, so its
  // entry must have no permissions at all.
  const char* key;
  // Only __app-acl__ is false here: its commands are expected to have allow- entries and no deny-
  // entries.
  bool deny_entries;
  // Commands are written with underscores, as they are called; the test derives the dashed
  // permission identifiers from them.
  std::vector<std::string> commands;
};
// clang-format off
const ManifestCommands kManifests[] = {
    {"__app-acl__", false,
     {
        "ai_cli_check", "ai_task", "ai_translate", "download_and_update", "get_autostart",
        "get_pending_nav", "hide_popup", "minimize_main", "open_chat_popup", "read_file_base64",
        "set_autostart", "set_badge_count", "show_main_and_hide_notif", "show_notif", "show_self",
        "update_tray_tooltip",
     }},
    {"autostart", true,
     {
        "disable", "enable", "is_enabled",
     }},
    {"clipboard-manager", true,
     {
        "clear", "read_image", "read_text", "write_html", "write_image", "write_text",
     }},
    {"core", true,
     {

     }},
    {"core:app", true,
     {
        "app_hide", "app_show", "bundle_type", "default_window_icon",
        "fetch_data_store_identifiers", "framework_version", "identifier", "name",
        "register_listener", "remove_data_store", "remove_listener", "set_app_theme",
        "set_dock_visibility", "supports_multiple_windows", "version",
     }},
    {"core:event", true,
     {
        "emit", "emit_to", "listen", "unlisten",
     }},
    {"core:image", true,
     {
        "from_bytes", "from_path", "new", "rgba", "size",
     }},
    {"core:menu", true,
     {
        "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
        "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
        "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
        "set_checked", "set_enabled", "set_icon", "set_text", "text",
     }},
    {"core:path", true,
     {
        "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory",
     }},
    {"core:resources", true,
     {
        "close",
     }},
    {"core:tray", true,
     {
        "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
        "set_title", "set_tooltip", "set_visible",
     }},
    {"core:webview", true,
     {
        "clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
        "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
        "set_webview_background_color", "set_webview_focus", "set_webview_position",
        "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_position",
        "webview_show", "webview_size",
     }},
    {"core:window", true,
     {
        "activity_name", "available_monitors", "center", "close", "create", "current_monitor",
        "cursor_position", "destroy", "get_all_windows", "hide", "inner_position", "inner_size",
        "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled",
        "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
        "is_minimized", "is_resizable", "is_visible", "maximize", "minimize", "monitor_from_point",
        "outer_position", "outer_size", "primary_monitor", "request_user_attention", "scale_factor",
        "scene_identifier", "set_always_on_bottom", "set_always_on_top", "set_background_color",
        "set_badge_count", "set_badge_label", "set_closable", "set_content_protected",
        "set_cursor_grab", "set_cursor_icon", "set_cursor_position", "set_cursor_visible",
        "set_decorations", "set_effects", "set_enabled", "set_focus", "set_focusable",
        "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_max_size", "set_maximizable",
        "set_min_size", "set_minimizable", "set_overlay_icon", "set_position", "set_progress_bar",
        "set_resizable", "set_shadow", "set_simple_fullscreen", "set_size", "set_size_constraints",
        "set_skip_taskbar", "set_theme", "set_title", "set_title_bar_style",
        "set_visible_on_all_workspaces", "show", "start_dragging", "start_resize_dragging", "theme",
        "title", "toggle_maximize", "unmaximize", "unminimize",
     }},
    {"notification", true,
     {
        "batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
        "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
        "register_action_types", "register_listener", "remove_active", "request_permission", "show",
     }},
    {"shell", true,
     {
        "execute", "kill", "open", "spawn", "stdin_write",
     }},
};
// clang-format on

// Reports each key missing, extra or holding another value, one by one.
template <class Value>
void expect_same(const std::map<std::string, Value>& built, const std::map<std::string, Value>& expected) {
  // First pass: every expected key must exist in built with an equal value. Value needs == and
  // gtest printing for the failure message.
  for (const auto& [key, value] : expected) {
    const auto it = built.find(key);
    if (it == built.end()) {
      ADD_FAILURE() << "missing: " << key;
    } else {
      EXPECT_EQ(it->second, value) << key;
    }
  }
  // Second pass: keys that are only in built are reported one by one. contains needs C++20 maps.
  for (const auto& [key, value] : built) {
    EXPECT_TRUE(expected.contains(key)) << "not expected: " << key;
  }
}

// One grant as text: context, window labels, web-view labels and scope.
std::string describe(const Grant& g) {
  // Builds text such as "local windows: main webviews:". The remote form adds the pattern text of
  // the remote context after "remote".
  std::string text = g.grant_context.is_local() ? "local" : "remote " + g.grant_context.remote->text();
  text += " windows:";
  for (const LabelPattern& p : g.window_patterns) text += " " + p.text();
  text += " webviews:";
  for (const LabelPattern& p : g.webview_patterns) text += " " + p.text();
  // The scope number appears only when a scope is set. No expected text carries one, which agrees
  // with command_scopes being empty.
  if (g.scope_ref) text += " scope " + std::to_string(*g.scope_ref);
  return text;
}

TEST(PermissionTables, GrantTableHoldsExactlyTheseKeysPairsAndContexts) {
  // Each grant is expected to name these seven window labels in this order, with an empty web-view
  // list after webviews:.
  const std::string windows =
      " windows: chat_popup_1 chat_popup_2 chat_popup_3 chat_popup_4 chat_popup_5 main notif_popup webviews:";
  const std::vector<std::string> pair = {"local" + windows,
                                         "remote " + std::string(build::kServiceOrigin) + "/*" + windows};
  std::map<std::string, std::vector<std::string>> expected, built;
  std::vector<std::string> expected_order, built_order;
  for (const KeyPairs& k : kGrantTable) {
    auto& list = expected[k.key];
    // Repeats the local-then-remote pair k.pairs times, so two reaches give local, remote, local,
    // remote.
    for (int i = 0; i < k.pairs; ++i) list.insert(list.end(), pair.begin(), pair.end());
    expected_order.push_back(k.key);
  }
  // A key whose grant list is empty never gets an entry in built, so it is reported as missing,
  // yet it still appears in built_order.
  for (const auto& [key, list] : test::permission_table().grants) {
    for (const Grant& g : list) built[key].push_back(describe(g));
    built_order.push_back(key);
  }
  // 133 is the number of distinct keys. A row repeated in kGrantTable merges in the map and drops
  // this count, and its doubled entry in expected_order also breaks the order check.
  ASSERT_EQ(expected.size(), 133u);
  expect_same(built, expected);
  // The order check holds only while the table iterates its grants in the same byte order in which
  // kGrantTable lists them.
  EXPECT_EQ(built_order, expected_order);
}

// Each command C has "allow-C" (dashed) allowing C alone and, where the
// manifest has them, "deny-C" denying C alone; nothing else.
TEST(PermissionTables, EveryManifestHoldsExactlyItsCommands) {
  using Entry = std::pair<std::vector<std::string>, std::vector<std::string>>;  // allows, denies
  using Entries = std::map<std::string, Entry>;
  std::map<std::string, Entries> expected;
  for (const ManifestCommands& m : kManifests) {
    Entries& entries = expected[m.key];
    for (const std::string& c : m.commands) {
      std::string dashed = c;
      // For example, two_words becomes allow-two-words, and deny-two-words where the manifest has
      // deny entries.
      for (char& ch : dashed) ch = ch == '_' ? '-' : ch;
      entries["allow-" + dashed] = {{c}, {}};
      // Each identifier maps to its allow list and deny list. An allow- entry must deny nothing,
      // and a deny- entry must allow nothing.
      if (m.deny_entries) entries["deny-" + dashed] = {{}, {c}};
    }
  }
  // Applies the same comparison to any manifest map, so the freshly built catalogue and the
  // table's copy are held to one expectation.
  auto check = [&](const ManifestMap& manifests) {
    std::map<std::string, Entries> found;
    for (const auto& [key, manifest] : manifests) {
      Entries& entries = found[key];
      // Only the allow and deny command lists are compared. Other fields of an entry are not
      // checked here.
      for (const auto& [id, entry] : manifest.permissions) entries[id] = {entry.allow_commands, entry.deny_commands};
    }
    // Catches manifests that exist but are not expected, since the loop below walks only the
    // expected keys.
    EXPECT_EQ(found.size(), expected.size());
    for (const auto& [key, entries] : expected) {
      SCOPED_TRACE(key);
      // found[key] creates an empty entry for a manifest that was not built, so each of its
      // permissions is reported as missing rather than the test stopping.
      expect_same(found[key], entries);
    }
  };
  // Fifteen, the same count that NothingDeniedOrScoped checks on the table.
  ASSERT_EQ(expected.size(), 15u);
  {
    SCOPED_TRACE("catalogue");
    // The catalogue on its own, before any grant list is applied.
    check(permissions::build_manifests());
  }
  {
    SCOPED_TRACE("permission table");
    // The manifests as the built permission table holds them; they must match the catalogue entry
    // for entry.
    check(test::permission_table().manifests);
  }
}

}  // namespace
}  // namespace parlune
