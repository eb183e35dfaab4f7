/*
 * Runs the headless backend's event loop and the test controls shared by its windows and trays.
 * One mutex guards all state. Tasks given to post wait in posted_ and run either inside run's loop
 * or through drain_posted. Tasks given to post_after wait in timers_ until a test calls
 * fire_timers. Failures set with fail_request and fail_step stay until clear_failures, and the
 * window and tray methods look them up, while the inject_ methods hand events straight to the
 * attached AppCore on the caller's thread.
 */
#include "framework/headless/headless_backend.h"

namespace parlune::fw {

// The loop thread starts as the constructing thread, so on_loop_thread is true for a test that
// never calls run; run replaces it with its own thread.
HeadlessBackend::HeadlessBackend() : loop_thread_(std::this_thread::get_id()) {}

// Takes no lock of its own: every caller already holds mutex_.
void HeadlessBackend::record(std::string line) { log_.push_back(std::move(line)); }

// Callers hold mutex_; gives the text registered by fail_step for this exact step name, or
// nullopt.
std::optional<std::string> HeadlessBackend::failure_for_step(const std::string& step) const {
  if (auto it = step_failures_.find(step); it != step_failures_.end()) return it->second;
  return std::nullopt;
}

void HeadlessBackend::attach(AppCore& core) {
  std::lock_guard lock(mutex_);
  core_ = &core;
}

// on_start runs without the lock, so it may post tasks, create windows or call exit; if it fails,
// run returns that error before the loop starts.
Result<int> HeadlessBackend::run(std::function<Status()> on_start) {
  {
    std::lock_guard lock(mutex_);
    loop_thread_ = std::this_thread::get_id();
  }
  if (auto started = on_start(); !started) return started.error();
  std::unique_lock lock(mutex_);
  for (;;) {
    // Queued tasks are preferred over a pending exit: run returns the exit code only once the
    // queue is empty, so tasks posted before exit still run.
    wake_.wait(lock, [&] { return exit_code_.has_value() || !posted_.empty(); });
    if (!posted_.empty()) {
      auto task = std::move(posted_.front());
      posted_.pop_front();
      // The lock is released around each task so the task can post more work or call exit without
      // deadlocking on mutex_.
      lock.unlock();
      task();
      lock.lock();
      continue;
    }
    return *exit_code_;
  }
}

void HeadlessBackend::exit(int code) {
  std::lock_guard lock(mutex_);
  record("exit " + std::to_string(code));
  // Only the first exit code is kept, though every call is logged; the notify wakes run's wait.
  if (!exit_code_) exit_code_ = code;
  wake_.notify_all();
}

bool HeadlessBackend::on_loop_thread() const {
  std::lock_guard lock(mutex_);
  return std::this_thread::get_id() == loop_thread_;
}

void HeadlessBackend::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  posted_.push_back(std::move(task));
  wake_.notify_all();
}

// Tasks posted while the drain runs are also run, in FIFO order, until the queue is empty.
void HeadlessBackend::drain_posted() {
  std::unique_lock lock(mutex_);
  while (!posted_.empty()) {
    auto task = std::move(posted_.front());
    posted_.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
}

// Only stores the delay with its task; nothing ever runs it by time.
void HeadlessBackend::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
  std::lock_guard lock(mutex_);
  timers_.emplace_back(delay, std::move(task));
}

std::vector<std::chrono::milliseconds> HeadlessBackend::timers() const {
  std::lock_guard lock(mutex_);
  std::vector<std::chrono::milliseconds> delays;
  for (const auto& [delay, _] : timers_) delays.push_back(delay);
  return delays;
}

// The list is swapped out under the lock and run without it, so a task that posts another delayed
// task adds it for the next fire_timers, not this one.
void HeadlessBackend::fire_timers() {
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> due;
  {
    std::lock_guard lock(mutex_);
    due.swap(timers_);
  }
  for (auto& [_, task] : due) task();
}

std::vector<std::string> HeadlessBackend::log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

// Clears the request list as well, but leaves failures, windows and trays as they are.
void HeadlessBackend::clear_log() {
  std::lock_guard lock(mutex_);
  log_.clear();
  requests_.clear();
}

std::vector<HeadlessBackend::Request> HeadlessBackend::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<HeadlessBackend::Request> HeadlessBackend::requests_for(std::string_view label) const {
  std::lock_guard lock(mutex_);
  std::vector<Request> out;
  for (const auto& r : requests_)
    if (r.label == label) out.push_back(r);
  return out;
}

void HeadlessBackend::fail_request(std::string label, WindowOpKind kind, std::string text) {
  std::lock_guard lock(mutex_);
  // Keyed by label and kind together; a second call for the same pair replaces the text.
  request_failures_[{std::move(label), kind}] = std::move(text);
}

void HeadlessBackend::fail_step(std::string step, std::string text) {
  std::lock_guard lock(mutex_);
  step_failures_[std::move(step)] = std::move(text);
}

void HeadlessBackend::clear_failures() {
  std::lock_guard lock(mutex_);
  request_failures_.clear();
  step_failures_.clear();
}

// The inject_ methods read core_ without the lock and do nothing when no core is attached.
void HeadlessBackend::inject_window_event(const WindowEvent& event) {
  if (core_) core_->window_event(event);
}
void HeadlessBackend::inject_tray_event(const TrayEvent& event) {
  if (core_) core_->tray_event(event);
}
void HeadlessBackend::inject_menu_event(const MenuEvent& event) {
  if (core_) core_->menu_event(event);
}
void HeadlessBackend::inject_call(Invocation call) {
  if (core_) core_->invoke(std::move(call));
}

void HeadlessBackend::inject_page_loaded(const std::string& label) {
  if (core_) core_->page_loaded(label);
}

// Serves from the attached core's embedded pages under its configured CSP; without a core or
// embedded pages the result is an error.
Result<ServedPage> HeadlessBackend::serve_page(std::string_view path) const {
  if (!core_ || !core_->context().embedded_pages) return make_error("no embedded pages");
  return fw::serve_page(*core_->context().embedded_pages, core_->context().config.csp, path);
}

std::optional<int> HeadlessBackend::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

}  // namespace parlune::fw
