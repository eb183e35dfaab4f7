// Host parsing: domains (with IDNA), IPv4 in its number forms, IPv6 and
// opaque hosts of non-special URLs.

#include <unicode/uidna.h>

#include <climits>

#include "base/url_internal.h"

namespace parlune::url::detail {
namespace {

// Bytes refused in any host; opaque hosts are checked against this set alone, so a '%' escape in
// them passes through unchanged.
bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return true;
    default: return false;
  }
}

// Domains also refuse C0 controls, '%' and DEL; this runs on the ASCII form after
// percent-decoding, so a percent sign left over by decoding fails here.
bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// ---- IPv6 -----------------------------------------------------------------

bool parse_ipv6(std::string_view in, std::uint16_t (&address)[8]) {
  // Every piece starts at zero, so pieces skipped by "::" and pieces never written read as zero
  // after the shift at the end.
  for (auto& piece : address) piece = 0;
  int piece_index = 0;
  // Piece index at which the "::" stands, or -1 while none has been seen; a second "::" fails.
  int compress = -1;
  std::size_t p = 0;
  const std::size_t n = in.size();
  // Past the end the lambda yields -1, while real bytes are cast to unsigned char and stay
  // positive, so -1 works as the end marker that no digit or punctuation test matches.
  auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(in[i]) : -1; };

  // A leading ':' must be "::" and counts as one piece, e.g. "::1" leaves compress and piece_index
  // at 1 before the digits are read.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return false;
    p += 2;
    compress = ++piece_index;
  }
  while (at(p) != -1) {
    if (piece_index == 8) return false;
    // A ':' here is the second colon of "::", since the first one was consumed right after the
    // previous piece.
    if (at(p) == ':') {
      if (compress != -1) return false;
      ++p;
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    // At most four hex digits are read; a fifth falls through to the final check and fails.
    while (length < 4 && is_ascii_hex(at(p))) {
      value = value * 16 + static_cast<unsigned>(hex_value(static_cast<char>(at(p))));
      ++p, ++length;
    }
    if (at(p) == '.') {
      // An embedded IPv4 address fills the last two pieces.
      if (length == 0) return false;
      // The digits just read as hex are reread as the first decimal number of the dotted form.
      p -= static_cast<std::size_t>(length);
      // The four numbers need two free pieces, so at most six pieces may come before them.
      if (piece_index > 6) return false;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          // Numbers after the first need a separating dot, and a fifth number is refused.
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return false;
          }
        }
        // Each number needs at least one digit, so "1..2" or a dot right before the end fails.
        if (!is_ascii_digit(at(p))) return false;
        while (is_ascii_digit(at(p))) {
          const int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return false;  // leading zero
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return false;
          ++p;
        }
        // Two numbers pack into one piece, e.g. "1.2" gives 1 * 0x100 + 2 = 0x0102.
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return false;
      // The dotted form must end the address, so the outer loop stops here.
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single trailing colon after a piece fails.
      if (at(p) == -1) return false;
    } else if (at(p) != -1) {
      return false;
    }
    address[piece_index++] = static_cast<std::uint16_t>(value);
  }
  // Pieces read after the "::" move to the end, e.g. for "::1" swaps is 2 - 1 = 1 and address[1]
  // swaps into address[7], giving 0:0:0:0:0:0:0:1.
  if (compress != -1) {
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index, --swaps;
    }
  } else if (piece_index != 8) {
    // Without "::" exactly eight pieces are required.
    return false;
  }
  return true;
}

