#pragma once
// Desktop notifications for the pages.

#include <memory>
#include <optional>
#include <string>

#include "base/result.h"

namespace parlune::platform {

struct Notification {
  std::string title;
  std::optional<std::string> body;
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual Status notify(const Notification& notification) = 0;
};

// Notifications shown under the name `app_name`. A call waits a short while at most for
// the system's notification service, and its absence is an error.
std::shared_ptr<Notifier> make_system_notifier(std::string app_name);

}  // namespace parlune::platform
