/*
 * Checks parse_semantic_version on texts it must accept, comparing all five parts, and on texts it
 * must refuse with a non-empty error. The accepted cases reach the largest 64-bit major,
 * 18446744073709551615, and the refused ones include one past it.
 */
#include <gtest/gtest.h>

#include "config/semantic_version.h"

namespace parlune {
namespace {

TEST(SemanticVersion, Parses) {
  struct Case {
    const char* text;
    std::uint64_t major, minor, patch;
    const char* pre;
    const char* build;
  };
  const Case cases[] = {
      {"2.2.23", 2, 2, 23, "", ""},
      {"0.0.0", 0, 0, 0, "", ""},
      {"1.0.0-alpha.1", 1, 0, 0, "alpha.1", ""},
      {"1.0.0+build.5", 1, 0, 0, "", "build.5"},
      {"1.0.0-rc.1+exp.sha.5114f85", 1, 0, 0, "rc.1", "exp.sha.5114f85"},
      {"18446744073709551615.0.1", 18446744073709551615ull, 0, 1, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = parse_semantic_version(c.text);
    ASSERT_TRUE(v.ok()) << v.error_text();
    EXPECT_EQ(v->major, c.major);
    EXPECT_EQ(v->minor, c.minor);
    EXPECT_EQ(v->patch, c.patch);
    EXPECT_EQ(v->pre_release, c.pre);
    EXPECT_EQ(v->build, c.build);
  }
}

TEST(SemanticVersion, Refuses) {
  // These are refused: too few or too many parts, leading zeros in a number or a numeric
  // pre-release, an empty pre-release or build, an empty dotted identifier, a prefix or leading
  // space, non-digits, overflow, and a non-ASCII character.
  for (const char* text : {"", "2", "2.2", "2.2.", "02.2.23", "2.2.23.1", "v2.2.23", "2.2.23-", "2.2.23-01", "2.2.23+",
                           "2.2.23-a..b", "2.2.x", " 2.2.23", "18446744073709551616.0.0", "2.2.23-ü"}) {
    SCOPED_TRACE(text);
    auto v = parse_semantic_version(text);
    ASSERT_FALSE(v.ok());
    EXPECT_FALSE(v.error_text().empty());
  }
}

}  // namespace
}  // namespace parlune
