// The program's own facts: name, version, identifier; what has no meaning for a
// program installed from a package on this system answers a fixed value.

#include <atomic>

#include "framework/commands/command_kit.h"

namespace parlune::fw::commands {

namespace {

// The framework is built into the program, so it carries the program's version.
std::string program_version(const App& app) {
  const auto& config = app.config();
  return config.version.value_or("0.0.0");
}

std::string program_name(const App& app) {
  const auto& config = app.config();
  return config.product_name.value_or(app.context().package_info.name);
}

}  // namespace

const nlohmann::json* Call::raw(std::string_view key) const {
  const auto* json = std::get_if<nlohmann::json>(&invocation.args);
  if (!json || !json->is_object()) return nullptr;
  auto it = json->find(key);
  return it == json->end() ? nullptr : &*it;
}

bool app_info_command(const Call& c) {
  const auto& n = c.name;
  if (n == "version" || n == "framework_version") {
    c.resolve(program_version(c.app));
  } else if (n == "name") {
    c.resolve(program_name(c.app));
  } else if (n == "identifier") {
    c.resolve(c.app.config().identifier);
  } else if (n == "bundle_type") {
    // Not packaged by a bundler this program knows of.
    c.resolve(nullptr);
  } else if (n == "supports_multiple_windows") {
    c.resolve(true);
  } else if (n == "register_listener") {
    // Application-level events (reopen, ...) do not happen on this platform: the
    // listener gets an id and is never called.
    static std::atomic<std::uint32_t> next_id{1};
    auto event = c.args().text("event");
    if (failed(c, event)) return true;
    c.resolve(next_id++);
  } else if (n == "remove_listener") {
    auto event = c.args().text("event");
    if (failed(c, event)) return true;
    auto id = c.args().count("id");
    if (failed(c, id)) return true;
    c.resolve(nullptr);
  } else {
    return false;
  }
  return true;
}

}  // namespace parlune::fw::commands
