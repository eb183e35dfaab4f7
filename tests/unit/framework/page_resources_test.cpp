// Menus, tray icons and images made by pages, through the real bridge on the headless
// backend: what the backend is asked to show, who may touch what, and what goes when
// a page goes.

#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <fstream>
#include <future>

#include "framework/bridge.h"
#include "framework/commands/page_resources.h"
#include "support/headless_app.h"

namespace parlune::fw {
namespace {

using json = nlohmann::json;
using Kind = MenuItemSpec::Kind;

using Answer = test::HeadlessApp::Answer;
using commands::kMaxImageSide;
using commands::kMaxMenuItems;
using commands::kMaxWindowMenuParts;
using commands::kMaxWindowMenuPlaces;

// Each test gets a fresh fixture: all windows created, main included, and commands sent through
// the bridge as pages would send them.
class PageResourcesTest : public ::testing::Test {
 protected:
  PageResourcesTest() { app.create_all_windows(); }

  // Sends one bridge command as if from the page in window `label` and gives back the raw answer.
  Answer call(std::string command, Payload args = json::object(), std::string label = "main") {
    return app.call(std::move(command), std::move(args), label);
  }
  // Expects success and parses the answer text as JSON. On failure it records the test failure and
  // gives null JSON so the test can go on.
  json value(std::string command, json args = json::object(), std::string label = "main") {
    Answer a = call(command, std::move(args), std::move(label));
    EXPECT_TRUE(a.ok) << command << ": " << a.text;
    return a.ok ? json::parse(a.text) : json();
  }
  // Expects a refusal and gives its text for exact comparison.
  std::string error(std::string command, json args, std::string label = "main") {
    Answer a = call(command, std::move(args), std::move(label));
    EXPECT_FALSE(a.ok) << command << " answered " << a.text;
    return a.text;
  }
  // Makes a menu resource of `kind` and gives its rid.
  std::uint32_t menu(std::string kind, json options = json::object(), std::string label = "main") {
    // menu|new answers [rid, id], so element 0 is the resource number.
    return value("plugin:menu|new", {{"kind", kind}, {"options", options}}, label)[0].get<std::uint32_t>();
  }
  // A 2 x 2 image is 16 RGBA bytes, all set to `shade`. image|new answers the bare rid.
  std::uint32_t image(std::uint8_t shade, std::string label = "main") {
    return value("plugin:image|new", {{"width", 2}, {"height", 2}, {"rgba", std::vector<int>(16, shade)}}, label)
        .get<std::uint32_t>();
  }
  // tray|new answers an array whose element 0 is the rid.
  std::uint32_t tray(json options, std::string label = "main") {
    return value("plugin:tray|new", {{"options", options}}, label)[0].get<std::uint32_t>();
  }
  // The backend knows a page's tray icon by this prefix plus its rid, not by the id the page
  // chose.
  std::string tray_id(std::uint32_t rid) { return "page-tray:" + std::to_string(rid); }
  // What a listener of `event` in `label` was handed, in order.
  std::vector<json> delivered(std::string_view label, std::string_view event) {
    // Reads back the scripts the backend ran in the window and keeps the payloads of the __deliver
    // calls for `event`.
    std::vector<json> out;
    const auto window = app.backend.window_state(label);
    for (const auto& script : window->scripts) {
      const auto open = script.find("__deliver(");
      if (open == std::string::npos) continue;
      // open + 10 skips the ten characters of "__deliver(", and the body runs up to the script's
      // last ')'.
      const auto body = script.substr(open + 10, script.rfind(')') - open - 10);
      // __deliver(event, listener ids, payload)
      json call = json::parse("[" + body + "]", nullptr, false);
      // parse is called with exceptions off, so a script of another shape gives a discarded value
      // and is skipped.
      if (call.is_array() && call.size() == 3 && call[0] == event) out.push_back(call[2]);
    }
    return out;
  }
  // Menu items reach the backend under the page-item prefix plus their rid.
  std::string item_id(std::uint32_t rid) { return std::string(kPageMenuItemPrefix) + std::to_string(rid); }
  commands::Usage usage(std::string_view label = "main") {
    // Counts one window's use of the shared resource table: places, parts and bytes.
    return commands::page_resources(app.app())->with([&](commands::ResourceTable& t) { return t.usage(label); });
  }
  // Counts resources across all windows.
  std::size_t resources() {
    return commands::page_resources(app.app())->with([](commands::ResourceTable& t) { return t.size(); });
  }

  test::HeadlessApp app{{}, test::granted_context()};
};

TEST_F(PageResourcesTest, TrayFromAPageShowsItsMenuAndFollowsEveryChange) {
  // Each menu() call makes a separate resource, and the root below then refers to them by rid.
  const auto open = menu("MenuItem", {{"id", "open"}, {"text", "열기"}, {"accelerator", "Ctrl+O"}});
  const auto mute = menu("CheckMenuItem", {{"id", "mute"}, {"text", "알림 끄기"}, {"checked", true}});
  const auto line = menu("PredefinedMenuItem", {{"item", "Separator"}});
  const auto pic = image(0x80);
  const auto starred = menu("IconMenuItem", {{"id", "star"}, {"text", "별"}, {"icon", pic}});
  const auto more = menu("Submenu", {{"id", "more"}, {"text", "더 보기"}, {"items", json::array({starred})}});
  // Items may be given as a bare rid or as a [rid, kind] pair; mute is given as a pair.
  const auto root = menu("Menu", {{"items", json::array({open, json::array({mute, "CheckMenuItem"}), line, more})}});
  const auto icon = image(0xff);
  const auto t = tray({{"id", "mine"}, {"icon", icon}, {"menu", root}, {"tooltip", "파를룬 팁"}, {"title", "제목"}});

  auto shown = app.backend.tray_state(tray_id(t));
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->tray.tooltip, "파를룬 팁");
  EXPECT_EQ(shown->title, "제목");
  EXPECT_EQ(shown->tray.icon, (Image{2, 2, std::vector<std::uint8_t>(16, 0xff)}));
  // Left-click showing the menu was not asked for, yet it is on for a new page tray.
  EXPECT_TRUE(shown->tray.menu_on_left_click);
  const auto& items = shown->tray.menu.items;
  ASSERT_EQ(items.size(), 4u);
  // The backend sees the item under its rid-based id, not the page's "open".
  EXPECT_EQ(items[0].id, item_id(open));
  EXPECT_EQ(items[0].text, "열기");
  EXPECT_EQ(items[0].accelerator, "Ctrl+O");
  EXPECT_EQ(items[1].kind, Kind::check);
  EXPECT_TRUE(items[1].checked);
  EXPECT_EQ(items[2].kind, Kind::separator);
  EXPECT_EQ(items[3].kind, Kind::submenu);
  ASSERT_EQ(items[3].items.size(), 1u);
  EXPECT_EQ(items[3].items[0].icon, (Image{2, 2, std::vector<std::uint8_t>(16, 0x80)}));
  // get_by_id maps the page's own id "mine" back to the tray's rid.
  EXPECT_EQ(value("plugin:tray|get_by_id", {{"id", "mine"}}), t);

