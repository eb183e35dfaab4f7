// The start page in headless Chromium, served with its policy, trying to reach a
// loopback stand-in for the service.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser.h"
#include "page_scripts.h"
#include "page_site.h"

namespace parlune::pages_test {
namespace {

const std::string kWaiting = "잠시만요";
const std::string kFirstTry = "로그인 화면으로 이동합니다";
const std::string kHint =
    "회사 네트워크 접속 권한을 기다리는 중입니다.\n설정 → 개인정보 보호 및 보안 → 로컬 네트워크 → 파를룬 을 켜 주세요.";

std::string try_count(int n) { return "다시 시도 중 (" + std::to_string(n) + "회)"; }

struct Status {
  std::string text;
  double at_ms;  // page time
};

class StartPage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.listening());
    browser_ = Browser::launch({service_.browser_mapping()});
    ASSERT_TRUE(browser_);
    tab_ = browser_->open_tab(420, 700);
    ASSERT_TRUE(tab_);
    tab_->on_new_document(kViolationRecorder);
    tab_->on_new_document(kStatusRecorder);
  }

  std::vector<Status> statuses() const {
    std::vector<Status> out;
    for (const Json& args : tab_->console("__status"))
      out.push_back({args[0].get<std::string>(), args[1].get<double>()});
    return out;
  }

  // Ticks seen in `seen`: every state after the first, except error reports.
  static std::size_t ticks(const std::vector<Status>& seen) {
    std::size_t n = 0;
    for (std::size_t i = 1; i < seen.size(); ++i) n += seen[i].text.starts_with("오류: ") ? 0 : 1;
    return n;
  }

  // Waits until at least `count` states were seen and the stand-in got exactly one
  // navigation per tick; answers that consistent snapshot.
  std::vector<Status> settle(std::size_t count) {
    std::vector<Status> seen;
    const bool ok = eventually([&] {
      seen = statuses();
      return seen.size() >= count && service_.requests().size() == ticks(seen);
    });
    EXPECT_TRUE(ok) << "saw " << seen.size() << " states and " << service_.requests().size() << " navigations";
    return seen;
  }

  static std::vector<std::string> texts(const std::vector<Status>& seen, std::size_t count) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < seen.size() && i < count; ++i) out.push_back(seen[i].text);
    return out;
  }

  // Every navigation went to the login page; ticks never come early.
  void check_navigations_and_pacing(const std::vector<Status>& seen) {
    for (const HttpRequest& request : service_.requests()) {
      EXPECT_EQ(request.method, "GET");
      EXPECT_EQ(request.target, "/login?app=1");
    }
    std::vector<double> tick_times;
    for (std::size_t i = 1; i < seen.size(); ++i) {
      if (!seen[i].text.starts_with("오류: ")) tick_times.push_back(seen[i].at_ms);
    }
    ASSERT_FALSE(tick_times.empty());
    EXPECT_GE(tick_times[0], 300.0) << "the first try waits 300 ms after the page starts";
    for (std::size_t i = 1; i < tick_times.size(); ++i) {
      EXPECT_GE(tick_times[i] - tick_times[i - 1], 2500.0) << "tries are 3,000 ms apart";
    }
  }

  ServiceStandIn service_;
  PageSite site_;
  std::unique_ptr<Browser> browser_;
  std::unique_ptr<Tab> tab_;
};

TEST_F(StartPage, WithoutTheFlagTheHintFollowsTheSecondTryAndErrorsShowUntilTheNextTick) {
  tab_->navigate(site_.url("/index.html"));
  // Served with its nonce and hash: the style applies and the script runs.
  EXPECT_EQ(tab_->evaluate("getComputedStyle(document.body).backgroundColor"), "rgb(255, 243, 224)");

  std::vector<Status> seen = settle(4);
  EXPECT_EQ(texts(seen, 4), (std::vector<std::string>{kWaiting, kFirstTry, try_count(2), kHint}));

  // The hint is shown as two lines.
  EXPECT_EQ(tab_->evaluate("document.getElementById('st').innerText"), kHint);
  EXPECT_EQ(tab_->evaluate("(() => { const st = document.getElementById('st');"
                           " return Math.round(st.clientHeight / parseFloat(getComputedStyle(st).lineHeight)); })()"),
            2);
  tab_->screenshot(PARLUNE_SCREENSHOT_DIR "/start-page-hint.png");

  // An error nobody catches shows in the status line until the next tick.
  tab_->evaluate("setTimeout(() => { throw new Error('boom'); }, 0), true");
  seen = settle(6);
  EXPECT_EQ(texts(seen, 6),
            (std::vector<std::string>{kWaiting, kFirstTry, try_count(2), kHint, "오류: Uncaught Error: boom", kHint}));
  check_navigations_and_pacing(seen);
  EXPECT_TRUE(tab_->console("__csp").empty());
}

TEST_F(StartPage, WithTheFlagTheTryCountGrowsAndTheFlagIsReadAtEveryTick) {
  tab_->on_new_document("window.__PARLUNE_LAN_OK = true;");
  tab_->navigate(site_.url("/index.html"));
  std::vector<Status> seen = settle(5);
  EXPECT_EQ(texts(seen, 5), (std::vector<std::string>{kWaiting, kFirstTry, try_count(2), try_count(3), try_count(4)}));

  tab_->evaluate("window.__PARLUNE_LAN_OK = 0, true");  // a false value counts as unset
  seen = settle(6);
  EXPECT_EQ(seen[5].text, kHint);

  tab_->evaluate("window.__PARLUNE_LAN_OK = 'yes', true");
  seen = settle(7);
  EXPECT_EQ(seen[6].text, try_count(6));
  check_navigations_and_pacing(seen);
  EXPECT_TRUE(tab_->console("__csp").empty());
}

TEST_F(StartPage, Screenshot) {
  tab_->navigate(site_.url("/index.html"));
  settle(2);
  tab_->screenshot(PARLUNE_SCREENSHOT_DIR "/start-page.png");
}

}  // namespace
}  // namespace parlune::pages_test
