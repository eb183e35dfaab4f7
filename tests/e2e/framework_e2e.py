"""The framework's page commands in the real program under Xvfb, called by service pages
through the real bridge: every granted framework key, window facts against what the X
server reports, and events between windows.

Usage: framework_e2e.py PROGRAM SERVICE_ORIGIN OUT_DIR SCENARIO (as e2e_test.py).
"""

import json
import re

import e2e_test  # reads the same command line
import xharness
from e2e_test import Program
from fake_service import page
from popup_test import Display

NOT_FOUND = "Command {} not found"


def is_int(v):
    return isinstance(v, int) and not isinstance(v, bool)


def is_text(v):
    return isinstance(v, str)


def is_bool(v):
    return isinstance(v, bool)


def is_null(v):
    return v is None


def is_size(v):
    return isinstance(v, dict) and set(v) == {"width", "height"} and all(is_int(x) and x >= 0 for x in v.values())


def is_position(v):
    return isinstance(v, dict) and set(v) == {"x", "y"} and all(is_int(x) for x in v.values())


def is_monitor(v):
    return (isinstance(v, dict) and set(v) == {"name", "position", "size", "scaleFactor"}
            and is_position(v["position"]) and is_size(v["size"]) and v["scaleFactor"] > 0)


def is_monitors(v):
    return isinstance(v, list) and len(v) >= 1 and all(is_monitor(m) for m in v)


def is_list(v):
    return isinstance(v, list)


ANY = None  # the page-resources groups: any answer but "not found"