  // Each change of the menu or of its items is shown on the tray at once.
  value("plugin:menu|set_text", {{"rid", open}, {"kind", "MenuItem"}, {"text", "창 열기"}});
  value("plugin:menu|set_enabled", {{"rid", starred}, {"enabled", false}});
  // Prepending to "more" puts the new item first, so starred moves to index 1 as checked below.
  value("plugin:menu|prepend", {{"rid", more}, {"items", menu("MenuItem", {{"id", "first"}})}});
  const auto changed = app.backend.tray_state(tray_id(t));
  const auto& now = changed->tray.menu.items;
  EXPECT_EQ(now[0].text, "창 열기");
  ASSERT_EQ(now[3].items.size(), 2u);
  EXPECT_FALSE(now[3].items[1].enabled);

  // A null tooltip clears it to an empty string.
  value("plugin:tray|set_tooltip", {{"rid", t}, {"tooltip", nullptr}});
  value("plugin:tray|set_title", {{"rid", t}, {"title", "새 제목"}});
  value("plugin:tray|set_visible", {{"rid", t}, {"visible", false}});
  value("plugin:tray|set_show_menu_on_left_click", {{"rid", t}, {"onLeft", false}});
  value("plugin:tray|set_icon_with_as_template", {{"rid", t}, {"icon", image(0x10)}, {"asTemplate", true}});
  shown = app.backend.tray_state(tray_id(t));
  EXPECT_EQ(shown->tray.tooltip, "");
  EXPECT_EQ(shown->title, "새 제목");
  EXPECT_FALSE(shown->visible);
  EXPECT_FALSE(shown->tray.menu_on_left_click);
  EXPECT_EQ(shown->tray.icon.rgba[0], 0x10);

