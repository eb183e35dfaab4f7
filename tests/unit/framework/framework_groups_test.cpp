/*
 * Tests commands that pass through the bridge the way a page sends them: app facts, path
 * operations, folder lookup, events, image resources and window queries. The app uses platform
 * fakes that always succeed and a context whose permission table grants its keys. The fixture
 * builds every configured window before each test. value() turns a resolved answer into JSON and
 * fails the test on a rejection. Event delivery is checked through the scripts the headless
 * backend saw evaluated in each window.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "framework/bridge.h"
#include "platform/autostart.h"
#include "platform/notifier.h"
#include "platform/opener.h"
#include "support/headless_app.h"
#include "support/temp_env.h"

namespace parlune::fw {
namespace {

using Answer = test::HeadlessApp::Answer;

// Platform services that always succeed, so groups that touch them answer without side effects.
struct QuietAutostart : platform::Autostart {
  Result<bool> is_enabled() override { return false; }
  Status enable() override { return {}; }
  Status disable() override { return {}; }
};
struct QuietOpener : platform::Opener {
  Status open(const std::string&) override { return {}; }
};
struct QuietNotifier : platform::Notifier {
  void notify(const platform::Notification&, platform::NotifyDone done) override { done({}); }
};

AppHandlers quiet_platform() {
  AppHandlers handlers;
  handlers.platform = {.opener = std::make_shared<QuietOpener>(),
                       .notifier = std::make_shared<QuietNotifier>(),
                       .autostart = std::make_shared<QuietAutostart>(),
                       .processes = nullptr};
  return handlers;
}

class FrameworkGroupsTest : public ::testing::Test {
 protected:
  // All windows are built, so any configured label can call and receive events.
  FrameworkGroupsTest() { app.create_all_windows(); }

  // One call through the bridge, as the page in `label` makes it.
  Answer call(std::string command, nlohmann::json args = nlohmann::json::object(), std::string label = "main") {
    return app.call(std::move(command), std::move(args), label);
  }
  // If a call is rejected, the test fails and this returns null JSON, so the parse never sees
  // error text and the later comparisons fail instead.
  nlohmann::json value(std::string command, nlohmann::json args, std::string label = "main") {
    Answer a = call(command, std::move(args), std::move(label));
    EXPECT_TRUE(a.ok) << command << ": " << a.text;
    return a.ok ? nlohmann::json::parse(a.text) : nlohmann::json();
  }
  // Each event delivered to a window shows up as one script evaluated in it.
  std::vector<std::string> scripts(std::string_view label) { return app.backend.window_state(label)->scripts; }

  test::HeadlessApp app{quiet_platform(), test::granted_context()};
};

TEST_F(FrameworkGroupsTest, EveryGrantedFrameworkKeyIsServed) {
  unsigned framework_keys = 0;
  // Each granted key with the plugin prefix is called with empty object args. It must be served
  // and answered, and a success must be valid JSON even when the args are wrong.
  for (const auto& [key, grants] : app.core->context().permission_table.grants) {
    if (!key.starts_with(kPluginPrefix)) continue;
    ++framework_keys;
    const Answer answer = call(key);
    EXPECT_NE(answer.text, not_found_text(key)) << key;
    EXPECT_NE(answer.text, "<no answer>") << key;
    if (answer.ok) {
      EXPECT_TRUE(nlohmann::json::accept(answer.text)) << key << ": " << answer.text;
    }
  }
  // Fixes the count of granted framework keys, so adding or dropping a key changes this test.
  EXPECT_EQ(framework_keys, 117u);
}

TEST_F(FrameworkGroupsTest, ApplicationFacts) {
  EXPECT_EQ(value("plugin:app|version", {}), "2.2.23");
  EXPECT_EQ(value("plugin:app|name", {}), "Parlune");
  EXPECT_EQ(value("plugin:app|identifier", {}), "com.drovane.talk");
  EXPECT_EQ(value("plugin:app|supports_multiple_windows", {}), true);
}

// join keeps joining after ".." and restarts at an absolute part: "/a/b", "../c", "d.txt" gives
// "/a/c/d.txt". An empty normalize gives ".", and extname has no leading dot.
TEST_F(FrameworkGroupsTest, PathOperations) {
  const struct {
    const char* command;
    nlohmann::json args;
    nlohmann::json want;
  } cases[] = {
      {"join", {{"paths", {"/a/b", "../c", "d.txt"}}}, "/a/c/d.txt"},
      {"join", {{"paths", {"a", "/abs"}}}, "/abs"},
      {"normalize", {{"path", "/a/./b//c/../"}}, "/a/b"},
      {"normalize", {{"path", ""}}, "."},
      {"basename", {{"path", "/a/b/report.tar.gz/"}}, "report.tar.gz"},
      {"basename", {{"path", "/a/b/report.txt"}, {"ext", ".txt"}}, "report"},
      {"dirname", {{"path", "/a/b/c/"}}, "/a/b"},
      {"dirname", {{"path", "file"}}, "."},
      {"extname", {{"path", "/a/b.tar.gz"}}, "gz"},
      {"extname", {{"path", "/a/b"}}, ""},
      {"is_absolute", {{"path", "/x"}}, true},
      {"is_absolute", {{"path", "x/y"}}, false},
      {"resolve", {{"paths", {"/r", "s", "../t"}}}, "/r/t"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(value(std::string("plugin:path|") + c.command, c.args), c.want) << c.command << " " << c.args;
}

TEST_F(FrameworkGroupsTest, FoldersFollowTheDesktopConventions) {
  // The config folder is set explicitly, while the data and cache folders are unset, so those two
  // fall back to folders under HOME.
  test::ScopedEnv env({{"HOME", "/home/u"},
                       {"XDG_CONFIG_HOME", "/cfg"},
                       {"XDG_DATA_HOME", std::nullopt},
                       {"XDG_CACHE_HOME", std::nullopt}});
  EXPECT_EQ(value("plugin:path|resolve_directory", {{"directory", 21}}), "/home/u");
  EXPECT_EQ(value("plugin:path|resolve_directory", {{"directory", 3}}), "/cfg");
  // A given path is added under the folder that was found.
  EXPECT_EQ(value("plugin:path|resolve_directory", {{"directory", 2}, {"path", "x"}}), "/home/u/.cache/x");
  // The data folder gets the app identifier added under it.
  EXPECT_EQ(value("plugin:path|resolve_directory", {{"directory", 14}}), "/home/u/.local/share/com.drovane.talk");
  // A folder number that is not known is rejected with this text, not answered with a path.
  EXPECT_EQ(call("plugin:path|resolve_directory", {{"directory", 99}}).text, "unknown folder number");
}

// Argument errors take the form "invalid args `key` for command `name`: reason".
TEST_F(FrameworkGroupsTest, ArgumentErrorsUseTheApplicationCommandTexts) {
  EXPECT_EQ(
      call("plugin:path|basename", {}).text,
      "invalid args `path` for command `plugin:path|basename`: command plugin:path|basename missing required key path");
  EXPECT_EQ(call("plugin:path|join", {{"paths", "a"}}).text,
            "invalid args `paths` for command `plugin:path|join`: invalid type: string \"a\", expected a sequence");
  EXPECT_EQ(call("plugin:event|listen", {{"event", 3}}).text,
            "invalid args `event` for command `plugin:event|listen`: invalid type: integer `3`, expected a string");
}

TEST_F(FrameworkGroupsTest, EventsReachTheListeningWindowsOnly) {
  // listen answers with a numeric listener id; the delivery scripts below carry it.
  const auto id = value("plugin:event|listen", {{"event", "ping"}}, "main").get<std::uint32_t>();
  const auto own = value("plugin:event|listen", {{"event", "ping"}}, "chat_popup_1").get<std::uint32_t>();
  (void)value("plugin:event|listen", {{"event", "other"}}, "chat_popup_2");

  auto delivered = [&](std::string_view label) { return scripts(label).size(); };
  (void)value("plugin:event|emit_to", {{"target", "main"}, {"event", "ping"}, {"payload", {{"n", 1}}}}, "chat_popup_1");
  EXPECT_EQ(delivered("main"), 1u);
  EXPECT_NE(scripts("main").back().find(R"(("ping",[)" + std::to_string(id) + R"(],{"n":1}))"), std::string::npos)
      << scripts("main").back();
  EXPECT_EQ(delivered("chat_popup_1"), 0u);

  (void)value("plugin:event|emit_to", {{"target", {{"kind", "Window"}, {"label", "chat_popup_1"}}}, {"event", "ping"}},
              "chat_popup_1");
  EXPECT_EQ(delivered("chat_popup_1"), 1u);
  EXPECT_NE(scripts("chat_popup_1").back().find("[" + std::to_string(own) + "]"), std::string::npos);

  (void)value("plugin:event|emit", {{"event", "ping"}}, "chat_popup_1");
  EXPECT_EQ(delivered("main"), 2u);
  EXPECT_EQ(delivered("chat_popup_1"), 2u);
  EXPECT_EQ(delivered("chat_popup_2"), 0u);

  // Another window cannot stop main's listener; main can.
  (void)value("plugin:event|unlisten", {{"event", "ping"}, {"eventId", id}}, "chat_popup_1");
  (void)value("plugin:event|emit", {{"event", "ping"}}, "chat_popup_1");
  EXPECT_EQ(delivered("main"), 3u);
  (void)value("plugin:event|unlisten", {{"event", "ping"}, {"eventId", id}}, "main");
  (void)value("plugin:event|emit", {{"event", "ping"}}, "chat_popup_1");
  EXPECT_EQ(delivered("main"), 3u);
}

TEST_F(FrameworkGroupsTest, PagesCannotEmitTheProgramsEventsNorToAnEmptyTarget) {
  for (const char* label : {"main", "chat_popup_1"}) {
    (void)value("plugin:event|listen", {{"event", "parlune://menu-event"}}, label);
    (void)value("plugin:event|listen", {{"event", "parlune://tray-event"}}, label);
    (void)value("plugin:event|listen", {{"event", "ping"}}, label);
  }
  auto reserved = [](std::string name) {
    return "the event name `" + name + "` is reserved: names starting with `parlune://` are the program's own";
  };
  // Rejected the same way for an empty string and for an object with an empty label.
  const std::string no_target = "emit_to needs a window label: an empty target names no window";
  const struct {
    const char* command;
    nlohmann::json args;
    std::string expected;
  } cases[] = {
      {"plugin:event|emit",
       {{"event", "parlune://menu-event"}, {"payload", {{"id", "quit"}, {"rid", 2}}}},
       reserved("parlune://menu-event")},
      {"plugin:event|emit_to",
       {{"target", "main"}, {"event", "parlune://tray-event"}},
       reserved("parlune://tray-event")},
      {"plugin:event|emit_to",
       {{"target", {{"kind", "Window"}, {"label", "main"}}}, {"event", "parlune://"}},
       reserved("parlune://")},
      {"plugin:event|emit_to", {{"target", ""}, {"event", "ping"}}, no_target},
      {"plugin:event|emit_to", {{"target", {{"kind", "AnyLabel"}, {"label", ""}}}, {"event", "ping"}}, no_target},
      {"plugin:event|emit_to",
       {{"target", {{"kind", "Any"}}}, {"event", "ping"}},
       "invalid args `target` for command `plugin:event|emit_to`: invalid type: map, expected a string"},
  };
  // Each case is sent from chat_popup_1, and each reserved name or bad target is rejected.
  for (const auto& c : cases)
    EXPECT_EQ(call(c.command, c.args, "chat_popup_1").text, c.expected) << c.command << " " << c.args;
  // Nothing reached either window from the rejected emits.
  EXPECT_TRUE(scripts("main").empty());
  EXPECT_TRUE(scripts("chat_popup_1").empty());
  // Names that only look alike are the pages' own, and reach their listeners.
  (void)value("plugin:event|emit", {{"event", "Parlune://menu-event"}}, "chat_popup_1");
  (void)value("plugin:event|emit_to", {{"target", "main"}, {"event", "ping"}}, "chat_popup_1");
  // The capitalized name is accepted but has no listener, so main gets only the ping.
  EXPECT_EQ(scripts("main").size(), 1u);
}

TEST_F(FrameworkGroupsTest, ListenersGoWithTheirDocument) {
  (void)value("plugin:event|listen", {{"event", "ping"}}, "main");
  (void)value("plugin:event|listen", {{"event", "ping"}}, "chat_popup_1");
  // main moves on to another document (the service's, another site's: it does not matter).
  ASSERT_TRUE(app.backend.page_navigates("main", "https://elsewhere.example/"));
  (void)value("plugin:event|emit", {{"event", "ping"}}, "chat_popup_1");
  EXPECT_TRUE(scripts("main").empty());
  EXPECT_EQ(scripts("chat_popup_1").size(), 1u);
  // Dropped, not kept for later: a listener of the new document alone hears the next one.
  const auto id = value("plugin:event|listen", {{"event", "ping"}}, "main").get<std::uint32_t>();
  (void)value("plugin:event|emit_to", {{"target", "main"}, {"event", "ping"}}, "chat_popup_1");
  ASSERT_EQ(scripts("main").size(), 1u);
  // The payload shows as null because none was sent, and only the new listener's id is listed.
  EXPECT_NE(scripts("main").back().find(",[" + std::to_string(id) + "],null)"), std::string::npos)
      << scripts("main").back();
}

// A quote in the event name arrives escaped, while "</script>" and U+2028 in the payload arrive as
// they are, inside JSON string literals.
TEST_F(FrameworkGroupsTest, EventTextsReachThePageAsLiterals) {
  (void)value("plugin:event|listen", {{"event", "a\"b</script>"}}, "main");
  (void)value("plugin:event|emit", {{"event", "a\"b</script>"}, {"payload", {{"t", "\u2028'"}}}}, "chat_popup_1");
  ASSERT_EQ(scripts("main").size(), 1u);
  EXPECT_NE(scripts("main").back().find(R"(("a\"b</script>",[)"), std::string::npos) << scripts("main").back();
  EXPECT_NE(scripts("main").back().find("{\"t\":\"\u2028'\"})"), std::string::npos) << scripts("main").back();
}

TEST_F(FrameworkGroupsTest, ImagesAreResourcesClosedById) {
  // new answers with a resource id. Eight bytes fill 2 x 1 pixels at 4 bytes each.
  const auto rid = value("plugin:image|new", {{"rgba", {1, 2, 3, 4, 5, 6, 7, 8}}, {"width", 2}, {"height", 1}});
  EXPECT_EQ(value("plugin:image|size", {{"rid", rid}}), (nlohmann::json{{"width", 2}, {"height", 1}}));
  EXPECT_EQ(value("plugin:image|rgba", {{"rid", rid}}), (nlohmann::json{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(value("plugin:resources|close", {{"rid", rid}}), nullptr);
  // Once closed, the id is unknown to every image command.
  EXPECT_EQ(call("plugin:image|size", {{"rid", rid}}).text, "resource " + rid.dump() + " not found");
  // Two bytes cannot fill 2 x 1 x 4 = 8, so the image is refused.
  EXPECT_EQ(call("plugin:image|new", {{"rgba", {1, 2}}, {"width", 2}, {"height", 1}}).text,
            "the pixels do not fill width x height x 4 bytes");
}

TEST_F(FrameworkGroupsTest, WindowQueriesAnswerFromTheWindowAsItStands) {
  // The monitor's scale factor of 2.0 makes the position set below, (10, 20), read back as (20,
  // 40) from inner_position.
  app.backend.set_primary_monitor(MonitorInfo{0, 0, 1920, 1080, 2.0});
  ASSERT_TRUE(app.app().window("main")->set_title("바뀐 제목"));
  ASSERT_TRUE(app.app().window("main")->set_position({10, 20}));
  ASSERT_TRUE(app.app().window("main")->show());
  const nlohmann::json monitor = {{"name", nullptr},
                                  {"position", {{"x", 0}, {"y", 0}}},
                                  {"size", {{"width", 1920}, {"height", 1080}}},
                                  {"scaleFactor", 2.0}};
  const struct {
    const char* command;
    nlohmann::json args;
    nlohmann::json want;
  } cases[] = {
      {"title", {}, "바뀐 제목"},
      {"inner_size", {}, {{"width", 840}, {"height", 1400}}},
      {"inner_position", {}, {{"x", 20}, {"y", 40}}},
      {"is_visible", {}, true},
      {"is_minimized", {}, false},
      {"is_resizable", {}, true},
      {"theme", {}, "light"},
      {"scale_factor", {}, 2.0},
      {"primary_monitor", {}, monitor},
      {"current_monitor", {}, monitor},
      {"available_monitors", {}, nlohmann::json::array({monitor})},
      {"monitor_from_point", {{"x", 1919}, {"y", 5}}, monitor},
      {"monitor_from_point", {{"x", 1920}, {"y", 5}}, nullptr},
      {"scene_identifier", {}, nullptr},
  };
  for (const auto& c : cases)
    EXPECT_EQ(value(std::string("plugin:window|") + c.command, c.args), c.want) << c.command << " " << c.args;
  EXPECT_EQ(value("plugin:webview|webview_size", {}), (nlohmann::json{{"width", 840}, {"height", 1400}}));
  // One entry per configured window.
  EXPECT_EQ(value("plugin:window|get_all_windows", {}).size(), app.core->context().config.windows.size());

  // The window's own state, not another's: a minimised pop-up does not make main one.
  ASSERT_TRUE(app.app().window("chat_popup_1")->minimize());
  EXPECT_EQ(value("plugin:window|is_minimized", {}, "chat_popup_1"), true);
  EXPECT_EQ(value("plugin:window|is_minimized", {}, "main"), false);
  // A number sent as text is rejected with the type the argument expects.
  EXPECT_EQ(
      call("plugin:window|monitor_from_point", {{"x", "1"}, {"y", 2}}).text,
      "invalid args `x` for command `plugin:window|monitor_from_point`: invalid type: string \"1\", expected f64");
}

}  // namespace
}  // namespace parlune::fw