# Every granted framework key, in the grant table's order: the arguments the page
# sends and what the answer must look like (a value check, or ANY for the groups whose
# shapes another table checks). `$rid` is an image the walk made first.
WALK = [
    ("plugin:app|bundle_type", {}, is_null),
    ("plugin:app|framework_version", {}, is_text),
    ("plugin:app|identifier", {}, lambda v: v == "com.drovane.talk"),
    ("plugin:app|name", {}, is_text),
    ("plugin:app|register_listener", {"event": "reopen"}, is_int),
    ("plugin:app|remove_listener", {"event": "reopen", "id": 1}, is_null),
    ("plugin:app|supports_multiple_windows", {}, lambda v: v is True),
    ("plugin:app|version", {}, lambda v: re.fullmatch(r"\d+\.\d+\.\d+.*", v) is not None),
    ("plugin:autostart|enable", {}, is_null),
    ("plugin:autostart|is_enabled", {}, lambda v: v is True),
    ("plugin:autostart|disable", {}, is_null),
    ("plugin:event|emit", {"event": "walk", "payload": 1}, is_null),
    ("plugin:event|emit_to", {"target": "main", "event": "walk"}, is_null),
    ("plugin:event|listen", {"event": "walk"}, is_int),
    ("plugin:event|unlisten", {"event": "walk", "eventId": 1}, is_null),
    ("plugin:image|from_bytes", {"bytes": [1, 2, 3]}, ANY),
    ("plugin:image|from_path", {"path": "/nonexistent.png"}, ANY),
    ("plugin:image|new", {"rgba": [1, 2, 3, 4], "width": 1, "height": 1}, ANY),
    ("plugin:image|rgba", {"rid": "$rid"}, ANY),
    ("plugin:image|size", {"rid": "$rid"}, ANY),
] + [("plugin:menu|" + n, {}, ANY) for n in (
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
    "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
    "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
    "text")] + [
    ("plugin:notification|batch", {"notifications": [{"title": "a"}]}, ANY),
    ("plugin:notification|cancel", {"notifications": [1]}, is_null),
    ("plugin:notification|check_permissions", {}, lambda v: v == "granted"),
    ("plugin:notification|create_channel", {"id": "c", "name": "c"}, is_null),
    ("plugin:notification|delete_channel", {"id": "c"}, is_null),
    ("plugin:notification|get_active", {}, is_list),
    ("plugin:notification|get_pending", {}, is_list),
    ("plugin:notification|is_permission_granted", {}, lambda v: v is True),
    ("plugin:notification|list_channels", {}, is_list),
    ("plugin:notification|notify", {"options": {"title": "a"}}, ANY),  # no notification service here
    ("plugin:notification|permission_state", {}, lambda v: v == "granted"),
    ("plugin:notification|register_action_types", {"types": []}, is_null),
    ("plugin:notification|register_listener", {"event": "actionPerformed"}, is_int),
    ("plugin:notification|remove_active", {"notifications": []}, is_null),
    ("plugin:notification|request_permission", {}, lambda v: v == "granted"),
    ("plugin:notification|show", {"options": {"title": "a"}}, ANY),
    ("plugin:path|basename", {"path": "/a/b.txt"}, lambda v: v == "b.txt"),
    ("plugin:path|dirname", {"path": "/a/b.txt"}, lambda v: v == "/a"),
    ("plugin:path|extname", {"path": "/a/b.txt"}, lambda v: v == "txt"),
    ("plugin:path|is_absolute", {"path": "a/b"}, lambda v: v is False),
    ("plugin:path|join", {"paths": ["/a", "b"]}, lambda v: v == "/a/b"),
    ("plugin:path|normalize", {"path": "/a/../b/"}, lambda v: v == "/b"),
    ("plugin:path|resolve", {"paths": ["/a", "../b"]}, lambda v: v == "/b"),
    ("plugin:path|resolve_directory", {"directory": 21}, lambda v: v.startswith("/")),
    ("plugin:resources|close", {"rid": "$rid"}, ANY),
    ("plugin:shell|open", {"path": "mailto:walk"}, ANY),  # no mail handler in the private home
] + [("plugin:tray|" + n, {}, ANY) for n in (
    "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
    "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible")] + [
    ("plugin:webview|get_all_webviews", {}, lambda v: {"label": "main", "windowLabel": "main"} in v),
    ("plugin:webview|internal_toggle_devtools", {}, is_null),
    ("plugin:webview|webview_position", {}, lambda v: v == {"x": 0, "y": 0}),
    ("plugin:webview|webview_size", {}, is_size),
    ("plugin:window|activity_name", {}, is_null),
    ("plugin:window|available_monitors", {}, is_monitors),
    ("plugin:window|current_monitor", {}, is_monitor),
    ("plugin:window|cursor_position", {}, is_position),
    ("plugin:window|get_all_windows", {}, lambda v: "main" in v and "notif_popup" in v),
    ("plugin:window|inner_position", {}, is_position),
    ("plugin:window|inner_size", {}, lambda v: v == {"width": 420, "height": 700}),
    ("plugin:window|internal_toggle_maximize", {}, is_null),
    ("plugin:window|is_always_on_top", {}, lambda v: v is False),
    ("plugin:window|is_closable", {}, is_bool),
    ("plugin:window|is_decorated", {}, lambda v: v is False),  # the service page draws its own
    ("plugin:window|is_enabled", {}, lambda v: v is True),
    ("plugin:window|is_focused", {}, is_bool),
    ("plugin:window|is_fullscreen", {}, lambda v: v is False),
    ("plugin:window|is_maximizable", {}, is_bool),
    ("plugin:window|is_maximized", {}, is_bool),
    ("plugin:window|is_minimizable", {}, is_bool),
    ("plugin:window|is_minimized", {}, lambda v: v is False),
    ("plugin:window|is_resizable", {}, lambda v: v is True),
    ("plugin:window|is_visible", {}, lambda v: v is True),
    ("plugin:window|minimize", {}, is_null),
    ("plugin:window|monitor_from_point", {"x": 1, "y": 1}, is_monitor),
    ("plugin:window|outer_position", {}, is_position),
    ("plugin:window|outer_size", {}, is_size),
    ("plugin:window|primary_monitor", {}, is_monitor),
    ("plugin:window|scale_factor", {}, lambda v: v >= 1),
    ("plugin:window|scene_identifier", {}, is_null),
    ("plugin:window|set_focus", {}, is_null),
    ("plugin:window|show", {}, is_null),
    ("plugin:window|theme", {}, lambda v: v in ("light", "dark")),
    ("plugin:window|title", {}, lambda v: v == "파를룬"),
    ("plugin:window|toggle_maximize", {}, is_null),
    # last: the walk's page hides its own window, then shows it again
    ("plugin:window|hide", {}, is_null),
    ("plugin:window|is_visible", {}, lambda v: v is False),
    ("plugin:window|show", {}, is_null),
]


