#pragma once
// The one entry point for the pages' application commands: finds the command by its
// exact name, reads its arguments, runs its body and answers the call once.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "framework/app.h"
#include "framework/invocation.h"
#include "lib/pending_nav.h"
#include "lib/command_result.h"

namespace parlune {

// The bodies the router calls, one per command. route_command uses the program's
// own; tests hand their own to route_command_with.
struct CommandBodies {
  std::function<CommandResult(const fw::Window&, std::optional<bool>)> show_self;
  std::function<CommandResult(const fw::Window&)> hide_popup;
  std::function<CommandResult(const fw::App&, std::string, std::string, std::string, std::string)> show_notif;
  std::function<CommandResult(const fw::App&)> minimize_main;
  std::function<CommandResult(const fw::App&)> get_autostart;
  std::function<CommandResult(const fw::App&, bool)> set_autostart;
  std::function<CommandResult(const fw::App&, const fw::Window&, std::string, std::string, std::optional<bool>)>
      open_chat_popup;
  std::function<CommandResult(const fw::App&, std::uint32_t)> set_badge_count;
  std::function<std::optional<NavPair>(PendingNav&)> get_pending_nav;
  std::function<CommandResult(std::string)> read_file_base64;
  std::function<CommandResult(const fw::App&, std::string)> update_tray_tooltip;
  std::function<CommandResult(const fw::App&, std::optional<std::string>, std::optional<std::string>)>
      show_main_and_hide_notif;
  // The long commands answer through their completion.
  std::function<void(const platform::Services&, std::string, std::string, std::string, std::string,
                     std::optional<std::string>, Completion)>
      ai_task;
  std::function<void(const platform::Services&, std::string, std::string, std::string, std::optional<std::string>,
                     Completion)>
      ai_translate;
  std::function<void(const platform::Services&, std::string, Completion)> ai_cli_check;
  std::function<void(const fw::App&, std::string, Completion)> download_and_update;
};

// The program's own bodies.
const CommandBodies& program_command_bodies();

// The application's command handler. Returns false, leaving the call untouched and
// unanswered, when the name is none of the sixteen commands. Otherwise the call is
// answered exactly once: before returning, or for the four long commands (ai_task,
// ai_translate, ai_cli_check, download_and_update) from a worker task that reads
// their arguments and runs their bodies.
bool route_command(const fw::App& app, fw::Invocation& call);
bool route_command_with(const CommandBodies& bodies, const fw::App& app, fw::Invocation& call);

}  // namespace parlune
