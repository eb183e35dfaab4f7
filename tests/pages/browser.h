#pragma once
// Headless Chromium driven over its DevTools protocol on a pipe (no port, no download):
// the page tests' browser.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace parlune::pages_test {

using Json = nlohmann::json;
using namespace std::chrono_literals;

class Tab;

class Browser {
 public:
  // Starts Chromium (PARLUNE_CHROMIUM, else chromium on PATH) with `extra_args` added;
  // fails the test and answers nothing when it cannot.
  static std::unique_ptr<Browser> launch(const std::vector<std::string>& extra_args = {});
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  // A protocol call; a protocol error or no answer within the limit fails the test and
  // gives null.
  Json call(const std::string& method, const Json& params = Json::object(), const std::string& session = {});
  // The events of `method` received so far for `session`, in order.
  std::vector<Json> events(const std::string& session, const std::string& method) const;

  // A new tab of the given viewport size, with page and runtime events on.
  std::unique_ptr<Tab> open_tab(int width, int height);

 private:
  Browser() = default;
  void read_loop();

  pid_t pid_ = -1;
  int to_browser_ = -1;
  int from_browser_ = -1;
  // The browser's profile, temporary folder and log, all removed with it.
  std::string folder_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int next_id_ = 0;
  std::map<int, Json> answers_;
  std::vector<Json> events_;
  bool closed_ = false;
};

class Tab {
 public:
  Tab(Browser& browser, std::string session) : browser_(browser), session_(std::move(session)) {}

  Json call(const std::string& method, const Json& params = Json::object()) {
    return browser_.call(method, params, session_);
  }
  // Runs in every document this tab loads from now on, before the page's own scripts
  // (a developer-tools script: the page's policy does not apply to it).
  void on_new_document(const std::string& source);
  // Loads `url` and waits until its load event.
  void navigate(const std::string& url);
  // The value of `expression` (promises awaited); a thrown exception fails the test.
  Json evaluate(const std::string& expression);
  // Polls `expression` until it is truthy; false after `limit`.
  bool wait_until(const std::string& expression, std::chrono::milliseconds limit = 60s);
  // A real mouse click (press and release) at a point of the viewport.
  void click(double x, double y);
  // Clicks the middle of the first element matching `selector`.
  void click_element(const std::string& selector);
  // Writes the viewport as a PNG file.
  void screenshot(const std::string& path);
  // The arguments of every console.debug(tag, ...) call so far, in order, without the tag.
  std::vector<Json> console(const std::string& tag) const;

 private:
  Browser& browser_;
  std::string session_;
};

}  // namespace parlune::pages_test