  // A null menu leaves the tray with no items.
  value("plugin:tray|set_menu", {{"rid", t}, {"menu", nullptr}});
  EXPECT_TRUE(app.backend.tray_state(tray_id(t))->tray.menu.items.empty());
  // Closing the tray answers null and removes both the backend icon and the id lookup.
  EXPECT_EQ(value("plugin:resources|close", {{"rid", t}}), json());
  EXPECT_FALSE(app.backend.tray_state(tray_id(t)));
  EXPECT_EQ(value("plugin:tray|get_by_id", {{"id", "mine"}}), json());
}

TEST_F(PageResourcesTest, MenusAreListedSearchedAndRearranged) {
  const auto a = menu("MenuItem", {{"id", "a"}});
  const auto b = menu("MenuItem", {{"id", "b"}});
  const auto c = menu("CheckMenuItem", {{"id", "c"}});
  const auto sub = menu("Submenu", {{"id", "sub"}, {"items", json::array({c})}});
  const auto root = menu("Menu", {{"id", "root"}});
  // Appending with the optional kind checks that rid really is a Menu.
  value("plugin:menu|append", {{"rid", root}, {"kind", "Menu"}, {"items", json::array({a, sub})}});
  // Inserting at 1 puts b between a and sub, giving the order a, b, sub checked next.
  value("plugin:menu|insert", {{"rid", root}, {"items", b}, {"position", 1}});
  EXPECT_EQ(value("plugin:menu|items", {{"rid", root}}),
            json::array({json::array({a, "MenuItem"}), json::array({b, "MenuItem"}), json::array({sub, "Submenu"})}));
  // get also searches inside submenus: c is found within sub.
  EXPECT_EQ(value("plugin:menu|get", {{"rid", root}, {"id", "c"}}), json::array({c, "CheckMenuItem"}));
  EXPECT_EQ(value("plugin:menu|get", {{"rid", root}, {"id", "zz"}}), json());
  // remove_at answers the removed [rid, kind]. A position past the end answers null, not an error.
  EXPECT_EQ(value("plugin:menu|remove_at", {{"rid", root}, {"position", 0}}), json::array({a, "MenuItem"}));
  EXPECT_EQ(value("plugin:menu|remove_at", {{"rid", root}, {"position", 7}}), json());
  // remove takes the item as a [rid, kind] pair.
  value("plugin:menu|remove", {{"rid", root}, {"item", json::array({sub, "Submenu"})}});
  EXPECT_EQ(value("plugin:menu|items", {{"rid", root}}), json::array({json::array({b, "MenuItem"})}));
  // Reads and writes of one item.
  EXPECT_EQ(value("plugin:menu|text", {{"rid", b}}), "");
  value("plugin:menu|set_checked", {{"rid", c}, {"checked", true}});
  EXPECT_EQ(value("plugin:menu|is_checked", {{"rid", c}}), true);
  value("plugin:menu|set_enabled", {{"rid", b}, {"enabled", false}});
  EXPECT_EQ(value("plugin:menu|is_enabled", {{"rid", b}}), false);
  // An id the page does not give is the resource's own number.
  EXPECT_EQ(value("plugin:menu|new", {{"kind", "MenuItem"}}), json::array({c + 3, std::to_string(c + 3)}));
}

TEST_F(PageResourcesTest, ClicksReachOnlyThePageThatMadeTheItemOrIcon) {
  int shell_menu_events = 0;
  // The shell's own tray has a menu handler that counts events, so page clicks must bypass it.
  ASSERT_TRUE(app.app().build_tray(
      TraySpec{"main", Image{1, 1, {0, 0, 0, 0}}, "", {}, false},
      [&](const App&, const MenuEvent&) { ++shell_menu_events; }, nullptr));
  // Both windows listen, so only the owner should get deliveries.
  for (const char* label : {"main", "chat_popup_1"}) {
    value("plugin:event|listen", {{"event", "parlune://menu-event"}}, label);
    value("plugin:event|listen", {{"event", "parlune://tray-event"}}, label);
  }
  const auto mute = menu("CheckMenuItem", {{"id", "mute"}});
  const auto t = tray({{"id", "mine"}, {"menu", menu("Menu", {{"items", json::array({mute})}})}});

  app.backend.inject_menu_event(MenuEvent{item_id(mute)});
  app.backend.inject_tray_event(
      TrayEvent{TrayEvent::Kind::double_click, tray_id(t), MouseButton::right, ButtonState::down});

  // The payload carries the page's own id and the rid, not the backend's id.
  EXPECT_EQ(delivered("main", "parlune://menu-event"), (std::vector<json>{{{"id", "mute"}, {"rid", mute}}}));
  EXPECT_EQ(delivered("main", "parlune://tray-event"),
            (std::vector<json>{
                {{"id", "mine"}, {"rid", t}, {"type", "DoubleClick"}, {"button", "Right"}, {"buttonState", "Down"}}}));
  EXPECT_TRUE(delivered("chat_popup_1", "parlune://menu-event").empty());
  EXPECT_TRUE(delivered("chat_popup_1", "parlune://tray-event").empty());
  // The item showed the flip; the record follows. The program's own tray heard nothing.
  EXPECT_EQ(value("plugin:menu|is_checked", {{"rid", mute}}), true);
  // The page item's click must not reach the handler of the program's own tray.
  EXPECT_EQ(shell_menu_events, 0);
  // A closed item's late click goes nowhere.
  value("plugin:resources|close", {{"rid", mute}});
  app.backend.inject_menu_event(MenuEvent{item_id(mute)});
  // Still only the one earlier delivery.
  EXPECT_EQ(delivered("main", "parlune://menu-event").size(), 1u);
}

TEST_F(PageResourcesTest, AnotherWindowsResourcesAreRefused) {
  // Everything here is made by main, except `mine`, made by chat_popup_1.
  const auto item = menu("MenuItem");
  const auto root = menu("Menu");
  const auto t = tray(json::object());
  const auto mine = menu("Menu", json::object(), "chat_popup_1");
  // The expected message names the first resource in the call that chat_popup_1 does not own.
  const std::string foreign_item = "resource " + std::to_string(item) + " belongs to another window";
  const std::string foreign_root = "resource " + std::to_string(root) + " belongs to another window";
  const std::string foreign_tray = "resource " + std::to_string(t) + " belongs to another window";
  const struct {
    const char* command;
    json args;
    std::string expected;
  } cases[] = {
      {"plugin:resources|close", {{"rid", item}}, foreign_item},
      {"plugin:menu|set_text", {{"rid", item}, {"text", "x"}}, foreign_item},
      {"plugin:menu|items", {{"rid", root}}, foreign_root},
      {"plugin:menu|append", {{"rid", mine}, {"items", item}}, foreign_item},
      {"plugin:menu|popup", {{"rid", root}}, foreign_root},
      {"plugin:tray|set_tooltip", {{"rid", t}, {"tooltip", "x"}}, foreign_tray},
      {"plugin:tray|set_menu", {{"rid", t}, {"menu", mine}}, foreign_tray},
      {"plugin:tray|new", {{"options", {{"menu", root}}}}, foreign_root},
  };
  // Every case is sent from chat_popup_1 against resources main made.
  for (const auto& c : cases) EXPECT_EQ(error(c.command, c.args, "chat_popup_1"), c.expected) << c.command;
  // chat_popup_1 looking up main's tray by its number finds nothing.
  EXPECT_EQ(value("plugin:tray|get_by_id", {{"id", std::to_string(t)}}, "chat_popup_1"), json());
  // The refused append left main's root empty.
  EXPECT_EQ(value("plugin:menu|items", {{"rid", root}}), json::array());
  // The refused tooltip and menu changes left main's tray in place.
  EXPECT_TRUE(app.backend.tray_state(tray_id(t)));
}

TEST_F(PageResourcesTest, BadIdsKindsAndArgumentsGetClearErrors) {
  const auto item = menu("MenuItem", {{"id", "x"}});
  const auto sub = menu("Submenu");
  const auto inner = menu("Submenu", {{"items", json::array({item})}});
  // sub now holds inner, which holds item, and root holds sub. The cycle cases rely on this
  // nesting.
  value("plugin:menu|append", {{"rid", sub}, {"items", inner}});
  const auto root = menu("Menu", {{"items", json::array({sub})}});
  const auto t = tray({{"id", "mine"}});
  // In the insert case, sub holds one item, so only positions 0 and 1 exist and 3 is refused.
  const std::string i = std::to_string(item), s = std::to_string(sub), n = std::to_string(inner);
  const struct {
    const char* command;
    json args;
    std::string expected;
  } cases[] = {
      {"plugin:resources|close", {{"rid", 999}}, "resource 999 not found"},
      {"plugin:resources|close",
       {{"rid", -1}},
       "invalid args `rid` for command `plugin:resources|close`: invalid value: integer `-1`, expected u32"},
      {"plugin:menu|set_checked",
       {{"rid", item}, {"checked", true}},
       "resource " + i + " is a MenuItem, not a CheckMenuItem"},
      {"plugin:menu|text", {{"rid", item}, {"kind", "Submenu"}}, "resource " + i + " is a MenuItem, not a Submenu"},
      {"plugin:menu|text",
       {{"rid", item}, {"kind", "Menü"}},
       "invalid args `kind` for command `plugin:menu|text`: unknown kind `Menü`"},
      {"plugin:menu|new",
       {{"kind", "Tray"}},
       "invalid args `kind` for command `plugin:menu|new`: unknown menu kind `Tray`"},
      {"plugin:menu|new",
       {{"kind", "MenuItem"}, {"options", {{"text", 5}}}},
       "invalid args `text` for command `plugin:menu|new`: invalid type: integer `5`, expected a string"},
      {"plugin:menu|new",
       {{"kind", "PredefinedMenuItem"}, {"options", {{"item", "Copy"}}}},
       "predefined menu item `Copy` is not offered here; only `Separator` is"},
      {"plugin:menu|append",
       {{"rid", root}, {"items", "x"}},
       "invalid args `items` for command `plugin:menu|append`: invalid type: string \"x\", expected a resource id or "
       "a sequence of them"},
      {"plugin:menu|append",
       {{"rid", root}},
       "invalid args `items` for command `plugin:menu|append`: command plugin:menu|append missing required key items"},
      {"plugin:menu|append",
       {{"rid", item}, {"items", sub}},
       "resource " + i + " is a MenuItem, not a Menu or Submenu"},
      {"plugin:menu|append",
       {{"rid", root}, {"items", root}},
       "resource " + std::to_string(root) +
           " is a Menu, not a Submenu or MenuItem or CheckMenuItem or IconMenuItem or "
           "PredefinedMenuItem"},
      {"plugin:menu|append",
       {{"rid", inner}, {"items", sub}},
       "menu " + n + " cannot hold itself: resource " + s + " is it or holds it"},
      {"plugin:menu|append",
       {{"rid", sub}, {"items", sub}},
       "menu " + s + " cannot hold itself: resource " + s + " is it or holds it"},
      {"plugin:menu|insert",
       {{"rid", sub}, {"items", item}, {"position", 3}},
       "position 3 is past the end of menu " + s + ", which holds 1 items"},
      {"plugin:menu|remove",
       {{"rid", root}, {"item", item}},
       "resource " + i + " is not in menu " + std::to_string(root)},
      {"plugin:menu|popup",
       {{"rid", root}, {"at", {{"x", 1}}}},
       "invalid args `at` for command `plugin:menu|popup`: invalid type: map, expected a position {x, y}"},
      {"plugin:tray|new", {{"options", {{"id", "mine"}}}}, "this window already has a tray icon with the id `mine`"},
      {"plugin:tray|new", {{"options", {{"icon", item}}}}, "resource " + i + " is a MenuItem, not a Image"},
      {"plugin:tray|remove_by_id", {{"id", "none"}}, "this window has no tray icon with the id `none`"},
      {"plugin:tray|set_visible",
       {{"rid", t}, {"visible", "yes"}},
       "invalid args `visible` for command `plugin:tray|set_visible`: invalid type: string \"yes\", expected a "
       "boolean"},
      {"plugin:tray|set_menu", {{"rid", item}, {"menu", nullptr}}, "resource " + i + " is a MenuItem, not a Tray"},
  };
  // The expected texts must match exactly, including the "invalid args" form for bad JSON types
  // and missing keys.
  for (const auto& c : cases) EXPECT_EQ(error(c.command, c.args), c.expected) << c.command << " " << c.args.dump();
  // Nothing a refused call carried was kept.
  EXPECT_EQ(value("plugin:menu|items", {{"rid", sub}}), json::array({json::array({inner, "Submenu"})}));
  // The refused tray|new calls made no backend icon.
  EXPECT_EQ(app.backend.tray_ids(), std::vector<std::string>{tray_id(t)});
}

TEST_F(PageResourcesTest, AMenuTooDeepForItsTrayIsRefusedAndLeftAsItWas) {
  auto deepest = menu("Submenu");
  std::vector<std::uint32_t> chain{deepest};
  // The loop runs from 2 to kMaxMenuDepth - 1, so chain holds kMaxMenuDepth - 1 submenus, and
  // chain.front() is the bottom one.
  for (int level = 2; level < kMaxMenuDepth; ++level)
    chain.push_back(deepest = menu("Submenu", {{"items", json::array({deepest})}}));
  const auto root = menu("Menu", {{"items", json::array({deepest})}});
  tray({{"menu", root}});  // the menu and 15 submenus within each other: 16 levels, shown
  const auto leaf = menu("Submenu");
  // A submenu under the bottom one would make 17 levels in the tray's menu.
  EXPECT_EQ(error("plugin:menu|append", {{"rid", chain.front()}, {"items", leaf}}),
            "submenus nest deeper than 16 levels");
  // The bottom submenu is still empty.
  EXPECT_EQ(value("plugin:menu|items", {{"rid", chain.front()}}), json::array());
}

TEST_F(PageResourcesTest, WhatAPageMadeGoesWhenItsPageChanges) {
  const auto main_image = image(1);
  const auto main_menu = menu("Menu", {{"items", json::array({menu("MenuItem")})}});
  const auto main_tray = tray({{"menu", main_menu}});
  const auto popup_tray = tray(json::object(), "chat_popup_2");

  // A page change in main drops every resource main's page made, along with its backend tray.
  // chat_popup_2's tray stays.
  app.backend.inject_window_event(WindowEvent{WindowEvent::Kind::page_changed, "main", {}, nullptr});

  EXPECT_FALSE(app.backend.tray_state(tray_id(main_tray)));
  EXPECT_TRUE(app.backend.tray_state(tray_id(popup_tray)));
  // Image, menu and tray are all gone from the table.
  for (auto rid : {main_image, main_menu, main_tray})
    EXPECT_EQ(error("plugin:resources|close", {{"rid", rid}}), "resource " + std::to_string(rid) + " not found");
  // The new page starts afresh and may reuse the ids its predecessor gave.
  EXPECT_EQ(value("plugin:tray|get_by_id", {{"id", std::to_string(main_tray)}}), json());
  // Succeeds with the old tray's id as text.
  tray({{"id", std::to_string(main_tray)}});
}

TEST_F(PageResourcesTest, PopupShowsTheMenuOverTheCallersOwnWindow) {
  const auto item = menu("MenuItem", {{"id", "a"}}, "chat_popup_3");
  const auto root = menu("Menu", {{"items", json::array({item})}}, "chat_popup_3");
  // chat_popup_3 is hidden, so the popup is refused before the backend is asked.
  EXPECT_EQ(error("plugin:menu|popup", {{"rid", root}}, "chat_popup_3"),
            "a menu is shown over a window only while the window is shown");
  // Visibility is set straight on the backend state.
  app.backend.set_visible("chat_popup_3", true);
  // The position is kept with its fraction; the second popup gives none and is shown without one.
  value("plugin:menu|popup", {{"rid", root}, {"at", {{"x", 12.5}, {"y", 40}}}}, "chat_popup_3");
  value("plugin:menu|popup", {{"rid", root}, {"kind", "Menu"}}, "chat_popup_3");
  const auto popups = app.backend.popups();
  ASSERT_EQ(popups.size(), 2u);
  EXPECT_EQ(popups[0].label, "chat_popup_3");
  ASSERT_TRUE(popups[0].at);
  EXPECT_EQ(popups[0].at->x, 12.5);
  EXPECT_EQ(popups[0].menu.items.at(0).id, item_id(item));
  EXPECT_FALSE(popups[1].at);
  // A backend failure at the popup step comes back as the command's error text.
  app.backend.fail_step("popup_menu:chat_popup_3", "the window is not shown");
  EXPECT_EQ(error("plugin:menu|popup", {{"rid", root}}, "chat_popup_3"), "the window is not shown");
}

TEST_F(PageResourcesTest, ImagesFromPngBytesButNeverFromPaths) {
  // A 2 x 1 PNG: one opaque red pixel, one half-transparent blue one.
  const std::vector<std::uint8_t> png = {
      137, 80, 78, 71, 13,  10,  26,  10,  0,   0,   0,   13, 73, 72, 68, 82, 0,  0,   0,   2,   0,   0,   0,   1,
      8,   6,  0,  0,  0,   244, 34,  127, 138, 0,   0,   0,  14, 73, 68, 65, 84, 120, 156, 99,  248, 207, 192, 0,
      66,  13, 0,  15, 122, 3,   126, 119, 233, 127, 151, 0,  0,  0,  0,  73, 69, 78,  68,  174, 66,  96,  130};
  // The bytes may come as a JSON array or as a raw byte payload, and both must decode alike.
  for (const Payload& args : {Payload(json{{"bytes", png}}), Payload(Bytes(png))}) {
    Answer made = call("plugin:image|from_bytes", args);
    ASSERT_TRUE(made.ok) << made.text;
    const auto rid = json::parse(made.text);
    EXPECT_EQ(value("plugin:image|size", {{"rid", rid}}), (json{{"width", 2}, {"height", 1}}));
    EXPECT_EQ(value("plugin:image|rgba", {{"rid", rid}}), (json{255, 0, 0, 255, 0, 0, 255, 128}));
  }
  auto huge = png;
  huge[18] = 0x04;
  huge[19] = 0x01;  // 1,025 pixels wide, in a file of 71 bytes
  const struct {
    const char* command;
    Payload args;
    std::string expected;
  } cases[] = {
      {"plugin:image|from_bytes", json{{"bytes", huge}}, "images are at most 1024 pixels on a side"},
      {"plugin:image|from_bytes", json{{"bytes", {1, 2, 3}}}, "the bytes are not a PNG image"},
      {"plugin:image|from_bytes", json{{"bytes", {1, 256}}},
       "invalid args `bytes` for command `plugin:image|from_bytes`: invalid type: integer `256`, expected u8"},
      {"plugin:image|from_bytes", json::object(),
       "invalid args `bytes` for command `plugin:image|from_bytes`: command plugin:image|from_bytes missing required "
       "key bytes"},
      {"plugin:image|from_path", json{{"path", "/etc/passwd"}},
       "images are not read from paths: a page may name any file; pass the image's bytes to from_bytes"},
  };
  // The answer text is compared whatever its ok flag, so each refusal's message is checked
  // exactly.
  for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args).text, c.expected) << c.command;
  auto cut = png;
  cut.resize(50);
  // Bytes cut short must fail; the text is not checked.
  EXPECT_FALSE(call("plugin:image|from_bytes", json{{"bytes", cut}}).ok);
}

