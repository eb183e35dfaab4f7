/*
 * Supplies the router's non-template parts: answer_call sends a CommandResult to the page, and
 * route_command calls each row's body directly through route_command_with.
 */
#include "lib/route_command.h"

#include "lib/command_reply.h"

namespace parlune {

static_assert(std::is_same_v<ArgPayload, fw::Payload>, "the argument reader reads the framework's payload");

void answer_call(const fw::Responder& responder, CommandResult result) {
  if (result) responder.resolve(command_value_json(std::move(*result)));
  else responder.reject(result.error_text());
}

bool route_command(const fw::App& app, fw::Invocation& call) {
  return route_command_with(
      [](const auto& row, auto&&... params) -> decltype(auto) {
        // Calls the row type's static body, forwarding the parameters unchanged.
        return std::remove_cvref_t<decltype(row)>::body(std::forward<decltype(params)>(params)...);
      },
      app, call);
}

}  // namespace parlune
