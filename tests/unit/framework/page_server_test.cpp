/*
 * Drives serve_page against a hand-built page map and the built-in pages. It checks how a request
 * path picks a page key, how broken Brotli data is reported, and how HTML pages gain per-serving
 * style nonces and an extended Content-Security-Policy. MapPages stores each page's compressed
 * bytes and hash list under an exact key, so a wrong fallback shows up as the wrong body text
 * "page <key>". The helpers all and directive pull nonces and single directives out of bodies and
 * policies, so tests compare against the actual random nonce rather than a fixed value.
 */
#include "framework/page_server.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "config/build_settings.h"
#include "config/builtin_pages.h"
#include "config/context_builder.h"

namespace parlune::fw {
namespace {

// Compresses at quality 5 with the default window. size starts as the worst-case bound for the
// input and BrotliEncoderCompress rewrites it to the bytes actually written, so the resize trims
// the spare tail. A failed compression is recorded as a test failure, not thrown.
std::vector<std::uint8_t> brotli(std::string_view text) {
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size());
  std::vector<std::uint8_t> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// An exact map, so the tests say which page a path reached.
class MapPages final : public EmbeddedPages {
 public:
  // A second add with the same key replaces both the bytes and the hash list; hashes default to
  // none.
  void add(std::string key, std::vector<std::uint8_t> bytes, std::vector<PageHash> hashes = {}) {
    pages_[key] = std::move(bytes);
    hashes_[key] = std::move(hashes);
  }
  // Every text page decompresses to "page " plus its key, e.g. "/popup.html" gives "page
  // /popup.html", which is what the tests match on.
  void add_text(const std::string& key, std::vector<PageHash> hashes = {}) {
    add(key, brotli("page " + key), std::move(hashes));
  }
  std::optional<std::span<const std::uint8_t>> page(std::string_view key) const override {
    auto it = pages_.find(std::string(key));
    if (it == pages_.end()) return std::nullopt;
    return std::span<const std::uint8_t>(it->second);
  }
  std::vector<PageHash> hashes(std::string_view key) const override {
    auto it = hashes_.find(std::string(key));
    // A key with no recorded hashes yields an empty list rather than failing.
    return it == hashes_.end() ? std::vector<PageHash>{} : it->second;
  }

 private:
  std::map<std::string, std::vector<std::uint8_t>> pages_;
  std::map<std::string, std::vector<PageHash>> hashes_;
};

std::string configured_csp() { return content_security_policy(build::kServiceOrigin, build::kServiceHost); }

// Returns capture group 1 of every match in order of appearance; with kBodyNonce on a body with
// two style tags, that is the two nonce digit strings.
std::vector<std::string> all(const std::string& text, const std::regex& re) {
  std::vector<std::string> out;
  for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) out.push_back((*it)[1]);
  return out;
}

// Nonces are expected to be decimal digits only; kPolicyNonce matches the quoted form 'nonce-123'
// inside a policy.
const std::regex kBodyNonce(R"re(<style nonce="([0-9]+)">)re");
const std::regex kPolicyNonce(R"('nonce-([0-9]+)')");

// Splits on "; " and returns the first directive whose name is followed by a space. For example,
// name "style-src" in "default-src 'self'; style-src 'self' 'nonce-4'" gives "style-src 'self'
// 'nonce-4'". The trailing space keeps "style-src-elem" from matching, and an absent directive
// gives an empty string.
std::string directive(const std::string& policy, const std::string& name) {
  for (std::size_t at = 0; at < policy.size();) {
    std::size_t end = policy.find("; ", at);
    if (end == std::string::npos) end = policy.size();
    std::string d = policy.substr(at, end - at);
    if (d.rfind(name + " ", 0) == 0) return d;
    at = end + 2;
  }
  return "";
}

TEST(PageServer, PathResolution) {
  MapPages pages;
  for (const char* key : {"/index.html", "/popup.html", "/docs/index.html", "/a.html", "/a"}) pages.add_text(key);
  // A 100001-character path must still fall back to the index rather than fail.
  const std::string long_path = "/" + std::string(100000, 'x');
  // Each pair is a request path and the key whose body it must reach. In these cases a path that
  // does not name a key exactly, allowing one leading slash, a trailing slash, an added ".html" or
  // "/index.html", falls back to /index.html. Percent escapes, query strings, dot segments and an
  // embedded NUL are not interpreted.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"index.html", "/index.html"},
      {"/popup", "/popup.html"},
      {"popup", "/popup.html"},
      {"/popup/", "/popup.html"},
      {"/popup.html", "/popup.html"},
      {"/popup.html/", "/popup.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/a", "/a"},                    // the key itself comes before ".html"
      {"/POPUP.html", "/index.html"},  // keys are exact
      {"/nothing/here", "/index.html"},
      {"//", "/index.html"},
      {"//popup.html", "/index.html"},  // only one leading slash goes
      {"/../../etc/passwd", "/index.html"},
      {"/%2e%2e/popup.html", "/index.html"},
      {"/popup%2Ehtml", "/index.html"},
      {"/popup.html?x=1", "/index.html"},
      {long_path, "/index.html"},
      {std::string("/popup.html\0", 12), "/index.html"},
  };
  for (const auto& [path, key] : cases) {
    auto served = serve_page(pages, std::nullopt, path);
    // Only the first 40 characters of a path go into the message, so the long path does not flood
    // the output.
    ASSERT_TRUE(served.ok()) << path.substr(0, 40);
    EXPECT_EQ(served->body, "page " + key) << path.substr(0, 40);
  }
}