TEST_F(PageResourcesTest, MacOnlyCommandsAnswerNullAfterCheckingTheirResource) {
  const auto root = menu("Menu");
  const auto t = tray(json::object());
  for (const char* command : {"plugin:menu|set_as_app_menu", "plugin:menu|set_as_window_menu",
                              "plugin:menu|set_as_help_menu_for_nsapp", "plugin:menu|set_as_windows_menu_for_nsapp"}) {
    // On a Menu these answer null and do nothing else.
    EXPECT_EQ(value(command, {{"rid", root}}), json()) << command;
    // The resource kind is still checked: a tray is refused.
    EXPECT_EQ(error(command, {{"rid", t}}), "resource " + std::to_string(t) + " is a Tray, not a Menu or Submenu");
  }
  EXPECT_EQ(value("plugin:tray|set_icon_as_template", {{"rid", t}, {"asTemplate", true}}), json());
  EXPECT_EQ(value("plugin:tray|set_temp_dir_path", {{"rid", t}, {"path", "/tmp"}}), json());
  // create_default answers [rid, id]; the menu it makes holds no items here.
  const auto made = value("plugin:menu|create_default");
  EXPECT_EQ(value("plugin:menu|items", {{"rid", made[0]}, {"kind", "Menu"}}), json::array());
}

