#include "lib/route_command.h"

#include <array>
#include <string_view>
#include <type_traits>

#include "framework/task_pool.h"
#include "lib/command_args.h"
#include "lib/command_reply.h"
#include "services/commands.h"
#include "shell/commands.h"

namespace parlune {

static_assert(std::is_same_v<ArgPayload, fw::Payload>, "the argument reader reads the framework's payload");

namespace {

// The window whose web view sent the call.
fw::Window calling_window(const fw::App& app, const fw::Invocation& call) {
  return fw::Window(app.core(), call.window_label);
}

// Each runner reads its row's arguments in order, stops at the first that fails,
// and otherwise calls the body with the values read.
using Runner = CommandResult (*)(const CommandBodies&, const fw::App&, fw::Invocation&);

CommandResult run_show_self(const CommandBodies& bodies, const fw::App& app, fw::Invocation& call) {
  ArgReader args(call.command, call.args);
  auto focus = args.optional_boolean("focus");
  if (!focus) return focus.error();
  return bodies.show_self(calling_window(app, call), *focus);
}

CommandResult run_hide_popup(const CommandBodies& bodies, const fw::App& app, fw::Invocation& call) {
  return bodies.hide_popup(calling_window(app, call));
}

CommandResult run_show_notif(const CommandBodies& bodies, const fw::App& app, fw::Invocation& call) {
  ArgReader args(call.command, call.args);
  auto title = args.text("title");
  if (!title) return title.error();
  auto body = args.text("body");
  if (!body) return body.error();
  auto nav_type = args.text("nav_type");
  if (!nav_type) return nav_type.error();
  auto nav_topic = args.text("nav_topic");
  if (!nav_topic) return nav_topic.error();
  return bodies.show_notif(app, std::move(*title), std::move(*body), std::move(*nav_type), std::move(*nav_topic));
}

CommandResult run_minimize_main(const CommandBodies& bodies, const fw::App& app, fw::Invocation&) {
  return bodies.minimize_main(app);
}

CommandResult run_get_autostart(const CommandBodies& bodies, const fw::App& app, fw::Invocation&) {
  return bodies.get_autostart(app);
}

CommandResult run_set_autostart(const CommandBodies& bodies, const fw::App& app, fw::Invocation& call) {
  ArgReader args(call.command, call.args);
  auto enabled = args.boolean("enabled");
  if (!enabled) return enabled.error();
  return bodies.set_autostart(app, *enabled);
}

CommandResult run_open_chat_popup(const CommandBodies& bodies, const fw::App& app, fw::Invocation& call) {
  ArgReader args(call.command, call.args);
  auto url = args.text("url");
  if (!url) return url.error();
  auto title = args.text("title");
  if (!title) return title.error();
  auto by_user = args.optional_boolean("byUser");
  if (!by_user) return by_user.error();
  return bodies.open_chat_popup(app, calling_window(app, call), std::move(*url), std::move(*title), *by_user);
}

CommandResult run_set_badge_count(const CommandBodies& bodies, const fw::App& app, fw::Invocation& call) {
  ArgReader args(call.command, call.args);
  auto count = args.count("count");
  if (!count) return count.error();
  return bodies.set_badge_count(app, *count);
}

CommandResult run_get_pending_nav(const CommandBodies& bodies, const fw::App& app, fw::Invocation&) {
  // Registered by start-up before any call; without it there is nothing pending.
  const auto state = app.state().get<PendingNav>();
  if (!state) return CommandValue{std::optional<NavPair>()};
  return CommandValue{bodies.get_pending_nav(*state)};
}

CommandResult run_read_file_base64(const CommandBodies& bodies, const fw::App&, fw::Invocation& call) {
  ArgReader args(call.command, call.args);
  auto path = args.text("path");
  if (!path) return path.error();
  return bodies.read_file_base64(std::move(*path));
}

CommandResult run_update_tray_tooltip(const CommandBodies& bodies, const fw::App& app, fw::Invocation& call) {
  ArgReader args(call.command, call.args);
  auto tooltip = args.text("tooltip");
  if (!tooltip) return tooltip.error();
  return bodies.update_tray_tooltip(app, std::move(*tooltip));
}

CommandResult run_show_main_and_hide_notif(const CommandBodies& bodies, const fw::App& app, fw::Invocation& call) {
  ArgReader args(call.command, call.args);
  auto nav_type = args.optional_text("nav_type");
  if (!nav_type) return nav_type.error();
  auto nav_topic = args.optional_text("nav_topic");
  if (!nav_topic) return nav_topic.error();
  return bodies.show_main_and_hide_notif(app, std::move(*nav_type), std::move(*nav_topic));
}

CommandResult run_ai_task(const CommandBodies& bodies, const fw::App&, fw::Invocation& call) {
  ArgReader args(call.command, call.args);
  auto task = args.text("task");
  if (!task) return task.error();
  auto engine = args.text("engine");
  if (!engine) return engine.error();
  auto text = args.text("text");
  if (!text) return text.error();
  auto target = args.text("target");
  if (!target) return target.error();
  auto model = args.optional_text("model");
  if (!model) return model.error();
  return bodies.ai_task(std::move(*task), std::move(*engine), std::move(*text), std::move(*target),
                        std::move(*model));
}

CommandResult run_ai_translate(const CommandBodies& bodies, const fw::App&, fw::Invocation& call) {
  ArgReader args(call.command, call.args);
  auto engine = args.text("engine");
  if (!engine) return engine.error();
  auto text = args.text("text");
  if (!text) return text.error();
  auto target = args.text("target");
  if (!target) return target.error();
  auto model = args.optional_text("model");
  if (!model) return model.error();
  return bodies.ai_translate(std::move(*engine), std::move(*text), std::move(*target), std::move(*model));
}

CommandResult run_ai_cli_check(const CommandBodies& bodies, const fw::App&, fw::Invocation& call) {
  ArgReader args(call.command, call.args);
  auto engine = args.text("engine");
  if (!engine) return engine.error();
  return bodies.ai_cli_check(std::move(*engine));
}

CommandResult run_download_and_update(const CommandBodies& bodies, const fw::App& app, fw::Invocation& call) {
  ArgReader args(call.command, call.args);
  auto url = args.text("url");
  if (!url) return url.error();
  return bodies.download_and_update(app, std::move(*url));
}

struct Row {
  std::string_view name;
  bool long_running;  // runs as a worker task, off the event loop
  Runner run;
};

constexpr std::array<Row, 16> kCommands{{
    {"show_self", false, run_show_self},
    {"hide_popup", false, run_hide_popup},
    {"show_notif", false, run_show_notif},
    {"minimize_main", false, run_minimize_main},
    {"get_autostart", false, run_get_autostart},
    {"set_autostart", false, run_set_autostart},
    {"open_chat_popup", false, run_open_chat_popup},
    {"set_badge_count", false, run_set_badge_count},
    {"get_pending_nav", false, run_get_pending_nav},
    {"read_file_base64", false, run_read_file_base64},
    {"update_tray_tooltip", false, run_update_tray_tooltip},
    {"show_main_and_hide_notif", false, run_show_main_and_hide_notif},
    {"ai_task", true, run_ai_task},
    {"ai_translate", true, run_ai_translate},
    {"ai_cli_check", true, run_ai_cli_check},
    {"download_and_update", true, run_download_and_update},
}};

const Row* find_row(std::string_view name) {
  for (const Row& row : kCommands)
    if (row.name == name) return &row;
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
  const Row* row = find_row(call.command);
  if (!row) return false;
  if (row->long_running) {
    // The whole call moves to the task before any argument is read, so the event
    // loop never waits on it; the task answers.
    fw::spawn_task([bodies, app, call = std::move(call), run = row->run]() mutable {
      answer(call.responder, run(bodies, app, call));
    });
    return true;
  }
  answer(call.responder, row->run(bodies, app, call));
  return true;
}

bool route_command(const fw::App& app, fw::Invocation& call) {
  return route_command_with(program_command_bodies(), app, call);
}

}  // namespace parlune