TEST(PageServer, FailsCleanlyWhenNothingServes) {
  MapPages none;
  // Even the fallback key is missing here, so the result is an error rather than an empty page.
  auto missing = serve_page(none, std::nullopt, "/index.html");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error_text(), "no embedded page to serve");

  MapPages broken;
  // 5000 repeats plus a tail, cut to half its compressed length, gives a stream that ends midway.
  std::vector<std::uint8_t> truncated = brotli(std::string(5000, 'q') + "tail");
  truncated.resize(truncated.size() / 2);
  std::vector<std::uint8_t> trailing = brotli("<p>x</p>");
  // A single byte after a complete stream must also count as corrupt.
  trailing.push_back(0x00);
  broken.add("/index.html", {0xde, 0xad, 0xbe, 0xef});
  broken.add("/cut.html", truncated);
  broken.add("/extra.html", trailing);
  // Empty data is corrupt too, not an empty page.
  broken.add("/empty.html", {});
  for (const auto& [path, key] : std::vector<std::pair<std::string, std::string>>{
           {"/", "/index.html"}, {"/cut", "/cut.html"}, {"/extra.html", "/extra.html"}, {"/empty", "/empty.html"}}) {
    auto served = serve_page(broken, configured_csp(), path);
    ASSERT_FALSE(served.ok()) << path;
    EXPECT_EQ(served.error_text(), "embedded page " + key + " is corrupt");
  }
}

TEST(PageServer, ArbitraryPathsNeverFail) {
  MapPages pages;
  pages.add_text("/index.html");
  pages.add_text("/popup.html");
  // The fixed seed 7 makes the 2000 paths the same on every run.
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; ++i) {
    // Length is 0 to 299. About one character in eight is one of / . % ? # or backslash, and the
    // rest are any byte including NUL, so separators and escapes appear often.
    std::string path(rng() % 300, '\0');
    for (char& c : path) c = static_cast<char>(rng() % 8 == 0 ? "/.%?#\\"[rng() % 6] : rng() % 256);
    auto served = serve_page(pages, configured_csp(), path);
    ASSERT_TRUE(served.ok());
    // Whatever the path, it must land on one of the two pages.
    EXPECT_TRUE(served->body == "page /index.html" || served->body == "page /popup.html");
  }
}