// A PNG of `width` x `height` pixels, each `shade` in all four channels, its pixels stored
// without compression: a real image of any size without an encoder.
std::vector<std::uint8_t> stored_png(std::uint32_t width, std::uint32_t height, std::uint8_t shade) {
  // Computes the standard CRC-32 bit by bit. 0u - (c & 1u) is all ones when the low bit is set, so
  // the polynomial is XORed in only then.
  auto crc = [](const std::uint8_t* data, std::size_t size) {
    std::uint32_t c = 0xffffffffu;
    for (std::size_t i = 0; i < size; ++i) {
      c ^= data[i];
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return c ^ 0xffffffffu;
  };
  // PNG stores its integers big-endian, most significant byte first.
  auto put32 = [](std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(v >> shift));
  };
  // The fixed eight-byte PNG signature.
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // Builds a chunk as length, type, data and CRC. `start` is taken after the length, so the CRC
  // covers the type and data only, as PNG requires.
  auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
    put32(png, std::uint32_t(data.size()));
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    put32(png, crc(&png[start], png.size() - start));
  };
  std::vector<std::uint8_t> header;
  put32(header, width);
  put32(header, height);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA
  chunk("IHDR", header);
  std::vector<std::uint8_t> raw;
  for (std::uint32_t y = 0; y < height; ++y) {
    // Each scanline starts with its filter byte, here 0, followed by width * 4 channel bytes.
    raw.push_back(0);  // no filter
    raw.insert(raw.end(), std::size_t(width) * 4, shade);
  }
  // Opens a zlib stream. Its Adler-32 trailer is added below.
  std::vector<std::uint8_t> z = {0x78, 0x01};
  // Deflate's stored blocks hold at most 65535 bytes each. A 1024 x 1024 image has 1024 * 4097 =
  // 4,195,328 raw bytes: 64 full blocks and a last one of 1,088.
  for (std::size_t at = 0; at < raw.size(); at += 65535) {
    const std::uint16_t n = std::uint16_t(std::min<std::size_t>(65535, raw.size() - at));
    // The block header is the final flag (1 only on the last block), then LEN little-endian and
    // its ones' complement NLEN.
    z.insert(z.end(), {std::uint8_t(at + n == raw.size()), std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(~n),
                       std::uint8_t(~n >> 8)});
    z.insert(z.end(), raw.begin() + std::ptrdiff_t(at), raw.begin() + std::ptrdiff_t(at + n));
  }
  // Adler-32 over the uncompressed bytes. b goes in the high half and a in the low half, written
  // big-endian.
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t v : raw) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  put32(z, b << 16 | a);
  chunk("IDAT", z);
  // An empty IEND chunk closes the file.
  chunk("IEND", {});
  return png;
}

