// The command grant table resolved from the application's grant list.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/build_settings.h"
#include "config/permission_table.h"
#include "config/permissions/catalogue.h"
#include "config/permissions/grant_table.h"
#include "unit/config/permission_test_table.h"

namespace parlune {
namespace {

const std::vector<std::string> kLabels = {"chat_popup_1", "chat_popup_2", "chat_popup_3", "chat_popup_4",
                                          "chat_popup_5", "main",         "notif_popup"};

const PermissionTable& table() { return test::permission_table(); }

std::vector<std::string> pattern_texts(const std::vector<LabelPattern>& patterns) {
  std::vector<std::string> texts;
  for (const LabelPattern& p : patterns) texts.push_back(p.text());
  return texts;
}

TEST(PermissionGrantTable, CountsAndEnds) {
  const PermissionTable& t = table();
  std::size_t grants = 0, remote = 0, window_patterns = 0;
  for (const auto& [key, list] : t.grants) {
    grants += list.size();
    for (const Grant& g : list) {
      remote += g.grant_context.is_local() ? 0 : 1;
      window_patterns += g.window_patterns.size();
    }
  }
  EXPECT_EQ(t.grants.size(), 133u);
  EXPECT_EQ(grants, 276u);
  EXPECT_EQ(remote, 138u);
  EXPECT_EQ(window_patterns, 1932u);
  ASSERT_FALSE(t.grants.empty());
  EXPECT_EQ(t.grants.begin()->first, "ai_cli_check");
  EXPECT_EQ(t.grants.rbegin()->first, "update_tray_tooltip");
  EXPECT_TRUE(t.denied.empty());
  EXPECT_TRUE(t.command_scopes.empty());
  EXPECT_TRUE(t.global_scopes.empty());
  EXPECT_TRUE(t.app_manifest_present);
  EXPECT_EQ(t.manifests.size(), 15u);
}

TEST(PermissionGrantTable, KeysPerCommandSet) {
  std::map<std::string, std::size_t> per_set;
  for (const auto& [key, list] : table().grants) {
    const auto bar = key.find('|');
    per_set[bar == std::string::npos ? "" : key.substr(0, bar + 1)]++;
  }
  const std::map<std::string, std::size_t> expected = {
      {"", 16},
      {"plugin:app|", 8},
      {"plugin:autostart|", 3},
      {"plugin:event|", 4},
      {"plugin:image|", 5},
      {"plugin:menu|", 22},
      {"plugin:notification|", 16},
      {"plugin:path|", 8},
      {"plugin:resources|", 1},
      {"plugin:shell|", 1},
      {"plugin:tray|", 12},
      {"plugin:webview|", 4},
      {"plugin:window|", 33},
  };
  EXPECT_EQ(per_set, expected);
}

// Keys compare as unsigned bytes, a prefix before its extensions; the
// application's commands fall on both sides of the "plugin:" keys.
TEST(PermissionGrantTable, ByteOrder) {
  std::vector<std::string> keys;
  for (const auto& [key, list] : table().grants) keys.push_back(key);
  auto index = [&](const std::string& key) {
    const auto it = std::find(keys.begin(), keys.end(), key);
    EXPECT_NE(it, keys.end()) << key;
    return it - keys.begin();
  };
  const std::pair<const char*, const char*> before[] = {
      {"plugin:window|is_minimizable", "plugin:window|is_minimized"},
      {"open_chat_popup", "plugin:app|bundle_type"},
      {"plugin:window|toggle_maximize", "read_file_base64"},
      {"plugin:event|emit", "plugin:event|emit_to"},
      {"plugin:menu|remove", "plugin:menu|remove_at"},
      {"plugin:path|resolve", "plugin:path|resolve_directory"},
      {"plugin:resources|close", "plugin:shell|open"},
      {"plugin:shell|open", "plugin:tray|get_by_id"},
      {"show_notif", "show_self"},
  };
  for (const auto& [a, b] : before) EXPECT_LT(index(a), index(b)) << a << " < " << b;
  const std::vector<std::string> first_nine(keys.begin(), keys.begin() + 9);
  EXPECT_EQ(first_nine, (std::vector<std::string>{"ai_cli_check", "ai_task", "ai_translate",
                                                  "download_and_update", "get_autostart",
                                                  "get_pending_nav", "hide_popup", "minimize_main",
                                                  "open_chat_popup"}));
  const std::vector<std::string> last_seven(keys.end() - 7, keys.end());
  EXPECT_EQ(last_seven, (std::vector<std::string>{"read_file_base64", "set_autostart", "set_badge_count",
                                                  "show_main_and_hide_notif", "show_notif", "show_self",
                                                  "update_tray_tooltip"}));
}

// Every list is local, remote pairs over the seven labels in byte order; five
// keys are reached twice and hold the pair twice.
TEST(PermissionGrantTable, EveryGrantIsALocalRemotePairOverTheSevenWindows) {
  const std::string remote_text = std::string(build::kServiceOrigin) + "/*";
  std::set<std::string> doubled;
  for (const auto& [key, list] : table().grants) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(list.size() == 2 || list.size() == 4);
    if (list.size() == 4) doubled.insert(key);
    for (std::size_t i = 0; i < list.size(); ++i) {
      const Grant& g = list[i];
      EXPECT_EQ(g.grant_context.is_local(), i % 2 == 0);
      if (!g.grant_context.is_local()) {
        EXPECT_EQ(g.grant_context.remote->text(), remote_text);
      }
      EXPECT_EQ(pattern_texts(g.window_patterns), kLabels);
      EXPECT_TRUE(g.webview_patterns.empty());
      EXPECT_FALSE(g.scope_ref.has_value());
    }
  }
  EXPECT_EQ(doubled, (std::set<std::string>{"plugin:event|emit_to", "plugin:event|listen",
                                            "plugin:notification|is_permission_granted",
                                            "plugin:notification|notify",
                                            "plugin:notification|request_permission"}));
}

TEST(PermissionGrantTable, CommandsWithoutAKey) {
  const char* absent[] = {
      "plugin:window|close",          "plugin:window|set_title",
      "plugin:window|set_always_on_top", "plugin:window|set_badge_count",
      "plugin:window|set_focusable",  "plugin:window|start_dragging",
      "plugin:shell|execute",         "plugin:shell|spawn",
      "plugin:shell|kill",            "plugin:shell|stdin_write",
      "plugin:webview|create_webview_window", "plugin:webview|webview_close",
      "plugin:app|app_show",          "plugin:app|default_window_icon",
      "plugin:clipboard-manager|read_text", "plugin:clipboard-manager|write_text",
      "plugin:clipboard-manager|clear", "plugin:event|emit-to",
      "plugin:app|bundle-type",       "plugin:show_notif",
      "plugin:core|version",          "show-notif",
      "SHOW_NOTIF",                   "core:window|show",
  };
  for (const char* key : absent) EXPECT_FALSE(table().grants.contains(key)) << key;
}

// The derivation rule on a small catalogue of its own: nested groups, a
// permission reached twice, denied commands, and the failures.
class GrantResolution : public ::testing::Test {
 protected:
  void SetUp() override {
    PermissionManifest a;
    a.key = "core:a";
    for (const char* c : {"one", "two_words", "three"}) {
      PermissionEntry allow;
      allow.identifier = permissions::permission_identifier("allow-", c);
      allow.allow_commands = {c};
      a.permissions.emplace(allow.identifier, allow);
    }
    PermissionEntry deny;
    deny.identifier = "deny-three";
    deny.deny_commands = {"three"};
    a.permissions.emplace(deny.identifier, deny);
    a.default_group = PermissionGroup{"default", "", {"allow-one", "inner"}};
    a.groups.emplace("inner", PermissionGroup{"inner", "", {"allow-two-words"}});
    manifests_.emplace(a.key, a);

    PermissionManifest top;
    top.key = "top";
    top.default_group = PermissionGroup{"default", "", {"core:a:default"}};
    manifests_.emplace(top.key, top);
  }

