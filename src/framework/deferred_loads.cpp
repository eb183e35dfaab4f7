#include "framework/deferred_loads.h"

namespace parlune::fw {

// Each backend request is made outside the lock: from another thread it waits for the
// loop, and the loop may be in here. A page is taken from `waiting_` under the lock
// and loaded after it; the loop loads what it took before it runs a request carried
// to it, so a navigation asked for meanwhile still comes last.

void DeferredLoads::defer(const std::string& label, std::string address) {
  std::lock_guard lock(mutex_);
  waiting_.insert_or_assign(label, std::move(address));
}

void DeferredLoads::created(const std::string& label) {
  std::lock_guard lock(mutex_);
  waiting_.erase(label);
  opening_.erase(label);
}

void DeferredLoads::loaded(const std::string& label) {
  std::vector<std::string> scripts;
  {
    std::lock_guard lock(mutex_);
    auto it = opening_.find(label);
    if (it == opening_.end()) return;
    scripts = std::move(it->second);
    opening_.erase(it);
  }
  for (const auto& script : scripts)
    (void)backend_.window_op(label, WindowOp::with_text(WindowOpKind::eval_script, script));
}

std::optional<std::string> DeferredLoads::take_locked(std::string_view label) {
  auto it = waiting_.find(label);
  if (it == waiting_.end()) return std::nullopt;
  std::string address = std::move(it->second);
  waiting_.erase(it);
  opening_.try_emplace(std::string(label));
  return address;
}

void DeferredLoads::load(const std::string& label, const std::string& address) {
  (void)backend_.window_op(label, WindowOp::with_text(WindowOpKind::navigate, address));
}

void DeferredLoads::replaced(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (auto it = waiting_.find(label); it != waiting_.end()) waiting_.erase(it);
}

void DeferredLoads::open_now(std::string_view label) {
  std::optional<std::string> address;
  {
    std::lock_guard lock(mutex_);
    address = take_locked(label);
  }
  if (address) load(std::string(label), *address);
}

bool DeferredLoads::hold_script(std::string_view label, const std::string& script) {
  std::optional<std::string> address;
  {
    std::lock_guard lock(mutex_);
    address = take_locked(label);
    auto it = opening_.find(label);
    if (it == opening_.end()) return false;
    it->second.push_back(script);
  }
  if (address) load(std::string(label), *address);
  return true;
}

std::optional<std::string> DeferredLoads::waiting_address(std::string_view label) const {
  std::lock_guard lock(mutex_);
  if (auto it = waiting_.find(label); it != waiting_.end()) return it->second;
  return std::nullopt;
}

}  // namespace parlune::fw
