#pragma once
// The windows created hidden at start open their pages only once the first window
// built after them has loaded its own, so that start-up spends its time on the page
// the user sees; a fallback time ends the wait for a page that never loads. A request
// that needs a waiting page (show, a script) opens it at once; a navigation drops it.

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
  // A window created with its page loading at once. The first one built after the
  // waiting windows releases them once its page has loaded.
  void created(const std::string& label);
  // A load in `label`'s view has finished. Loop thread.
  void loaded(const std::string& label);
  // Opens every page still waiting. Loop thread.
  void release_all();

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
  std::optional<std::string> awaited_;
  bool released_ = false;
};

}  // namespace parlune::fw
