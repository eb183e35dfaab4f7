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

// The name with every non-ASCII character escaped, so the reply stays one byte per
// character: the web view's string of a reply with a single non-ASCII character
// takes two bytes for each of its up to 400 million.
std::string ascii_name_json(const std::string& name) {
  return json(name).dump(-1, ' ', true, json::error_handler_t::replace);
}

}  // namespace

std::string command_value_json(CommandValue value) {
  // A file read's base64 text (up to 400 MiB) needs no escaping; its buffer becomes the
  // reply, so no second copy of it is ever made.
  if (auto* file = std::get_if<FileReadResult>(&value)) {
    const std::string name = ascii_name_json(file->name);
    std::string reply = std::move(file->base64);
    file->base64.clear();
    reply.reserve(reply.size() + file_reply_room(file->name));
    reply.insert(0, "[\"");
    reply.append("\",").append(name).append(",").append(std::to_string(file->size)).append("]");
    return reply;  // by name: returning what append returns would copy it
  }
  // A body's text that is not valid UTF-8 is written with replacement characters
  // instead of failing the call.
  return std::visit(ToJson{}, value).dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace parlune