TEST_F(PageResourcesTest, MenusStayWithinTheirBoundsWhenBuilt) {
  const auto item = menu("MenuItem", {{"id", "x"}});
  const std::string too_many = "a menu holds at most 1024 items";
  const std::string too_deep = "submenus nest deeper than 16 levels";

  // A chain of submenus built from the bottom: the 16th level is the last.
  std::vector<std::uint32_t> up{menu("Submenu")};
  for (int level = 2; level <= kMaxMenuDepth; ++level)
    up.push_back(menu("Submenu", {{"items", json::array({up.back()})}}));
  // And one built from the top, by appends.
  std::vector<std::uint32_t> down{menu("Menu")};
  for (int level = 2; level <= kMaxMenuDepth; ++level) {
    down.push_back(menu("Submenu"));
    value("plugin:menu|append", {{"rid", down[down.size() - 2]}, {"items", down.back()}});
  }
  const auto spare = menu("Submenu");
  // The same item 1024 times: a repeated item takes a place each time it appears.
  const auto full = menu("Submenu", {{"items", json(std::vector<std::uint32_t>(kMaxMenuItems, item))}});
  const struct {
    const char* command;
    json args;
    std::string expected;
  } cases[] = {
      {"plugin:menu|new", {{"kind", "Submenu"}, {"options", {{"items", json::array({up.back()})}}}}, too_deep},
      {"plugin:menu|new", {{"kind", "Menu"}, {"options", {{"items", json::array({item, up.back()})}}}}, too_deep},
      {"plugin:menu|append", {{"rid", down.back()}, {"items", spare}}, too_deep},
      {"plugin:menu|append", {{"rid", spare}, {"items", up.back()}}, too_deep},
      {"plugin:menu|insert", {{"rid", up.front()}, {"items", spare}, {"position", 0}}, too_deep},
      {"plugin:menu|new",
       {{"kind", "Menu"}, {"options", {{"items", json(std::vector<std::uint32_t>(kMaxMenuItems + 1, item))}}}},
       too_many},
      {"plugin:menu|append", {{"rid", full}, {"items", item}}, too_many},
      {"plugin:menu|prepend",
       {{"rid", spare}, {"items", json(std::vector<std::uint32_t>(kMaxMenuItems + 1, item))}},
       too_many},
      {"plugin:menu|append",
       {{"rid", up.front()}, {"items", up.back()}},
       "menu " + std::to_string(up.front()) + " cannot hold itself: resource " + std::to_string(up.back()) +
           " is it or holds it"},
  };
  // Usage is taken after setup, so the refused calls below must leave places, bytes and resource
  // count exactly as they were.
  const commands::Usage before = usage();
  const std::size_t count = resources();
  for (const auto& c : cases) EXPECT_EQ(error(c.command, c.args), c.expected) << c.command << " " << c.args.dump();
  // Nothing a refused call carried was kept.
  EXPECT_EQ(resources(), count);
  EXPECT_EQ(usage().places, before.places);
  EXPECT_EQ(usage().bytes, before.bytes);
  EXPECT_EQ(value("plugin:menu|items", {{"rid", spare}}), json::array());
  EXPECT_EQ(value("plugin:menu|items", {{"rid", down.back()}}), json::array());
  // full still holds its 1024 items.
  EXPECT_EQ(value("plugin:menu|items", {{"rid", full}}).size(), kMaxMenuItems);
  // A level freed below makes room above.
  value("plugin:menu|remove_at", {{"rid", up[1]}, {"position", 0}});
  value("plugin:menu|append", {{"rid", spare}, {"items", up.back()}});
}

TEST_F(PageResourcesTest, AWindowsMenusAndTheirItemsAreCounted) {
  const auto item = menu("MenuItem");
  const json full_list = json(std::vector<std::uint32_t>(kMaxMenuItems, item));
  std::vector<std::uint32_t> menus;
  // kMaxWindowMenuPlaces / kMaxMenuItems full menus: 16384 / 1024 = 16, filling every place the
  // window has.
  for (std::size_t i = 0; i < kMaxWindowMenuPlaces / kMaxMenuItems; ++i)
    menus.push_back(menu("Menu", {{"items", full_list}}));
  const std::string places = "a window's menus hold at most 16384 items in all";
  // One more place is over the window's total, though the new menu alone is small.
  EXPECT_EQ(error("plugin:menu|new", {{"kind", "Menu"}, {"options", {{"items", json::array({item})}}}}), places);
  value("plugin:menu|remove_at", {{"rid", menus[0]}, {"position", 0}});
  // A submenu not yet put in any menu takes no place, so it is made even while every place is
  // used.
  const auto last = menu("Submenu");
  // menus[1] is still full, so the per-menu limit is hit before the window total.
  EXPECT_EQ(error("plugin:menu|append", {{"rid", menus[1]}, {"items", item}}), "a menu holds at most 1024 items");
  // last takes the one place freed in menus[0].
  value("plugin:menu|append", {{"rid", menus[0]}, {"items", last}});
  EXPECT_EQ(error("plugin:menu|append", {{"rid", last}, {"items", item}}), places);
  EXPECT_EQ(usage().places, kMaxWindowMenuPlaces);

  // Closing an item takes it out of every menu, and frees its places.
  value("plugin:resources|close", {{"rid", item}});
  EXPECT_EQ(usage().places, 1u);
  EXPECT_EQ(value("plugin:menu|items", {{"rid", menus[0]}}), json::array({json::array({last, "Submenu"})}));

  while (usage().parts < kMaxWindowMenuParts) menu("MenuItem");
  const std::string parts = "a window holds at most 16384 menus and menu items";
  EXPECT_EQ(error("plugin:menu|new", {{"kind", "MenuItem"}}), parts);
  // create_default is counted against the same total.
  EXPECT_EQ(error("plugin:menu|create_default", json::object()), parts);
  // Another window has its own count.
  menu("MenuItem", json::object(), "chat_popup_1");
  value("plugin:resources|close", {{"rid", last}});
  // Closing last freed one part, so main may make one more.
  menu("CheckMenuItem");
}

