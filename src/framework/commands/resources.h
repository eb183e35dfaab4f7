#pragma once
// What the image, menu and tray commands share about the page resources.

#include <string>
#include <vector>

#include "framework/commands/command_kit.h"
#include "framework/commands/page_resources.h"

namespace parlune::fw::commands {

// The resource id under `key`: a number, or the pair [id, kind] that listings give.
Result<Rid> read_ref(const Call& c, std::string_view key, const nlohmann::json& value);

// What releasing resources leaves for the backend: tray icons to take away and trays
// whose menus lost items.
struct Released {
  std::vector<std::string> tray_ids;
  std::vector<Rid> changed_trays;
  std::size_t bytes = 0;  // what the window no longer holds
};
Released release(ResourceTable& table, Rid rid);

// Shows the current menu of each of the tray resources `trays`. Takes the lock itself.
void refresh_trays(const App& app, const std::vector<Rid>& trays);

}  // namespace parlune::fw::commands
