#include "framework/bridge.h"

#include "framework/framework_commands.h"

namespace parlune::fw {

void dispatch_call(AppCore& core, Invocation call) {
  const auto admitted = admit_call(core.context.permission_table, call.command, call.window_label,
                                   call.webview_label, call.origin);
  if (!admitted) {
    call.responder.reject(not_allowed_text(call.command));
    return;
  }
  const App app = core.app();
  const bool handled = call.command.starts_with(kPluginPrefix)
                           ? handle_framework_command(app, call)
                           : core.handlers.command_handler && core.handlers.command_handler(app, call);
  if (!handled) call.responder.reject(not_found_text(call.command));
}

}  // namespace parlune::fw
