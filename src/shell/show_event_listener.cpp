#include "shell/show_event_listener.h"

#include <memory>

#include "platform/single_instance.h"
#include "shell/main_window.h"
#include "shell/thread_start.h"

namespace parlune {

namespace {

// Wake-ups that arrive together, or while main is being shown, merge into one.
// A wait that fails will fail again: the listener ends instead of spinning.
void listen(const fw::App& app, platform::NamedEvent& event) {
  while (event.wait()) show_main_window(app);
}

}  // namespace

void show_event_listener(const fw::App& app) {
  auto event = platform::create_named_event(kShowEventName);
  if (!event) return;  // second starts can no longer wake us; the program runs on
  listen(app, **event);
}

void start_show_event_listener(fw::App app) {
  // Made before the thread starts, so a second start right after setup finds it.
  auto made = platform::create_named_event(kShowEventName);
  if (!made) return;
  std::shared_ptr<platform::NamedEvent> event = std::move(*made);
  start_detached_thread([app = std::move(app), event] { listen(app, *event); });
}

}  // namespace parlune