TEST(PageServer, NonHtmlPagesGoOutAsTheyAre) {
  MapPages pages;
  // The body is exactly the nonce placeholder, to show that a non-.html key gets no substitution,
  // no text/html type and no policy, even with one configured.
  pages.add("/data.bin", brotli(std::string(kStyleNoncePlaceholder)));
  auto served = serve_page(pages, configured_csp(), "/data.bin");
  ASSERT_TRUE(served.ok());
  EXPECT_EQ(served->body, kStyleNoncePlaceholder);
  EXPECT_EQ(served->mime_type, "application/octet-stream");
  EXPECT_FALSE(served->content_security_policy.has_value());
}

TEST(PageServer, EveryStyleElementGetsItsOwnNonceInPageOrder) {
  MapPages pages;
  const std::string placeholder(kStyleNoncePlaceholder);
  pages.add("/two.html",
            brotli("<style nonce=\"" + placeholder + "\">a{}</style><p>x</p><style nonce=\"" + placeholder +
                   "\">b{}</style>"),
            {{HashKind::style, "'sha256-STYLE'"}, {HashKind::script, "'sha256-SCRIPT'"}});
  // The configured policy has neither style-src nor script-src, so both are appended. style-src
  // gets 'self', then the nonces in body order, then the style hash; script-src gets 'self' and
  // the script hash.
  auto served = serve_page(pages, std::string("default-src 'self'"), "/two.html");
  ASSERT_TRUE(served.ok());
  EXPECT_EQ(served->mime_type, "text/html");
  const auto body_nonces = all(served->body, kBodyNonce);
  ASSERT_EQ(body_nonces.size(), 2u);
  // Each style element gets its own nonce, not one nonce per page.
  EXPECT_NE(body_nonces[0], body_nonces[1]);
  // No placeholder may survive in the served HTML.
  EXPECT_EQ(served->body.find(placeholder), std::string::npos);
  EXPECT_EQ(*served->content_security_policy, "default-src 'self'; style-src 'self' 'nonce-" + body_nonces[0] +
                                                  "' 'nonce-" + body_nonces[1] +
                                                  "' 'sha256-STYLE'; script-src 'self' 'sha256-SCRIPT'");
}

TEST(PageServer, PolicyExtension) {
  MapPages pages;
  pages.add("/p.html", brotli("<style nonce=\"" + std::string(kStyleNoncePlaceholder) + "\"></style>"),
            {{HashKind::script, "'sha256-H'"}});
  // {configured policy, expected with N for the nonce}
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"default-src 'self'", "default-src 'self'; style-src 'self' 'nonce-N'; script-src 'self' 'sha256-H'"},
      {"", "style-src 'self' 'nonce-N'; script-src 'self' 'sha256-H'"},
      {"style-src 'unsafe-inline'; script-src 'self'",
       "style-src 'unsafe-inline' 'self' 'nonce-N'; script-src 'self' 'sha256-H'"},
      {"STYLE-SRC 'SELF'; Script-Src 'Self' 'unsafe-inline'",
       "STYLE-SRC 'SELF' 'nonce-N'; Script-Src 'Self' 'unsafe-inline' 'sha256-H'"},
      {"style-src-elem 'self'", "style-src-elem 'self'; style-src 'self' 'nonce-N'; script-src 'self' 'sha256-H'"},
      {"  default-src 'self' ;; img-src data: ; ",
       "default-src 'self'; img-src data:; style-src 'self' 'nonce-N'; script-src 'self' 'sha256-H'"},
      {"script-src 'self'; script-src 'none'",
       "script-src 'self' 'sha256-H'; script-src 'none'; style-src 'self' 'nonce-N'"},
  };
  // Each expected policy writes nonce-N, which is swapped for the nonce found in the body before
  // comparing. The cases show several rules: directive names match case-insensitively, 'self' is
  // added only when absent, and style-src-elem is left alone. Stray spaces and empty directives
  // are also dropped, and only the first of two script-src directives is extended.
  for (const auto& [policy, expected] : cases) {
    auto served = serve_page(pages, policy, "/p.html");
    ASSERT_TRUE(served.ok());
    const auto nonces = all(served->body, kBodyNonce);
    ASSERT_EQ(nonces.size(), 1u);
    EXPECT_EQ(*served->content_security_policy,
              std::regex_replace(expected, std::regex("nonce-N"), "nonce-" + nonces[0]))
        << policy;
  }
}

