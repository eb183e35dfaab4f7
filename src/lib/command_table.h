#pragma once
// The sixteen application commands: name, whether they run as a worker task, and
// the arguments each reads from the page, by key and kind, in reading order.
// Values the framework supplies (calling window, app, managed state) are not listed.
//
// Free of the framework, so the argument reading can be fuzzed on its own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "lib/command_args.h"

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

template <class... Args>
struct Row {
  std::string_view name;
  bool long_running;  // runs as a worker task, off the event loop
  std::tuple<Args...> args;
};
template <class... Args>
Row(std::string_view, bool, std::tuple<Args...>) -> Row<Args...>;

inline constexpr Row kShowSelf{"show_self", false, std::tuple{OptionalBoolean{"focus"}}};
inline constexpr Row kHidePopup{"hide_popup", false, std::tuple{}};
inline constexpr Row kShowNotif{"show_notif", false,
                                std::tuple{Text{"title"}, Text{"body"}, Text{"nav_type"}, Text{"nav_topic"}}};
inline constexpr Row kMinimizeMain{"minimize_main", false, std::tuple{}};
inline constexpr Row kGetAutostart{"get_autostart", false, std::tuple{}};
inline constexpr Row kSetAutostart{"set_autostart", false, std::tuple{Boolean{"enabled"}}};
inline constexpr Row kOpenChatPopup{"open_chat_popup", false,
                                    std::tuple{Text{"url"}, Text{"title"}, OptionalBoolean{"byUser"}}};
inline constexpr Row kSetBadgeCount{"set_badge_count", false, std::tuple{Count{"count"}}};
inline constexpr Row kGetPendingNav{"get_pending_nav", false, std::tuple{}};
inline constexpr Row kReadFileBase64{"read_file_base64", false, std::tuple{Text{"path"}}};
inline constexpr Row kUpdateTrayTooltip{"update_tray_tooltip", false, std::tuple{Text{"tooltip"}}};
inline constexpr Row kShowMainAndHideNotif{"show_main_and_hide_notif", false,
                                           std::tuple{OptionalText{"nav_type"}, OptionalText{"nav_topic"}}};
inline constexpr Row kAiTask{"ai_task", true,
                             std::tuple{Text{"task"}, Text{"engine"}, Text{"text"}, Text{"target"},
                                        OptionalText{"model"}}};
inline constexpr Row kAiTranslate{"ai_translate", true,
                                  std::tuple{Text{"engine"}, Text{"text"}, Text{"target"}, OptionalText{"model"}}};
inline constexpr Row kAiCliCheck{"ai_cli_check", true, std::tuple{Text{"engine"}}};
inline constexpr Row kDownloadAndUpdate{"download_and_update", true, std::tuple{Text{"url"}}};

// All sixteen, for code that walks the table.
inline constexpr auto kAllRows =
    std::tie(kShowSelf, kHidePopup, kShowNotif, kMinimizeMain, kGetAutostart, kSetAutostart, kOpenChatPopup,
             kSetBadgeCount, kGetPendingNav, kReadFileBase64, kUpdateTrayTooltip, kShowMainAndHideNotif, kAiTask,
             kAiTranslate, kAiCliCheck, kDownloadAndUpdate);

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
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)(read_one(std::get<I>(specs), std::get<I>(values)) && ...);
  }(std::index_sequence_for<Args...>{});
  if (failure) return std::move(*failure);
  return values;
}

}  // namespace parlune::commands
