/*
 * Compiles shell-style label patterns into tokens and matches labels code point by code point.
 * compile decodes the pattern as UTF-8 and turns each element into a token. Character sets keep
 * their ranges in a shared vector that each set token indexes by [set_begin, set_end). A pattern
 * made only of valid literal characters is kept as its UTF-8 text, so matches reduces to a byte
 * comparison. Otherwise matches walks tokens and label together with one star backtrack point.
 */
#include "base/glob.h"

#include <cstdint>

namespace parlune {
namespace {

// This sits above every code point, so kBadByte + byte never equals a literal code point or falls
// inside a set range.
constexpr char32_t kBadByte = 0x110000;  // an invalid UTF-8 byte: matches only '?' and '*'

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Reads one code point of UTF-8 at `i`, advancing it. A byte that does not
// start a well-formed sequence is read alone as kBadByte + byte.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int need = 0;
  char32_t cp = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  // 0xC0 and 0xC1 are excluded because they only start overlong forms.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, cp = b0 & 0x0F;
    // 0xE0 needs a second byte of at least 0xA0, or the form is overlong. 0xED allows at most
    // 0x9F, which keeps surrogates out. 0xF0 and 0xF4 likewise bound four-byte forms to U+10000
    // through U+10FFFF.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    ++i;
    return kBadByte + b0;
  }
  std::size_t j = i + 1;
  for (int k = 0; k < need; ++k, ++j) {
    if (j >= s.size()) {
      // Only the lead byte is consumed, so the bytes after it are read again on their own. "\xE2("
      // gives kBadByte+0xE2 and then '('.
      ++i;
      return kBadByte + b0;
    }
    const auto b = static_cast<unsigned char>(s[j]);
    if (b < lo || b > hi) {
      ++i;
      return kBadByte + b0;
    }
    // Only the first continuation byte has the narrowed bounds.
    lo = 0x80, hi = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
  }
  i = j;
  return cp;
}

Error pattern_error(std::string_view pattern, std::string_view why) {
  return make_error("invalid label pattern \"" + std::string(pattern) + "\": " + std::string(why));
}

}  // namespace

Result<LabelPattern> LabelPattern::compile(std::string_view pattern) {
  LabelPattern p;
  p.text_ = std::string(pattern);
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char32_t c = next_code_point(pattern, i);
    if (c == U'*') {
      // Runs of stars are one star.
      if (p.tokens_.empty() || p.tokens_.back().kind != Kind::kStar) p.tokens_.push_back({Kind::kStar});
    } else if (c == U'?') {
      p.tokens_.push_back({Kind::kAny});
    } else if (c == U'\\') {
      // A trailing backslash has nothing to escape.
      if (i >= pattern.size()) return pattern_error(pattern, "ends with an escape");
      p.tokens_.push_back({Kind::kLiteral, next_code_point(pattern, i)});
    } else if (c == U'[') {
      Token t{Kind::kSet};
      if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
        t.kind = Kind::kNegatedSet;
        ++i;
      }
      t.set_begin = static_cast<std::uint32_t>(p.ranges_.size());
      bool first = true, closed = false;
      while (i < pattern.size()) {
        char32_t lo = next_code_point(pattern, i);
        // A ']' right after the opening bracket (or after '!' or '^') is a member, so "[]a]" holds
        // ']' and 'a'.
        if (lo == U']' && !first) {
          closed = true;
          break;
        }
        first = false;
        if (lo == U'\\') {
          // Breaking with `closed` still false reports the set as unclosed.
          if (i >= pattern.size()) break;
          lo = next_code_point(pattern, i);
        }
        char32_t hi = lo;
        // "a-z" is a range; a '-' before the closing ']' is literal.
        if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
          ++i;
          hi = next_code_point(pattern, i);
          if (hi == U'\\') {
            if (i >= pattern.size()) break;
            hi = next_code_point(pattern, i);
          }
          if (hi < lo) return pattern_error(pattern, "character range out of order");
        }
        p.ranges_.emplace_back(lo, hi);
      }
      if (!closed) return pattern_error(pattern, "unclosed character set");
      t.set_end = static_cast<std::uint32_t>(p.ranges_.size());
      p.tokens_.push_back(t);
    } else {
      p.tokens_.push_back({Kind::kLiteral, c});
    }
  }
  // A pattern containing a bad byte is never literal-only, since kBadByte + byte has no UTF-8 form
  // to rebuild the text from.
  p.literal_only_ = true;
  for (const Token& t : p.tokens_) {
    if (t.kind != Kind::kLiteral || t.ch >= kBadByte) {
      p.literal_only_ = false;
      break;
    }
    append_utf8(p.literal_, t.ch);
  }
  return p;
}

bool LabelPattern::match_set(const Token& t, char32_t c) const {
  bool in = false;
  // Stops at the first range that holds c; a negated set then inverts the answer.
  for (std::uint32_t r = t.set_begin; r < t.set_end && !in; ++r) {
    in = ranges_[r].first <= c && c <= ranges_[r].second;
  }
  return t.kind == Kind::kSet ? in : !in;
}

bool LabelPattern::matches(std::string_view label) const {
  if (literal_only_) return label == literal_;
  // Classic wildcard matching with one backtrack point: on a mismatch, let
  // the most recent star swallow one more character and retry from there.
  std::size_t ti = 0, li = 0;
  std::size_t star_ti = SIZE_MAX, star_li = 0;
  while (li < label.size()) {
    std::size_t next_li = li;
    // When the tokens run out but the label does not, control falls through to the backtrack
    // below.
    if (ti < tokens_.size()) {
      const Token& t = tokens_[ti];
      if (t.kind == Kind::kStar) {
        star_ti = ti++;
        star_li = li;
        continue;
      }
      const char32_t c = next_code_point(label, next_li);
      bool ok = false;
      switch (t.kind) {
        case Kind::kLiteral: ok = t.ch == c; break;
        case Kind::kAny: ok = true; break;
        case Kind::kSet:
        // A bad byte never matches a set, not even a negated one; only '?' and '*' take it.
        case Kind::kNegatedSet: ok = c < kBadByte && match_set(t, c); break;
        case Kind::kStar: break;
      }
      if (ok) {
        ++ti;
        li = next_li;
        continue;
      }
    }
    // With "*c" and label "xc", 'x' fails against 'c'. star_li then advances past 'x' and 'c'
    // matches at index 1.
    if (star_ti == SIZE_MAX) return false;
    ti = star_ti + 1;
    next_code_point(label, star_li);
    li = star_li;
  }
  while (ti < tokens_.size() && tokens_[ti].kind == Kind::kStar) ++ti;
  return ti == tokens_.size();
}

}  // namespace parlune
