// Failure texts as pages receive them, and input of any bytes and size.

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <string>

#include "url_test_util.h"

namespace parlune::url {
namespace {

using testing::outcome;

TEST(UrlFailure, EachKindHasItsText) {
  struct Row {
    std::string_view input;
    std::string_view text;
  };
  const Row rows[] = {
      {"http://user@/", "empty host"},
      {"http:///", "empty host"},
      {"http://:80/", "empty host"},
      {"sc://user@/", "empty host"},
      {"http://%C2%AD/", "invalid international domain name"},
      {"http://h:65536/", "invalid port number"},
      {"http://h:8x/", "invalid port number"},
      {"http://4294967296/", "invalid IPv4 address"},
      {"http://[::1/", "invalid IPv6 address"},
      {"http://a<b/", "invalid domain character"},
      {"/just/a/path", "relative URL without a base"},
      {"", "relative URL without a base"},
      {"1http://h/", "relative URL without a base"},
  };
  for (const auto& r : rows) {
    auto url = parse(r.input);
    ASSERT_FALSE(url.ok()) << r.input;
    EXPECT_EQ(url.error_text(), r.text) << r.input;
  }
  auto base = parse("mailto:x");
  ASSERT_TRUE(base.ok());
  auto rel = parse("y", &*base);
  ASSERT_FALSE(rel.ok());
  EXPECT_EQ(rel.error_text(), "relative URL with a cannot-be-a-base base");
}

TEST(UrlFailure, TextsOfAllKinds) {
  const std::pair<Failure, std::string_view> rows[] = {
      {Failure::kEmptyHost, "empty host"},
      {Failure::kInvalidInternationalDomainName, "invalid international domain name"},
      {Failure::kInvalidPort, "invalid port number"},
      {Failure::kInvalidIpv4Address, "invalid IPv4 address"},
      {Failure::kInvalidIpv6Address, "invalid IPv6 address"},
      {Failure::kInvalidDomainCharacter, "invalid domain character"},
      {Failure::kRelativeUrlWithoutBase, "relative URL without a base"},
      {Failure::kRelativeUrlWithCannotBeABaseBase, "relative URL with a cannot-be-a-base base"},
      {Failure::kSetHostOnCannotBeABaseUrl, "a cannot-be-a-base URL doesn\xE2\x80\x99t have a host to set"},
      {Failure::kOverflow, "URLs more than 4 GB are not supported"},
  };
  for (const auto& [kind, text] : rows) EXPECT_EQ(failure_text(kind), text);
}

TEST(UrlFailure, InvalidUtf8ReadsAsReplacementCharacters) {
  EXPECT_EQ(outcome("http://h/\xFF?\xC3#\xE0\x80"), "http://h/%EF%BF%BD?%EF%BF%BD#%EF%BF%BD%EF%BF%BD");
  EXPECT_EQ(outcome("sc:\xF4\x90\x80\x80"), "sc:%EF%BF%BD%EF%BF%BD%EF%BF%BD%EF%BF%BD");
  EXPECT_EQ(outcome("http://\xFF/"), "FAIL: invalid international domain name");
  EXPECT_EQ(outcome(std::string_view("http://h/\0x", 11)), "http://h/%00x");
}

TEST(UrlFailure, MegabyteInputs) {
  const std::string long_path = "http://h/" + std::string(4 << 20, 'a') + "?" + std::string(1 << 20, ' ');
  auto url = parse(long_path);
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url->path().size(), (4u << 20) + 1);
  EXPECT_EQ(url->query()->size(), 0u);  // trailing spaces are trimmed

  std::string long_host = "http://";
  for (int i = 0; i < 100000; ++i) long_host += "\xED\x95\x9C.";
  long_host += "kr/";
  auto idn = parse(long_host);
  ASSERT_TRUE(idn.ok()) << idn.error_text();
  EXPECT_EQ(idn->host()->substr(0, 18), "xn--6q8b.xn--6q8b.");

  std::string dots = "http://h/";
  for (int i = 0; i < 200000; ++i) dots += "../%2e/";
  EXPECT_EQ(outcome(dots), "http://h/");

  const std::string garbage(1 << 20, '\xFF');
  EXPECT_EQ(outcome(garbage), "FAIL: relative URL without a base");
}

TEST(UrlFailure, MoreThanFourGigabytes) {
  // Address space only: untouched anonymous pages take no memory.
  const std::size_t size = std::size_t{UINT32_MAX} + 1;
  void* mem = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(mem, MAP_FAILED);
  auto url = parse(std::string_view(static_cast<const char*>(mem), size));
  munmap(mem, size);
  ASSERT_FALSE(url.ok());
  EXPECT_EQ(url.error_text(), "URLs more than 4 GB are not supported");
}

}  // namespace
}  // namespace parlune::url
