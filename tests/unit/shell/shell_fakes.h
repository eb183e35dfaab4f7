/*
 * FakeAutostart and FakeOpener keep public counters, switches and failure texts that a test sets
 * before a call and reads after it. FakeNotifier calls back at once with an empty result. FakedApp
 * builds a HeadlessApp whose platform handlers share the autostart and opener objects it holds, so
 * a test can read from those members what the application asked of them.
 */
#pragma once
// Stand-ins for the system's facilities in the shell's tests: each records what it
// was asked and answers as the test says.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/autostart.h"
#include "platform/notifier.h"
#include "platform/opener.h"
#include "support/headless_app.h"

namespace parlune::test {

class FakeAutostart : public platform::Autostart {
 public:
  // Counts the query before looking at query_failure, so a failing query is still counted and
  // `enabled` is not read.
  Result<bool> is_enabled() override {
    ++queries;
    if (query_failure) return make_error(*query_failure);
    return enabled;
  }
  Status enable() override {
    // Counted before the failure check; a failed enable leaves `enabled` as it was.
    ++enables;
    if (enable_failure) return make_error(*enable_failure);
    enabled = true;
    return {};
  }
  // Unlike enable, disable is neither counted nor able to fail.
  Status disable() override {
    enabled = false;
    return {};
  }
  bool enabled = false;
  int queries = 0;
  int enables = 0;
  std::optional<std::string> query_failure;
  std::optional<std::string> enable_failure;
};

class FakeOpener : public platform::Opener {
 public:
  Status open(const std::string& target) override {
    std::lock_guard lock(mutex_);
    // The target is recorded and waiters are woken before `failure` is checked, so a failed open
    // still shows up in wait_for.
    opened_.push_back(target);
    changed_.notify_all();
    if (failure) return make_error(*failure);
    return {};
  }
  // What was opened, once at least `count` targets were (or a generous limit passed).
  std::vector<std::string> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    // Gives up after 10 seconds and returns whatever was opened, so the caller must check the
    // count itself.
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return opened_.size() >= count; });
    return opened_;
  }
  std::optional<std::string> failure;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> opened_;
};

class FakeNotifier : public platform::Notifier {
 public:
  void notify(const platform::Notification&, platform::NotifyDone done) override { done({}); }
};

// A headless application whose facilities are the fakes above.
struct FakedApp {
  // handlers() runs while `headless` is being initialised and reads `opener` and `autostart`. This
  // works only because those members are declared, and so built, before `headless`.
  explicit FakedApp(AppContext context = minimal_context(), std::vector<fw::WindowEventHandler> window_handlers = {})
      : headless(handlers(std::move(window_handlers)), std::move(context)) {}

  fw::AppHandlers handlers(std::vector<fw::WindowEventHandler> window_handlers) {
    fw::AppHandlers b;
    b.window_event_handlers = std::move(window_handlers);
    b.platform = {
        .opener = opener, .notifier = std::make_shared<FakeNotifier>(), .autostart = autostart, .processes = nullptr};
    return b;
  }
  fw::App app() const { return headless.app(); }
  fw::HeadlessBackend& backend() { return headless.backend; }

  std::shared_ptr<FakeAutostart> autostart = std::make_shared<FakeAutostart>();
  std::shared_ptr<FakeOpener> opener = std::make_shared<FakeOpener>();
  HeadlessApp headless;
};

}  // namespace parlune::test
