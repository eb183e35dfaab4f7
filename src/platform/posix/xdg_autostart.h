#pragma once
// Start at log-on through an XDG autostart entry of the current user.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/autostart.h"

namespace parlune::platform::posix {

class XdgAutostart final : public Autostart {
 public:
  XdgAutostart(std::string identifier, std::string app_name, std::filesystem::path executable,
               std::vector<std::string> arguments);

  // <config home>/autostart/<identifier>.desktop, the config home as the user's settings
  // have it at the time of the call.
  Result<std::filesystem::path> entry_path() const;

  // Present and neither hidden nor switched off.
  Result<bool> is_enabled() override;
  // Writes the entry afresh (switched on), replacing whatever was there.
  Status enable() override;
  // Removes the entry; an error when there is none.
  Status disable() override;

 private:
  std::string identifier_;
  std::string app_name_;
  std::filesystem::path executable_;
  std::vector<std::string> arguments_;
};

}  // namespace parlune::platform::posix
