// Events between pages: a page listens by event name in its own window; an emit
// reaches the listening pages of every window, or of the named one. Delivery runs
// a script in the target page and never waits for it.

#include <map>
#include <mutex>
#include <set>

#include "framework/commands/command_kit.h"

namespace parlune::fw::commands {

namespace {

struct Listener {
  std::string window;
  std::string event;
};

// Listeners of every window, by the id the page got for each.
class EventListeners {
 public:
  std::uint32_t add(std::string window, std::string event) {
    std::lock_guard lock(mutex_);
    const std::uint32_t id = next_id_++;
    listeners_[id] = Listener{std::move(window), std::move(event)};
    return id;
  }
  // Only the window that listened can stop its listener.
  void remove(std::string_view window, std::uint32_t id) {
    std::lock_guard lock(mutex_);
    auto it = listeners_.find(id);
    if (it != listeners_.end() && it->second.window == window) listeners_.erase(it);
  }
  // Listener ids by window, for `event`, in the windows `target` admits (all when empty).
  std::map<std::string, std::vector<std::uint32_t>> listening(std::string_view event, std::string_view target) const {
    std::lock_guard lock(mutex_);
    std::map<std::string, std::vector<std::uint32_t>> out;
    for (const auto& [id, l] : listeners_) {
      if (l.event == event && (target.empty() || l.window == target)) out[l.window].push_back(id);
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::uint32_t next_id_ = 1;
  std::map<std::uint32_t, Listener> listeners_;
};

std::shared_ptr<EventListeners> listeners_of(const App& app) {
  static std::mutex made;
  std::lock_guard lock(made);
  auto found = app.state().get<EventListeners>();
  if (!found) {
    found = std::make_shared<EventListeners>();
    app.state().manage(found);
  }
  return found;
}

// The label of emit_to's target: a label, or {kind, label}.
Result<std::string> target_label(const Call& c) {
  const nlohmann::json* target = c.raw("target");
  if (target && target->is_object()) {
    auto label = target->find("label");
    if (label != target->end() && label->is_string()) return label->get<std::string>();
  }
  return c.args().text("target");
}

void deliver(const App& app, std::string_view event, const nlohmann::json& payload, std::string_view target) {
  for (const auto& [label, ids] : listeners_of(app)->listening(event, target)) {
    auto window = app.window(label);
    if (!window) continue;
    const nlohmann::json message = {{"event", event}, {"ids", ids}, {"payload", payload}};
    // The page may be loading or gone: the script then finds no handler, which is fine.
    (void)window->eval_script("window.__PARLUNE__&&window.__PARLUNE__.__deliver&&window.__PARLUNE__.__deliver(" +
                              message.dump() + ")");
  }
}

void deliver(const Call& c, std::string_view event, std::string_view target) {
  const nlohmann::json* given = c.raw("payload");
  deliver(c.app, event, given ? *given : nlohmann::json(), target);
}

}  // namespace

bool event_command(const Call& c) {
  const auto& n = c.name;
  if (n == "listen") {
    auto event = c.args().text("event");
    if (failed(c, event)) return true;
    c.resolve(listeners_of(c.app)->add(c.invocation.window_label, std::move(*event)));
  } else if (n == "unlisten") {
    auto args = c.args();
    auto event = args.text("event");
    if (failed(c, event)) return true;
    auto id = args.count("eventId");
    if (failed(c, id)) return true;
    listeners_of(c.app)->remove(c.invocation.window_label, *id);
    c.resolve(nullptr);
  } else if (n == "emit" || n == "emit_to") {
    std::string target;
    if (n == "emit_to") {
      auto label = target_label(c);
      if (failed(c, label)) return true;
      target = std::move(*label);
    }
    auto event = c.args().text("event");
    if (failed(c, event)) return true;
    deliver(c, *event, target);
    c.resolve(nullptr);
  } else {
    return false;
  }
  return true;
}

void emit_to_window(const App& app, std::string_view label, std::string_view event, const nlohmann::json& payload) {
  if (label.empty()) return;  // an empty target means every window
  deliver(app, event, payload, label);
}

}  // namespace parlune::fw::commands
