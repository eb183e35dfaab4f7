#pragma once
// What a command body gives back to the router: a value the page receives as JSON,
// or an error text that rejects the page's call unchanged.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "base/result.h"

namespace parlune {

// A page's pending navigation: nav_type, then nav_topic.
using NavPair = std::pair<std::string, std::string>;

// A dropped file read whole: its bytes in base64, its name and its size in bytes.
struct FileReadResult {
  std::string base64;
  std::string name;
  std::uint64_t size = 0;
};

// Room for all a file read's JSON reply holds besides the base64 text: brackets,
// quotes, commas, up to 20 digits of size, and the name with each byte escaped in at
// most six ("\uXXXX"). A reader that reserves it with the text lets the reply be
// made in the text's own buffer.
inline std::size_t file_reply_room(std::string_view name) { return 26 + 2 + 6 * name.size(); }

// none (null), a boolean, a text, an optional pair of texts, or a file read.
using CommandValue = std::variant<std::monostate, bool, std::string, std::optional<NavPair>, FileReadResult>;

// Bodies return `CommandValue{...}` for a value and `make_error(text)` for an error.
using CommandResult = Result<CommandValue>;

// How a long command's body answers when its work is done: exactly once, from any
// thread. Long bodies return at once and call it later, so no thread waits for them.
using Completion = std::function<void(CommandResult)>;

}  // namespace parlune
