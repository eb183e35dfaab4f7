#pragma once
// Reading a page call's named arguments into typed values, with the exact texts a
// page receives when an argument is missing or of the wrong kind.
//
// Depends on nothing but the JSON library and the page JSON reader, so it can be built
// alone (fuzzing, benches).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace parlune {

// What a page sends: JSON arguments (an object as a rule) or a byte payload.
// The same type as the framework's call payload.
using ArgPayload = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

// Reads the arguments of one call of `command`. Keys are matched exactly. Arguments
// that are not an object have no keys; a byte payload fails every read, optional
// ones too. Text values are moved out of the payload, so each key is read once.
class ArgReader {
 public:
  ArgReader(std::string_view command, ArgPayload& payload);

  // A string (empty included).
  Result<std::string> text(std::string_view key);
  // A string; missing or null give none.
  Result<std::optional<std::string>> optional_text(std::string_view key);
  // true or false.
  Result<bool> boolean(std::string_view key);
  // true or false; missing or null give none.
  Result<std::optional<bool>> optional_boolean(std::string_view key);
  // An integer from 0 to 4294967295.
  Result<std::uint32_t> count(std::string_view key);
  // A sequence of strings.
  Result<std::vector<std::string>> texts(std::string_view key);
  // Any JSON number.
  Result<double> number(std::string_view key);

 private:
  // The value under `key`; null when missing. Only for JSON payloads.
  nlohmann::json* find(std::string_view key);
  Error missing(std::string_view key) const;
  Error bytes_payload(std::string_view key) const;
  Error wrong_type(std::string_view key, const nlohmann::json& found, std::string_view wanted) const;
  Error wrong_value(std::string_view key, const nlohmann::json& found) const;

  std::string_view command_;
  nlohmann::json* object_ = nullptr;  // the argument object, when there is one
  bool bytes_ = false;
};

// "invalid args `{key}` for command `{command}`: {reason}": every argument error has this form.
Error invalid_args(std::string_view key, std::string_view command, std::string_view reason);

// How an argument error names the value a page sent: "null", "boolean `true`",
// "integer `-1`", "floating point `2.5`", "string \"3\"", "sequence", "map". An integer
// beyond 64 bits is named by the digits the page sent.
std::string describe_found(const nlohmann::json& value);

}  // namespace parlune
