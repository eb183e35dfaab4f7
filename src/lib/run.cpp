#include "lib/run.h"

#include <cstdio>
#include <cstdlib>

#include "config/builtin_pages.h"
#include "config/identity.h"
#include "framework/app.h"
#include "lib/context_thread.h"
#include "lib/fatal.h"
#include "lib/pending_nav.h"
#include "lib/route_command.h"
#include "platform/autostart.h"
#include "platform/notifier.h"
#include "platform/opener.h"
#include "platform/process_runner.h"
#include "platform/single_instance.h"
#include "platform/taskbar_badge.h"
#include "shell/setup.h"
#include "shell/window_events.h"

namespace parlune {

void run(fw::Backend& backend, const FixedData& data) {
  // One instance per user session; the mutex is kept until the process ends.
  static platform::MutexOutcome instance;
  instance = platform::create_named_mutex(kMutexName);
  if (instance.already_exists) {
    platform::signal_named_event(kShowEventName);
    std::exit(0);
  }
  // Without a lock of its own the program could not tell a second start from a first.
  if (!instance.handle) fatal_exit("cannot start: " + instance.error);

  fw::AppHandlers handlers;
  handlers.platform = {
      .opener = platform::make_system_opener(),
      .notifier = platform::make_system_notifier(std::string(kProductName)),
      .autostart =
          platform::make_system_autostart(std::string(kIdentifier), {kAutostartArg}, std::string(kProductName)),
      .processes = platform::make_system_process_runner(),
      .taskbar = platform::make_system_taskbar_badge(std::string(kIdentifier) + ".desktop"),
  };
  handlers.state->manage(std::make_shared<PendingNav>());
  handlers.command_handler = route_command;
  handlers.setup = setup_app;
  handlers.window_event_handlers.push_back(handle_window_event);

  AppContext context = build_context_or_exit(builtin_embedded_pages(), data);

  auto outcome = fw::run_app(backend, std::move(handlers), std::move(context));
  if (!outcome) fatal_exit("파를룬 실행 오류: " + outcome.error_text());
  // The show event's listener and the workers outlive the loop and still reach the
  // backend: the process ends here, with the backend and every static object intact,
  // rather than returning to a caller that would let the backend go under them.
  std::fflush(nullptr);
  std::_Exit(*outcome);
}

}  // namespace parlune
