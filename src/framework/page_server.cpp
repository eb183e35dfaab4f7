/*
 * Maps a request path to a stored key, decompresses that page's Brotli stream and sends non-HTML
 * keys as raw bytes. For HTML, each style nonce placeholder gets a fresh random number. When a
 * base policy is given, those nonces and the page's stored hashes are appended to its style-src
 * and script-src directives.
 */
#include "framework/page_server.h"

#include <brotli/decode.h>

#include <algorithm>
#include <span>
#include <vector>

#include "base/random.h"

namespace parlune::fw {
namespace {

constexpr std::string_view kIndexKey = "/index.html";

// Only A–Z are folded to lower case, so directive names and source keywords match regardless of
// case while every other byte must match exactly.
bool equals_ascii_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool is_csp_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_csp_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_csp_space(s.back())) s.remove_suffix(1);
  return s;
}

struct Found {
  std::string key;
  std::span<const std::uint8_t> bytes;
};

// Request path to page: drop one trailing slash, empty means index.html, drop one leading
// slash; then the key itself, key + ".html", key + "/index.html" and last "/index.html".
std::optional<Found> resolve(const EmbeddedPages& pages, std::string_view path) {
  // Example: "/docs/" becomes key "/docs" and tries "/docs", "/docs.html", "/docs/index.html",
  // then "/index.html"; "/" becomes "/index.html". Any unmatched path falls back to the index
  // page, so nullopt means even that is missing.
  if (path.ends_with('/')) path.remove_suffix(1);
  if (path.empty()) path = "index.html";
  if (path.front() == '/') path.remove_prefix(1);
  std::string key = "/";
  key += path;
  for (std::string candidate : {key, key + ".html", key + "/index.html", std::string(kIndexKey)}) {
    if (auto bytes = pages.page(candidate)) return Found{std::move(candidate), *bytes};
  }
  return std::nullopt;
}

std::optional<std::string> decompress(std::span<const std::uint8_t> stream) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::string out;
  // Starts at four times the input size, at least 1024 bytes, and doubles whenever the decoder
  // reports the buffer full; a 300-byte stream starts with 1200.
  out.resize(std::max<std::size_t>(4 * stream.size(), 1024));
  std::size_t in_left = stream.size();
  const std::uint8_t* in = stream.data();
  std::size_t produced = 0;
  BrotliDecoderResult result;
  for (;;) {
    std::size_t out_left = out.size() - produced;
    auto* next_out = reinterpret_cast<std::uint8_t*>(out.data() + produced);
    result = BrotliDecoderDecompressStream(state, &in_left, &in, &out_left, &next_out, nullptr);
    produced = out.size() - out_left;
    if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) break;
    out.resize(out.size() * 2);
  }
  BrotliDecoderDestroyInstance(state);
  // A stream must end exactly at its last byte: truncated or trailing data is corrupt.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || in_left != 0) return std::nullopt;
  out.resize(produced);
  return out;
}

// Adds `sources` to `directive` (created when missing, 'self' first when it lacks it);
// a directive with nothing to add stays as it was.
void extend_directive(std::vector<std::string>& directives, std::string_view name,
                      const std::vector<std::string>& sources) {
  if (sources.empty()) return;
  std::string* target = nullptr;
  for (std::string& directive : directives) {
    const std::string_view text = directive;
    // The name runs to the first whitespace, or over the whole text when there is none.
    const std::size_t name_end = std::min(text.size(), text.find_first_of(" \t\n\f\r"));
    if (equals_ascii_folded(text.substr(0, name_end), name)) {
      target = &directive;
      break;
    }
  }
  if (target == nullptr) target = &directives.emplace_back(name);
  bool has_self = false;
  // A matched directive's name has the same length as `name`, so this skips exactly the name and
  // scans only its sources.
  std::string_view rest = std::string_view(*target).substr(name.size());
  while (!rest.empty()) {
    rest = trim(rest);
    const std::size_t end = std::min(rest.size(), rest.find_first_of(" \t\n\f\r"));
    if (equals_ascii_folded(rest.substr(0, end), "'self'")) has_self = true;
    rest.remove_prefix(end);
  }
  if (!has_self) *target += " 'self'";
  for (const std::string& source : sources) {
    *target += ' ';
    *target += source;
  }
}

std::string extend_policy(std::string_view policy, const std::vector<std::string>& style_sources,
                          const std::vector<std::string>& script_sources) {
  std::vector<std::string> directives;
  while (!policy.empty()) {
    // End is clamped to the size, so a last directive without ';' is taken whole; empty pieces
    // such as those from ";;" are dropped.
    const std::size_t end = std::min(policy.size(), policy.find(';'));
    const std::string_view directive = trim(policy.substr(0, end));
    if (!directive.empty()) directives.emplace_back(directive);
    policy.remove_prefix(std::min(policy.size(), end + 1));
  }
  extend_directive(directives, "style-src", style_sources);
  extend_directive(directives, "script-src", script_sources);
  std::string out;
  for (const std::string& directive : directives) {
    if (!out.empty()) out += "; ";
    out += directive;
  }
  return out;
}

}  // namespace

Result<ServedPage> serve_page(const EmbeddedPages& pages, const std::optional<std::string>& csp,
                              std::string_view path) {
  std::optional<Found> found = resolve(pages, path);
  if (!found) return make_error("no embedded page to serve");
  std::optional<std::string> text = decompress(found->bytes);
  if (!text) return make_error("embedded page " + found->key + " is corrupt");

  ServedPage served;
  // Only keys ending in .html get placeholders replaced, the HTML type and a policy; every other
  // page is sent as its decompressed bytes.
  if (!found->key.ends_with(".html")) {
    served.body = std::move(*text);
    served.mime_type = "application/octet-stream";
    return served;
  }
  served.mime_type = "text/html";

  // A fresh nonce for every placeholder, in page order.
  std::vector<std::string> style_sources;
  std::string& body = served.body;
  body.reserve(text->size() + 64);
  std::size_t copied = 0;
  // Each search resumes after the previous placeholder, copying the text in between; the number
  // replaces the placeholder and also becomes a 'nonce-…' style source.
  for (std::size_t at = text->find(kStyleNoncePlaceholder); at != std::string::npos;
       at = text->find(kStyleNoncePlaceholder, copied)) {
    Result<std::uint64_t> nonce = random_u64();
    // A failed random draw fails the whole request; nothing partial is served.
    if (!nonce) return nonce.error();
    const std::string number = std::to_string(*nonce);
    body.append(*text, copied, at - copied);
    body += number;
    copied = at + kStyleNoncePlaceholder.size();
    style_sources.push_back("'nonce-" + number + "'");
  }
  body.append(*text, copied);

  // Without a base policy the nonces are still written into the page, but no header value is
  // produced.
  if (csp) {
    std::vector<std::string> script_sources;
    // Stored hashes are split by kind: style hashes join the nonces, all others go to script-src.
    for (const PageHash& hash : pages.hashes(found->key)) {
      (hash.kind == HashKind::style ? style_sources : script_sources).emplace_back(hash.source);
    }
    served.content_security_policy = extend_policy(*csp, style_sources, script_sources);
  }
  return served;
}

}  // namespace parlune::fw
