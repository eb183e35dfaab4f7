/*
 * Checks page_origin_of. Only the custom scheme whose host is a name followed by .localhost,
 * matched case-sensitively, counts as local. Every other address, even an empty or unparseable
 * one, still yields a URL, and one that cannot be read becomes about:blank.
 */
#include "framework/page_origin.h"

#include <gtest/gtest.h>

namespace parlune::fw {
namespace {

TEST(PageOrigin, OnlyTheCustomSchemeWithALocalhostHostIsLocal) {
  const struct {
    const char* address;
    bool local;
  } cases[] = {
      {"parlune://app.localhost/index.html", true},
      {"parlune://other.localhost/", true},
      {"parlune://APP.LOCALHOST/x", false},  // an opaque host keeps its case
      {"parlune://localhost/index.html", false},
      {"parlune://app.localhost.example.com/", false},
      {"parlune:///index.html", false},
      {"http://app.localhost/index.html", false},
      {"https://talk.drovane.com/main", false},
      {"about:blank", false},
      {"not a url", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const PageOrigin origin = page_origin_of(c.address);
    EXPECT_EQ(origin.is_local(), c.local) << c.address;
    if (!c.local) {
      // Even "" and "not a url" must give a non-null URL.
      ASSERT_NE(origin.url(), nullptr) << c.address;
    }
  }
}

TEST(PageOrigin, ARemoteOriginIsThePageAddressAndAnUnreadableOneIsBlank) {
  EXPECT_EQ(page_origin_of("https://talk.drovane.com/main?x=1#f").url()->href(), "https://talk.drovane.com/main?x=1#f");
  // An unclosed IPv6 bracket cannot be parsed, so the origin falls back to about:blank.
  EXPECT_EQ(page_origin_of("http://[::1").url()->href(), "about:blank");
}

}  // namespace
}  // namespace parlune::fw