  Result<permissions::ResolvedGrants> resolve(std::vector<std::string> list,
                                              std::vector<std::string> labels = {"w1", "w2"},
                                              std::string origin = build::kServiceOrigin) {
    return permissions::resolve_grants(manifests_, list, labels, origin);
  }

  ManifestMap manifests_;
};

TEST_F(GrantResolution, NestedGroupsAndRepeatedReachesAddPairs) {
  auto r = resolve({"top:default", "core:a:allow-one", "core:a:deny-three"});
  ASSERT_TRUE(r) << r.error_text();
  std::map<std::string, std::size_t> sizes;
  for (const auto& [key, list] : r->grants) sizes[key] = list.size();
  EXPECT_EQ(sizes, (std::map<std::string, std::size_t>{{"plugin:a|one", 4}, {"plugin:a|two_words", 2}}));
  ASSERT_EQ(r->denied.size(), 1u);
  EXPECT_EQ(r->denied.begin()->first, "plugin:a|three");
  EXPECT_EQ(pattern_texts(r->grants.at("plugin:a|one")[3].window_patterns),
            (std::vector<std::string>{"w1", "w2"}));
}

TEST_F(GrantResolution, UnresolvableReferencesFail) {
  manifests_.at("core:a").groups.at("inner").permissions.push_back("top:default");  // a cycle
  struct Case {
    std::vector<std::string> list;
    const char* error;
  };
  const Case cases[] = {
      {{"allow-one"}, "unknown permission manifest in \"allow-one\""},
      {{"nowhere:default"}, "unknown permission manifest in \"nowhere:default\""},
      {{"core:a:allow-four"}, "unknown permission \"core:a:allow-four\""},
      {{"core:a:allow_one"}, "unknown permission \"core:a:allow_one\""},
      {{"core:a:allow-one", "top:default"}, "permission group \"top:default\" contains itself"},
  };
  for (const Case& c : cases) {
    auto r = resolve(c.list);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error_text(), c.error);
  }
}

TEST_F(GrantResolution, PatternsThatDoNotCompileFailTheBuild) {
  EXPECT_FALSE(resolve({"core:a:allow-one"}, {"w1", "w[2"}));
  EXPECT_FALSE(resolve({"core:a:allow-one"}, {"w1"}, "https://:host"));
  EXPECT_TRUE(resolve({"core:a:allow-one"}, {"w1"}));
}

}  // namespace
}  // namespace parlune
