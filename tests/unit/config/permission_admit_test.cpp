// admit_call: which window, from which page, may call which command.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/url.h"
#include "config/build_settings.h"
#include "config/permission_table.h"
#include "unit/config/permission_test_table.h"

namespace parlune {
namespace {

// The shared table from the test support header; a test that needs changes copies it first, as
// DeniedKeyIsRefusedThoughGranted does.
const PermissionTable& table() { return test::permission_table(); }

const std::string kOrigin = build::kServiceOrigin;
const char* const kWindows[] = {"main",         "chat_popup_1", "chat_popup_2", "chat_popup_3",
                                "chat_popup_4", "chat_popup_5", "notif_popup"};

// Gives nullopt when the text does not parse as a URL, so callers ASSERT on the result before
// using it.
std::optional<PageOrigin> remote(const std::string& page) {
  auto parsed = url::parse(page);
  if (!parsed) return std::nullopt;
  return PageOrigin::remote(std::move(parsed).value());
}

// The configured origin with its scheme swapped, with "sub." before its host,
// and with another port.
std::string other_scheme() {
  return kOrigin.starts_with("https:") ? "http" + kOrigin.substr(5) : "https" + kOrigin.substr(4);
}
std::string subdomain() {
  const auto host = kOrigin.find("://") + 3;
  return kOrigin.substr(0, host) + "sub." + kOrigin.substr(host);
}
std::string other_port() {
  const auto parsed = url::parse(kOrigin);
  // An explicit port is bumped by one; with none, 8443 is used, which differs from the default
  // ports 80 and 443.
  const int port = parsed->port() ? *parsed->port() + 1 : 8443;
  // The origin is rebuilt from scheme and host rather than edited as text, so the port is always
  // written out.
  return parsed->scheme() + "://" + *parsed->host() + ":" + std::to_string(port);
}

// Passes the window label as both the window and the web view, the usual pairing; admit_call
// returns grants on success and nothing on refusal.
bool admitted(std::string_view key, std::string_view window, const PageOrigin& origin) {
  return admit_call(table(), key, window, window, origin).has_value();
}

TEST(AdmitCall, PagesOfTheServiceOriginAtAnyAddress) {
  // Path, query, fragment and trailing slash all vary while the origin stays fixed; every one must
  // be admitted.
  const std::string pages[] = {
      kOrigin,
      kOrigin + "/",
      kOrigin + "/main",
      kOrigin + "/main?popup=1&notif=1&topic=%ED%95%9C",
      kOrigin + "/login?app=1#top",
      kOrigin + "/#",
      kOrigin + "/a/b/c/",
  };
  for (const std::string& page : pages) {
    const auto origin = remote(page);
    ASSERT_TRUE(origin) << page;
    EXPECT_TRUE(admitted("show_notif", "notif_popup", *origin)) << page;
    EXPECT_TRUE(admitted("plugin:window|hide", "chat_popup_3", *origin)) << page;
  }
}

TEST(AdmitCall, OtherOriginsAreRefused) {
  // Includes the service origin placed inside another site's path, which must not count as the
  // service.
  const std::string pages[] = {
      "https://example.com/", "https://example.com/" + kOrigin,     other_scheme() + "/",
      other_port() + "/",     "parlune://app.localhost/index.html", "about:blank",
      "data:text/html,hi",
  };
  for (const std::string& page : pages) {
    const auto origin = remote(page);
    ASSERT_TRUE(origin) << page;
    EXPECT_FALSE(admitted("show_notif", "notif_popup", *origin)) << page;
  }
  // A subdomain of a dotted-quad host is no URL at all; of a name, it is refused.
  if (const auto sub = remote(subdomain() + "/main")) {
    EXPECT_FALSE(admitted("show_notif", "main", *sub));
  }
}

TEST(AdmitCall, OnlyTheSevenWindowsAreCovered) {
  const auto service = remote(kOrigin + "/main");
  ASSERT_TRUE(service);
  // Near-miss labels: empty, prefixed, suffixed, out-of-range popup numbers, other case, a
  // trailing space and wildcard characters, none of which may act as a pattern.
  const char* refused[] = {
      "",     "intruder",     "main2", "main_extra",  "chat_popup_10", "chat_popup_", "chat_popup_6",
      "Main", "notif_popup ", "*",     "chat_popup_?"};
  for (const char* window : refused) {
    // Both a local page and a service page must be refused for these windows.
    EXPECT_FALSE(admitted("show_notif", window, PageOrigin::local())) << window;
    EXPECT_FALSE(admitted("show_notif", window, *service)) << window;
  }
  // Grants name no web views: a real label as web view does not admit an unknown window.
  EXPECT_FALSE(admit_call(table(), "show_notif", "intruder", "main", PageOrigin::local()));
}

TEST(AdmitCall, KeysMatchByteForByte) {
  const auto service = remote(kOrigin + "/");
  ASSERT_TRUE(service);
  // Keys that are refused here, plus case, dash, space and prefix variants of granted keys;
  // matching allows no variation.
  const char* refused[] = {
      "plugin:clipboard-manager|read_text",
      "plugin:clipboard-manager|write_text",
      "plugin:shell|execute",
      "plugin:window|close",
      "plugin:window|set_size",
      "plugin:webview|set_webview_zoom",
      "plugin:app|app_show",
      "plugin:window|set_badge_count",
      "show-notif",
      "SHOW_NOTIF",
      "show_notif ",
      "plugin:show_notif",
      "plugin:window|set-focus",
      "plugin:notification|remove-active",
      "",
  };
  for (const char* key : refused) {
    EXPECT_FALSE(admitted(key, "main", PageOrigin::local())) << key;
    EXPECT_FALSE(admitted(key, "main", *service)) << key;
  }
}

// Every granted key, from each of the seven windows: a local page is admitted
// through the local grants only, a service page through the remote ones.
TEST(AdmitCall, EveryGrantedKeyFromEveryWindowAndBothContexts) {
  const auto service = remote(kOrigin + "/main?popup=1");
  ASSERT_TRUE(service);
  // The table holds 133 granted keys; adding or removing one fails here first.
  ASSERT_EQ(table().grants.size(), 133u);
  for (const auto& [key, list] : table().grants) {
    for (const char* window : kWindows) {
      for (const bool local : {true, false}) {
        SCOPED_TRACE(key + " " + window + (local ? " local" : " remote"));
        const auto grants = admit_call(table(), key, window, window, local ? PageOrigin::local() : *service);
        ASSERT_TRUE(grants.has_value());
        // Each key's list splits evenly between local and remote grants, so exactly half of it is
        // admitted for either context.
        EXPECT_EQ(grants->size(), list.size() / 2);
        for (const Grant* g : *grants) {
          // Every admitted grant must belong to the context the call came from.
          EXPECT_EQ(g->grant_context.is_local(), local);
          // No admitted grant carries a scope reference.
          EXPECT_FALSE(g->scope_ref.has_value());
        }
      }
    }
  }
}

TEST(AdmitCall, DeniedKeyIsRefusedThoughGranted) {
  // Works on a copy, so the shared table stays unchanged for the other tests.
  PermissionTable denying = table();
  // Deny entries for show_notif copy its grants; the denial wins for that key only, while
  // show_self stays admitted.
  denying.denied.emplace("show_notif", denying.grants.at("show_notif"));
  EXPECT_FALSE(admit_call(denying, "show_notif", "main", "main", PageOrigin::local()));
  EXPECT_TRUE(admit_call(denying, "show_self", "main", "main", PageOrigin::local()));
}

TEST(AdmitCall, RejectionTexts) {
  // Both texts embed the key unchanged, including its plugin: prefix and '|' separator.
  EXPECT_EQ(not_allowed_text("show_notif"), "Command show_notif not allowed by ACL");
  EXPECT_EQ(not_allowed_text("plugin:shell|execute"), "Command plugin:shell|execute not allowed by ACL");
  EXPECT_EQ(not_found_text("plugin:window|theme"), "Command plugin:window|theme not found");
}

}  // namespace
}  // namespace parlune