class Framework(e2e_test.EndToEnd):
    def test_framework_walk(self):
        """Every granted framework key answers through the bridge with its documented shape."""
        self.assertEqual(len({key for key, _, _ in WALK}), 117)
        calls = json.dumps([[key, args] for key, args, _ in WALK])
        self.service.page("/login", page("""
          const b = window.__PARLUNE__;
          const made = await outcome(b.invoke('plugin:image|new', { rgba: [1, 2, 3, 4], width: 1, height: 1 }));
          const answers = [];
          for (const [key, args] of """ + calls + """) {
            for (const k in args) if (args[k] === '$rid') args[k] = made.value;
            answers.push(await outcome(b.invoke(key, args)));
          }
          report('walk', answers);"""))
        Program(self)
        answers = self.result("walk")
        for (key, args, shape), answer in zip(WALK, answers):
            with self.subTest(key=key):
                self.assertNotEqual(answer.get("error"), NOT_FOUND.format(key))
                if "error" in answer:
                    self.assertEqual(answer["type"], "string")
                    self.assertIs(shape, ANY, f"{key} failed: {answer['error']}")
                elif shape is not ANY:
                    self.assertTrue(shape(answer["value"]), f"{key} {args}: {answer['value']!r}")

    def test_window_facts(self):
        """What a page learns of its window agrees with what the X server and the window manager say."""
        self.service.page("/login", page("""
          const b = window.__PARLUNE__;
          const ask = async (name) => (await outcome(b.invoke('plugin:window|' + name))).value;
          await b.invoke('plugin:window|set_focus');
          await until('asked');
          const facts = {};
          for (const name of ['inner_size', 'outer_size', 'inner_position', 'outer_position', 'title',
                              'is_focused', 'is_maximized', 'is_decorated', 'scale_factor', 'current_monitor',
                              'cursor_position'])
            facts[name] = await ask(name);
          report('facts', facts);
          await until('maximize');
          await b.invoke('plugin:window|toggle_maximize');
          await until('maximized');
          report('maximized', { is_maximized: await ask('is_maximized'), inner_size: await ask('inner_size') });"""))
        app = Display(self, wm=True)
        main = app.titled("파를룬")
        self.assertIsNotNone(main)
        xharness.run(app.env, "xdotool", "mousemove", "37", "41")
        self.assertTrue(xharness.wait_until(lambda: app.active_window() == main))
        self.service.signal("asked")
        facts = self.result("facts")

        geometry = xwininfo(app, main)
        left, right, top, bottom = frame_extents(app, main)
        self.assertEqual(facts["inner_size"], {"width": geometry["width"], "height": geometry["height"]})
        self.assertEqual(facts["inner_position"], {"x": geometry["x"], "y": geometry["y"]})
        self.assertEqual(facts["outer_size"], {"width": geometry["width"] + left + right,
                                               "height": geometry["height"] + top + bottom})
        self.assertEqual(facts["outer_position"], {"x": geometry["x"] - left, "y": geometry["y"] - top})
        self.assertEqual(facts["title"], xprop(app, main, "_NET_WM_NAME").split(" = ", 1)[1].strip('"'))
        self.assertTrue(facts["is_focused"])
        self.assertFalse(facts["is_maximized"])
        self.assertFalse(facts["is_decorated"])
        self.assertEqual(facts["scale_factor"], 1)
        screen = xwininfo(app, "root")
        self.assertEqual(facts["current_monitor"]["size"], {"width": screen["width"], "height": screen["height"]})
        self.assertEqual(facts["cursor_position"], {"x": 37, "y": 41})

        self.service.signal("maximize")
        self.assertTrue(xharness.wait_until(
            lambda: "_NET_WM_STATE_MAXIMIZED_VERT" in xprop(app, main, "_NET_WM_STATE")))
        self.service.signal("maximized")
        maximized = self.result("maximized")
        self.assertTrue(maximized["is_maximized"])
        geometry = xwininfo(app, main)
        self.assertEqual(maximized["inner_size"], {"width": geometry["width"], "height": geometry["height"]})

    def test_events(self):
        """A page in main listens; a pop-up emits to main, to itself and to all; unlisten stops
        delivery; a page of another origin hears nothing."""
        self.service.page("/login", page("""
          const b = window.__PARLUNE__;
          const heard = [];
          const unlisten = await b.listen('ping', (e) => { heard.push(e.payload); report('main_heard', heard); });
          await b.listen('done', (e) => report('main_done', { heard, done: e.payload }));
          report('main_listening', true);
          await until('open_popup');
          report('open', await outcome(b.invoke('open_chat_popup', { url: '@SERVICE@/ev?topic=ev', title: 'ev' })));
          await until('unlisten');
          await unlisten();
          report('main_unlistened', true);
          await until('open_foreign');
          report('open_foreign', await outcome(b.invoke('open_chat_popup',
              { url: '@SERVICE@/leaving?topic=leaving', title: 'leaving' })));
          await until('emit_all');
          report('emit_all', await outcome(b.emit('secret', 'for listeners only')));
          report('main_after_all', true);"""))
        self.service.page("/ev", page("""
          const b = window.__PARLUNE__;
          await b.invoke('show_self');
          const heard = [];
          await b.listen('ping', (e) => { heard.push(e.payload); report('popup_heard', heard); });
          report('to_main', await outcome(b.emitTo('main', 'ping', { n: 1, text: '안녕' })));
          report('to_self', await outcome(b.emitTo('chat_popup_1', 'ping', 2)));
          report('to_all', await outcome(b.emit('ping', 3)));
          await until('after_unlisten');
          await b.emit('ping', 4);
          await b.emitTo('main', 'done', 'end');"""))
        # A service page that listens, then leaves for another site; that site's page
        # takes over the delivery hook and listens too.
        self.service.page("/leaving", page("""
          const b = window.__PARLUNE__;
          await b.invoke('show_self');
          await b.listen('secret', () => report('leaving_heard', true));
          location.href = '@FOREIGN@/foreign_events.html';"""))
        self.service.page("/foreign_events.html", page("""
          const b = window.__PARLUNE__;
          const caught = [];
          b.__deliver = function () { caught.push(Array.from(arguments)); };
          report('foreign_listen', await outcome(b.invoke('plugin:event|listen', { event: 'secret' })));
          await until('foreign_check');
          report('foreign_caught', caught);"""))
        Program(self)
        self.assertTrue(self.result("main_listening"))
        self.service.signal("open_popup")
        self.assertEqual(self.result("open"), {"value": None})
        for name in ("to_main", "to_self", "to_all"):
            self.assertEqual(self.result(name), {"value": None}, name)
        self.assertTrue(self.service.wait_until(lambda r: r.get("main_heard") == [{"n": 1, "text": "안녕"}, 3]))
        self.assertTrue(self.service.wait_until(lambda r: r.get("popup_heard") == [2, 3]))

        self.service.signal("unlisten")
        self.assertTrue(self.result("main_unlistened"))
        self.service.signal("after_unlisten")
        self.assertEqual(self.result("main_done"), {"heard": [{"n": 1, "text": "안녕"}, 3], "done": "end"})
        self.assertTrue(self.service.wait_until(lambda r: r.get("popup_heard") == [2, 3, 4]))

        self.service.signal("open_foreign")
        self.assertEqual(self.result("open_foreign"), {"value": None})
        self.assertEqual(self.result("foreign_listen"), e2e_test.refused("plugin:event|listen"))
        self.service.signal("emit_all")
        self.assertEqual(self.result("emit_all"), {"value": None})
        self.assertTrue(self.result("main_after_all"))
        self.service.signal("foreign_check")
        self.assertEqual(self.result("foreign_caught"), [])
        self.assertNotIn("leaving_heard", self.service.results)


def xwininfo(app, window):
    """The window's inner area on the screen: x, y, width, height."""
    out = xharness.run(app.env, "xwininfo", *(["-root"] if window == "root" else ["-id", str(window)])).stdout
    field = lambda name: int(re.search(name + r":\s+(-?\d+)", out).group(1))  # noqa: E731
    return {"x": field("Absolute upper-left X"), "y": field("Absolute upper-left Y"),
            "width": field("Width"), "height": field("Height")}


def xprop(app, window, name):
    return xharness.run(app.env, "xprop", "-id", str(window), name).stdout.strip()


def frame_extents(app, window):
    """What the window manager draws around the window: left, right, top, bottom."""
    line = xprop(app, window, "_NET_FRAME_EXTENTS")
    if "=" not in line:  # none drawn
        return 0, 0, 0, 0
    return tuple(int(v) for v in line.split("=", 1)[1].split(","))


if __name__ == "__main__":
    e2e_test.run_scenario(Framework)
