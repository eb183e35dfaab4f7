#include "base/utf8.h"

#include <gtest/gtest.h>

namespace parlune::utf8 {
namespace {

TEST(Utf8, DecodeLossyReplacesEachMaximalInvalidSubsequence) {
  const std::string r = "\xEF\xBF\xBD";
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"plain ascii", "plain ascii"},
      {"파를룬 👋", "파를룬 👋"},
      {"a\x80" "b", "a" + r + "b"},                  // lone continuation byte
      {"\xC0\xAF", r + r},                           // overlong lead is invalid on its own
      {"\xE2\x82", r},                               // cut at the end: one replacement
      {"\xE2\x82x", r + "x"},                        // cut in the middle
      {"\xED\xA0\x80", r + r + r},                   // an encoded surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},           // beyond U+10FFFF
      {"\xF0\x9F\x91", r},                           // a cut emoji
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"\xFF\xFE", r + r},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_lossy(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace parlune::utf8
