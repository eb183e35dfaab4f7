// The permission manifests: every command set as catalogued, with its default group.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/permissions/catalogue.h"

namespace parlune {
namespace {

// Built once on first use and shared by every test in this file.
const ManifestMap& manifests() {
  static const ManifestMap m = permissions::build_manifests();
  return m;
}

// The expected order is byte order of the keys: '_' (0x5F) sorts before lower-case letters, so
// "__app-acl__" comes first, and "core" precedes "core:app" as its prefix.
TEST(PermissionCatalogue, FifteenManifestsInByteOrderWith402Permissions) {
  struct Expected {
    const char* key;
    std::size_t permissions;
  };
  const Expected expected[] = {
      {"__app-acl__", 16}, {"autostart", 6},     {"clipboard-manager", 12}, {"core", 0},          {"core:app", 30},
      {"core:event", 8},   {"core:image", 10},   {"core:menu", 44},         {"core:path", 16},    {"core:resources", 2},
      {"core:tray", 24},   {"core:webview", 36}, {"core:window", 156},      {"notification", 32}, {"shell", 10},
  };
  ASSERT_EQ(manifests().size(), std::size(expected));
  std::size_t total = 0;
  // Walks the map's iterator alongside the expected array, checking order as well as keys; the
  // size ASSERT keeps it from running past end().
  auto it = manifests().begin();
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.key);
    EXPECT_EQ(it->first, e.key);
    // Each manifest's own key must equal the key it is stored under.
    EXPECT_EQ(it->second.key, e.key);
    EXPECT_EQ(it->second.permissions.size(), e.permissions);
    // No manifest has any group besides the default one, and none has a global scope schema.
    EXPECT_TRUE(it->second.groups.empty());
    EXPECT_FALSE(it->second.global_scope_schema.has_value());
    total += it->second.permissions.size();
    ++it;
  }
  // Sum of the fifteen counts: 16+6+12+0+30+8+10+44+16+2+24+36+156+32+10 = 402.
  EXPECT_EQ(total, 402u);
}

// Each entry is "allow-"/"deny-" plus its one command written with dashes, and
// carries nothing else. The application's own manifest has allow- entries only.
TEST(PermissionCatalogue, EveryEntryFollowsTheAllowDenyRule) {
  for (const auto& [key, manifest] : manifests()) {
    std::size_t allows = 0, denies = 0;
    bool seen_deny = false;
    for (const auto& [id, entry] : manifest.permissions) {
      SCOPED_TRACE(key + " " + id);
      EXPECT_EQ(entry.identifier, id);
      // An entry's prefix chooses which command list must hold its single command; the other list
      // must be empty.
      const bool allow = id.starts_with("allow-");
      ASSERT_TRUE(allow || id.starts_with("deny-"));
      const auto& commands = allow ? entry.allow_commands : entry.deny_commands;
      ASSERT_EQ(commands.size(), 1u);
      EXPECT_TRUE((allow ? entry.deny_commands : entry.allow_commands).empty());
      std::string dashed = commands[0];
      for (char& c : dashed) c = c == '_' ? '-' : c;
      // Example: the command set_focus, with underscores turned into dashes, gives "set-focus", so
      // the entry must be "allow-set-focus" or "deny-set-focus".
      EXPECT_EQ(id, (allow ? "allow-" : "deny-") + dashed);
      // Entries carry no version, description, scope or platform list.
      EXPECT_FALSE(entry.version || entry.description || entry.scope_allow || entry.scope_deny || entry.platforms);
      EXPECT_FALSE(allow && seen_deny) << "allow- entries come first";
      // Once a deny- entry has been seen, any later allow- entry fails the check above.
      seen_deny = seen_deny || !allow;
      ++(allow ? allows : denies);
    }
    // Every manifest but "__app-acl__" pairs each allow- entry with a deny- entry, so the two
    // counts match; "__app-acl__" must have no deny- entries.
    EXPECT_EQ(denies, key == "__app-acl__" ? 0 : allows) << key;
  }
}