TEST_F(PageResourcesTest, SharedSubmenusAreWalkedOnceAndShownWithinBounds) {
  // Nine submenus, each holding the one below 64 times: 64^9 places to show, 577 to store.
  auto below = menu("Submenu", {{"items", json::array({menu("MenuItem", {{"id", "leaf"}})})}});
  std::vector<std::uint32_t> levels{below};
  for (int level = 2; level <= 9; ++level)
    levels.push_back(below = menu("Submenu", {{"items", json(std::vector<std::uint32_t>(64, below))}}));
  const auto root = menu("Menu", {{"items", json::array({below})}});
  const std::string shows_too_many = "a menu shows at most 256 items";

  value("plugin:menu|append", {{"rid", root}, {"items", menu("MenuItem", {{"id", "last"}})}});
  // A missing id answers null even though the shared submenus would give 64^9 paths to walk.
  EXPECT_EQ(value("plugin:menu|get", {{"rid", root}, {"id", "missing"}}), json());
  EXPECT_EQ(value("plugin:menu|get", {{"rid", root}, {"id", "leaf"}})[1], "MenuItem");
  EXPECT_EQ(value("plugin:menu|get", {{"rid", root}, {"id", "last"}})[1], "MenuItem");
  // The cycle check also walks the shared structure without expanding it.
  EXPECT_EQ(error("plugin:menu|append", {{"rid", levels.front()}, {"items", levels.back()}}),
            "menu " + std::to_string(levels.front()) + " cannot hold itself: resource " +
                std::to_string(levels.back()) + " is it or holds it");
  app.backend.set_visible("main", true);
  // root would show 64^9 entries, far past 256, so it is refused before reaching the backend.
  EXPECT_EQ(error("plugin:menu|popup", {{"rid", root}}), shows_too_many);
  EXPECT_EQ(error("plugin:tray|new", {{"options", {{"menu", root}}}}), shows_too_many);
  EXPECT_TRUE(app.backend.popups().empty());
  EXPECT_TRUE(app.backend.tray_ids().empty());
  // A smaller share shows whole: 64 submenus of one item each.
  value("plugin:menu|popup", {{"rid", levels[1]}});
  ASSERT_EQ(app.backend.popups().size(), 1u);
  // levels[1] holds levels[0] 64 times, each shown as its own submenu entry.
  EXPECT_EQ(app.backend.popups()[0].menu.items.size(), 64u);

  // A tray's menu grown past what it may show is refused and left as it was.
  const auto shown = menu("Menu", {{"items", json::array({levels[1]})}});
  const auto t = tray({{"menu", shown}});
  // levels[2] would add 64 submenus of 64 each, past what the tray may show, so the append is
  // undone.
  EXPECT_EQ(error("plugin:menu|append", {{"rid", shown}, {"items", levels[2]}}), shows_too_many);
  EXPECT_EQ(value("plugin:menu|items", {{"rid", shown}}), json::array({json::array({levels[1], "Submenu"})}));
  // The backend still shows the tray's menu as it was before the refused append.
  EXPECT_EQ(app.backend.tray_state(tray_id(t))->tray.menu.items.at(0).items.size(), 64u);
}

TEST_F(PageResourcesTest, ImagesAreBoundedBySizeAndByTheirWindowsBudget) {
  const auto largest = stored_png(kMaxImageSide, kMaxImageSide, 7);
  // Each image costs its pixel bytes plus the fixed per-resource charge.
  const std::size_t each = std::size_t(kMaxImageSide) * kMaxImageSide * 4 + commands::kResourceBytes;
  const std::size_t fit = commands::kMaxWindowBytes / each;  // 7 such images, 28 MiB of pixels
  std::vector<std::uint32_t> kept;
  for (std::size_t i = 0; i < fit; ++i) {
    Answer made = call("plugin:image|from_bytes", Bytes(largest));
    ASSERT_TRUE(made.ok) << made.text;
    kept.push_back(json::parse(made.text).get<std::uint32_t>());
  }
  // The refusal reports the total the window would reach, here one image past the fit.
  const std::string over = "this window's resources would take " + std::to_string((fit + 1) * each) +
                           " bytes, at most " + std::to_string(commands::kMaxWindowBytes);
  // A header that declares the largest image, with nothing after it: judged before any decoding.
  auto declared = largest;
  // Keeps just the signature and the IHDR chunk, 8 + 25 = 33 bytes, so the size must be judged
  // from the header alone.
  declared.resize(33);
  auto wider = declared;
  wider[16] = 0x00, wider[17] = 0x00, wider[18] = 0x10, wider[19] = 0x00;  // 4,096 pixels wide
  auto not_first = largest;
  // Byte 12 is the first letter of the first chunk's type, just past the signature and the length.
  not_first[12] = 'i';  // another chunk before the header
  const struct {
    const char* command;
    Payload args;
    std::string expected;
  } cases[] = {
      {"plugin:image|from_bytes", Bytes(largest), over},
      {"plugin:image|from_bytes", Bytes(declared), over},
      {"plugin:image|from_bytes", Bytes(wider), "images are at most 1024 pixels on a side"},
      {"plugin:image|from_bytes", Bytes(not_first), "the bytes are not a PNG image"},
      {"plugin:image|new", json{{"width", 1025}, {"height", 1}, {"rgba", json::array()}},
       "images are at most 1024 pixels on a side"},
      {"plugin:image|new", json{{"width", 1024}, {"height", 1024}, {"rgba", json::array()}}, over},
      // A menu item's icon is a copy of the image: counted as well.
      {"plugin:menu|new", json{{"kind", "IconMenuItem"}, {"options", {{"icon", kept[0]}}}},
       "this window's resources would take " + std::to_string(fit * each + each + 1 /* its id, "8" */) +
           " bytes, at most " + std::to_string(commands::kMaxWindowBytes)},
  };
  const commands::Usage before = usage();
  for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args).text, c.expected) << c.command;
  EXPECT_EQ(usage().bytes, before.bytes);
  EXPECT_EQ(resources(), fit);

  // Pixels are read out as they are, written once into the answer.
  const Answer pixels = call("plugin:image|rgba", json{{"rid", kept[0]}});
  ASSERT_TRUE(pixels.ok);
  // 1024 * 1024 * 4 values, each "7,", give two characters per value. Dropping the last comma and
  // adding two brackets makes 2n + 1.
  EXPECT_EQ(pixels.text.size(), std::size_t(kMaxImageSide) * kMaxImageSide * 4 * 2 + 1);
  EXPECT_EQ(pixels.text.substr(0, 6), "[7,7,7");
  // Another window has a budget of its own; the page that goes frees its own.
  ASSERT_TRUE(call("plugin:image|from_bytes", Bytes(largest), "chat_popup_1").ok);
  app.backend.inject_window_event(WindowEvent{WindowEvent::Kind::page_changed, "main", {}, nullptr});
  // usage() reads main, whose page change freed all its bytes.
  EXPECT_EQ(usage().bytes, 0u);
  ASSERT_TRUE(call("plugin:image|from_bytes", Bytes(largest)).ok);
}

