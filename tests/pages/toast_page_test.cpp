// The toast page and the blank pop-up page in headless Chromium, served with their
// policy; the toast filled by the shell's own toast script.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser.h"
#include "page_scripts.h"
#include "page_site.h"
#include "shell/notif_popup.h"

namespace parlune::pages_test {
namespace {

Json nav_args(const std::string& type, const std::string& topic) {
  return {{"nav_type", type}, {"nav_topic", topic}, {"navType", type}, {"navTopic", topic}};
}

// Reports every click as console.debug('__click', 'close' | 'card' | 'elsewhere').
const char* const kClickRecorder = R"js(
  document.addEventListener('click', (e) => console.debug('__click',
      e.target.closest('.notif-close') ? 'close' : e.target.closest('#notifCard') ? 'card' : 'elsewhere'), true);
)js";

const Json kHide = Json::array({"hide"});
// The policy refuses the toast page's two inline handler attributes, and nothing else.
const std::vector<std::string> kHandlersRefused = {"script-src-attr", "script-src-attr"};
Json invoke(const Json& args) { return Json::array({"invoke", "show_main_and_hide_notif", args}); }

class PageInBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    browser_ = Browser::launch();
    ASSERT_TRUE(browser_);
  }

  // A tab of the toast window's size with the bridge in place, on `path`.
  void open(const std::string& path, int width = 360, int height = 86) {
    tab_ = browser_->open_tab(width, height);
    ASSERT_TRUE(tab_);
    tab_->on_new_document(kViolationRecorder);
    tab_->on_new_document(kRecordingBridge);
    tab_->on_new_document(kClickRecorder);
    tab_->navigate(site_.url(path));
  }

  Json text(const std::string& id) { return tab_->evaluate("document.getElementById('" + id + "').textContent"); }
  Json calls() { return tab_->evaluate("window.__calls"); }
  std::vector<std::string> violations() {
    std::vector<std::string> out;
    for (const Json& args : tab_->console("__csp")) out.push_back(args[0].get<std::string>());
    return out;
  }

  PageSite site_;
  std::unique_ptr<Browser> browser_;
  std::unique_ptr<Tab> tab_;
};

TEST_F(PageInBrowser, ToastAsStored) {
  open("/notif-popup.html");
  EXPECT_EQ(text("notifIcon"), "V");
  EXPECT_EQ(tab_->evaluate("document.querySelector('.notif-app').textContent"), "파를룬");
  EXPECT_EQ(text("notifTitle"), "-");
  EXPECT_EQ(text("notifBody"), "-");
  // The script ran by its hash, the style applied by its nonce.
  EXPECT_EQ(tab_->evaluate("[typeof showNotification, typeof hideNotif, typeof handleClick].join()"),
            "function,function,function");
  EXPECT_EQ(tab_->evaluate("getComputedStyle(document.getElementById('notifCard')).borderLeftColor"),
            "rgb(247, 132, 41)");
  ASSERT_TRUE(eventually([&] { return violations().size() >= 2; }));
  EXPECT_EQ(violations(), kHandlersRefused);
  EXPECT_EQ(calls(), Json::array());
}

TEST_F(PageInBrowser, InlineHandlersDoNotRunUnderThePolicy) {
  open("/notif-popup.html");
  tab_->click_element("#notifCard");
  tab_->click_element(".notif-close");
  // Both clicks arrived, and neither handler ran.
  ASSERT_TRUE(eventually([&] { return tab_->console("__click").size() >= 2; }));
  EXPECT_EQ(tab_->console("__click"), (std::vector<Json>{Json::array({"card"}), Json::array({"close"})}));
  EXPECT_EQ(calls(), Json::array());
  ASSERT_TRUE(eventually([&] { return violations().size() >= 2; }));
  EXPECT_EQ(violations(), kHandlersRefused);

  // Without the policy the same clicks do run them: the card's handleClick with the four
  // empty arguments, and the close button's hide without reaching the card.
  open("/_raw/notif-popup.html");
  tab_->click_element("#notifCard");
  ASSERT_TRUE(eventually([&] { return calls().size() >= 2; }));
  tab_->click_element(".notif-close");
  ASSERT_TRUE(eventually([&] { return calls().size() >= 3; }));
  EXPECT_EQ(calls(), Json::array({kHide, invoke(nav_args("", "")), kHide}));
  EXPECT_TRUE(violations().empty());
}

