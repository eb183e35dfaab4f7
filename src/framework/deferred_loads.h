#pragma once
// The windows created hidden at start open their pages only when first needed: when
// shown or sent a script (a navigation replaces the page instead). Until then the web
// process runs none of them, and start-up spends its time on the page the user sees.
// What a caller can see does not change: the window is at its page's address, and a
// script waits for the page to load and then runs in it.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/backend.h"

namespace parlune::fw {

class DeferredLoads {
 public:
  explicit DeferredLoads(Backend& backend) : backend_(backend) {}

  // A window created hidden at start, whose page `address` waits.
  void defer(const std::string& label, std::string address);
  // A window created with its page loading at once: whatever waited under its label
  // belonged to a window that is gone.
  void created(const std::string& label);
  // A load in `label`'s view has finished; the scripts held for it run. Loop thread.
  void loaded(const std::string& label);

  // Window requests (any thread), before they reach the backend.
  // A navigation replaces the waiting page.
  void replaced(std::string_view label);
  // Showing the window opens its waiting page first.
  void open_now(std::string_view label);
  // A script for a window whose page waits, or is loading after the wait, runs once
  // that page has loaded (it would be lost with the empty document). True when held.
  bool hold_script(std::string_view label, const std::string& script);
  // The address of the waiting page: what the window is at, as far as callers go.
  std::optional<std::string> waiting_address(std::string_view label) const;

 private:
  // Takes the waiting page of `label` and keeps its scripts until its load has
  // finished; the caller loads it. Lock held.
  std::optional<std::string> take_locked(std::string_view label);
  void load(const std::string& label, const std::string& address);

  Backend& backend_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> waiting_;               // label -> page address
  std::map<std::string, std::vector<std::string>, std::less<>> opening_;  // label -> held scripts
};

}  // namespace parlune::fw
