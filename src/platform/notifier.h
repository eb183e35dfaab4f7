#pragma once
// Desktop notifications for the pages.

#include <optional>
#include <memory>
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

std::shared_ptr<Notifier> make_system_notifier(std::string app_name);

}  // namespace parlune::platform
