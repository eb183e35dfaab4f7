// Host tables: IPv4 number forms, IPv6 compression and embedded IPv4,
// IDNA, forbidden code points.

#include <gtest/gtest.h>

#include <vector>

#include "url_test_util.h"

namespace parlune::url {
namespace {

using testing::HrefCase;
using testing::outcome;

const std::vector<HrefCase> kIpv4 = {
    {"http://0x7f.1/", "http://127.0.0.1/"},
    {"http://0x7f.0.0.1/", "http://127.0.0.1/"},
    {"http://0177.0.0.1/", "http://127.0.0.1/"},
    {"http://127.1/", "http://127.0.0.1/"},
    {"http://127.0.1/", "http://127.0.0.1/"},
    {"http://2130706433/", "http://127.0.0.1/"},
    {"http://0X7F000001/", "http://127.0.0.1/"},
    {"http://4294967295/", "http://255.255.255.255/"},
    {"http://1.2.3.4./", "http://1.2.3.4/"},
    {"http://0x/", "http://0.0.0.0/"},
    {"http://1.2.foo/", "http://1.2.foo/"},
    {"sc://1.2.3/", "sc://1.2.3/"},  // opaque hosts are not numbers
    {"http://4294967296/", "FAIL: invalid IPv4 address"},
    {"http://0x100000000/", "FAIL: invalid IPv4 address"},
    {"http://999999999999999999999999/", "FAIL: invalid IPv4 address"},
    {"http://256.0.0.1/", "FAIL: invalid IPv4 address"},
    {"http://1.2.3.256/", "FAIL: invalid IPv4 address"},
    {"http://1.2.65536/", "FAIL: invalid IPv4 address"},
    {"http://1.2.3.4.5/", "FAIL: invalid IPv4 address"},
    {"http://1..2/", "FAIL: invalid IPv4 address"},
    {"http://1.2.3.09/", "FAIL: invalid IPv4 address"},
    {"http://foo.0x/", "FAIL: invalid IPv4 address"},
    {"http://foo.1.2/", "FAIL: invalid IPv4 address"},
};

const std::vector<HrefCase> kIpv6 = {
    {"http://[::]/", "http://[::]/"},
    {"http://[::1]/", "http://[::1]/"},
    {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"},
    {"http://[1::]/", "http://[1::]/"},
    {"http://[2001:DB8:0:0:8:800:200C:417A]/", "http://[2001:db8::8:800:200c:417a]/"},
    {"http://[2001:db8::1:0:0:1]/", "http://[2001:db8::1:0:0:1]/"},  // first of two equal runs
    {"http://[1:0:2:3:4:5:6:7]/", "http://[1:0:2:3:4:5:6:7]/"},      // a lone zero is not compressed
    {"http://[1:2:3:4:5:6:7:8]/", "http://[1:2:3:4:5:6:7:8]/"},
    {"http://[0001:0002::0003]:8080/", "http://[1:2::3]:8080/"},
    {"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
    {"http://[::127.0.0.1]/", "http://[::7f00:1]/"},
    {"http://[1:2:3:4:5:6:1.2.3.4]/", "http://[1:2:3:4:5:6:102:304]/"},
    {"sc://[::1]/", "sc://[::1]/"},
    {"http://[1:2:3:4:5:6:7:8:9]/", "FAIL: invalid IPv6 address"},
    {"http://[1::2::3]/", "FAIL: invalid IPv6 address"},
    {"http://[:1]/", "FAIL: invalid IPv6 address"},
    {"http://[1:]/", "FAIL: invalid IPv6 address"},
    {"http://[12345::1]/", "FAIL: invalid IPv6 address"},
    {"http://[1:2:3:4:5:6:7]/", "FAIL: invalid IPv6 address"},
    {"http://[::1.2.3.]/", "FAIL: invalid IPv6 address"},
    {"http://[::1.2.3.4.5]/", "FAIL: invalid IPv6 address"},
    {"http://[::01.2.3.4]/", "FAIL: invalid IPv6 address"},
    {"http://[::256.0.0.1]/", "FAIL: invalid IPv6 address"},
    {"http://[::1.2]/", "FAIL: invalid IPv6 address"},
    {"http://[1:2:3:4:5:6:7:1.2.3.4]/", "FAIL: invalid IPv6 address"},
    {"http://[g::1]/", "FAIL: invalid IPv6 address"},
    {"http://[::1", "FAIL: invalid IPv6 address"},
    {"http://[::1]x/", "FAIL: invalid IPv6 address"},
    {"sc://[::1/", "FAIL: invalid IPv6 address"},
};

const std::vector<HrefCase> kDomains = {
    {"http://EXAMPLE.com/", "http://example.com/"},
    {"http://ExAmPlE.CoM./", "http://example.com./"},
    {"http://xn--3e0b707e.kr/", "http://xn--3e0b707e.kr/"},
    {"http://XN--3E0B707E.KR/", "http://xn--3e0b707e.kr/"},
    {"http://\xED\x95\x9C\xEA\xB5\xAD.kr/", "http://xn--3e0b707e.kr/"},  // 한국.kr
    {"http://%ED%95%9C%EA%B5%AD.kr/", "http://xn--3e0b707e.kr/"},        // percent-encoded
    {"http://\xEC\xB9\xB4\xEC\xB9\xB4\xEC\x98\xA4.\xED\x95\x9C\xEA\xB5\xAD/", "http://xn--vk5b15ma.xn--3e0b707e/"},
    {"http://Fa\xC3\x9F.de/", "http://xn--fa-hia.de/"},  // nontransitional: ß stays
    {"http://\xE2\x98\x83.com/", "http://xn--n3h.com/"},
    {"http://\xEF\xBC\xA1.com/", "http://a.com/"},  // fullwidth A maps to a
    {"http://a\xE3\x80\x82"
     "b/",
     "http://a.b/"},  // ideographic full stop
    {"http://ex%41mple/", "http://example/"},
    {"http://ab--cd.com/", "http://ab--cd.com/"},  // hyphens are not checked
    {"http://-lead.trail-/", "http://-lead.trail-/"},
    {"http://a..b/", "http://a..b/"},  // nor DNS lengths
    {"http://!\"$&'()*+,-.;=_`{}~/", "http://!\"$&'()*+,-.;=_`{}~/"},
    // ASCII labels are only lower-cased, even where punycode would refuse them.
    {"https://xn--/", "https://xn--/"},
    {"http://a.b.c.xN--pokxncvks", "http://a.b.c.xn--pokxncvks/"},
    {"http://XN--ZZ/", "http://xn--zz/"},
    {"http://xn--a<b/", "FAIL: invalid domain character"},
    {"http://%C2%AD/", "FAIL: invalid international domain name"},  // maps to nothing
    {"http://\xEF\xBF\xBD/", "FAIL: invalid international domain name"},
    {"http://a\xE2\x80\x8D"
     "b/",
     "FAIL: invalid international domain name"},  // ZWJ outside its context
    {"http://a b/", "FAIL: invalid domain character"},
    {"http://a%00b/", "FAIL: invalid domain character"},
    {"http://a<b/", "FAIL: invalid domain character"},
    {"http://a%25b/", "FAIL: invalid domain character"},
    {"http://a^b/", "FAIL: invalid domain character"},
    {"http://a|b/", "FAIL: invalid domain character"},
    {"http://a%7Fb/", "FAIL: invalid domain character"},
    {"http://ex%2Fample/", "FAIL: invalid domain character"},
    {"sc://a<b/", "FAIL: invalid domain character"},
    {"sc://a%7Fb/", "sc://a%7Fb/"},  // opaque hosts allow more
    {"sc://\xC3\xBC/", "sc://%C3%BC/"},
};

void check_table(const std::vector<HrefCase>& table) {
  for (const auto& c : table) {
    const std::string got = outcome(c.input);
    EXPECT_EQ(got, c.href) << "input: " << c.input;
    if (got.rfind("FAIL", 0) != 0) {
      EXPECT_EQ(outcome(got), got) << "reparse of: " << c.input;
    }
  }
}

TEST(UrlHost, Ipv4NumberForms) { check_table(kIpv4); }
TEST(UrlHost, Ipv6CompressionAndEmbeddedIpv4) { check_table(kIpv6); }
TEST(UrlHost, DomainsAndIdna) { check_table(kDomains); }

TEST(UrlHost, HostGetterIsTheSerializedHost) {
  struct Row {
    std::string_view input;
    std::optional<std::string> host;
  };
  const Row rows[] = {
      {"http://LOCALHOST:8080/", "localhost"},
      {"http://0x7f.1/", "127.0.0.1"},
      {"http://[::1]/", "[::1]"},
      {"sc://Op%41que/", "Op%41que"},
      {"file:///x", ""},
      {"mailto:x@y", std::nullopt},
      {"sc:/x", std::nullopt},
  };
  for (const auto& r : rows) {
    auto url = parse(r.input);
    ASSERT_TRUE(url.ok()) << r.input;
    EXPECT_EQ(url->host(), r.host) << r.input;
  }
}

}  // namespace
}  // namespace parlune::url
