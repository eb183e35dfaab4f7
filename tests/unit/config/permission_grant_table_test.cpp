// The command grant table resolved from the application's grant list.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "config/build_settings.h"
#include "config/permission_table.h"
#include "config/permissions/catalogue.h"
#include "config/permissions/grant_table.h"
#include "unit/config/permission_test_table.h"

namespace parlune {
namespace {

// Shares the table that test::permission_table builds once from build::kServiceOrigin. If that
// build failed, one failure is recorded and every test here sees an empty table.
const PermissionTable& table() { return test::permission_table(); }

// Turns patterns into their text so a whole list can be compared as plain strings, for example
// {"w1", "w2"}.
std::vector<std::string> pattern_texts(const std::vector<LabelPattern>& patterns) {
  std::vector<std::string> texts;
  for (const LabelPattern& p : patterns) texts.push_back(p.text());
  return texts;
}

// The keys and their grants are compared whole in permission_tables_test.cpp;
// the other maps of the table stay empty.
TEST(PermissionGrantTable, NothingDeniedOrScoped) {
  const PermissionTable& t = table();
  EXPECT_TRUE(t.denied.empty());
  EXPECT_TRUE(t.command_scopes.empty());
  EXPECT_TRUE(t.global_scopes.empty());
  EXPECT_TRUE(t.app_manifest_present);
  // Fifteen matches the number of entries in kManifests in permission_tables_test.cpp, so a
  // manifest added to or dropped from the catalogue shows here too.
  EXPECT_EQ(t.manifests.size(), 15u);
}

// The derivation rule on a small catalogue of its own: nested groups, a
// permission reached twice, denied commands, and the failures.
class GrantResolution : public ::testing::Test {
 protected:
  // core:a gets one allow- entry per command, plus deny-three. Its default group reaches allow-one
  // directly and allow-two-words through the inner group. The inner group names allow-two-words,
  // so the identifier built from two_words has to carry dashes, not underscores.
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
    // top's default group holds only core:a:default, so resolving top:default has to pass through
    // two levels of groups.
    top.default_group = PermissionGroup{"default", "", {"core:a:default"}};
    manifests_.emplace(top.key, top);
  }

  // Labels default to w1 and w2, and the origin defaults to the configured service origin, so most
  // tests pass only the grant list.
  Result<permissions::ResolvedGrants> resolve(std::vector<std::string> list,
                                              std::vector<std::string> labels = {"w1", "w2"},
                                              std::string origin = build::kServiceOrigin) {
    return permissions::resolve_grants(manifests_, list, labels, origin);
  }

  ManifestMap manifests_;
};

TEST_F(GrantResolution, NestedGroupsAndRepeatedReachesAddPairs) {
  // Trace: top:default reaches allow-one, and through inner it reaches allow-two-words; the list
  // then names allow-one a second time. Each reach adds one local and one remote grant, so one
  // holds 4 grants and two_words holds 2. three is only ever denied, so it has no grant key.
  auto r = resolve({"top:default", "core:a:allow-one", "core:a:deny-three"});
  ASSERT_TRUE(r) << r.error_text();
  std::map<std::string, std::size_t> sizes;
  for (const auto& [key, list] : r->grants) sizes[key] = list.size();
  EXPECT_EQ(sizes, (std::map<std::string, std::size_t>{{"plugin:a|one", 4}, {"plugin:a|two_words", 2}}));
  ASSERT_EQ(r->denied.size(), 1u);
  EXPECT_EQ(r->denied.begin()->first, "plugin:a|three");
  // The fourth grant of one carries both labels as its window patterns.
  EXPECT_EQ(pattern_texts(r->grants.at("plugin:a|one")[3].window_patterns), (std::vector<std::string>{"w1", "w2"}));
}

TEST_F(GrantResolution, UnresolvableReferencesFail) {
  // top:default now leads to core:a:default, then to inner, then back to top:default.
  manifests_.at("core:a").groups.at("inner").permissions.push_back("top:default");  // a cycle
  struct Case {
    std::vector<std::string> list;
    const char* error;
  };
  // A reference with no manifest prefix counts as an unknown manifest, and an underscored name
  // matches no dashed identifier. In the last case the first entry resolves fine, yet the loop
  // through top:default still fails the whole list.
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

// A label or origin that cannot become a pattern fails the whole resolution. The third call shows
// that the same grant passes with usable inputs.
TEST_F(GrantResolution, PatternsThatDoNotCompileFailTheBuild) {
  EXPECT_FALSE(resolve({"core:a:allow-one"}, {"w1", "w[2"}));
  EXPECT_FALSE(resolve({"core:a:allow-one"}, {"w1"}, "https://:host"));
  EXPECT_TRUE(resolve({"core:a:allow-one"}, {"w1"}));
}

}  // namespace
}  // namespace parlune
