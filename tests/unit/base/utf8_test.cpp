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
      {"a\x80"
       "b",
       "a" + r + "b"},                      // lone continuation byte
      {"\xC0\xAF", r + r},                  // overlong lead is invalid on its own
      {"\xE2\x82", r},                      // cut at the end: one replacement
      {"\xE2\x82x", r + "x"},               // cut in the middle
      {"\xED\xA0\x80", r + r + r},          // an encoded surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
      {"\xF0\x9F\x91", r},                  // a cut emoji
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"\xFF\xFE", r + r},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_lossy(c.in), c.out) << c.in;
}

TEST(Utf8, TrimTakesUnicodeWhiteSpaceFromBothEndsOnly) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"  answer\r\n", "answer"},
      {"\xC2\xA0\xE3\x80\x80요약\xE2\x80\xA8", "요약"},  // NBSP, ideographic space, line separator
      {"\xC2\x85"
       "a b\xE2\x80\xAF",
       "a b"},  // NEL and narrow NBSP; inner blank stays
      {"\xE2\x80\x8B"
       "x\xE2\x80\x8B",
       "\xE2\x80\x8B"
       "x\xE2\x80\x8B"},                   // zero width space is not White_Space
      {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},  // nor is the byte order mark
      {" \xFF ", "\xFF"},                  // an invalid byte is kept
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

TEST(Utf8, ScalarsAreCountedAndCutWholeNeverByBytes) {
  const std::string korean = "가나다";    // three bytes each
  const std::string wave = "👋";           // one scalar of four bytes
  const std::string flag = "🇰🇷";          // two regional indicators
  const std::string family = "👩\u200D👧";  // three scalars joined
  EXPECT_EQ(count_scalars(""), 0u);
  EXPECT_EQ(count_scalars(korean), 3u);
  EXPECT_EQ(count_scalars(wave), 1u);
  EXPECT_EQ(count_scalars(flag), 2u);
  EXPECT_EQ(count_scalars(family), 3u);
  EXPECT_EQ(count_scalars("a\xFF\xE2\x82"), 3u);
  EXPECT_EQ(first_scalars(korean + wave + flag, 4), korean + wave);
  EXPECT_EQ(first_scalars(korean + flag, 4), korean + "🇰");
  EXPECT_EQ(first_scalars("ab", 70), "ab");
  EXPECT_EQ(first_scalars("ab", 0), "");
}

TEST(Utf8, LowerCasingIsFullAndKeepsOtherText) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"C:\\Tools\\CLAUDE.PS1", "c:\\tools\\claude.ps1"},
      {"ÀÉÎ ΣΑΣ", "àéî σας"},     // final sigma
      {"\xC4\xB0", "i\xCC\x87"},  // capital I with dot: two characters
      {"KELVIN \xE2\x84\xAA", "kelvin k"},
      {"파를룬 .Ps1", "파를룬 .ps1"},
      {"a\xFF", "a\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace parlune::utf8

namespace parlune {
namespace {

TEST(Utf8, InvalidReasonNamesTheFirstFaultAndWhereItStarts) {
  EXPECT_EQ(utf8::invalid_reason("plain 한글 \xF0\x9F\x98\x80"), std::nullopt);
  EXPECT_EQ(utf8::invalid_reason("ab\xFF"), "invalid utf-8 sequence of 1 bytes from index 2");
  EXPECT_EQ(utf8::invalid_reason("a\xE2\x80x\xFF"), "invalid utf-8 sequence of 2 bytes from index 1");
  EXPECT_EQ(utf8::invalid_reason("\xED\xA0\x80"), "invalid utf-8 sequence of 1 bytes from index 0");  // surrogate
  EXPECT_EQ(utf8::invalid_reason("ok\xE2\x80"), "incomplete utf-8 byte sequence from index 2");
}

}  // namespace
}  // namespace parlune
