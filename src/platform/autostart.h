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

// The system's start-at-log-on facility for this program (the running executable),
// started with `args`. `identifier` names the entry; `app_name` is what the system shows
// for it (the executable's file name when empty).
std::shared_ptr<Autostart> make_system_autostart(std::string identifier, std::vector<std::string> args,
                                                 std::string app_name = {});

}  // namespace parlune::platform