TEST_F(PageInBrowser, ToastFilledByTheToastScript) {
  open("/notif-popup.html");
  const Json line_heights = tab_->evaluate("[notifTitle.offsetHeight, notifBody.offsetHeight]");

  const std::string title = "He said \"hi\" \\ </script><b>not bold</b>\n\tnext";
  const std::string body = std::string(300, 'w') + " end\u0001";
  tab_->evaluate(notif_script(title, body, "chat", "room 7+"));
  EXPECT_EQ(text("notifTitle"), title);
  EXPECT_EQ(text("notifBody"), body);
  EXPECT_EQ(text("notifIcon"), "H");
  EXPECT_EQ(tab_->evaluate("document.querySelectorAll('b').length"), 0);
  // Longer than their lines, title and body stay on one line each, cut.
  EXPECT_EQ(tab_->evaluate("[notifTitle.offsetHeight, notifBody.offsetHeight]"), line_heights);
  EXPECT_EQ(tab_->evaluate("notifBody.scrollWidth > notifBody.clientWidth"), true);

  // Only the toast script's handler runs on a click.
  tab_->click_element("#notifCard");
  ASSERT_TRUE(eventually([&] { return calls().size() >= 2; }));
  EXPECT_EQ(calls(), Json::array({kHide, invoke(nav_args("chat", "room 7+"))}));

  // A second toast replaces the handlers; its close button hides without the card's handler.
  tab_->evaluate(notif_script("", "", "workboard", ""));
  EXPECT_EQ(text("notifTitle"), "");
  EXPECT_EQ(text("notifIcon"), "V");
  tab_->click_element(".notif-close");
  ASSERT_TRUE(eventually([&] { return calls().size() >= 3; }));
  tab_->click_element("#notifCard");
  ASSERT_TRUE(eventually([&] { return calls().size() >= 5; }));
  EXPECT_EQ(calls(),
            Json::array({kHide, invoke(nav_args("chat", "room 7+")), kHide, kHide, invoke(nav_args("workboard", ""))}));

  // A title outside the Basic Multilingual Plane puts its first code unit in the icon.
  tab_->evaluate(notif_script("\U0001F600 smile", "b", "", ""));
  EXPECT_EQ(tab_->evaluate("(() => { const s = document.getElementById('notifIcon').textContent;"
                           " return [s.length, s.charCodeAt(0)]; })()"),
            Json::array({1, 0xD83D}));
  EXPECT_EQ(violations(), kHandlersRefused);
}

TEST_F(PageInBrowser, ToastPageOwnScript) {
  open("/notif-popup.html");
  tab_->evaluate("showNotification('', 'only body'), true");
  EXPECT_EQ(text("notifTitle"), "");
  EXPECT_EQ(text("notifBody"), "only body");
  EXPECT_EQ(text("notifIcon"), "V");

  tab_->evaluate("showNotification('Alpha', 'Beta', 'workboard', 'chan'), true");
  EXPECT_EQ(text("notifIcon"), "A");
  // A refused click shows why, with at most 80 code units of the reason, and comes back.
  const std::string reason = std::string(70, 'E') + "0123456789" + "ABCDEFGHIJ";
  tab_->evaluate("window.__reject = '" + reason + "', handleClick(), true");
  ASSERT_TRUE(eventually([&] { return calls().size() >= 3; }));
  EXPECT_EQ(calls(), Json::array({kHide, invoke(nav_args("workboard", "chan")), Json::array({"show"})}));
  EXPECT_EQ(text("notifTitle"), "알림 열기 실패");
  EXPECT_EQ(text("notifBody"), reason.substr(0, 80));

  tab_->evaluate("hideNotif(), true");
  EXPECT_EQ(calls().back(), kHide);
}

TEST_F(PageInBrowser, ScriptWithAStaleHashIsRefused) {
  open("/_stale/notif-popup.html");
  ASSERT_TRUE(eventually([&] { return violations().size() >= 3; }));
  EXPECT_EQ(violations(), (std::vector<std::string>{"script-src-attr", "script-src-attr", "script-src-elem"}));
  EXPECT_EQ(tab_->evaluate("typeof showNotification"), "undefined");

  open("/notif-popup.html");
  EXPECT_EQ(tab_->evaluate("typeof showNotification"), "function");
  ASSERT_TRUE(eventually([&] { return violations().size() >= 2; }));
  EXPECT_EQ(violations(), kHandlersRefused);
}

TEST_F(PageInBrowser, BlankPopupPage) {
  open("/popup.html", 420, 700);
  EXPECT_EQ(tab_->evaluate("document.title"), "채팅");
  EXPECT_EQ(tab_->evaluate("getComputedStyle(document.body).margin"), "0px");
  EXPECT_EQ(tab_->evaluate("getComputedStyle(document.body).backgroundColor"), "rgb(255, 255, 255)");
  EXPECT_EQ(tab_->evaluate("document.body.childElementCount"), 0);
  EXPECT_TRUE(violations().empty());
}

TEST_F(PageInBrowser, Screenshot) {
  open("/notif-popup.html");
  tab_->evaluate(notif_script("김민준", "내일 회의 자료 공유드립니다. 확인 부탁드려요!", "chat", "t1"));
  tab_->screenshot(PARLUNE_SCREENSHOT_DIR "/toast.png");
}

}  // namespace
}  // namespace parlune::pages_test
