/*
 * Sends each plugin command from a page to a handler, chosen by the set and name that follow the
 * plugin prefix. The handlers cover the page's own window, start at log-on, opening a target with
 * the system's handler, notifications, and the handlers in the commands namespace. A handler
 * returns false for a name it does not know, and the dispatcher then reports the call as
 * unhandled. Once a handler returns true, it has answered through the call's responder, either at
 * once or later. Opening a target and showing notifications answer later, from a worker thread or
 * from the notifier's callback, so the loop never waits on them.
 */
#include "framework/framework_commands.h"

#include <unicode/regex.h>

#include <map>
#include <memory>

#include "framework/bridge.h"
#include "framework/commands/command_kit.h"
#include "framework/task_pool.h"
#include "platform/autostart.h"
#include "platform/notifier.h"
#include "platform/opener.h"

namespace parlune::fw {

namespace {

// Answers null, or the error's text.
void answer_status(const Responder& responder, const Status& done) {
  // Responders take JSON text, so success is the literal text null.
  if (done) responder.resolve("null");
  else responder.reject(done.error_text());
}

// Runs `work` on a worker thread and answers with its outcome.
template <class Work>
void answer_off_loop(const Responder& responder, Work work) {
  // The responder and the work are moved into the task. If the task cannot be queued, the call is
  // rejected at once and the work never runs.
  auto queued = spawn_task([responder, work = std::move(work)] { answer_status(responder, work()); });
  if (!queued) responder.reject(queued.error_text());
}

// ---- The page's own window

const std::map<std::string_view, WindowOpKind>& window_commands() {
  // Built once, on first use. is_visible is the only entry whose answer is a value; the others
  // answer null.
  static const std::map<std::string_view, WindowOpKind> commands = {
      {"hide", WindowOpKind::hide},
      {"show", WindowOpKind::show},
      {"minimize", WindowOpKind::minimize},
      {"set_focus", WindowOpKind::set_focus},
      {"toggle_maximize", WindowOpKind::toggle_maximize},
      {"is_visible", WindowOpKind::is_visible},
  };
  return commands;
}

// Always the calling window: a label in the arguments is not read, so no page can
// reach another window through these commands.
bool window_command(const App& app, Invocation& call, std::string_view name) {
  auto it = window_commands().find(name);
  if (it == window_commands().end()) return false;
  auto window = app.window(call.window_label);
  if (!window) {
    call.responder.reject(window_not_found_text(call.window_label));
    return true;
  }
  auto outcome = window->request(WindowOp::of(it->second));
  if (!outcome) {
    call.responder.reject(outcome.error_text());
  } else if (const bool* visible = std::get_if<bool>(&*outcome)) {
    call.responder.resolve(*visible ? "true" : "false");
  } else {
    call.responder.resolve("null");
  }
  return true;
}

// ---- Start at log-on

bool autostart_command(const App& app, Invocation& call, std::string_view name) {
  if (name != "enable" && name != "disable" && name != "is_enabled") return false;
  const auto& autostart = app.platform().autostart;
  if (name == "is_enabled") {
    auto enabled = autostart->is_enabled();
    if (enabled) call.responder.resolve(*enabled ? "true" : "false");
    else call.responder.reject(enabled.error_text());
    return true;
  }
  // enable and disable answer null on success, or the platform's error text.
  auto done = name == "enable" ? autostart->enable() : autostart->disable();
  if (done) call.responder.resolve("null");
  else call.responder.reject(done.error_text());
  return true;
}

// ---- Arguments

// The text under `key` of the call's argument object, or none.
std::optional<std::string> text_arg(const Invocation& call, std::string_view key) {
  // Arguments that are not a JSON object, a missing key or a value that is not text all give none;
  // e.g. {"path": 5} gives none.
  const auto* json = std::get_if<nlohmann::json>(&call.args);
  if (!json || !json->is_object()) return std::nullopt;
  auto it = json->find(key);
  if (it == json->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// ---- Opening with the system's handler

constexpr std::string_view kOpenNeedsPath = "open needs the target as the text `path`";
constexpr std::string_view kOpenSwitchedOff = "opening targets is switched off";

std::string refused_target_text(std::string_view pattern) {
  return "the target is refused: it must match " + std::string(pattern);
}

// The shell plugin's setting "open": true means the default pattern, a text is a
// pattern of its own, anything else switches opening off for pages.
std::optional<std::string> open_pattern(const App& app) {
  const auto& config = app.config().plugin_config;
  auto shell = config.find("shell");
  if (shell == config.end() || !shell->is_object()) return std::nullopt;
  auto open = shell->find("open");
  if (open == shell->end()) return std::nullopt;
  // "open": false, a number or a map all fall through to none, the same as a missing setting.
  if (open->is_boolean() && open->get<bool>()) return std::string(kDefaultOpenPattern);
  if (open->is_string()) return open->get<std::string>();
  return std::nullopt;
}

bool shell_command(const App& app, Invocation& call, std::string_view name) {
  if (name != "open") return false;
  auto target = text_arg(call, "path");
  if (!target) {
    call.responder.reject(std::string(kOpenNeedsPath));
    return true;
  }
  auto pattern = open_pattern(app);
  if (!pattern) {
    call.responder.reject(std::string(kOpenSwitchedOff));
    return true;
  }
  // The pattern has to match at the start of the target only, not the whole target.
  if (!matches_open_pattern(*pattern, *target)) {
    call.responder.reject(refused_target_text(*pattern));
    return true;
  }
  // The opener and the target are copied into the task, so the work does not depend on the call
  // staying alive.
  auto opener = app.platform().opener;
  // Launching a handler may take a moment; the loop does not wait for it.
  answer_off_loop(call.responder, [opener, target = std::move(*target)] { return opener->open(target); });
  return true;
}

// ---- Notifications

constexpr std::string_view kNotifyNeedsTitle = "notify needs `options` with a text `title`";
constexpr std::string_view kBatchNeedsList = "batch needs `notifications`, a list of options";

// Sends a batch one after another, each when the last has been answered; the first
// failure ends it. Nothing waits meanwhile.
void notify_in_turn(std::shared_ptr<platform::Notifier> notifier,
                    std::shared_ptr<const std::vector<platform::Notification>> all, std::size_t next,
                    Responder responder) {
  // Reaching the end resolves the whole batch; an empty list resolves at once. For two
  // notifications, index 0 and then index 1 are sent, and index 2 resolves.
  if (next == all->size()) return responder.resolve("null");
  const platform::Notification& notification = (*all)[next];
  // The next notification is sent only from the callback of the one before. The shared pointers
  // keep the list and the notifier alive until the last answer arrives.
  notifier->notify(notification, [notifier, all, next, responder](Status shown) {
    if (!shown) return responder.reject(shown.error_text());
    notify_in_turn(notifier, all, next + 1, responder);
  });
}

std::optional<platform::Notification> notification_of(const Invocation& call) {
  const auto* json = std::get_if<nlohmann::json>(&call.args);
  if (!json || !json->is_object()) return std::nullopt;
  auto options = json->find("options");
  if (options == json->end() || !options->is_object()) return std::nullopt;
  auto title = options->find("title");
  if (title == options->end() || !title->is_string()) return std::nullopt;
  // The title is required and must be text. A body that is not text is ignored rather than
  // rejected.
  platform::Notification notification{title->get<std::string>(), std::nullopt};
  if (auto body = options->find("body"); body != options->end() && body->is_string())
    notification.body = body->get<std::string>();
  return notification;
}

bool notification_command(const App& app, Invocation& call, std::string_view name) {
  auto notifier = app.platform().notifier;
  // Desktop notifications need no permission of the user here: always granted; a
  // missing notification service shows as the error of notify itself.
  if (name == "is_permission_granted") {
    call.responder.resolve("true");
    return true;
  }
  if (name == "request_permission") {
    // This is JSON text, so the page receives the string granted.
    call.responder.resolve("\"granted\"");
    return true;
  }
  if (name == "batch") {
    const auto* json = std::get_if<nlohmann::json>(&call.args);
    const nlohmann::json* list =
        json && json->is_object() && json->contains("notifications") ? &(*json)["notifications"] : nullptr;
    if (!list || !list->is_array()) {
      call.responder.reject(std::string(kBatchNeedsList));
      return true;
    }
    std::vector<platform::Notification> all;
    // Each entry is wrapped as {"options": entry} so it is checked as a single notify would be.
    // One bad entry rejects the whole batch before anything is sent.
    for (const auto& options : *list) {
      Invocation one;
      one.args = nlohmann::json{{"options", options}};
      auto n = notification_of(one);
      if (!n) {
        call.responder.reject(std::string(kNotifyNeedsTitle));
        return true;
      }
      all.push_back(std::move(*n));
    }
    notify_in_turn(std::move(notifier), std::make_shared<const std::vector<platform::Notification>>(std::move(all)), 0,
                   call.responder);
    return true;
  }
  // notify and show both take a single notification.
  if (name != "notify" && name != "show") return false;
  auto notification = notification_of(call);
  if (!notification) {
    call.responder.reject(std::string(kNotifyNeedsTitle));
    return true;
  }
  // The notification service may be slow to answer, or missing; it answers when it can,
  // and nobody waits for it.
  notifier->notify(*notification, [responder = call.responder](Status shown) { answer_status(responder, shown); });
  return true;
}

}  // namespace

bool matches_open_pattern(std::string_view pattern, std::string_view target) {
  UErrorCode status = U_ZERO_ERROR;
  // The pattern is compiled on each call. A pattern that does not compile matches nothing, so the
  // target is refused.
  std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
      icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), int32_t(pattern.size()))), 0, status));
  if (U_FAILURE(status) || !compiled) return false;
  const auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(target.data(), int32_t(target.size())));
  std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(text, status));
  if (U_FAILURE(status) || !matcher) return false;
  const bool found = matcher->lookingAt(status);
  return U_SUCCESS(status) && found;
}

