#pragma once
// Desktop notifications for the pages.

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

}  // namespace parlune::platform
