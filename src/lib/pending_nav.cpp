#include "lib/pending_nav.h"

namespace parlune {

std::optional<NavPair> get_pending_nav(PendingNav& state) {
  std::lock_guard lock(state.mutex);
  return std::exchange(state.nav, std::nullopt);
}

}  // namespace parlune
