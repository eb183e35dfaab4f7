// Each argument kind against every kind of value a page can send, with the exact
// texts the page receives.

#include "framework/command_args.h"

#include <gtest/gtest.h>

#include "base/page_json.h"

namespace parlune {
namespace {

using nlohmann::json;

// One value for each reading method of ArgReader that is under test.
enum class Kind { text, optional_text, boolean, optional_boolean, count };

// read() keeps its default byte payload {1, 2, 3} when args is kBytes.
constexpr const char* kBytes = nullptr;  // the call carries a byte payload

struct Case {
  Kind kind;
  const char* args;      // JSON text of the whole argument value, or kBytes
  std::string expected;  // "= <value read>" or the exact error text
};

// Strings are dumped as JSON, so their quotes and escapes show; numbers go through to_string.
template <class T>
std::string show(const T& value) {
  if constexpr (std::is_same_v<T, std::string>) return json(value).dump();
  else if constexpr (std::is_same_v<T, bool>) return value ? "true" : "false";
  else return std::to_string(value);
}

template <class T>
std::string show(const std::optional<T>& value) {
  // An empty optional shows as none, so "= none" separates an absent value from an error text.
  return value ? show(*value) : "none";
}

template <class T>
std::string outcome(const Result<T>& result) {
  return result ? "= " + show(*result) : result.error_text();
}

std::string read(const Case& c) {
  // Starts from a byte payload; it is replaced only when the case has JSON text. Text that does
  // not parse gives "<not JSON>", which cannot equal any expected text.
  ArgPayload payload = std::vector<std::uint8_t>{1, 2, 3};
  if (c.args) {
    std::string text = c.args;
    auto parsed = parse_page_json(text);
    if (!parsed) return "<not JSON>";
    payload = std::move(*parsed);
  }
  ArgReader reader("demo_cmd", payload);
  switch (c.kind) {
    case Kind::text: return outcome(reader.text("k"));
    case Kind::optional_text: return outcome(reader.optional_text("k"));
    case Kind::boolean: return outcome(reader.boolean("k"));
    case Kind::optional_boolean: return outcome(reader.optional_boolean("k"));
    case Kind::count: return outcome(reader.count("k"));
  }
  // Reached only for a value outside the five kinds, which the enum does not define.
  return "?";
}

// Every error names the key and the command, followed by the reader's own detail text.
const std::string kPrefix = "invalid args `k` for command `demo_cmd`: ";
const std::string kMissing = kPrefix + "command demo_cmd missing required key k";
const std::string kBytesText =
    kPrefix + "command demo_cmd expected a value for key k but the IPC call used a bytes payload";

std::string wrong_type(const std::string& found, const std::string& wanted) {
  return kPrefix + "invalid type: " + found + ", expected " + wanted;
}
// Used for a whole number that lies outside 0 to 4294967295. A value of the wrong type, fractions
// and integral floats included, goes through wrong_type instead.
std::string wrong_value(const std::string& found) { return kPrefix + "invalid value: " + found + ", expected u32"; }

// Key lookup is exact, so K and "k " both count as missing. Non-object arguments make required
// keys missing and optional keys none. Null counts as absent only for the optional kinds. Floats
// are shown in a fixed form, such as 3.0 and 100.0.
const Case kCases[] = {
    // text
    {Kind::text, R"({"k":"abc"})", "= \"abc\""},
    {Kind::text, R"({"k":""})", "= \"\""},
    {Kind::text, R"({"k":"안녕 하세요","other":1})", "= \"안녕 하세요\""},
    {Kind::text, R"({})", kMissing},
    {Kind::text, R"({"K":"abc"})", kMissing},
    {Kind::text, R"({"k ":"abc"})", kMissing},
    {Kind::text, R"({"k":null})", wrong_type("null", "a string")},
    {Kind::text, R"({"k":true})", wrong_type("boolean `true`", "a string")},
    {Kind::text, R"({"k":false})", wrong_type("boolean `false`", "a string")},
    {Kind::text, R"({"k":7})", wrong_type("integer `7`", "a string")},
    {Kind::text, R"({"k":-7})", wrong_type("integer `-7`", "a string")},
    {Kind::text, R"({"k":0.5})", wrong_type("floating point `0.5`", "a string")},
    {Kind::text, R"({"k":["a"]})", wrong_type("sequence", "a string")},
    {Kind::text, R"({"k":{"a":"b"}})", wrong_type("map", "a string")},
    // Arguments that are not an object: every key is missing.
    {Kind::text, R"(["k"])", kMissing},
    {Kind::text, R"("k")", kMissing},
    {Kind::text, R"(null)", kMissing},
    {Kind::text, R"(5)", kMissing},
    {Kind::text, kBytes, kBytesText},
    // optional text
    {Kind::optional_text, R"({"k":"x"})", "= \"x\""},
    {Kind::optional_text, R"({"k":""})", "= \"\""},
    {Kind::optional_text, R"({})", "= none"},
    {Kind::optional_text, R"({"k":null})", "= none"},
    {Kind::optional_text, R"([1,2])", "= none"},
    {Kind::optional_text, R"({"k":1})", wrong_type("integer `1`", "a string")},
    {Kind::optional_text, R"({"k":[]})", wrong_type("sequence", "a string")},
    {Kind::optional_text, kBytes, kBytesText},
    // boolean
    {Kind::boolean, R"({"k":true})", "= true"},
    {Kind::boolean, R"({"k":false})", "= false"},
    {Kind::boolean, R"({})", kMissing},
    {Kind::boolean, R"({"k":null})", wrong_type("null", "a boolean")},
    {Kind::boolean, R"({"k":1})", wrong_type("integer `1`", "a boolean")},
    {Kind::boolean, R"({"k":"true"})", wrong_type("string \"true\"", "a boolean")},
    {Kind::boolean, R"({"k":{}})", wrong_type("map", "a boolean")},
    {Kind::boolean, kBytes, kBytesText},
    // optional boolean
    {Kind::optional_boolean, R"({"k":true})", "= true"},
    {Kind::optional_boolean, R"({"k":false})", "= false"},
    {Kind::optional_boolean, R"({})", "= none"},
    {Kind::optional_boolean, R"({"k":null})", "= none"},
    {Kind::optional_boolean, R"("text")", "= none"},
    {Kind::optional_boolean, R"({"k":0})", wrong_type("integer `0`", "a boolean")},
    {Kind::optional_boolean, R"({"k":"yes"})", wrong_type("string \"yes\"", "a boolean")},
    {Kind::optional_boolean, kBytes, kBytesText},
    // 32-bit count
    {Kind::count, R"({"k":0})", "= 0"},
    {Kind::count, R"({"k":-0})", "= 0"},
    {Kind::count, R"({"k":4294967295})", "= 4294967295"},
    {Kind::count, R"({"k":4294967296})", wrong_value("integer `4294967296`")},
    {Kind::count, R"({"k":18446744073709551615})", wrong_value("integer `18446744073709551615`")},
    {Kind::count, R"({"k":-1})", wrong_value("integer `-1`")},
    {Kind::count, R"({"k":-9223372036854775808})", wrong_value("integer `-9223372036854775808`")},
    // Beyond 64 bits: still an integer, named as the page wrote it.
    {Kind::count, R"({"k":18446744073709551616})", wrong_value("integer `18446744073709551616`")},
    {Kind::count, R"({"k":-9223372036854775809})", wrong_value("integer `-9223372036854775809`")},
    {Kind::count, R"({"k":123456789012345678901234567890})", wrong_value("integer `123456789012345678901234567890`")},
    {Kind::text, R"({"k":18446744073709551616})", wrong_type("integer `18446744073709551616`", "a string")},
    {Kind::boolean, R"({"k":-18446744073709551616})", wrong_type("integer `-18446744073709551616`", "a boolean")},
    {Kind::count, R"({"k":18446744073709551616.0})", wrong_type("floating point `1.8446744073709552e+19`", "u32")},
    {Kind::count, R"({"k":1e19})", wrong_type("floating point `1e+19`", "u32")},
    {Kind::count, R"({"k":2.5})", wrong_type("floating point `2.5`", "u32")},
    {Kind::count, R"({"k":3.0})", wrong_type("floating point `3.0`", "u32")},
    {Kind::count, R"({"k":1e2})", wrong_type("floating point `100.0`", "u32")},
    {Kind::count, R"({"k":"3"})", wrong_type("string \"3\"", "u32")},
    {Kind::count, R"({"k":"say \"hi\"\n"})", wrong_type(R"(string "say \"hi\"\n")", "u32")},
    {Kind::count, R"({"k":null})", wrong_type("null", "u32")},
    {Kind::count, R"({"k":true})", wrong_type("boolean `true`", "u32")},
    {Kind::count, R"({"k":[3]})", wrong_type("sequence", "u32")},
    {Kind::count, R"({"k":{"n":3}})", wrong_type("map", "u32")},
    {Kind::count, R"({})", kMissing},
    {Kind::count, R"([])", kMissing},
    {Kind::count, kBytes, kBytesText},
};

TEST(CommandArgs, EachKindAgainstEachValue) {
  for (const Case& c : kCases) {
    // Two traces identify a failing case: the argument text, and the kind's position in Kind.
    SCOPED_TRACE(c.args ? c.args : "<bytes>");
    SCOPED_TRACE(static_cast<int>(c.kind));
    EXPECT_EQ(read(c), c.expected);
  }
}

TEST(CommandArgs, ReadsSeveralKeysOfOneCall) {
  // Each lookup reads the same payload on its own, so one reader can answer several keys. Both
  // null and absence give none for an optional key.
  ArgPayload payload = json::parse(R"({"a":"x","b":true,"c":9,"d":null})");
  ArgReader reader("demo_cmd", payload);
  EXPECT_EQ(outcome(reader.text("a")), "= \"x\"");
  EXPECT_EQ(outcome(reader.boolean("b")), "= true");
  EXPECT_EQ(outcome(reader.count("c")), "= 9");
  EXPECT_EQ(outcome(reader.optional_text("d")), "= none");
  EXPECT_EQ(outcome(reader.optional_boolean("e")), "= none");
}

}  // namespace
}  // namespace parlune
