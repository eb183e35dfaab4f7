#pragma once
// Shell-style wildcard patterns for window labels: '*' matches any run of
// characters, '?' one character, "[...]" one character of a set ("[a-z]"
// ranges, "[!...]" or "[^...]" for the complement). A backslash makes the
// next character literal. Characters are Unicode code points of UTF-8 text.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace parlune {

class LabelPattern {
 public:
  static parlune::Result<LabelPattern> compile(std::string_view pattern);

  bool matches(std::string_view label) const;  // no allocation
  const std::string& text() const { return text_; }

 private:
  LabelPattern() = default;

  enum class Kind : std::uint8_t { kLiteral, kAny, kStar, kSet, kNegatedSet };
  struct Token {
    Kind kind;
    char32_t ch = 0;              // kLiteral
    std::uint32_t set_begin = 0;  // kSet / kNegatedSet: index into ranges_
    std::uint32_t set_end = 0;
  };
  bool match_set(const Token& t, char32_t c) const;

  std::string text_;
  // A pattern of plain characters only matches its own text: compared as bytes.
  bool literal_only_ = false;
  std::string literal_;
  std::vector<Token> tokens_;
  std::vector<std::pair<char32_t, char32_t>> ranges_;
};

}  // namespace parlune
