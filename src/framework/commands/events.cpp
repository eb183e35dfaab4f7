// Events between pages: a page listens by event name; an emit reaches the listening
// pages of every window, or of the named one. A listener belongs to the document that
// asked for it: once the window shows another document (navigation, reload) it hears
// nothing more and is dropped. Delivery queues a script in the page and never waits.

#include <map>
#include <mutex>

#include "base/script_literal.h"
#include "framework/commands/command_kit.h"
#include "framework/commands/page_events.h"

namespace parlune::fw::commands {

namespace {

struct Listener {
  std::string window;
  std::uint64_t page = 0;  // the document that listens
  std::string event;
};

// Listeners of every window, by the id the page got for each.
class EventListeners {
 public:
  std::uint32_t add(std::string window, std::uint64_t page, std::string event) {
    std::lock_guard lock(mutex_);
    // Listeners of the window's earlier documents go now.
    std::erase_if(listeners_, [&](const auto& l) { return l.second.window == window && l.second.page != page; });
    const std::uint32_t id = next_id_++;
    listeners_[id] = Listener{std::move(window), page, std::move(event)};
    return id;
  }
  // Only the document that listened can stop its listener.
  void remove(std::string_view window, std::uint64_t page, std::uint32_t id) {
    std::lock_guard lock(mutex_);
    auto it = listeners_.find(id);
    if (it != listeners_.end() && it->second.window == window && it->second.page == page) listeners_.erase(it);
  }
  void drop_page(std::string_view window, std::uint64_t page) {
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [&](const auto& l) { return l.second.window == window && l.second.page == page; });
  }

  struct Audience {
    std::string window;
    std::uint64_t page;
    std::vector<std::uint32_t> ids;
  };
  // The listening documents for `event`, in the window `target` names (all when empty).
  std::vector<Audience> listening(std::string_view event, std::string_view target) const {
    std::lock_guard lock(mutex_);
    std::map<std::pair<std::string, std::uint64_t>, std::vector<std::uint32_t>> by_page;
    for (const auto& [id, l] : listeners_)
      if (l.event == event && (target.empty() || l.window == target)) by_page[{l.window, l.page}].push_back(id);
    std::vector<Audience> out;
    for (auto& [key, ids] : by_page) out.push_back({key.first, key.second, std::move(ids)});
    return out;
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return listeners_.size();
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

// emit_to's target: a window label, or {kind, label} naming one. An empty label would
// reach every window, which is emit's work, not emit_to's.
Result<std::string> target_label(const Call& c) {
  const nlohmann::json* target = c.raw("target");
  Result<std::string> label = c.args().text("target");
  if (target && target->is_object()) {
    auto named = target->find("label");
    if (named != target->end() && named->is_string()) label = named->get<std::string>();
  }
  if (label && label->empty()) return make_error("emit_to needs a window label: an empty target names no window");
  return label;
}

// The name of the event a page emits: any but the program's own.
Result<std::string> emitted_event(const Call& c) {
  auto event = c.args().text("event");
  if (event && event->starts_with(kProgramEventPrefix))
    return make_error("the event name `" + *event + "` is reserved: names starting with `" +
                      std::string(kProgramEventPrefix) + "` are the program's own");
  return event;
}

std::string payload_text(const nlohmann::json& payload) {
  return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void deliver(const App& app, std::string_view event, const std::string& payload, std::string_view target) {
  auto listeners = listeners_of(app);
  for (const auto& audience : listeners->listening(event, target)) {
    auto window = app.window(audience.window);
    if (!window) {
      listeners->drop_page(audience.window, audience.page);
      continue;
    }
    nlohmann::json ids = audience.ids;
    const std::string script = "window.__PARLUNE__&&window.__PARLUNE__.__deliver&&window.__PARLUNE__.__deliver(" +
                               json_string_literal(event) + "," + ids.dump() + "," + payload + ")";
    // Runs only while the listening document is the window's page; a page that has
    // gone (or that another origin now holds) hears nothing.
    auto ran = window->eval_in_page(audience.page, script);
    if (ran && !*ran) listeners->drop_page(audience.window, audience.page);
  }
}

void deliver(const Call& c, std::string_view event, std::string_view target) {
  const nlohmann::json* given = c.raw("payload");
  deliver(c.app, event, given ? payload_text(*given) : "null", target);
}

}  // namespace

bool event_command(const Call& c) {
  const auto& n = c.name;
  const auto& call = c.invocation;
  if (n == "listen") {
    auto event = c.args().text("event");
    if (failed(c, event)) return true;
    c.resolve(listeners_of(c.app)->add(call.window_label, call.page, std::move(*event)));
  } else if (n == "unlisten") {
    auto args = c.args();
    auto event = args.text("event");
    if (failed(c, event)) return true;
    auto id = args.count("eventId");
    if (failed(c, id)) return true;
    listeners_of(c.app)->remove(call.window_label, call.page, *id);
    c.resolve(nullptr);
  } else if (n == "emit" || n == "emit_to") {
    std::string target;
    if (n == "emit_to") {
      auto label = target_label(c);
      if (failed(c, label)) return true;
      target = std::move(*label);
    }
    auto event = emitted_event(c);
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
  deliver(app, event, payload_text(payload), label);
}

}  // namespace parlune::fw::commands
