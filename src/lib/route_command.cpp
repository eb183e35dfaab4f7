#include "lib/route_command.h"

#include <array>
#include <string_view>
#include <type_traits>

#include "framework/task_pool.h"
#include "lib/command_args.h"
#include "lib/command_reply.h"
#include "lib/command_table.h"
#include "services/commands.h"
#include "shell/commands.h"

namespace parlune {

static_assert(std::is_same_v<ArgPayload, fw::Payload>, "the argument reader reads the framework's payload");

namespace {

// The window whose web view sent the call.
fw::Window calling_window(const fw::App& app, const fw::Invocation& call) {
  return fw::Window(app.core(), call.window_label);
}

using Runner = CommandResult (*)(const CommandBodies&, const fw::App&, fw::Invocation&);

// Reads the row's page arguments in order; the first that fails rejects the call
// and no body runs. Otherwise the body gets the values read.
template <class... Args, class Body>
CommandResult with_args(fw::Invocation& call, const commands::Row<Args...>& row, Body&& body) {
  ArgReader reader(row.name, call.args);
  auto values = commands::read_args(reader, row.args);
  if (!values) return values.error();
  return std::apply(std::forward<Body>(body), std::move(*values));
}

CommandResult run_show_self(const CommandBodies& bodies, const fw::App& app, fw::Invocation& call) {
  return with_args(call, commands::kShowSelf, [&](std::optional<bool> focus) {
    return bodies.show_self(calling_window(app, call), focus);
  });
}

CommandResult run_hide_popup(const CommandBodies& bodies, const fw::App& app, fw::Invocation& call) {
  return bodies.hide_popup(calling_window(app, call));
}

CommandResult run_show_notif(const CommandBodies& bodies, const fw::App& app, fw::Invocation& call) {
  return with_args(call, commands::kShowNotif,
                   [&](std::string title, std::string body, std::string nav_type, std::string nav_topic) {
                     return bodies.show_notif(app, std::move(title), std::move(body), std::move(nav_type),
                                              std::move(nav_topic));
                   });
}

CommandResult run_minimize_main(const CommandBodies& bodies, const fw::App& app, fw::Invocation&) {
  return bodies.minimize_main(app);
}

CommandResult run_get_autostart(const CommandBodies& bodies, const fw::App& app, fw::Invocation&) {
  return bodies.get_autostart(app);
}

CommandResult run_set_autostart(const CommandBodies& bodies, const fw::App& app, fw::Invocation& call) {
  return with_args(call, commands::kSetAutostart, [&](bool enabled) { return bodies.set_autostart(app, enabled); });
}

CommandResult run_open_chat_popup(const CommandBodies& bodies, const fw::App& app, fw::Invocation& call) {
  return with_args(call, commands::kOpenChatPopup,
                   [&](std::string url, std::string title, std::optional<bool> by_user) {
                     return bodies.open_chat_popup(app, calling_window(app, call), std::move(url), std::move(title),
                                                   by_user);
                   });
}

CommandResult run_set_badge_count(const CommandBodies& bodies, const fw::App& app, fw::Invocation& call) {
  return with_args(call, commands::kSetBadgeCount,
                   [&](std::uint32_t count) { return bodies.set_badge_count(app, count); });
}

CommandResult run_get_pending_nav(const CommandBodies& bodies, const fw::App& app, fw::Invocation&) {
  // Registered by start-up before any call; without it there is nothing pending.
  const auto state = app.state().get<PendingNav>();
  if (!state) return CommandValue{std::optional<NavPair>()};
  return CommandValue{bodies.get_pending_nav(*state)};
}

CommandResult run_read_file_base64(const CommandBodies& bodies, const fw::App&, fw::Invocation& call) {
  return with_args(call, commands::kReadFileBase64,
                   [&](std::string path) { return bodies.read_file_base64(std::move(path)); });
}

CommandResult run_update_tray_tooltip(const CommandBodies& bodies, const fw::App& app, fw::Invocation& call) {
  return with_args(call, commands::kUpdateTrayTooltip,
                   [&](std::string tooltip) { return bodies.update_tray_tooltip(app, std::move(tooltip)); });
}

CommandResult run_show_main_and_hide_notif(const CommandBodies& bodies, const fw::App& app, fw::Invocation& call) {
  return with_args(call, commands::kShowMainAndHideNotif,
                   [&](std::optional<std::string> nav_type, std::optional<std::string> nav_topic) {
                     return bodies.show_main_and_hide_notif(app, std::move(nav_type), std::move(nav_topic));
                   });
}

// A long command's body answers through its completion; an argument that fails
// answers at once.
using LongRunner = void (*)(const CommandBodies&, const fw::App&, fw::Invocation&, Completion);

template <class... Args, class Body>
void with_args_later(fw::Invocation& call, const commands::Row<Args...>& row, const Completion& done, Body&& body) {
  ArgReader reader(row.name, call.args);
  auto values = commands::read_args(reader, row.args);
  if (!values) return done(values.error());
  std::apply(std::forward<Body>(body), std::move(*values));
}

void run_ai_task(const CommandBodies& bodies, const fw::App& app, fw::Invocation& call, Completion done) {
  with_args_later(call, commands::kAiTask, done,
                  [&](std::string task, std::string engine, std::string text, std::string target,
                      std::optional<std::string> model) {
                    bodies.ai_task(app.platform(), std::move(task), std::move(engine), std::move(text),
                                   std::move(target), std::move(model), done);
                  });
}

void run_ai_translate(const CommandBodies& bodies, const fw::App& app, fw::Invocation& call, Completion done) {
  with_args_later(call, commands::kAiTranslate, done,
                  [&](std::string engine, std::string text, std::string target, std::optional<std::string> model) {
                    bodies.ai_translate(app.platform(), std::move(engine), std::move(text), std::move(target),
                                        std::move(model), done);
                  });
}

void run_ai_cli_check(const CommandBodies& bodies, const fw::App& app, fw::Invocation& call, Completion done) {
  with_args_later(call, commands::kAiCliCheck, done,
                  [&](std::string engine) { bodies.ai_cli_check(app.platform(), std::move(engine), done); });
}

void run_download_and_update(const CommandBodies& bodies, const fw::App& app, fw::Invocation& call,
                             Completion done) {
  with_args_later(call, commands::kDownloadAndUpdate, done,
                  [&](std::string url) { bodies.download_and_update(app, std::move(url), done); });
}

struct Entry {
  std::string_view name;
  Runner run;            // a command that answers before it returns
  LongRunner run_later;  // a long command: off the event loop, answers through its completion
};

template <class R>
constexpr Entry entry(const R& row, Runner run) {
  if (row.long_running) throw "a long command answers through its completion";
  return Entry{row.name, run, nullptr};
}
template <class R>
constexpr Entry entry(const R& row, LongRunner run) {
  if (!row.long_running) throw "a command of the event loop answers before it returns";
  return Entry{row.name, nullptr, run};
}

constexpr std::array<Entry, 16> kCommands{{
    entry(commands::kShowSelf, run_show_self),
    entry(commands::kHidePopup, run_hide_popup),
    entry(commands::kShowNotif, run_show_notif),
    entry(commands::kMinimizeMain, run_minimize_main),
    entry(commands::kGetAutostart, run_get_autostart),
    entry(commands::kSetAutostart, run_set_autostart),
    entry(commands::kOpenChatPopup, run_open_chat_popup),
    entry(commands::kSetBadgeCount, run_set_badge_count),
    entry(commands::kGetPendingNav, run_get_pending_nav),
    entry(commands::kReadFileBase64, run_read_file_base64),
    entry(commands::kUpdateTrayTooltip, run_update_tray_tooltip),
    entry(commands::kShowMainAndHideNotif, run_show_main_and_hide_notif),
    entry(commands::kAiTask, run_ai_task),
    entry(commands::kAiTranslate, run_ai_translate),
    entry(commands::kAiCliCheck, run_ai_cli_check),
    entry(commands::kDownloadAndUpdate, run_download_and_update),
}};
static_assert(std::tuple_size_v<decltype(commands::kAllRows)> == kCommands.size());

const Entry* find_entry(std::string_view name) {
  for (const Entry& entry : kCommands)
    if (entry.name == name) return &entry;
  return nullptr;
}

void answer(const fw::Responder& responder, const CommandResult& result) {
  if (result)
    responder.resolve(command_value_json(*result));
  else
    responder.reject(result.error_text());
}

}  // namespace

const CommandBodies& program_command_bodies() {
  static const CommandBodies bodies{
      .show_self = show_self,
      .hide_popup = hide_popup,
      .show_notif = show_notif,
      .minimize_main = minimize_main,
      .get_autostart = get_autostart,
      .set_autostart = set_autostart,
      .open_chat_popup = open_chat_popup,
      .set_badge_count = set_badge_count,
      .get_pending_nav = get_pending_nav,
      .read_file_base64 = read_file_base64,
      .update_tray_tooltip = update_tray_tooltip,
      .show_main_and_hide_notif = show_main_and_hide_notif,
      .ai_task = ai_task,
      .ai_translate = ai_translate,
      .ai_cli_check = ai_cli_check,
      .download_and_update = download_and_update,
  };
  return bodies;
}

bool route_command_with(const CommandBodies& bodies, const fw::App& app, fw::Invocation& call) {
  const Entry* found = find_entry(call.command);
  if (!found) return false;
  if (found->run_later) {
    // The whole call moves to the task before any argument is read, so the event
    // loop never waits on it; the body answers through the completion.
    fw::spawn_task([bodies, app, call = std::move(call), run = found->run_later]() mutable {
      const fw::Responder responder = call.responder;
      run(bodies, app, call, [responder](CommandResult result) { answer(responder, result); });
    });
    return true;
  }
  answer(call.responder, found->run(bodies, app, call));
  return true;
}

bool route_command(const fw::App& app, fw::Invocation& call) {
  return route_command_with(program_command_bodies(), app, call);
}

}  // namespace parlune
