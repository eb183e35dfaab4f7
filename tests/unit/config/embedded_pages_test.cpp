/*
 * Tests the built-in page store: exact key lookup, the hash list for each page, and the rules
 * every stored page follows once decompressed. Pages are stored Brotli-compressed, so stored_page
 * fetches and decompresses them. inline_scripts then pulls out each inline script body, and
 * independent_hash_source recomputes its 'sha256-…' source with OpenSSL, so the stored hashes are
 * checked without the project's own sha256 and base64 helpers. One test drives
 * packed_embedded_pages with hand-built tables to cover the empty and single-slot cases, and the
 * last test checks those helpers against known answers.
 */
#include <brotli/decode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "base/base64.h"
#include "base/sha256.h"
#include "config/build_settings.h"
#include "config/builtin_pages.h"

namespace parlune {
namespace {

// The three keys the built-in store must hold; each keeps its leading slash, which lookup
// requires.
const char* const kKeys[] = {"/popup.html", "/index.html", "/notif-popup.html"};

std::string decompress(std::span<const std::uint8_t> stream) {
  // A fixed 64 KiB output buffer: BrotliDecoderDecompress does not grow it, so a page larger than
  // 65536 bytes once decompressed gives a result other than success and fails the EXPECT below.
  std::string out(64 * 1024, '\0');
  std::size_t size = out.size();
  EXPECT_EQ(BrotliDecoderDecompress(stream.size(), stream.data(), &size, reinterpret_cast<std::uint8_t*>(out.data())),
            BROTLI_DECODER_RESULT_SUCCESS);
  // size went in as the buffer's capacity and came back as the number of bytes written; the resize
  // keeps only those bytes.
  out.resize(size);
  return out;
}

std::string stored_page(const EmbeddedPages& pages, const char* key) {
  auto bytes = pages.page(key);
  EXPECT_TRUE(bytes.has_value()) << key;
  // A missing key has already been reported above; returning an empty string lets the test carry
  // on instead of dereferencing an empty optional.
  return bytes ? decompress(*bytes) : std::string();
}

// The text of each inline script, found here with the test's own plain search.
std::vector<std::string> inline_scripts(const std::string& page) {
  std::vector<std::string> out;
  // The next search starts one byte past the last match; begin = at + 8 skips the eight characters
  // of "<script>" itself.
  for (std::size_t at = page.find("<script>"); at != std::string::npos; at = page.find("<script>", at + 1)) {
    const std::size_t begin = at + 8;
    // With no closing tag, find returns npos, and substr clamps the length to take the rest of the
    // page.
    out.push_back(page.substr(begin, page.find("</script>", begin) - begin));
  }
  return out;
}

// SHA-256 and base64 straight from libcrypto, apart from the helpers the packer uses.
std::string independent_hash_source(const std::string& text) {
  // EVP_MAX_MD_SIZE fits any digest; length comes back as the digest's real size, 32 bytes for
  // SHA-256.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EXPECT_EQ(EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr), 1);
  // 32 digest bytes encode to 44 base64 characters plus the NUL that EVP_EncodeBlock writes, so 64
  // bytes leave room.
  unsigned char encoded[64] = {};
  const int n = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
  // "'sha256-" is 8 characters, plus 44 of base64, plus the closing quote, gives 53, the length
  // the hash test expects.
  return "'sha256-" + std::string(reinterpret_cast<char*>(encoded), static_cast<std::size_t>(n)) + "'";
}

std::size_t count(const std::string& text, std::string_view token) {
  std::size_t n = 0;
  // Each match restarts the search one byte further on, so overlapping occurrences are counted as
  // well.
  for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + 1)) ++n;
  return n;
}