TEST_F(PageResourcesTest, AShownMenuIsBoundedInBytesAndAChangePastThemIsUndone) {
  const std::string too_big = "a menu shows at most 8388608 bytes of texts and icons";
  // An icon of 4 MiB of pixels.
  const auto pic = value("plugin:image|from_bytes", {{"bytes", stored_png(kMaxImageSide, kMaxImageSide, 1)}});
  const auto icon = menu("IconMenuItem", {{"text", "그림"}, {"icon", pic}});
  // The same icon twice shows more than 8 MiB, counting repeats, so popup and tray are both
  // refused.
  const auto twice = menu("Menu", {{"items", json::array({icon, icon})}});
  app.backend.set_visible("main", true);
  EXPECT_EQ(error("plugin:menu|popup", {{"rid", twice}}), too_big);
  EXPECT_EQ(error("plugin:tray|new", {{"options", {{"menu", twice}}}}), too_big);
  const auto once = menu("Menu", {{"items", json::array({icon})}});
  value("plugin:menu|popup", {{"rid", once}});
  // The tray is made over the one-icon menu, whose size the changes below are checked against.
  const auto t = tray({{"menu", once}});
  // Changes that would make the tray's menu too large are undone.
  EXPECT_EQ(error("plugin:menu|set_text", {{"rid", icon}, {"text", std::string(5u << 20, 'x')}}), too_big);
  EXPECT_EQ(error("plugin:menu|set_accelerator", {{"rid", icon}, {"accelerator", std::string(5u << 20, 'x')}}),
            too_big);
  // A second copy of the icon item would double its pixels in what the tray shows.
  EXPECT_EQ(error("plugin:menu|append", {{"rid", once}, {"items", icon}}), too_big);
  EXPECT_TRUE(value("plugin:menu|text", {{"rid", icon}}) == "그림");
  EXPECT_TRUE(app.backend.tray_state(tray_id(t))->tray.menu.items.at(0).accelerator.empty());
  EXPECT_EQ(value("plugin:menu|items", {{"rid", once}}).size(), 1u);
  // Without its icon the item is small enough to appear twice, and the tray shows both.
  value("plugin:menu|set_icon", {{"rid", icon}, {"icon", nullptr}});
  value("plugin:menu|append", {{"rid", once}, {"items", icon}});
  EXPECT_EQ(app.backend.tray_state(tray_id(t))->tray.menu.items.size(), 2u);
}

TEST(ResourceTableTest, ImagesBeingDecodedHoldTheirPlaceUntilAddedOrGivenBack) {
  // Uses the table directly: a reservation takes budget before any decoding and yields a ticket.
  commands::ResourceTable t;
  const std::size_t largest = std::size_t(kMaxImageSide) * kMaxImageSide * 4;
  const std::size_t each = largest + commands::kResourceBytes;
  std::vector<std::uint64_t> tickets;
  // Reserves as many largest images as the budget holds, 7, as computed in the test above.
  for (std::size_t i = 0; i < commands::kMaxWindowBytes / each; ++i) {
    auto ticket = t.reserve_image("main", largest);
    ASSERT_TRUE(ticket) << ticket.error_text();
    tickets.push_back(*ticket);
  }
  EXPECT_EQ(
      t.reserve_image("main", largest).error_text(),
      "this window's resources would take " + std::to_string((tickets.size() + 1) * each) + " bytes, at most 33554432");
  // A ticket used: the image takes its place, whatever its size.
  auto small =
      t.add_reserved(tickets[0], commands::Resource{commands::ResourceKind::image, "main", Image{1, 1, {1, 2, 3, 4}}});
  ASSERT_TRUE(small);
  EXPECT_EQ(t.usage("main").bytes, (tickets.size() - 1) * each + commands::kResourceBytes + 4);
  // Giving a ticket back frees its whole reservation.
  t.give_back("main", tickets[1]);
  EXPECT_EQ(t.usage("main").bytes, (tickets.size() - 2) * each + commands::kResourceBytes + 4);
  // The page goes while the rest are decoded: their images are not kept, nor counted.
  EXPECT_TRUE(t.erase_owner("main").empty());
  // The budget is free again after the erase.
  EXPECT_TRUE(t.reserve_image("main", largest));
  // An old ticket cannot add its image once its owner is gone.
  EXPECT_EQ(
      t.add_reserved(tickets[2], commands::Resource{commands::ResourceKind::image, "main", Image{1, 1, {0, 0, 0, 0}}})
          .error_text(),
      "the page that made the image is gone");
  EXPECT_EQ(t.size(), 0u);
  // Only the reservation made after the erase is counted.
  EXPECT_EQ(t.usage("main").bytes, each);
}

TEST_F(PageResourcesTest, PixelsAreReadAsTheyAre) {
  std::vector<int> all(256);
  for (int i = 0; i < 256; ++i) all[std::size_t(i)] = i;
  // 8 x 8 x 4 = 256 values, 0 through 255, so every byte value is read back in place.
  const auto rid = value("plugin:image|new", {{"width", 8}, {"height", 8}, {"rgba", all}});
  // The answer text must equal the plain JSON array of the same numbers.
  EXPECT_EQ(call("plugin:image|rgba", json{{"rid", rid}}).text, json(all).dump());
  const auto png = stored_png(3, 2, 200);
  const auto decoded = value("plugin:image|from_bytes", {{"bytes", png}});
  // A 3 x 2 stored PNG decodes to 24 channels, all 200.
  EXPECT_EQ(value("plugin:image|rgba", {{"rid", decoded}}), json(std::vector<int>(3 * 2 * 4, 200)));
}

long resident_kib() {
  // The second field of /proc/self/statm is the resident set in pages, converted here to KiB with
  // the system page size.
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

TEST_F(PageResourcesTest, TenThousandMakeAndCloseCyclesLeaveNothingBehind) {
  // One cycle makes an image, an icon item holding it, a menu and a tray using both, then closes
  // them all.
  auto cycle = [&] {
    const auto pic = image(7);
    const auto item = menu("IconMenuItem", {{"text", "항목"}, {"icon", pic}});
    const auto root = menu("Menu", {{"items", json::array({item})}});
    const auto t = tray({{"menu", root}, {"icon", pic}});
    for (auto rid : {t, root, item, pic}) value("plugin:resources|close", {{"rid", rid}});
    app.backend.clear_log();  // the test backend's own record would grow otherwise
  };
  // Warm-up cycles run before the baseline is read, so growth from first use is not counted.
  for (int i = 0; i < 1000; ++i) cycle();
  const long before = resident_kib();
  for (int i = 0; i < 10000; ++i) cycle();
  const long growth = resident_kib() - before;
  // The growth is kept as a test property for reports.
  RecordProperty("rss_growth_kib", std::to_string(growth));
  std::printf("resident set after 1,000 warm-up cycles: %ld KiB; growth over 10,000 more: %ld KiB\n", before, growth);
  // Every resource made in the cycles was closed.
  EXPECT_EQ(commands::page_resources(app.app())->with([](commands::ResourceTable& t) { return t.size(); }), 0u);
  EXPECT_TRUE(app.backend.tray_ids().empty());
  // 10,000 further cycles may add less than 2 MiB to the resident set.
  EXPECT_LT(growth, 2048);
}

}  // namespace
}  // namespace parlune::fw
