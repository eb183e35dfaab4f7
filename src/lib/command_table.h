#pragma once
// The application commands: each row names a command, its body and the arguments
// the body reads from the page, by key and kind, in reading order.
//
// Only the bodies' declarations are needed here, so the argument reading can be
// fuzzed without the program.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "framework/command_args.h"
#include "lib/pending_nav.h"
#include "services/commands.h"
#include "shell/commands.h"

namespace parlune::commands {

// ---- Argument kinds

struct Text {
  std::string_view key;
  using value_type = std::string;
  Result<value_type> read(ArgReader& args) const { return args.text(key); }
};

struct OptionalText {
  std::string_view key;
  using value_type = std::optional<std::string>;
  Result<value_type> read(ArgReader& args) const { return args.optional_text(key); }
};

struct Boolean {
  std::string_view key;
  using value_type = bool;
  Result<value_type> read(ArgReader& args) const { return args.boolean(key); }
};

struct OptionalBoolean {
  std::string_view key;
  using value_type = std::optional<bool>;
  Result<value_type> read(ArgReader& args) const { return args.optional_boolean(key); }
};

struct Count {
  std::string_view key;
  using value_type = std::uint32_t;
  Result<value_type> read(ArgReader& args) const { return args.count(key); }
};

// ---- Rows

// One command: its name, its body and the page arguments the body takes, in order.
// The body's other parameters are supplied by the router from their types: the app
// (`const fw::App&`), the calling window (`const fw::Window&`), the platform
// (`const platform::Services&`) and, last, a `Completion`. A body that takes a
// completion is long: it runs off the event loop and answers through it.
template <auto Body, class... Args>
struct Row {
  static constexpr auto body = Body;
  std::string_view name;
  std::tuple<Args...> args;
};

template <auto Body, class... Args>
constexpr Row<Body, Args...> row(std::string_view name, Args... args) {
  return {name, std::tuple<Args...>{args...}};
}

// The sixteen application commands. Adding one is this row, its body's declaration,
// and its name in the application's permission list.
inline constexpr std::tuple kAllRows{
    row<show_self>("show_self", OptionalBoolean{"focus"}),
    row<hide_popup>("hide_popup"),
    row<show_notif>("show_notif", Text{"title"}, Text{"body"}, Text{"nav_type"}, Text{"nav_topic"}),
    row<minimize_main>("minimize_main"),
    row<get_autostart>("get_autostart"),
    row<set_autostart>("set_autostart", Boolean{"enabled"}),
    row<open_chat_popup>("open_chat_popup", Text{"url"}, Text{"title"}, OptionalBoolean{"byUser"}),
    row<set_badge_count>("set_badge_count", Count{"count"}),
    row<get_pending_nav>("get_pending_nav"),
    row<read_file_base64>("read_file_base64", Text{"path"}),
    row<update_tray_tooltip>("update_tray_tooltip", Text{"tooltip"}),
    row<show_main_and_hide_notif>("show_main_and_hide_notif", OptionalText{"nav_type"}, OptionalText{"nav_topic"}),
    row<ai_task>("ai_task", Text{"task"}, Text{"engine"}, Text{"text"}, Text{"target"}, OptionalText{"model"}),
    row<ai_translate>("ai_translate", Text{"engine"}, Text{"text"}, Text{"target"}, OptionalText{"model"}),
    row<ai_cli_check>("ai_cli_check", Text{"engine"}),
    row<download_and_update>("download_and_update", Text{"url"}),
};

// Reads a row's arguments in order. The first that fails ends the reading with its
// error; no later key is read.
template <class... Args>
Result<std::tuple<typename Args::value_type...>> read_args(ArgReader& reader, const std::tuple<Args...>& specs) {
  std::tuple<typename Args::value_type...> values;
  std::optional<Error> failure;
  auto read_one = [&](const auto& arg, auto& out) {
    auto value = arg.read(reader);
    if (!value) {
      failure = value.error();
      return false;
    }
    out = std::move(*value);
    return true;
  };
  [&]<std::size_t... I>(std::index_sequence<I...>) { (void)(read_one(std::get<I>(specs), std::get<I>(values)) && ...); }
  (std::index_sequence_for<Args...>{});
  if (failure) return std::move(*failure);
  return values;
}

}  // namespace parlune::commands