TEST(EmbeddedPages, LookupIsExact) {
  auto pages = builtin_embedded_pages();
  for (const char* key : kKeys) EXPECT_TRUE(pages->page(key).has_value()) << key;
  // Near misses: a missing slash, other case, a cut or extended name, a trailing or doubled slash,
  // and a trailing space; each must miss, so lookup does no normalising.
  for (std::string_view key : {"index.html", "/INDEX.HTML", "/Index.html", "/index.htm", "/index.html/", "//index.html",
                               "/index", "", "/", "/popup.html ", "popup.html"}) {
    EXPECT_FALSE(pages->page(key).has_value()) << key;
  }
  // The explicit length of 12 keeps the embedded NUL, so a key that matches only up to a NUL is
  // refused.
  EXPECT_FALSE(pages->page(std::string_view("/index.html\0", 12)).has_value());
  EXPECT_TRUE(stored_page(*pages, "/index.html").find("<title>파를룬</title>") != std::string::npos);
}

TEST(EmbeddedPages, HashListsPerPage) {
  auto pages = builtin_embedded_pages();
  // The popup page has no inline script and so has no hash; the other two have one each, matching
  // the script counts checked below.
  EXPECT_TRUE(pages->hashes("/popup.html").empty());
  EXPECT_EQ(pages->hashes("/index.html").size(), 1u);
  EXPECT_EQ(pages->hashes("/notif-popup.html").size(), 1u);
  EXPECT_TRUE(pages->hashes("/nowhere.html").empty());
  // Unknown keys and slashless keys give an empty list rather than an error.
  EXPECT_TRUE(pages->hashes("index.html").empty());
}

// Each stored hash belongs to the very script text that is stored.
TEST(EmbeddedPages, ScriptHashesMatchTheStoredText) {
  auto pages = builtin_embedded_pages();
  for (const char* key : kKeys) {
    const std::string page = stored_page(*pages, key);
    const std::vector<std::string> scripts = inline_scripts(page);
    const std::vector<PageHash> hashes = pages->hashes(key);
    // Hashes are paired with scripts by position, so the stored list must follow the order in
    // which scripts appear in the page.
    ASSERT_EQ(hashes.size(), scripts.size()) << key;
    for (std::size_t i = 0; i < scripts.size(); ++i) {
      EXPECT_EQ(hashes[i].kind, HashKind::script);
      EXPECT_EQ(hashes[i].source.size(), 53u);
      EXPECT_EQ(hashes[i].source, independent_hash_source(scripts[i])) << key;
    }
  }
}

TEST(EmbeddedPages, StoredTextRules) {
  auto pages = builtin_embedded_pages();
  for (const char* key : kKeys) {
    const std::string page = stored_page(*pages, key);
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>")) << key;
    EXPECT_EQ(count(page, "<meta charset=\"UTF-8\">"), 1u) << key;
    EXPECT_EQ(count(page, "<style"), 1u) << key;
    EXPECT_EQ(count(page, "<style nonce=\"" + std::string(kStyleNoncePlaceholder) + "\">"), 1u) << key;
    // The placeholder appears exactly once in the whole page, inside the style tag checked on the
    // line above.
    EXPECT_EQ(count(page, kStyleNoncePlaceholder), 1u) << key;
    // Equal counts mean every "<script" is the bare "<script>" form, which is the only form
    // inline_scripts looks for.
    EXPECT_EQ(count(page, "<script"), count(page, "<script>")) << key << ": scripts carry no attributes";
    // No src= and no <link: each page loads no outside file, so the inline scripts are the only
    // script content and all of them are hashed.
    EXPECT_EQ(count(page, "src="), 0u) << key;
    EXPECT_EQ(count(page, "<link"), 0u) << key;
  }
}

TEST(EmbeddedPages, StartPageCarriesTheServiceOrigin) {
  auto pages = builtin_embedded_pages();
  const std::string page = stored_page(*pages, "/index.html");
  // The service origin is written into the start page exactly once, and no placeholder token is
  // left behind.
  EXPECT_EQ(count(page, "const SERVER_URL = '" + std::string(build::kServiceOrigin) + "';"), 1u);
  EXPECT_EQ(count(page, "__PARLUNE_SERVICE_ORIGIN__"), 0u);
  EXPECT_EQ(
      count(page, "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0, viewport-fit=cover\">"),
      1u);
}

