// application/x-www-form-urlencoded reading of a query and the topic of a URL.

#include <gtest/gtest.h>

#include "base/url.h"

namespace parlune::url {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(UrlForm, SplitsDecodesAndReplacesInvalidUtf8) {
  struct Row {
    std::string_view query;
    Pairs pairs;
  };
  const Row rows[] = {
      {"", {}},
      {"&&", {}},
      {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"a", {{"a", ""}}},
      {"a=", {{"a", ""}}},
      {"=v", {{"", "v"}}},
      {"a=b=c", {{"a", "b=c"}}},
      {"a+b=c+d", {{"a b", "c d"}}},
      {"a%20b=c%2Bd", {{"a b", "c+d"}}},
      {"%zz=%4", {{"%zz", "%4"}}},
      {"k=%ED%95%9C%EA%B5%AD", {{"k", "\xED\x95\x9C\xEA\xB5\xAD"}}},
      {"k=%FF", {{"k", "\xEF\xBF\xBD"}}},
      {"k=%E0%80x", {{"k", "\xEF\xBF\xBD\xEF\xBF\xBDx"}}},
      {"k=%ED%95", {{"k", "\xEF\xBF\xBD"}}},
      {"k=%EF%BB%BFv", {{"k", "\xEF\xBB\xBFv"}}},  // a BOM is kept
      {"&x=1&&y&", {{"x", "1"}, {"y", ""}}},
  };
  for (const auto& r : rows) EXPECT_EQ(parse_form_urlencoded(r.query), r.pairs) << r.query;
}

std::optional<std::string> topic_of(std::string_view input) {
  auto url = parse(input);
  EXPECT_TRUE(url.ok()) << input;
  return url.ok() ? url_topic(*url) : std::nullopt;
}

TEST(UrlForm, Topic) {
  struct Row {
    std::string_view url;
    std::optional<std::string> topic;
  };
  const Row rows[] = {
      {"https://h/chat?topic=abc", "abc"},
      {"https://h/chat?x=1&topic=abc&topic=def", "abc"},
      {"https://h/chat?Topic=abc", std::nullopt},
      {"https://h/chat?topics=abc", std::nullopt},
      {"https://h/chat?%74opic=abc", "abc"},
      {"https://h/chat?topic=", ""},
      {"https://h/chat?topic", ""},
      {"https://h/chat?topic=a+b", "a b"},
      {"https://h/chat?topic=a%20b", "a b"},
      {"https://h/chat?topic=a b", "a b"},  // the parser writes %20
      {"https://h/chat?topic=%ED%95%9C", "\xED\x95\x9C"},
      {"https://h/chat?topic=\xED\x95\x9C", "\xED\x95\x9C"},
      {"https://h/chat?topic=%FF", "\xEF\xBF\xBD"},
      {"https://h/chat#topic=abc", std::nullopt},
      {"https://h/chat?", std::nullopt},
      {"https://h/chat", std::nullopt},
  };
  for (const auto& r : rows) EXPECT_EQ(topic_of(r.url), r.topic) << r.url;
  EXPECT_EQ(topic_of("https://h/?topic=a+b"), topic_of("https://other/x?topic=a%20b"));
  EXPECT_NE(topic_of("https://h/?topic=ab"), topic_of("https://h/?topic=AB"));
}

}  // namespace
}  // namespace parlune::url