void serialize_ipv6(const std::uint16_t (&address)[8], std::string& out) {
  // Compress the first longest run of two or more zero pieces.
  int compress = -1, best = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    // best starts at 1 so only runs of two or more zeros qualify, and the strict comparison keeps
    // the first of equal runs: 1:0:0:2:0:0:3:4 compresses at index 1.
    if (j - i > best) best = j - i, compress = i;
    i = j;
  }
  static constexpr char kHexLower[] = "0123456789abcdef";
  out.push_back('[');
  for (int i = 0; i < 8; ++i) {
    if (i == compress) {
      // At index 0 no piece has written a colon yet, so "::" is needed; elsewhere the previous
      // piece's ':' supplies the first one, and jumping past the run gives "[1::2:0:0:3:4]", or
      // "[1::]" when the run reaches the last piece.
      out.append(i == 0 ? "::" : ":");
      i += best - 1;
      continue;
    }
    const unsigned v = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned d = (v >> shift) & 15;
      // Leading zero digits are skipped, but the last digit always prints, so a zero piece shows
      // as "0".
      if (d != 0 || started || shift == 0) {
        out.push_back(kHexLower[d]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
}

// ---- IPv4 -----------------------------------------------------------------

// One dot-separated number: decimal, 0x hex or 0 octal. Values past 2^40 are
// clamped there; they fail the range checks either way.
bool parse_ipv4_number(std::string_view in, std::uint64_t& value) {
  if (in.empty()) return false;
  int radix = 10;
  // "0x" or "0X" switches to hex; with nothing after it the loop never runs and the value is 0.
  if (in.size() >= 2 && in[0] == '0' && (in[1] | 0x20) == 'x') {
    in.remove_prefix(2);
    radix = 16;
  } else if (in.size() >= 2 && in[0] == '0') {
    in.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t v = 0;
  for (char c : in) {
    const int d = radix == 16 ? hex_value(c) : (is_ascii_digit(c) ? c - '0' : -1);
    if (d < 0 || d >= radix) return false;
    // Digits past the clamp are still checked against the radix, so a long number with a bad digit
    // still fails.
    if (v < (std::uint64_t{1} << 40)) v = v * static_cast<unsigned>(radix) + static_cast<unsigned>(d);
  }
  value = v;
  return true;
}

// Whether the last label (ignoring one trailing dot) is a number, which makes
// the whole host an IPv4 address or a failure.
bool ends_in_a_number(std::string_view domain) {
  std::string_view rest = domain;
  if (rest.empty()) return false;
  if (rest.back() == '.') rest.remove_suffix(1);
  const std::size_t dot = rest.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? rest : rest.substr(dot + 1);
  // An all-digit label counts whatever its size; other labels count only if they parse as a hex or
  // octal number such as "0x1f", while "1a" or an empty label does not.
  if (!last.empty()) {
    bool digits = true;
    for (char c : last) digits = digits && is_ascii_digit(c);
    if (digits) return true;
  }
  std::uint64_t ignored;
  return parse_ipv4_number(last, ignored);
}

bool parse_ipv4(std::string_view in, std::uint32_t& out) {
  std::uint64_t numbers[4];
  int count = 0;
  // One trailing dot is dropped, as in ends_in_a_number.
  if (!in.empty() && in.back() == '.') in.remove_suffix(1);
  std::size_t start = 0;
  while (true) {
    std::size_t dot = in.find('.', start);
    if (dot == std::string_view::npos) dot = in.size();
    // A fifth part fails; an empty part, as in "1..2", fails inside parse_ipv4_number.
    if (count == 4) return false;
    if (!parse_ipv4_number(in.substr(start, dot - start), numbers[count])) return false;
    ++count;
    if (dot == in.size()) break;
    start = dot + 1;
  }
  for (int i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return false;
  }
  // The last number fills all the bytes left: below 2^32 for one part, 2^24 for two, 2^16 for
  // three and 2^8 for four.
  if (numbers[count - 1] >= (std::uint64_t{1} << (8 * (5 - count)))) return false;
  std::uint64_t ipv4 = numbers[count - 1];
  for (int i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  out = static_cast<std::uint32_t>(ipv4);
  return true;
}

void serialize_ipv4(std::uint32_t address, std::string& out) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.append(std::to_string((address >> shift) & 255));
    if (shift) out.push_back('.');
  }
}

// ---- Domains ----------------------------------------------------------------

const UIDNA* uts46() {
  // Nontransitional, CheckBidi and CheckJoiners on; CheckHyphens, STD3 rules
  // and DNS length checks off (their errors are masked below).
  static const UIDNA* const idna = [] {
    // Built once on first use; if opening fails, the null result makes every non-ASCII domain fail
    // in icu_to_ascii.
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* made = uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
        &status);
    return U_SUCCESS(status) ? made : nullptr;
  }();
  return idna;
}

// ICU still reports these flags although the matching checks are off, so they are masked out
// instead of failing the domain.
constexpr std::uint32_t kIgnoredIdnaErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                             UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                             UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

bool icu_to_ascii(std::string_view domain, std::string& out) {
  const UIDNA* idna = uts46();
  // The size limit keeps the int32_t casts and the retry length in range.
  if (idna == nullptr || domain.size() > INT32_MAX / 4) return false;
  std::string result(domain.size() + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                                  result.data(), static_cast<int32_t>(result.size()), &info, &status);
    // The first try has 64 spare bytes; on overflow ICU returns the needed length, the buffer is
    // resized to it and the call is made once more.
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      result.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    // Success also needs no error flag outside the masked set in info.errors.
    if (U_FAILURE(status) || (info.errors & ~kIgnoredIdnaErrors) != 0) return false;
    result.resize(static_cast<std::size_t>(length));
    // Appends after whatever out already holds.
    out.append(result);
    return true;
  }
  return false;
}

