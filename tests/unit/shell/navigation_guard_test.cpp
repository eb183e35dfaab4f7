/*
 * Checks which parsed addresses count as internal and what the navigation guard does with the
 * others. is_internal_url is tested on its own against a table of schemes and hosts.
 * navigation_guard must return true for internal addresses and false for all others, and it hands
 * a refused address to the faked system opener only for web, mail and phone addresses of accepted
 * forms. The last test runs setup_app and then drives page navigations, so only main's navigations
 * go through the guard.
 */
#include "shell/navigation_guard.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "config/build_settings.h"
#include "shell/setup.h"
#include "shell_fakes.h"
#include "support/temp_env.h"

namespace parlune {
namespace {

// A text that fails to parse records a failing expectation that names it, so a bad table entry
// points at itself instead of showing up as a wrong verdict.
url::Url parsed(const std::string& text) {
  auto u = url::parse(text);
  EXPECT_TRUE(u) << text;
  return *u;
}

// The service's own host, whatever origin this build talks to.
std::string service_host() { return *parsed(build::kServiceOrigin).host(); }

TEST(IsInternalUrl, SchemesAndHostsOfThePageAndTheService) {
  const std::string host = service_host();
  struct Case {
    std::string url;
    bool internal;
  };
  const std::vector<Case> cases = {
      {std::string(build::kServiceOrigin) + "/", true},
      {std::string(build::kServiceOrigin) + "/login?app=1", true},
      {"http://" + host + ":8443/main?x=1", true},  // scheme and port are not looked at
      {"wss://" + host + "/socket", true},
      {"https://sub." + host + "/", false},
      {"https://" + host + ".example.org/", false},
      {"https://example.org/?" + host, false},
      {"about:blank", true},
      {"about:srcdoc", true},
      {"data:text/html,<p>x</p>", true},
      {"blob:https://example.org/0b0e", true},
      {"asset://anything/x.png", true},
      {"parlune://app.localhost/index.html", true},
      {"http://localhost/", true},
      {"https://localhost:1234/x", true},
      {"ftp://127.0.0.1:21/", true},
      {"http://LOCALHOST/", true},  // the parser writes hosts of web schemes in lower case
      {"http://127.0.0.2/", false},
      {"http://127.1/", true},  // the parser writes it as 127.0.0.1
      {"http://[::1]/", false},
      {"http://[::ffff:127.0.0.1]/", false},
      {"http://a.b.localhost:9/", true},
      {"http://x.localhost/", true},
      {"http://evillocalhost/", false},
      {"http://localhost.example.org/", false},
      {"https://bücher.example/", false},
      {"https://xn--bcher-kva.localhost/", true},
      {"https://bücher.localhost/", true},
      {"file:///etc/passwd", false},
      {"file://server/share/a.txt", false},
      {"mailto:someone@example.org", false},
      {"tel:+821012345678", false},
      {"javascript:alert(1)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_internal_url(parsed(c.url)), c.internal) << c.url;
}

// The opened column is the address as the parser writes it back: lower-case scheme and host, a
// root slash added, and Unicode hosts in punycode. An empty column means the address is refused
// without reaching the handler: file, ftp, smb and script schemes, mailto with no address and a
// tel number with a plus sign.
TEST(NavigationGuard, AllowsInsideRefusesOutsideAndHandsOnlyOpenableAddressesToTheSystem) {
  test::FakedApp faked;
  const std::string origin = build::kServiceOrigin;
  for (const std::string& inside : {origin + "/main", std::string("about:blank"), std::string("http://127.0.0.1:9/")})
    EXPECT_TRUE(navigation_guard(faked.app(), parsed(inside))) << inside;

  struct Case {
    std::string url;
    std::optional<std::string> opened;  // what reaches the default handler
  };
  const std::vector<Case> cases = {
      {"https://example.org/a?b=c#d", "https://example.org/a?b=c#d"},
      {"HTTP://Example.ORG", "http://example.org/"},
      {"https://sub." + service_host() + "/x", "https://sub." + service_host() + "/x"},
      {"http://127.0.0.2:8080/", "http://127.0.0.2:8080/"},
      {"mailto:someone@example.org", "mailto:someone@example.org"},
      {"tel:0212345678", "tel:0212345678"},
      {"https://bücher.example/", "https://xn--bcher-kva.example/"},
      {"file:///etc/passwd", std::nullopt},
      {"file://server/share/a.txt", std::nullopt},
      {"mailto:?subject=x", std::nullopt},
      {"tel:+821012345678", std::nullopt},  // "+" is no word character
      {"javascript:alert(1)", std::nullopt},
      {"ftp://example.org/", std::nullopt},
      {"smb://server/share", std::nullopt},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    EXPECT_FALSE(navigation_guard(faked.app(), parsed(c.url))) << c.url;
    if (c.opened) expected.push_back(*c.opened);
  }
  // Waits until as many addresses as expected have reached the opener. Both lists are sorted
  // because only the set of opened addresses is checked, not their order.
  auto opened = faked.opener->wait_for(expected.size());
  std::sort(opened.begin(), opened.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(opened, expected);
}

// A handler failure does not turn the refusal into an allow, and the address still reaches the
// handler exactly once.
TEST(NavigationGuard, AFailingHandlerStillRefuses) {
  test::FakedApp faked;
  faked.opener->failure = "no browser";
  EXPECT_FALSE(navigation_guard(faked.app(), parsed("https://example.org/")));
  EXPECT_EQ(faked.opener->wait_for(1), std::vector<std::string>{"https://example.org/"});
}

// The XDG folders point into a temporary tree so setup writes nothing outside it. After setup,
// main refuses an outside address and keeps its old URL but accepts the service's login page.
// chat_popup_1 follows the same outside address unguarded, and the one address main refused is the
// only one opened.
TEST(NavigationGuard, SetupGuardsMainOnly) {
  test::TempTree tree;
  test::ScopedEnv env(
      {{"XDG_CONFIG_HOME", tree.dir("config").string()}, {"XDG_RUNTIME_DIR", tree.dir("run").string()}});
  test::FakedApp faked;
  faked.headless.create_configured_windows();
  ASSERT_TRUE(setup_app(faked.app()));
  auto& backend = faked.backend();
  const std::string before = backend.window_state("main")->url;
  EXPECT_FALSE(backend.page_navigates("main", "https://example.org/"));
  EXPECT_EQ(backend.window_state("main")->url, before);
  EXPECT_TRUE(backend.page_navigates("main", std::string(build::kServiceOrigin) + "/login?app=1"));
  EXPECT_TRUE(backend.page_navigates("chat_popup_1", "https://example.org/"));
  EXPECT_EQ(faked.opener->wait_for(1), std::vector<std::string>{"https://example.org/"});
}

}  // namespace
}  // namespace parlune
