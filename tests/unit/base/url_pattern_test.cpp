// URL patterns: compiled once, matched against parsed URLs.

#include "base/url_pattern.h"

#include <gtest/gtest.h>

namespace parlune::url {
namespace {

bool matches(std::string_view pattern, std::string_view input) {
  auto p = UrlPattern::compile(pattern);
  EXPECT_TRUE(p.ok()) << pattern << ": " << (p.ok() ? "" : p.error_text());
  auto url = parse(input);
  EXPECT_TRUE(url.ok()) << input;
  return p.ok() && url.ok() && p->matches(*url);
}

TEST(UrlPattern, OriginWithStarPath) {
  struct Row {
    std::string_view url;
    bool match;
  };
  const Row rows[] = {
      {"https://talk.drovane.com", true},
      {"https://talk.drovane.com/", true},
      {"https://talk.drovane.com/login?app=1", true},
      {"https://talk.drovane.com/a/b/c?x=1&y=2#frag", true},
      {"https://talk.drovane.com/#", true},
      {"https://TALK.Drovane.COM:443/x", true},
      {"HTTPS://talk.drovane.com/x", true},
      {"https://user:pw@talk.drovane.com/x", true},
      {"http://talk.drovane.com/", false},
      {"wss://talk.drovane.com/", false},
      {"https://sub.talk.drovane.com/", false},
      {"https://talk.drovane.com.evil.example/", false},
      {"https://evil.example/talk.drovane.com/", false},
      {"https://talk.drovane.com:8443/", false},
      {"https://drovane.com/", false},
      {"https://talk.drovane.co/", false},
  };
  for (const auto& r : rows) EXPECT_EQ(matches("https://talk.drovane.com/*", r.url), r.match) << r.url;
}

TEST(UrlPattern, LoopbackOriginWithPort) {
  EXPECT_TRUE(matches("http://127.0.0.1:8765/*", "http://127.0.0.1:8765/page?q#f"));
  EXPECT_FALSE(matches("http://127.0.0.1:8765/*", "http://127.0.0.1/page"));
  EXPECT_FALSE(matches("http://127.0.0.1:8765/*", "http://127.0.0.1:8766/"));
  EXPECT_TRUE(matches("https://h:443/*", "https://h/"));  // default port written out
}

TEST(UrlPattern, EmptyPartsReadAsStar) {
  for (const auto* pattern : {"https://h", "https://h/", "https://h/?#", "https://h/*?*#*"}) {
    EXPECT_TRUE(matches(pattern, "https://h/a/b?c=d#e")) << pattern;
    EXPECT_TRUE(matches(pattern, "https://h/")) << pattern;
  }
  EXPECT_FALSE(matches("https://h/", "https://other/"));
}

TEST(UrlPattern, WildcardsAndLiteralsPerComponent) {
  struct Row {
    std::string_view pattern, url;
    bool match;
  };
  const Row rows[] = {
      {"https://h/app/*", "https://h/app/", true},
      {"https://h/app/*", "https://h/app/x/y", true},
      {"https://h/app/*", "https://h/apple", false},
      {"https://h/app", "https://h/app", true},
      {"https://h/app", "https://h/app/", false},
      {"https://h/*/end", "https://h/a/b/end", true},
      {"https://h/*/end", "https://h/a/b/end/x", false},
      {"https://h/a*b*c", "https://h/abc", true},
      {"https://h/a*b*c", "https://h/acb", false},
      {"https://h/a b", "https://h/a%20b", true},
      {"https://h/*?x=1", "https://h/p?x=1", true},
      {"https://h/*?x=1", "https://h/p?x=2", false},
      {"https://h/*?x=1", "https://h/p", false},
      {"https://h/*#top", "https://h/p#top", true},
      {"https://h/*#top", "https://h/p#bottom", false},
      {"https://*.h/*", "https://a.h/", true},
      {"https://*.h/*", "https://h/", false},
      {"*://h/*", "http://h/", true},
      {"*://h/*", "wss://h/x", true},
      {"https://h:*/*", "https://h:8443/", true},
      {"https://h:*/*", "https://h/", true},
      {"https://h/a\\*", "https://h/a*", true},
      {"https://h/a\\*", "https://h/ab", false},
      {"https://u@h/*", "https://u@h/", true},
      {"https://u@h/*", "https://v@h/", false},
      {"https://u@h/*", "https://h/", false},
      {"https://EXAMPLE.com/*", "https://example.com/", true},
      {"https://\xED\x95\x9C\xEA\xB5\xAD.kr/*", "https://xn--3e0b707e.kr/", true},
  };
  for (const auto& r : rows) EXPECT_EQ(matches(r.pattern, r.url), r.match) << r.pattern << " vs " << r.url;
}

TEST(UrlPattern, UncompilableTextIsAnError) {
  const std::string_view bad[] = {
      "",
      "*",
      "/*",
      "talk.drovane.com/*",
      "https:/h/*",
      "https:h/*",
      "https:///*",
      "https://h:99999/*",
      "https://h:8x/*",
      "https://h:8*/*",
      "https://a<b/*",
      "https://%C2%AD/*",
      "https://[::1/*",
      "https://*<x/*",
      "https://h/:id",
      "https://h/(.*)",
      "https://h/{a}?",
      "https://h/a+",
      "https://h/*?a?b",
      "https://h/x\\",
      "ht tp://h/*",
  };
  for (auto text : bad) {
    auto p = UrlPattern::compile(text);
    EXPECT_FALSE(p.ok()) << text;
    if (!p.ok()) {
      EXPECT_EQ(p.error_text().rfind("invalid URL pattern \"" + std::string(text) + "\": ", 0), 0u);
    }
  }
}

TEST(UrlPattern, KeepsItsText) {
  auto p = UrlPattern::compile("https://talk.drovane.com/*");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->text(), "https://talk.drovane.com/*");
}

}  // namespace
}  // namespace parlune::url
