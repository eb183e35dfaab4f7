// Parsing and serialization tables: schemes, credentials, ports, paths,
// percent-encoding, file: URLs and relative references.

#include <gtest/gtest.h>

#include <vector>

#include "url_test_util.h"

namespace parlune::url {
namespace {

using testing::HrefCase;
using testing::outcome;

const std::vector<HrefCase> kSchemes = {
    {"http://example.com/a?b#c", "http://example.com/a?b#c"},
    {"HTTP://Example.COM", "http://example.com/"},
    {"http:example.com/", "http://example.com/"},
    {"http:/example.com/", "http://example.com/"},
    {"http:////example.com///", "http://example.com///"},
    {"http:\\\\host\\a\\b", "http://host/a/b"},
    {"  \t http://h/a\tb\n\r  ", "http://h/ab"},
    {"\x01http://h/\x1F", "http://h/"},
    // Non-special schemes keep their host's case and have no default path.
    {"sc://Example.COM/", "sc://Example.COM/"},
    {"sc://example.com", "sc://example.com"},
    {"sc://h\\a", "FAIL: invalid domain character"},
    {"sc:", "sc:"},
    {"sc:/", "sc:/"},
    {"sc:/a/../b", "sc:/b"},
    {"SC:Opaque Path", "sc:Opaque Path"},
    {"sc:a/../b", "sc:a/../b"},
    {"sc:a ?b", "sc:a%20?b"},
    {"sc:a #b", "sc:a%20#b"},
    {"about:blank", "about:blank"},
    {"data:text/plain,hi there", "data:text/plain,hi there"},
    {"mailto:a@b.c", "mailto:a@b.c"},
    {"blob:https://a.b/uuid", "blob:https://a.b/uuid"},
    {"web+demo:/.//not-a-host/", "web+demo:/.//not-a-host/"},
    {"web+demo://h/.//p", "web+demo://h//p"},
    {"sc://", "sc://"},
    {"sc:///x", "sc:///x"},
};

const std::vector<HrefCase> kCredentials = {
    {"https://user:pass@example.com/", "https://user:pass@example.com/"},
    {"https://user@example.com/", "https://user@example.com/"},
    {"https://:pass@example.com/", "https://:pass@example.com/"},
    {"https://:@example.com/", "https://example.com/"},
    {"https://a@b@c/", "https://a%40b@c/"},
    {"https://u:p:q@h/", "https://u:p%3Aq@h/"},
    {"http://a b:c\"d@h/", "http://a%20b:c%22d@h/"},
    {"http://a%20b:c%40d@h/", "http://a%20b:c%40d@h/"},
    {"sc://ü:é@h", "sc://%C3%BC:%C3%A9@h"},
};

const std::vector<HrefCase> kPorts = {
    {"https://example.com:443/", "https://example.com/"},
    {"wss://example.com:443/", "wss://example.com/"},
    {"ws://example.com:80/", "ws://example.com/"},
    {"ftp://example.com:21/", "ftp://example.com/"},
    {"http://host:080/", "http://host/"},
    {"http://host:443/", "http://host:443/"},
    {"http://example.com:8080", "http://example.com:8080/"},
    {"http://host:0/", "http://host:0/"},
    {"http://host:65535/", "http://host:65535/"},
    {"http://host:/", "http://host/"},
    {"sc://h:80/", "sc://h:80/"},
    {"http://host:65536/", "FAIL: invalid port number"},
    {"http://host:99999999999999999999/", "FAIL: invalid port number"},
    {"http://host:8a/", "FAIL: invalid port number"},
    {"http://host:-1/", "FAIL: invalid port number"},
    {"http://h:80:90/", "FAIL: invalid port number"},
    {"sc://host:65536/", "FAIL: invalid port number"},
};

const std::vector<HrefCase> kPaths = {
    {"http://h/a/b/../c", "http://h/a/c"},
    {"http://h/a/b/./c", "http://h/a/b/c"},
    {"http://h/a/b/..", "http://h/a/"},
    {"http://h/a/b/.", "http://h/a/b/"},
    {"http://h/a/b/%2e%2E/c", "http://h/a/c"},
    {"http://h/a/b/.%2e/c", "http://h/a/c"},
    {"http://h/a/b/%2E./c", "http://h/a/c"},
    {"http://h/a/b/%2e/c", "http://h/a/b/c"},
    {"http://h/../../..", "http://h/"},
    {"http://h/a/..%2f/c", "http://h/a/..%2f/c"},
    {"http://h/a/...", "http://h/a/..."},
    {"http://h\\a\\b\\..\\c", "http://h/a/c"},
    {"sc://h/a/../b", "sc://h/b"},
    {"sc://h/a\\..\\b", "sc://h/a\\..\\b"},
    // Percent-encode sets of path, query (special and not) and fragment.
    {"http://h/a b/%zz/\xC3\xBC/{}^`|", "http://h/a%20b/%zz/%C3%BC/%7B%7D%5E%60|"},
    {"http://h/?a b\"'<>#`{}", "http://h/?a%20b%22%27%3C%3E#%60{}"},
    {"sc://h/?a b\"'<>", "sc://h/?a%20b%22'%3C%3E"},
    {"http://h/#a b\"<>`{}#", "http://h/#a%20b%22%3C%3E%60{}#"},
    {"http://h/?\xED\x95\x9C", "http://h/?%ED%95%9C"},
    {"sc:\x01\x7F\xC3\xA9", "sc:%01%7F%C3%A9"},
};

const std::vector<HrefCase> kFile = {
    {"file:///C:/a/b", "file:///C:/a/b"},
    {"file:///C|/a/b", "file:///C:/a/b"},
    {"file:C|/a", "file:///C:/a"},
    {"file:/C:/x/../..", "file:///C:/"},
    {"file:///C:/../..", "file:///C:/"},
    {"file://C:/x", "file:///C:/x"},
    {"file://localhost/C:/x", "file:///C:/x"},
    {"file://LOCALHOST/x", "file:///x"},
    {"file://host/x", "file://host/x"},
    {"file://host/C|/x", "file://host/C:/x"},
    {"file:///x/./y", "file:///x/y"},
    {"file:x", "file:///x"},
    {"file:\\\\server\\share\\x", "file://server/share/x"},
    {"FILE:///tmp/a b", "file:///tmp/a%20b"},
    {"file://[::1]/x", "file://[::1]/x"},
    {"file://1.2.3.4/x", "file://1.2.3.4/x"},
    {"file://host:80/", "FAIL: invalid domain character"},
    // Relative to a file base: the drive letter stays.
    {"/x", "file:///C:/x", "file:///C:/a/b"},
    {"..", "file:///C:/", "file:///C:/a/b"},
    {"../../..", "file:///C:/", "file:///C:/a/b"},
    {"D|/y", "file:///D:/y", "file:///C:/a/b"},
    {"D:/y", "d:/y", "file:///C:/a/b"},  // "D:" is a scheme
    {"//host/x", "file://host/x", "file:///C:/a/b"},
    {"?q", "file:///C:/a/b?q", "file:///C:/a/b"},
    {"C|", "file://host/C:", "file://host/dir/file"},
    {"/C|", "file://host/C:", "file://host/dir/file"},
    {"file:..", "file:///", "http://www.example.com/test"},
};

const std::vector<HrefCase> kRelative = {
    {"g:h", "g:h", "http://a/b/c/d;p?q"},
    {"g", "http://a/b/c/g", "http://a/b/c/d;p?q"},
    {"./g", "http://a/b/c/g", "http://a/b/c/d;p?q"},
    {"g/", "http://a/b/c/g/", "http://a/b/c/d;p?q"},
    {"/g", "http://a/g", "http://a/b/c/d;p?q"},
    {"//g", "http://g/", "http://a/b/c/d;p?q"},
    {"?y", "http://a/b/c/d;p?y", "http://a/b/c/d;p?q"},
    {"g?y", "http://a/b/c/g?y", "http://a/b/c/d;p?q"},
    {"#s", "http://a/b/c/d;p?q#s", "http://a/b/c/d;p?q"},
    {";x", "http://a/b/c/;x", "http://a/b/c/d;p?q"},
    {"", "http://a/b/c/d;p?q", "http://a/b/c/d;p?q#f"},
    {".", "http://a/b/c/", "http://a/b/c/d;p?q"},
    {"..", "http://a/b/", "http://a/b/c/d;p?q"},
    {"../../../g", "http://a/g", "http://a/b/c/d;p?q"},
    {"\\\\g", "http://g/", "http://a/b/c/d;p?q"},
    {"\\g", "http://a/g", "http://a/b/c/d;p?q"},
    {"http:g", "http://a/b/c/g", "http://a/b/c/d;p?q"},
    {"https:g", "https://g/", "http://a/b/c/d;p?q"},
    {"x", "http://u:p@h:8/x", "http://u:p@h:8/a?q#f"},
    {"//x", "https://x/", "https://u:p@h:8/a?q#f"},
    {"../c", "sc://h/c", "sc://h/a/b"},
    {"//other/p", "sc://other/p", "sc://h/a/b"},
    {"c", "sc:/a/c", "sc:/a/b"},
    {"#f", "mailto:x#f", "mailto:x#old"},
    {"y", "FAIL: relative URL with a cannot-be-a-base base", "mailto:x"},
    {"?q", "FAIL: relative URL with a cannot-be-a-base base", "mailto:x"},
};

void check_table(const std::vector<HrefCase>& table) {
  for (const auto& c : table) {
    EXPECT_EQ(outcome(c.input, c.base), c.href) << "input: " << c.input << "  base: " << c.base;
  }
}

TEST(UrlParse, SpecialAndNonSpecialSchemes) { check_table(kSchemes); }
TEST(UrlParse, Credentials) { check_table(kCredentials); }
TEST(UrlParse, PortsAndDefaultPortRemoval) { check_table(kPorts); }
TEST(UrlParse, PathsDotSegmentsAndPercentEncoding) { check_table(kPaths); }
TEST(UrlParse, FileUrlsAndDriveLetters) { check_table(kFile); }
TEST(UrlParse, RelativeReferences) { check_table(kRelative); }

TEST(UrlParse, SerializationReparsesToItself) {
  for (const auto* table : {&kSchemes, &kCredentials, &kPorts, &kPaths, &kFile, &kRelative}) {
    for (const auto& c : *table) {
      const std::string href = outcome(c.input, c.base);
      if (href.rfind("FAIL", 0) == 0) continue;
      EXPECT_EQ(outcome(href), href) << "input: " << c.input;
    }
  }
}

TEST(UrlParse, Getters) {
  auto url = parse("HTTPS://us%65r:p%40ss@Host.Example:8443/a/b;c?x=1&y#frag");
  ASSERT_TRUE(url.ok()) << url.error_text();
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->username(), "us%65r");
  EXPECT_EQ(url->password(), "p%40ss");
  EXPECT_EQ(url->host(), "host.example");
  EXPECT_EQ(url->port(), 8443);
  EXPECT_EQ(url->path(), "/a/b;c");
  EXPECT_EQ(url->query(), "x=1&y");
  EXPECT_EQ(url->fragment(), "frag");
  EXPECT_TRUE(url->is_special());
  EXPECT_FALSE(url->has_opaque_path());
  EXPECT_EQ(serialize(*url), url->href());
  EXPECT_EQ(serialize(*url, true), "https://us%65r:p%40ss@host.example:8443/a/b;c?x=1&y");

  auto opaque = parse("mailto:someone@example.com?subject=hi");
  ASSERT_TRUE(opaque.ok());
  EXPECT_FALSE(opaque->host().has_value());
  EXPECT_TRUE(opaque->has_opaque_path());
  EXPECT_FALSE(opaque->is_special());
  EXPECT_EQ(opaque->path(), "someone@example.com");
  EXPECT_EQ(opaque->query(), "subject=hi");
  EXPECT_FALSE(opaque->fragment().has_value());
  EXPECT_FALSE(opaque->port().has_value());

  // Empty query and fragment are present, not absent.
  auto empty = parse("http://h/?#");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->query(), "");
  EXPECT_EQ(empty->fragment(), "");
  EXPECT_EQ(empty->href(), "http://h/?#");

  auto file = parse("file:///tmp/x");
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(file->host(), "");
}

}  // namespace
}  // namespace parlune::url
