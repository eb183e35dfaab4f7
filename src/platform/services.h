#pragma once
// The operating system's facilities the shell and the framework's commands use,
// handed to them as one value. Every member is set: start-up builds the real ones,
// tests build fakes.

#include <memory>

#include "platform/autostart.h"
#include "platform/notifier.h"
#include "platform/opener.h"
#include "platform/process_runner.h"
#include "platform/taskbar_badge.h"

namespace parlune::platform {

struct Services {
  std::shared_ptr<Opener> opener;
  std::shared_ptr<Notifier> notifier;
  std::shared_ptr<Autostart> autostart;
  std::shared_ptr<ProcessRunner> processes;
  std::shared_ptr<TaskbarBadge> taskbar = {};
};

}  // namespace parlune::platform