TEST(PermissionCatalogue, DefaultGroupsExactly) {
  using List = std::vector<std::string>;
  struct Expected {
    const char* key;
    std::optional<List> members;
  };
  const Expected expected[] = {
      {"__app-acl__", std::nullopt},
      {"autostart", List{"allow-enable", "allow-disable", "allow-is-enabled"}},
      {"clipboard-manager", List{}},
      {"core", List{"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
                    "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
                    "core:tray:default"}},
      {"core:app",
       List{"allow-version", "allow-name", "allow-framework-version", "allow-identifier", "allow-bundle-type",
            "allow-register-listener", "allow-remove-listener", "allow-supports-multiple-windows"}},
      {"core:event", List{"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
      {"core:image", List{"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}},
      {"core:menu", List{"allow-new",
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
                         "allow-set-icon"}},
      {"core:path", List{"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join", "allow-dirname",
                         "allow-extname", "allow-basename", "allow-is-absolute"}},
      {"core:resources", List{"allow-close"}},
      {"core:tray",
       List{"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
            "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
            "allow-set-icon-as-template", "allow-set-icon-with-as-template", "allow-set-show-menu-on-left-click"}},
      {"core:webview", List{"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
                            "allow-internal-toggle-devtools"}},
      {"core:window", List{"allow-get-all-windows",    "allow-scale-factor",
                           "allow-inner-position",     "allow-outer-position",
                           "allow-inner-size",         "allow-outer-size",
                           "allow-is-fullscreen",      "allow-is-minimized",
                           "allow-is-maximized",       "allow-is-focused",
                           "allow-is-decorated",       "allow-is-resizable",
                           "allow-is-maximizable",     "allow-is-minimizable",
                           "allow-is-closable",        "allow-is-visible",
                           "allow-is-enabled",         "allow-title",
                           "allow-current-monitor",    "allow-primary-monitor",
                           "allow-monitor-from-point", "allow-available-monitors",
                           "allow-cursor-position",    "allow-theme",
                           "allow-is-always-on-top",   "allow-activity-name",
                           "allow-scene-identifier",   "allow-internal-toggle-maximize"}},
      {"notification",
       List{"allow-is-permission-granted", "allow-request-permission", "allow-notify", "allow-register-action-types",
            "allow-register-listener", "allow-cancel", "allow-get-pending", "allow-remove-active", "allow-get-active",
            "allow-check-permissions", "allow-show", "allow-batch", "allow-list-channels", "allow-delete-channel",
            "allow-create-channel", "allow-permission-state"}},
      {"shell", List{"allow-open"}},
  };
  ASSERT_EQ(manifests().size(), std::size(expected));
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.key);
    const PermissionManifest& m = manifests().at(e.key);
    // has_value tells the two cases apart: "__app-acl__" has no default group at all, while
    // clipboard-manager has one with no members.
    ASSERT_EQ(m.default_group.has_value(), e.members.has_value());
    if (!e.members) continue;
    // A default group is always named "default" and has an empty description.
    EXPECT_EQ(m.default_group->identifier, "default");
    EXPECT_EQ(m.default_group->description, "");
    // Vector equality: members must match in order as well as in content.
    EXPECT_EQ(m.default_group->permissions, *e.members);
    // Bare members name allow- entries of the same manifest.
    for (const std::string& member : m.default_group->permissions) {
      // Members containing a colon name groups of other manifests, as the members of "core" do,
      // and are skipped.
      if (member.find(':') != std::string::npos) continue;
      // A bare member must be an allow- entry that exists in this same manifest.
      EXPECT_TRUE(member.starts_with("allow-") && m.permissions.contains(member)) << member;
    }
  }
}

TEST(PermissionCatalogue, LookupsMatchIdentifiersByteForByte) {
  struct Case {
    const char* manifest;
    const char* identifier;
  };
  const Case absent[] = {
      {"core:window", "allow-set_focus"},  // underscores where the identifier has dashes
      {"core:window", "set_focus"},        // bare command name
      {"core:path", "is_absolute"},
      {"core:tray", "set_tooltip"},
      {"core:window", "Allow-hide"},
      {"core", "allow-version"},  // the core manifest holds no permission
      {"core", "default"},
      {"__app-acl__", "deny-show-notif"},
  };
  for (const Case& c : absent) {
    // contains takes the exact identifier, so none of these near misses may resolve.
    EXPECT_FALSE(manifests().at(c.manifest).permissions.contains(c.identifier)) << c.manifest << " " << c.identifier;
  }
  // A manifest is not found by its last component, nor by an invented core: prefix.
  EXPECT_FALSE(manifests().contains("window"));
  EXPECT_FALSE(manifests().contains("core:clipboard-manager"));
}

TEST(PermissionCatalogue, CommandKeysAndIdentifiers) {
  struct Case {
    const char* manifest;
    const char* command;
    const char* key;
  };
  const Case cases[] = {
      {"__app-acl__", "show_notif", "show_notif"},
      {"core:window", "set_focus", "plugin:window|set_focus"},
      {"core:app", "bundle_type", "plugin:app|bundle_type"},
      {"notification", "notify", "plugin:notification|notify"},
      {"clipboard-manager", "read_text", "plugin:clipboard-manager|read_text"},
  };
  // In these cases commands of "__app-acl__" stay bare, and the others become
  // plugin:<name>|<command>, where <name> is the manifest key without any leading "core:".
  for (const Case& c : cases) EXPECT_EQ(permissions::command_key(c.manifest, c.command), c.key);
  // Every underscore in the command becomes a dash after the prefix; a command with none, such as
  // new, is only prefixed.
  EXPECT_EQ(permissions::permission_identifier("allow-", "set_icon_with_as_template"),
            "allow-set-icon-with-as-template");
  EXPECT_EQ(permissions::permission_identifier("deny-", "new"), "deny-new");
}

}  // namespace
}  // namespace parlune
