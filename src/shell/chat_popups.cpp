/*
 * Chooses one of the chat pop-ups for an address and loads it or brings it forward. open_popup
 * tries three ways in order: a visible pop-up already on the same topic or address is brought
 * forward and its page woken by script; else the first hidden one is loaded and a detached thread
 * shows it after kDelayedShowWait unless its page showed itself first, as read from the shown
 * record; else one is taken over, chosen from the caller's label, loaded and shown at once.
 * g_delayed_alive counts the delayed-show threads still running.
 */
#include "shell/chat_popups.h"

#include <atomic>
#include <thread>

#include "base/url.h"
#include "shell/commands.h"
#include "shell/thread_start.h"

namespace parlune {

namespace {

// Raised before each delayed-show thread starts and lowered by the Alive guard in its body, so it
// counts threads started and not yet ended.
std::atomic<std::size_t> g_delayed_alive{0};

// Whether a visible pop-up now at `shown` serves the request: equal topics when
// both have one, else the same serialized address.
bool serves(const url::Url& shown, const url::Url& request, const std::optional<std::string>& request_topic) {
  const auto shown_topic = url::url_topic(shown);
  // When only one side has a topic, the hrefs decide: shown topic "a" and a request without one
  // compare as whole addresses.
  if (shown_topic && request_topic) return *shown_topic == *request_topic;
  return shown.href() == request.href();
}

std::optional<fw::Window> reusable_popup(const fw::App& app, const url::Url& request) {
  const auto topic = url::url_topic(request);
  // Labels are tried in array order, so the first visible match wins.
  for (const auto label : popup_labels) {
    auto window = app.window(label);
    if (!window) continue;
    auto visible = window->is_visible();
    // A visibility query that fails counts as not visible, and that window is skipped.
    if (!visible || !*visible) continue;
    auto address = window->current_url();
    if (!address) continue;
    auto shown = url::parse(*address);
    if (!shown) continue;
    if (serves(*shown, request, topic)) return window;
  }
  return std::nullopt;
}

std::optional<fw::Window> free_popup(const fw::App& app) {
  for (const auto label : popup_labels) {
    auto window = app.window(label);
    if (!window) continue;
    auto visible = window->is_visible();
    // Only a window known to be hidden is free; one whose visibility cannot be read is passed
    // over.
    if (visible && !*visible) return window;
  }
  return std::nullopt;
}

Status load(const fw::Window& window, const url::Url& request, const std::string& title) {
  // The title is set only after navigation succeeds; a failed navigation leaves the old title.
  if (auto navigated = window.navigate(request.href()); !navigated) return navigated;
  return window.set_title(title);
}

void start_delayed_show(const fw::Window& window, ShownClock::time_point start) {
  ++g_delayed_alive;
  // The window is copied into the thread and its label read now, before the thread runs.
  start_detached_thread([window, start] { delayed_popup_show(window, window.label(), start); });
}

}  // namespace

void show_popup(const fw::Window& window, bool by_user) {
  if (by_user) {
    bring_to_front(window);
    (void)window.set_always_on_top(true);
    (void)window.set_always_on_top(false);
  } else {
    (void)window.unminimize();
    (void)window.show();
  }
}

void delayed_popup_show(fw::Window window, std::string label, ShownClock::time_point start) {
  struct Alive {
    // Runs on every way out of the body, early returns included, so the count always drops.
    ~Alive() { --g_delayed_alive; }
  } alive;
  std::this_thread::sleep_for(kDelayedShowWait);
  if (shown_since(label, start)) return;
  if (auto visible = window.is_visible(); visible && *visible) return;
  // Recorded before showing, so an older thread on the same slot stands down. Loads at 0 s and 0.5
  // s: the first thread records at 1.2 s; the second, at 1.7 s, finds 1.2 ≥ 0.5 and returns.
  record_shown(label);
  (void)window.unminimize();
  (void)window.show();
}

std::size_t delayed_shows_alive() { return g_delayed_alive.load(); }

CommandResult open_popup(const fw::App& app, std::optional<std::string_view> caller, std::string_view url,
                         const std::string& title, bool by_user) {
  auto request = url::parse(url);
  if (!request) return request.error();
  // Loaded into a pop-up, such an address would run as the page the pop-up holds now,
  // which may be one of the program's own.
  if (request->scheme() == "javascript") return make_error("스크립트 주소는 팝업으로 열 수 없습니다");

  // Reuse comes first, so a pop-up already on the conversation is not loaded again.
  if (auto reused = reusable_popup(app, *request)) {
    show_popup(*reused, by_user);
    (void)reused->eval_script(std::string(popup_wake_script));
    return CommandValue{};
  }

  if (auto slot = free_popup(app)) {
    if (auto loaded = load(*slot, *request, title); !loaded) return loaded.error();
    // The free slot is not shown here; its start time is taken after the load returned.
    start_delayed_show(*slot, ShownClock::now());
    return CommandValue{};
  }

  // A caller at "chat_popup_1" replaces "chat_popup_2"; any other caller, or none, replaces
  // "chat_popup_1".
  const std::string_view target = caller == popup_labels[0] ? popup_labels[1] : popup_labels[0];
  auto taken = app.window(target);
  if (!taken) return make_error("팝업 창을 찾을 수 없습니다");
  if (auto loaded = load(*taken, *request, title); !loaded) return loaded.error();
  show_popup(*taken, by_user);
  return CommandValue{};
}

CommandResult open_chat_popup(const fw::App& app, const fw::Window& window, std::string url, std::string title,
                              std::optional<bool> by_user) {
  // A missing by_user counts as false, so the pop-up is shown without focus.
  return open_popup(app, window.label(), url, title, by_user.value_or(false));
}

}  // namespace parlune