TEST(EmbeddedPages, BlankPopupPage) {
  auto pages = builtin_embedded_pages();
  const std::string page = stored_page(*pages, "/popup.html");
  EXPECT_EQ(count(page, "<title>채팅</title>"), 1u);
  EXPECT_EQ(count(page, "body { margin: 0; background: #fff; }"), 1u);
  EXPECT_EQ(count(page, "<body></body>"), 1u);
  EXPECT_EQ(count(page, "<script"), 0u);
  EXPECT_EQ(count(page, "viewport"), 0u);
}

TEST(EmbeddedPages, PackedTableMissesCleanly) {
  // A table without pages finds nothing and does not divide by its zero slots.
  static constexpr PackedPageTable empty{};
  auto pages = packed_embedded_pages(empty);
  EXPECT_FALSE(pages->page("/index.html").has_value());
  EXPECT_TRUE(pages->hashes("/index.html").empty());

  static constexpr std::uint8_t bytes[] = {1, 2, 3};
  static constexpr PageHash global[] = {{HashKind::style, "'sha256-G'"}};
  static constexpr PageHash own[] = {{HashKind::script, "'sha256-P'"}};
  static constexpr PackedPage slots[] = {{"/only.html", bytes, own}};
  // Fields in order: the slot array, then 9, 1 and 0, then the global hash list. A single slot
  // means "/other.html" lands where "/only.html" lives, so the stored key must still be compared.
  static constexpr PackedPageTable one{slots, 9, 1, 0, global};
  auto single = packed_embedded_pages(one);
  EXPECT_EQ(single->page("/only.html")->size(), 3u);
  EXPECT_FALSE(single->page("/other.html").has_value());  // same slot, other key
  // Global hashes come first and the page's own follow: a hit gives one global plus one own, two
  // in all, while a miss still gets the single global one.
  ASSERT_EQ(single->hashes("/only.html").size(), 2u);
  EXPECT_EQ(single->hashes("/only.html")[0].source, "'sha256-G'");
  EXPECT_EQ(single->hashes("/only.html")[1].source, "'sha256-P'");
  ASSERT_EQ(single->hashes("/other.html").size(), 1u);
  EXPECT_EQ(single->hashes("/other.html")[0].source, "'sha256-G'");
}

// The helpers the packer hashes with, against published vectors.
TEST(HashHelpers, KnownAnswers) {
  EXPECT_EQ(base64_encode(sha256("abc")), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
  EXPECT_EQ(base64_encode(sha256("")), "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
  const std::vector<std::pair<std::string, std::string>> rfc4648 = {{"", ""},
                                                                    {"f", "Zg=="},
                                                                    {"fo", "Zm8="},
                                                                    {"foo", "Zm9v"},
                                                                    {"foob", "Zm9vYg=="},
                                                                    {"fooba", "Zm9vYmE="},
                                                                    {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, encoded] : rfc4648) {
    EXPECT_EQ(base64_encode(plain), encoded);
    auto decoded = base64_decode(encoded);
    ASSERT_TRUE(decoded.has_value()) << encoded;
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), plain);
  }
  // Three bytes encode to exactly four characters with no padding; the bits of 0xFF and 0xFE come
  // out as the '/' character.
  EXPECT_EQ(base64_encode(std::string("\xff\xfe\x00", 3)), "//4A");
  // Each input must fail to decode: short or misplaced padding, padding only, a newline, a space,
  // a '-' character, or data after padding.
  for (std::string_view bad : {"Zg=", "Zg", "Z===", "====", "Zm9v\n", "Zm 9", "Zm9-", "Zg==Zg==", "Z=g="}) {
    EXPECT_FALSE(base64_decode(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace parlune
