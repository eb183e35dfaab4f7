#pragma once
// Start at log-on for the current user, with the launch arguments it was registered with.

#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

namespace parlune::platform {

class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual Result<bool> is_enabled() = 0;
  virtual Status enable() = 0;
  virtual Status disable() = 0;
};

// The system's start-at-log-on facility for this program, started with `args`.
std::shared_ptr<Autostart> make_system_autostart(std::string identifier, std::vector<std::string> args);

}  // namespace parlune::platform
