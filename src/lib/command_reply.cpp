#include "lib/command_reply.h"

#include <nlohmann/json.hpp>

namespace parlune {

namespace {

using json = nlohmann::json;

struct ToJson {
  json operator()(std::monostate) const { return nullptr; }
  json operator()(bool value) const { return value; }
  json operator()(const std::string& text) const { return text; }
  json operator()(const std::optional<NavPair>& pair) const {
    if (!pair) return nullptr;
    return json::array({pair->first, pair->second});
  }
  json operator()(const FileReadResult& file) const { return json::array({file.base64, file.name, file.size}); }
};

}  // namespace

std::string command_value_json(const CommandValue& value) {
  // A file read is written straight into the reply: its base64 text (up to 400 MiB)
  // needs no escaping, and a JSON value in between would hold a second copy of it.
  if (const auto* file = std::get_if<FileReadResult>(&value)) {
    const std::string name = json(file->name).dump(-1, ' ', false, json::error_handler_t::replace);
    std::string reply;
    reply.reserve(file->base64.size() + name.size() + 32);
    reply.append("[\"").append(file->base64).append("\",").append(name).append(",");
    return reply.append(std::to_string(file->size)).append("]");
  }
  // A body's text that is not valid UTF-8 is written with replacement characters
  // instead of failing the call.
  return std::visit(ToJson{}, value).dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace parlune
