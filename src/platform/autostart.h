#pragma once
// Start at log-on for the current user, with the launch arguments it was registered with.

#include "base/result.h"

namespace parlune::platform {

class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual Result<bool> is_enabled() = 0;
  virtual Status enable() = 0;
  virtual Status disable() = 0;
};

}  // namespace parlune::platform
