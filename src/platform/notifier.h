#pragma once
// Desktop notifications for the pages.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"

namespace parlune::platform {

struct Notification {
  std::string title;
  std::optional<std::string> body;
};

// How a notification went: called once, from any thread.
using NotifyDone = std::function<void(Status)>;

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Returns at once; `done` gets the outcome.
  virtual void notify(const Notification& notification, NotifyDone done) = 0;
};

// Notifications shown under the name `app_name`. The system's notification service gets a
// short while at most to answer, and its absence is an error.
std::shared_ptr<Notifier> make_system_notifier(std::string app_name);

}  // namespace parlune::platform
