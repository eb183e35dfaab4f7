#pragma once
// What the framework's command groups share: the call's name within its set, reading
// arguments with the application commands' error texts, and answering with JSON.

#include <nlohmann/json.hpp>

#include <string_view>

#include "framework/app.h"
#include "framework/command_args.h"

namespace parlune::fw::commands {

// One framework call: the app, the call and the command's name within its set.
struct Call {
  const App& app;
  Invocation& invocation;
  std::string_view name;

  ArgReader args() const { return ArgReader(invocation.command, invocation.args); }
  void resolve(const nlohmann::json& value) const { invocation.responder.resolve(value.dump()); }
  void reject(std::string text) const { invocation.responder.reject(std::move(text)); }
  // The JSON value under `key` of the argument object, or null when missing.
  const nlohmann::json* raw(std::string_view key) const;
  // The argument error for `key` holding `found` where `wanted` was expected.
  Error invalid(std::string_view key, const nlohmann::json& found, std::string_view wanted) const {
    return invalid_args(key, invocation.command,
                        "invalid type: " + describe_found(found) + ", expected " + std::string(wanted));
  }
};

// Rejects the call with a failed read's error text and returns true; false when it read.
template <class T>
bool failed(const Call& c, const Result<T>& r) {
  if (r) return false;
  c.reject(r.error_text());
  return true;
}

// Each group answers its set's commands; false when it does not know the name.
bool app_info_command(const Call& c);
bool event_command(const Call& c);
bool path_command(const Call& c);
bool resource_command(const Call& c);  // images, menus, trays and plugin:resources|close
bool menu_command(const Call& c);
bool tray_command(const Call& c);
bool window_query_command(const Call& c);
bool webview_command(const Call& c);
bool notification_extra_command(const Call& c);

// Runs the listeners of `event` in the page of the window `label`; never waits for the page.
void emit_to_window(const App& app, std::string_view label, std::string_view event, const nlohmann::json& payload);

}  // namespace parlune::fw::commands
