#pragma once
// The shell's commands against the headless framework: all seven windows created
// hidden, and each test's delayed shows finished before its windows go away.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/chat_popups.h"
#include "support/headless_app.h"

namespace parlune::test {

// Waits (generously) until no delayed show is pending; false if one never ends.
inline bool delayed_shows_end() {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (delayed_shows_alive() != 0) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class ShellWindows : public ::testing::Test {
 protected:
  void SetUp() override { h.create_all_windows(); }
  void TearDown() override { ASSERT_TRUE(delayed_shows_end()); }

  fw::Window window(std::string_view label) { return *h.app().window(label); }

  void show_at(std::string_view label, const std::string& url) {
    h.backend.set_window_url(label, url);
    h.backend.set_visible(label, true);
  }

  // The log without the questions (is_visible, current_url, primary_monitor).
  std::vector<std::string> actions() const {
    std::vector<std::string> out;
    for (auto& line : h.backend.log())
      if (!line.starts_with("is_visible ") && !line.starts_with("current_url ") &&
          !line.starts_with("primary_monitor "))
        out.push_back(line);
    return out;
  }

  HeadlessApp h;
};

}  // namespace parlune::test
