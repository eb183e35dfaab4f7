#include "lib/pending_nav.h"

namespace parlune {

CommandResult get_pending_nav(const fw::App& app) {
  // Registered by start-up before any call; without it there is nothing pending.
  const auto state = app.state().get<PendingNav>();
  if (!state) return CommandValue{std::optional<NavPair>()};
  std::lock_guard lock(state->mutex);
  return CommandValue{std::exchange(state->nav, std::nullopt)};
}

}  // namespace parlune
