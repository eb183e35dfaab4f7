/*
 * Admits a page call by the permission table, reads its arguments, then routes it to the
 * framework's commands or the application's handler. A refused or unknown call is answered with a
 * rejection.
 */
#include "framework/bridge.h"

#include <utility>

#include "framework/framework_commands.h"

namespace parlune::fw {

void dispatch_call(AppCore& core, Invocation call) {
  const auto admitted =
      admit_call(core.context().permission_table, call.command, call.window_label, call.webview_label, call.origin);
  if (!admitted) {
    call.responder.reject(not_allowed_text(call.command));
    return;
  }
  // Arguments are read only after admission, so a refused call is never parsed, and the exchange
  // leaves load_args null so the loader cannot run twice.
  if (call.load_args) {
    auto args = std::exchange(call.load_args, nullptr)();
    if (!args) {
      call.responder.reject(args.error_text());
      return;
    }
    call.args = std::move(*args);
  }
  const App app = core.app();
  const bool handled = call.command.starts_with(kPluginPrefix)
                           ? handle_framework_command(app, call)
                           : core.handlers().command_handler && core.handlers().command_handler(app, call);
  // A handler that returns false leaves the call unanswered, so this rejection is its one answer.
  if (!handled) call.responder.reject(not_found_text(call.command));
}

}  // namespace parlune::fw
