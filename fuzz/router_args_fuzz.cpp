// Fuzz target for the command router's argument reading: any JSON value or byte
// payload, read by each of the sixteen commands, gives exactly one outcome (the
// values, or one error text), and that outcome agrees with reading each key alone.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <utility>

#include "base/page_json.h"
#include "framework/command_args.h"
#include "lib/command_table.h"

namespace {

using nlohmann::json;
using parlune::ArgPayload;
using parlune::ArgReader;

[[noreturn]] void fail(std::string_view command, const std::string& what) {
  std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(command.size()), command.data(), what.c_str());
  std::abort();
}

// Error texts travel to the page as strings: they must be valid UTF-8.
void check_text(std::string_view command, const std::string& text) {
  try {
    (void)json(text).dump();
  } catch (const json::exception&) {
    fail(command, "error text is not valid UTF-8");
  }
}

template <class R>
void check_row(const R& row, const ArgPayload& original) {
  ArgPayload payload = original;  // reading moves texts out
  ArgReader reader(row.name, payload);
  auto values = parlune::commands::read_args(reader, row.args);

  constexpr std::size_t n = std::tuple_size_v<std::remove_cvref_t<decltype(row.args)>>;
  std::optional<std::string> first_error;
  std::string_view first_key;
  // The keys of a row differ, so each can be read alone from one more copy.
  ArgPayload copy = original;
  auto alone = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
    const auto& arg = std::get<I>(row.args);
    ArgReader single(row.name, copy);
    auto value = arg.read(single);
    if (!value) {
      if (!first_error) {
        first_error = value.error_text();
        first_key = arg.key;
      }
      return;
    }
    if (first_error) return;  // the row never reads this key
    if (!values) return;      // compared below: the row must fail at the first failing key
    if (!(std::get<I>(*values) == *value)) fail(row.name, "value differs from reading the key alone");
  };
  [&]<std::size_t... I>(std::index_sequence<I...>) { (alone(std::integral_constant<std::size_t, I>{}), ...); }
  (std::make_index_sequence<n>{});

  if (values.ok() == first_error.has_value()) fail(row.name, "outcome differs from reading each key alone");
  if (!values) {
    const std::string& text = values.error_text();
    if (text != *first_error) fail(row.name, "not the first failing key's error: " + text);
    const std::string prefix =
        "invalid args `" + std::string(first_key) + "` for command `" + std::string(row.name) + "`: ";
    if (text.rfind(prefix, 0) != 0) fail(row.name, "error does not name its key and command: " + text);
    check_text(row.name, text);
  }
  if (n == 0 && !values) fail(row.name, "a command that reads no key failed");
  if (n > 0 && std::holds_alternative<std::vector<std::uint8_t>>(original) && values)
    fail(row.name, "a byte payload was accepted");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Input that parses as a page's JSON is the argument value; anything else is a byte payload.
  ArgPayload payload;
  std::vector<char> text(data, data + size);
  if (auto parsed = parlune::parse_page_json(text)) payload = std::move(*parsed);
  else payload = std::vector<std::uint8_t>(data, data + size);
  std::apply([&](const auto&... row) { (check_row(row, payload), ...); }, parlune::commands::kAllRows);
  return 0;
}