TEST(PageServer, NoConfiguredPolicyMeansNoHeader) {
  MapPages pages;
  pages.add("/p.html", brotli("<style nonce=\"" + std::string(kStyleNoncePlaceholder) + "\"></style>"),
            {{HashKind::script, "'sha256-H'"}});
  // Without a configured policy there is no header, yet the placeholder is still replaced by a
  // nonce in the body.
  auto served = serve_page(pages, std::nullopt, "/p.html");
  ASSERT_TRUE(served.ok());
  EXPECT_FALSE(served->content_security_policy.has_value());
  EXPECT_EQ(all(served->body, kBodyNonce).size(), 1u);
}

// The built-in pages under the built-in policy.
TEST(PageServer, BuiltinPagesGainTheirNonceAndHash) {
  auto pages = builtin_embedded_pages();
  const std::string csp = configured_csp();
  // Paths are given without the leading slash, which resolves the same as with it; key rebuilds
  // the slashed form to look up the page's hashes.
  for (const char* path : {"popup.html", "index.html", "notif-popup.html"}) {
    const std::string key = std::string("/") + path;
    auto served = serve_page(*pages, csp, path);
    ASSERT_TRUE(served.ok()) << path;
    const auto nonces = all(served->body, kBodyNonce);
    ASSERT_EQ(nonces.size(), 1u) << path;
    const auto policy_nonces = all(*served->content_security_policy, kPolicyNonce);
    // The policy must carry exactly the nonces in the body, one each.
    EXPECT_EQ(policy_nonces, nonces) << path;
    // The built-in style-src keeps its existing sources in order and gains the nonce last.
    EXPECT_EQ(directive(*served->content_security_policy, "style-src"),
              "style-src 'self' 'unsafe-inline' 'nonce-" + nonces[0] + "'");
    // The expected script-src is the base sources followed by each stored hash of the page, in
    // stored order.
    std::string script_src = "script-src 'self' 'unsafe-inline'";
    for (const PageHash& hash : pages->hashes(key)) script_src += " " + std::string(hash.source);
    EXPECT_EQ(directive(*served->content_security_policy, "script-src"), script_src) << path;
    // Everything else stays as configured.
    EXPECT_TRUE(served->content_security_policy->starts_with(csp.substr(0, csp.find("; style-src"))));
  }
  auto popup = serve_page(*pages, csp, "/popup.html");
  ASSERT_TRUE(popup.ok());
  // Together with the loop, this shows the popup page has no stored hashes, so its script-src
  // stays at the base sources.
  EXPECT_EQ(directive(*popup->content_security_policy, "script-src"), "script-src 'self' 'unsafe-inline'");
}

TEST(PageServer, TwoServingsCarryDifferentNonces) {
  auto pages = builtin_embedded_pages();
  // Two servings of the same page must differ in nonce.
  auto first = serve_page(*pages, configured_csp(), "/popup.html");
  auto second = serve_page(*pages, configured_csp(), "/popup.html");
  ASSERT_TRUE(first.ok() && second.ok());
  const auto a = all(first->body, kBodyNonce), b = all(second->body, kBodyNonce);
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_NE(a[0], b[0]);
  EXPECT_EQ(all(*first->content_security_policy, kPolicyNonce), a);
  EXPECT_EQ(all(*second->content_security_policy, kPolicyNonce), b);
  // Apart from the nonce the two servings are the same page.
  EXPECT_EQ(std::regex_replace(first->body, kBodyNonce, "N"), std::regex_replace(second->body, kBodyNonce, "N"));
}

}  // namespace
}  // namespace parlune::fw