bool handle_framework_command(const App& app, Invocation& call) {
  std::string_view key = call.command;
  if (!key.starts_with(kPluginPrefix)) return false;
  key.remove_prefix(kPluginPrefix.size());
  // After the prefix, the text up to the first '|' is the set and the rest is the name; e.g.
  // "window|hide" gives set window and name hide. Without a '|' the call is not handled here.
  const auto bar = key.find('|');
  if (bar == std::string_view::npos) return false;
  const std::string_view set = key.substr(0, bar);
  const std::string_view name = key.substr(bar + 1);
  const commands::Call c{app, call, name};
  // Window operations are tried first, and then the window questions, which return false for names
  // they do not know either.
  if (set == "window") return window_command(app, call, name) || commands::window_query_command(c);
  if (set == "autostart") return autostart_command(app, call, name);
  if (set == "shell") return shell_command(app, call, name);
  if (set == "notification") return notification_command(app, call, name) || commands::notification_extra_command(c);
  if (set == "app") return commands::app_info_command(c);
  if (set == "event") return commands::event_command(c);
  if (set == "path") return commands::path_command(c);
  if (set == "webview") return commands::webview_command(c);
  // Images, menus, trays and resources share one handler, since these resources refer to each
  // other.
  if (set == "image" || set == "menu" || set == "tray" || set == "resources") return commands::resource_command(c);
  return false;
}

}  // namespace parlune::fw
