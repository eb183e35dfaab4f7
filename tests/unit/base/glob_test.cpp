// Window-label patterns.

#include "base/glob.h"

#include <gtest/gtest.h>

namespace parlune {
namespace {

TEST(LabelPattern, Matches) {
  struct Row {
    std::string_view pattern, label;
    bool match;
  };
  const Row rows[] = {
      {"main", "main", true},
      {"main", "mainx", false},
      {"main", "xmain", false},
      {"main", "Main", false},
      {"main", "", false},
      {"", "", true},
      {"", "a", false},
      {"*", "", true},
      {"*", "anything", true},
      {"chat_popup_*", "chat_popup_1", true},
      {"chat_popup_*", "chat_popup_", true},
      {"chat_popup_*", "chat_popup", false},
      {"chat_popup_?", "chat_popup_5", true},
      {"chat_popup_?", "chat_popup_10", false},
      {"chat_popup_[1-5]", "chat_popup_3", true},
      {"chat_popup_[1-5]", "chat_popup_6", false},
      {"chat_popup_[!1-5]", "chat_popup_6", true},
      {"chat_popup_[^1-5]", "chat_popup_1", false},
      {"[]]x", "]x", true},
      {"[a-]", "-", true},
      {"[ab]*[cd]", "axxd", true},
      {"[ab]*[cd]", "axxe", false},
      {"*_*_*", "chat_popup_1", true},
      {"*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      {"*popup*", "notif_popup", true},
      {"a\\*b", "a*b", true},
      {"a\\*b", "axb", false},
      {"?", "\xED\x95\x9C", true},  // one character, three bytes
      {"[\xEA\xB0\x80-\xED\x9E\xA3]", "\xED\x95\x9C", true},
      {"\xED\x95\x9C*", "\xED\x95\x9C\xEA\xB5\xAD", true},
      {"?", "\xFF", true},
      {"\xFF", "\xFF", true},
      {"\xFF", "\xFE", false},
  };
  for (const auto& r : rows) {
    auto p = LabelPattern::compile(r.pattern);
    ASSERT_TRUE(p.ok()) << r.pattern;
    EXPECT_EQ(p->matches(r.label), r.match) << r.pattern << " vs " << r.label;
  }
}

TEST(LabelPattern, UncompilableTextIsAnError) {
  struct Row {
    std::string_view pattern, error;
  };
  const Row rows[] = {
      {"[abc", "invalid label pattern \"[abc\": unclosed character set"},
      {"[]", "invalid label pattern \"[]\": unclosed character set"},
      {"x[!", "invalid label pattern \"x[!\": unclosed character set"},
      {"[z-a]", "invalid label pattern \"[z-a]\": character range out of order"},
      {"a\\", "invalid label pattern \"a\\\": ends with an escape"},
  };
  for (const auto& r : rows) {
    auto p = LabelPattern::compile(r.pattern);
    ASSERT_FALSE(p.ok()) << r.pattern;
    EXPECT_EQ(p.error_text(), r.error);
  }
}

TEST(LabelPattern, KeepsItsText) {
  auto p = LabelPattern::compile("chat_popup_*");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->text(), "chat_popup_*");
}

}  // namespace
}  // namespace parlune
