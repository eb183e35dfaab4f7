/*
 * Reads typed, named arguments from one page call's payload and builds the error texts a page
 * sees. ArgReader points into the caller's payload, so the payload must outlive the reader, and
 * string reads move text out of it. Every read checks in order: a byte payload, then a missing
 * key, then the value's kind. Every failure goes through invalid_args, so all errors share one
 * form.
 */
#include "framework/command_args.h"

#include <limits>

#include "base/page_json.h"

namespace parlune {

namespace {

using json = nlohmann::json;

// The words placed after "expected" in wrong-type and wrong-value reasons.
constexpr std::string_view kWantString = "a string";
constexpr std::string_view kWantBoolean = "a boolean";
constexpr std::string_view kWantCount = "u32";
constexpr std::string_view kWantSequence = "a sequence";
constexpr std::string_view kWantNumber = "f64";

// The reader's own writing of a value; invalid UTF-8 (never from a parsed page call)
// is replaced rather than thrown on.
std::string json_text(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Builds, for example, "boolean `true`": the kind word, a space, then the value's compact JSON in
// backticks.
std::string with_ticks(std::string_view word, const json& value) {
  std::string out(word);
  out += " `";
  out += json_text(value);
  out += '`';
  return out;
}

}  // namespace

Error invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command;
  text += "`: ";
  text += reason;
  return Error{std::move(text)};
}

// Strings get no ticks because json_text already quotes them, giving string "3". A binary value is
// named as an integer only when big_integer_text gives its digits; any other binary value is named
// a sequence.
std::string describe_found(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return with_ticks("boolean", value);
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return with_ticks("integer", value);
    case json::value_t::number_float: return with_ticks("floating point", value);
    case json::value_t::string: return "string " + json_text(value);
    case json::value_t::binary:
      if (auto digits = big_integer_text(value)) return "integer `" + std::string(*digits) + '`';
      return "sequence";
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    case json::value_t::discarded: break;
  }
  return "null";
}

// Only a JSON object sets object_. An array or a scalar leaves it null, so every key reads as
// missing. A byte payload sets bytes_, so every read fails with the bytes error.
ArgReader::ArgReader(std::string_view command, ArgPayload& payload) : command_(command) {
  if (auto* value = std::get_if<json>(&payload)) {
    if (value->is_object()) object_ = value;
  } else {
    bytes_ = true;
  }
}

json* ArgReader::find(std::string_view key) {
  if (!object_) return nullptr;
  auto it = object_->find(key);
  return it == object_->end() ? nullptr : &*it;
}

Error ArgReader::missing(std::string_view key) const {
  std::string reason = "command ";
  reason += command_;
  reason += " missing required key ";
  reason += key;
  return invalid_args(key, command_, reason);
}

Error ArgReader::bytes_payload(std::string_view key) const {
  std::string reason = "command ";
  reason += command_;
  reason += " expected a value for key ";
  reason += key;
  reason += " but the IPC call used a bytes payload";
  return invalid_args(key, command_, reason);
}

Error ArgReader::wrong_type(std::string_view key, const json& found, std::string_view wanted) const {
  std::string reason = "invalid type: " + describe_found(found) + ", expected ";
  reason += wanted;
  return invalid_args(key, command_, reason);
}

Error ArgReader::wrong_value(std::string_view key, const json& found) const {
  std::string reason = "invalid value: " + describe_found(found) + ", expected ";
  reason += kWantCount;
  return invalid_args(key, command_, reason);
}

Result<std::string> ArgReader::text(std::string_view key) {
  if (bytes_) return bytes_payload(key);
  json* value = find(key);
  if (!value) return missing(key);
  if (!value->is_string()) return wrong_type(key, *value, kWantString);
  // The string is moved out of the payload, so a second read of the same key does not get the text
  // back.
  return std::move(value->get_ref<std::string&>());
}

Result<std::optional<std::string>> ArgReader::optional_text(std::string_view key) {
  if (bytes_) return bytes_payload(key);
  json* value = find(key);
  // Unlike text, a missing key and a null value both give none rather than an error. A byte
  // payload still fails.
  if (!value || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return wrong_type(key, *value, kWantString);
  return std::optional<std::string>(std::move(value->get_ref<std::string&>()));
}

Result<bool> ArgReader::boolean(std::string_view key) {
  if (bytes_) return bytes_payload(key);
  json* value = find(key);
  if (!value) return missing(key);
  if (!value->is_boolean()) return wrong_type(key, *value, kWantBoolean);
  return value->get<bool>();
}

Result<std::optional<bool>> ArgReader::optional_boolean(std::string_view key) {
  if (bytes_) return bytes_payload(key);
  json* value = find(key);
  if (!value || value->is_null()) return std::optional<bool>();
  if (!value->is_boolean()) return wrong_type(key, *value, kWantBoolean);
  return std::optional<bool>(value->get<bool>());
}

Result<std::uint32_t> ArgReader::count(std::string_view key) {
  if (bytes_) return bytes_payload(key);
  json* value = find(key);
  if (!value) return missing(key);
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  if (value->is_number_unsigned()) {
    const auto n = value->get<std::uint64_t>();
    // Example: 4294967296 arrives unsigned and is over kMax, giving "invalid value: integer
    // `4294967296`, expected u32".
    if (n > kMax) return wrong_value(key, *value);
    return static_cast<std::uint32_t>(n);
  }
  if (value->is_number_integer()) {  // signed: negative as a rule
    const auto n = value->get<std::int64_t>();
    // Example: -1 gives "invalid value: integer `-1`, expected u32". The upper bound also covers
    // non-negative values stored as signed.
    if (n < 0 || static_cast<std::uint64_t>(n) > kMax) return wrong_value(key, *value);
    return static_cast<std::uint32_t>(n);
  }
  // An integer too large for 64 bits reports an out-of-range value rather than a wrong type.
  if (big_integer_text(*value)) return wrong_value(key, *value);  // beyond 64 bits either way
  return wrong_type(key, *value, kWantCount);
}

Result<std::vector<std::string>> ArgReader::texts(std::string_view key) {
  if (bytes_) return bytes_payload(key);
  json* value = find(key);
  if (!value) return missing(key);
  if (!value->is_array()) return wrong_type(key, *value, kWantSequence);
  std::vector<std::string> out;
  out.reserve(value->size());
  for (json& item : *value) {
    // One non-string element fails the whole read and names that element, not the array. Strings
    // already moved out before it are gone from the payload.
    if (!item.is_string()) return wrong_type(key, item, kWantString);
    out.push_back(std::move(item.get_ref<std::string&>()));
  }
  return out;
}

Result<double> ArgReader::number(std::string_view key) {
  if (bytes_) return bytes_payload(key);
  json* value = find(key);
  if (!value) return missing(key);
  // Integers of either sign pass and convert to double, so an integer above 2^53 can lose
  // precision.
  if (!value->is_number()) return wrong_type(key, *value, kWantNumber);
  return value->get<double>();
}

}  // namespace parlune