// Domain to ASCII (not strict). A domain of ASCII only is lower-cased, not put
// through ToASCII, so labels such as "xn--" stay as written; everything else goes
// through UTS #46. The forbidden code points are refused either way.
bool domain_to_ascii(std::string_view domain, std::string& out, Failure& failure) {
  bool fast = true;
  for (char c : domain) fast = fast && static_cast<unsigned char>(c) < 0x80;
  // Start of this call's output in out, so the checks below look only at what was appended.
  const std::size_t start = out.size();
  if (fast) {
    for (char c : domain) out.push_back(ascii_lower(c));
  } else if (!icu_to_ascii(domain, out)) {
    failure = Failure::kInvalidInternationalDomainName;
    return false;
  }
  // An empty domain, or an empty result from ICU, fails.
  if (out.size() == start) {
    failure = Failure::kInvalidInternationalDomainName;
    return false;
  }
  // Both paths get this check, so ASCII input such as "a<b" fails with kInvalidDomainCharacter.
  for (std::size_t i = start; i < out.size(); ++i) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(out[i]))) {
      failure = Failure::kInvalidDomainCharacter;
      return false;
    }
  }
  return true;
}

}  // namespace

// The parser drops a port equal to this value; -1 never equals a parsed port, so file: and
// non-special URLs keep any port they are given.
int default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return -1;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// Picks the host kind by the first byte and the caller's flag: bracketed IPv6 first, then opaque,
// then a domain that may turn into IPv4; out is cleared first so it holds only the serialized
// host.
bool parse_host(std::string_view input, bool is_opaque, std::string& out, Failure& failure) {
  out.clear();
  if (!input.empty() && input[0] == '[') {
    std::uint16_t address[8];
    // input is not empty here, so back() is valid; "[" alone fails because its last byte is not
    // ']'.
    if (input.back() != ']' || input.size() < 2 || !parse_ipv6(input.substr(1, input.size() - 2), address)) {
      failure = Failure::kInvalidIpv6Address;
      return false;
    }
    serialize_ipv6(address, out);
    return true;
  }
  // Opaque hosts get no IDNA or IPv4 handling: forbidden bytes fail and the rest is
  // percent-encoded with the C0 control set.
  if (is_opaque) {
    for (char c : input) {
      if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) {
        failure = Failure::kInvalidDomainCharacter;
        return false;
      }
    }
    append_percent_encoded(input, EncodeSet::kC0Control, out);
    return true;
  }
  std::string decoded;
  std::string_view domain = input;
  // Percent-decoding runs only when a '%' is present; decoded bytes that are not valid UTF-8 get
  // U+FFFD before going to IDNA.
  if (input.find('%') != std::string_view::npos) {
    std::string bytes;
    append_percent_decoded(input, bytes);
    if (is_valid_utf8(bytes)) {
      decoded = std::move(bytes);
    } else {
      append_utf8_lossy(bytes, decoded);
    }
    domain = decoded;
  }
  if (!domain_to_ascii(domain, out, failure)) return false;
  if (ends_in_a_number(out)) {
    std::uint32_t address;
    if (!parse_ipv4(out, address)) {
      failure = Failure::kInvalidIpv4Address;
      return false;
    }
    out.clear();
    serialize_ipv4(address, out);
  }
  return true;
}

}  // namespace parlune::url::detail
