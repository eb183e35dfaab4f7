"""The GTK backend under Xvfb, driven through the probe and observed with X tools.

Usage: gtk_backend_test.py PROBE OUT_DIR SCENARIO DRAG_SOURCE
"""

import base64
import collections
import os
import json
import queue
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xharness  # noqa: E402

PROBE, OUT_DIR, DRAG_SOURCE = sys.argv[1], sys.argv[2], sys.argv[4]
LABELS = ["main"] + [f"chat_popup_{n}" for n in range(1, 6)] + ["notif_popup"]


class Probe:
    """The probe program: one request per line in, one answer (or event) per line out."""

    def __init__(self, env, *args):
        self.proc = subprocess.Popen([PROBE, *args], env=xharness.our_program(env), stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, bufsize=1)
        self.answers, self.events = queue.Queue(), queue.Queue()
        self.messages = collections.deque(maxlen=xharness.TAIL_LINES)
        xharness.watch(self.proc, "the probe", lambda: "\n".join(self.messages))
        threading.Thread(target=self._read, daemon=True).start()
        threading.Thread(target=self._read_messages, daemon=True).start()
        assert self.answer(60) == "ready", "probe did not start"

    def _read(self):
        for line in self.proc.stdout:
            line = line.rstrip("\n")
            (self.events if line.startswith("event ") else self.answers).put(line)
        self.answers.put(None)
        self.events.put(None)

    def _read_messages(self):
        """Its messages (a GLib critical, say) go into the test's output; the last are kept."""
        for line in self.proc.stderr:
            sys.stderr.write(line)
            self.messages.append(line.rstrip("\n"))

    def _next(self, lines, timeout):
        line = lines.get(timeout=timeout)
        if line is None:  # the probe has closed its output: it has ended, or is ending
            lines.put(None)
            self.proc.wait(10)
            xharness.check_alive()
            raise AssertionError(f"the probe {xharness.describe_end(self.proc.returncode)} without answering")
        return line

    def answer(self, timeout=30):
        return self._next(self.answers, timeout)

    def ask(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        return self.answer()

    def ok(self, line):
        reply = self.ask(line)
        assert reply.startswith("ok"), f"{line!r} -> {reply!r}"
        return reply[3:]

    def event(self, timeout=10):
        return self._next(self.events, timeout)

    def handle(self, label):
        return int(self.ok(f"op {label} native_handle"))

    def wait_title(self, label, title):
        return xharness.wait_until(lambda: self.ask(f"js {label} document.title") == "ok " + title)

    def close(self):
        xharness.unwatch(self.proc)
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(10)


def web_processes(root):
    """The web processes under `root`."""
    return [pid for pid in xharness.descendants(root) if xharness.comm(pid).startswith("WebKitWebProces")]


class GtkBackendTest(unittest.TestCase):
    MODE = ()

    def setUp(self):
        _, env = xharness.private_home(self)  # first, so it goes last
        self.x = xharness.Xvfb()
        self.addCleanup(self.x.close)
        self.env = self.x.env(env)
        self.probe = Probe(self.env, *self.MODE)
        self.addCleanup(self.probe.close)
        self.ids = {label: self.probe.handle(label) for label in LABELS if label != "main" or not self.MODE}

    def focused(self):
        out = xharness.run(self.env, "xdotool", "getwindowfocus").stdout.strip()
        return int(out) if out.isdigit() else None

    def info(self, label):
        return xharness.window_info(self.env, self.ids[label])

    def test_windows(self):
        """Each window as its entry fixes it: main shown and centred, the six others unmapped."""
        main = xharness.wait_until(lambda: (i := self.info("main")) and i["map"] == "IsViewable" and i)
        self.assertEqual((main["width"], main["height"]), (420, 700))
        self.assertEqual((main["x"], main["y"]), ((1280 - 420) // 2, (1024 - 700) // 2))
        # No decorations: the motif hints ask for none.
        self.assertIn("= 0x2, 0x0, 0x0", xharness.prop(self.env, self.ids["main"], "_MOTIF_WM_HINTS"))
        self.assertIn('"파를룬"', xharness.prop(self.env, self.ids["main"], "_NET_WM_NAME"))
        self.assertIn("minimum size: 360 by 600", xharness.prop(self.env, self.ids["main"], "WM_NORMAL_HINTS"))
        # It takes the keyboard focus when it is created.
        self.assertTrue(xharness.wait_until(lambda: self.focused() == self.ids["main"]))
        for label in LABELS[1:]:
            self.assertEqual(self.info(label)["map"], "IsUnMapped", label)
            self.assertEqual(self.probe.ok(f"op {label} is_visible"), "false")
        self.assertEqual(self.probe.ok("op main is_visible"), "true")
        popup = self.ids["chat_popup_3"]
        self.assertIn('"채팅"', xharness.prop(self.env, popup, "_NET_WM_NAME"))
        self.probe.ok("op chat_popup_3 show")  # size hints are published when a window is mapped
        self.assertTrue(xharness.wait_until(
            lambda: "minimum size: 360 by 500" in xharness.prop(self.env, popup, "WM_NORMAL_HINTS")))

        # The toast: fixed size, above others, no taskbar entry, takes no focus when shown.
        self.probe.ok("op notif_popup show")
        toast = xharness.wait_until(lambda: (i := self.info("notif_popup")) and i["map"] == "IsViewable" and i)
        self.assertEqual((toast["width"], toast["height"]), (360, 86))
        state = xharness.prop(self.env, self.ids["notif_popup"], "_NET_WM_STATE")
        self.assertIn("_NET_WM_STATE_ABOVE", state)
        self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", state)
        self.assertIn("_NET_WM_USER_TIME(CARDINAL) = 0", xharness.prop(self.env, self.ids["notif_popup"],
                                                                        "_NET_WM_USER_TIME"))
        hints = xharness.prop(self.env, self.ids["notif_popup"], "WM_NORMAL_HINTS")
        self.assertIn("minimum size: 360 by 86", hints)
        self.assertIn("maximum size: 360 by 86", hints)

    def test_requests(self):
        """Requests from another thread take effect; their answers come back to it."""
        self.probe.ok("op chat_popup_1 show")
        shown = xharness.wait_until(lambda: (i := self.info("chat_popup_1")) and i["map"] == "IsViewable" and i)
        self.assertEqual((shown["width"], shown["height"], shown["x"]), (420, 700, 430))
        self.assertEqual(self.probe.ok("op chat_popup_1 is_visible"), "true")
        self.probe.ok("op chat_popup_1 set_focus")
        self.assertTrue(xharness.wait_until(lambda: self.focused() == self.ids["chat_popup_1"]))
        self.probe.ok("op chat_popup_1 set_position 100 50")
        self.assertTrue(xharness.wait_until(lambda: (i := self.info("chat_popup_1"))["x"] == 100 and i["y"] == 50))
        self.probe.ok("op chat_popup_1 set_title 대화 3")
        self.assertTrue(xharness.wait_until(
            lambda: '"대화 3"' in xharness.prop(self.env, self.ids["chat_popup_1"], "_NET_WM_NAME")))
        self.probe.ok("op chat_popup_1 hide")
        self.assertTrue(xharness.wait_until(lambda: self.info("chat_popup_1")["map"] == "IsUnMapped"))
        self.assertEqual(self.probe.ok("op chat_popup_1 is_visible"), "false")

        self.probe.ok("op chat_popup_2 set_always_on_top true")
        self.probe.ok("op chat_popup_2 show")
        self.assertTrue(xharness.wait_until(
            lambda: "_NET_WM_STATE_ABOVE" in xharness.prop(self.env, self.ids["chat_popup_2"], "_NET_WM_STATE")))

        self.assertEqual(self.probe.ok("op main primary_monitor"), "0 0 1280 1024 1")
        self.assertEqual(self.probe.ask("op nope show"), "error window not found: nope")

        # Pages come from the local page origin; the navigation hook can refuse a move.
        self.assertTrue(self.probe.wait_title("main", "probe main"))
        self.assertEqual(self.probe.ok("op main current_url"), "parlune://app.localhost/index.html")
        self.probe.ok("op main navigate parlune://app.localhost/second.html")
        self.assertTrue(self.probe.wait_title("main", "probe second"))
        second = "parlune://app.localhost/second.html"
        for target, request in (("blocked.html", "op main navigate {}"),
                                ("blocked-too.html", "js main location.href = '{}'")):
            self.probe.ok(request.format("parlune://app.localhost/" + target))
            self.assertEqual(self.probe.event(), "event navigation_refused parlune://app.localhost/" + target)
            self.stays_on("main", second, "probe second")
        self.assertTrue(self.probe.ask("op main navigate not a url").startswith("error "))
        # A navigation that cannot complete leaves the page in place, with no error page.
        self.probe.ok("op main navigate http://127.0.0.1:47999/unreachable")
        self.stays_on("main", second, "probe second")
        # A path of no page is served the start page; another host of the scheme nothing.
        self.probe.ok("op main navigate parlune://app.localhost/no/such/page")
        self.assertTrue(self.probe.wait_title("main", "probe main"))
        self.assertTrue(self.probe.wait_title("chat_popup_4", "probe popup"))
        popup_page = self.probe.ok("op chat_popup_4 current_url")
        self.probe.ok("op chat_popup_4 navigate parlune://elsewhere.example/index.html")
        self.stays_on("chat_popup_4", popup_page, "probe popup")
        self.probe.ok("op main eval_script document.title = 'changed by eval'")
        self.assertTrue(self.probe.wait_title("main", "changed by eval"))

    def stays_on(self, label, url, title):
        """After a navigation that must not complete: the address, which shows the target while
        its load is under way, comes back to `url`, and the page titled `title` is still there."""
        self.assertTrue(xharness.wait_until(lambda: self.probe.ok(f"op {label} current_url") == url),
                        self.probe.ok(f"op {label} current_url"))
        self.assertEqual(self.probe.ask(f"js {label} document.title"), "ok " + title)

    def test_events(self):
        """Close requests, tray clicks and menu picks reach the application; the loop ends cleanly."""
        self.probe.ok("close chat_popup_1")
        self.assertEqual(self.probe.event(), "event close_requested chat_popup_1")
        self.assertEqual(self.probe.ok("op chat_popup_1 is_visible"), "false")  # kept: the handler prevented it
        # Not prevented: the window closes for good.
        self.probe.ok("close notif_popup")
        self.assertEqual(self.probe.event(), "event close_requested notif_popup")
        self.assertEqual(self.probe.ask("op notif_popup is_visible"), "error window not found: notif_popup")
        self.assertTrue(xharness.wait_until(lambda: xharness.window_info(self.env, self.ids["notif_popup"]) is None))

        self.assertEqual(self.probe.ok("tray_tooltip"), "파를룬")
        for press, expected, menu in (("1 single", "click left down", ""), ("3 single", "click right down", "menu_shown"),
                                      ("1 double", "double_click left down", ""), ("2 release", "click middle up", "")):
            self.assertEqual(self.probe.ok(f"tray_press {press}"), menu)
            self.assertEqual(self.probe.event(), "event tray " + expected)
        self.probe.ok("menu 0")
        self.assertEqual(self.probe.event(), "event menu show")

        self.probe.ok("exit 7")
        self.assertEqual(self.probe.answer(), "after-exit error the event loop has ended")
        self.assertEqual(self.probe.proc.wait(30), 7)

    def call(self, label, expression):
        """The outcome of a page call as the page sees it: its JSON value, or its rejection."""
        body = ("try { return 'value ' + JSON.stringify(await " + expression + "); }"
                " catch (e) { return 'rejected ' + typeof e + ' ' + e; }")
        reply = self.probe.ask(f"await {label} {body}")
        self.assertTrue(reply.startswith("ok "), reply)
        return reply[3:]

    def test_bridge(self):
        """Pages call the shell through window.__PARLUNE__; caller and origin come from the view."""
        for label, title in (("main", "probe main"), ("chat_popup_1", "probe popup")):
            self.assertTrue(self.probe.wait_title(label, title), label)
        self.assertEqual(self.call("main", "__PARLUNE__.window.isVisible()"), "value true")
        self.assertEqual(self.call("chat_popup_1", "__PARLUNE__.window.isVisible()"), "value false")
        self.assertEqual(self.call("chat_popup_1", "__PARLUNE__.window.show()"), "value null")
        self.assertTrue(xharness.wait_until(lambda: self.info("chat_popup_1")["map"] == "IsViewable"))
        self.assertEqual(self.call("chat_popup_1", "__PARLUNE__.window.hide()"), "value null")
        self.assertTrue(xharness.wait_until(lambda: self.info("chat_popup_1")["map"] == "IsUnMapped"))
        self.assertEqual(self.info("main")["map"], "IsViewable")

        # Refusals reach the page as plain strings.
        self.assertEqual(self.call("main", "__PARLUNE__.invoke('plugin:window|close')"),
                         "rejected string Command plugin:window|close not allowed by ACL")
        self.assertEqual(self.call("main", "__PARLUNE__.invoke('plugin:path|basename')"),
                         "rejected string invalid args `path` for command `plugin:path|basename`: "
                         "command plugin:path|basename missing required key path")
        self.assertEqual(self.call("main", "__PARLUNE__.clipboard.readText()"),
                         "rejected string Command plugin:clipboard-manager|read_text not allowed by ACL")
        self.assertEqual(self.call("main", "__PARLUNE__.shell.open('file:///etc/passwd')"),
                         "rejected string the target is refused: it must match "
                         "^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+")

        # What reaches the shell: the view's own label and origin, whatever the page claims.
        echo = json.loads(self.call("chat_popup_1", "__PARLUNE__.invoke('get_pending_nav', "
                                    "{label: 'main', origin: 'https://talk.drovane.com', 한: '글'})")[6:])
        self.assertEqual(echo, {"label": "chat_popup_1", "origin": "local",
                                "args": {"label": "main", "origin": "https://talk.drovane.com", "한": "글"}})
        echo = json.loads(self.call("main", "__PARLUNE__.invoke('get_pending_nav')")[6:])
        self.assertEqual(echo["args"], {})
        echo = json.loads(self.call("main", "__PARLUNE__.invoke('get_pending_nav', new Uint8Array([0, 7, 255]))")[6:])
        self.assertEqual(echo["bytes"], [0, 7, 255])
        echo = json.loads(self.call("main", "__PARLUNE__.invoke('get_pending_nav', new Uint8Array([1, 2]).buffer)")[6:])
        self.assertEqual(echo["bytes"], [1, 2])
        echo = json.loads(self.call("main", "__PARLUNE__.invoke('get_pending_nav', [1, 'two'])")[6:])
        self.assertEqual(echo["args"], [1, "two"])

        # Frames inside the page get no bridge of their own.
        frame = ("await new Promise(function (done) { var f = document.createElement('iframe');"
                 " f.src = 'parlune://app.localhost/second.html'; f.onload = done; document.body.appendChild(f); });"
                 " var w = document.querySelector('iframe').contentWindow;"
                 " return typeof w.__PARLUNE__ + ' ' + Object.keys(w.webkit.messageHandlers).length;")
        self.assertEqual(self.probe.ask("await main " + frame), "ok undefined 0")

    def test_contract(self):
        """The requests every backend answers alike, answered here as on the headless backend."""
        self.assertEqual(self.probe.ask("contract"), "ok")

    def test_screenshot(self):
        """What a user would see: each window shows its own page, where the requests put it."""
        self.probe.ok("op chat_popup_1 set_position 20 20")
        self.probe.ok("op chat_popup_1 show")
        self.probe.ok("op notif_popup set_position 900 920")
        self.probe.ok("op notif_popup show")
        for label, title in (("main", "probe main"), ("chat_popup_1", "probe popup"), ("notif_popup", "probe toast")):
            self.assertTrue(self.probe.wait_title(label, title), label)
        os.makedirs(OUT_DIR, exist_ok=True)
        png = os.path.join(OUT_DIR, "gtk_screenshot.png")
        # Rendering lags the load a little; take the picture once the colours are there.
        def shot():
            xharness.run(self.env, "import", "-window", "root", png)
            return (xharness.pixel(png, 640, 600) == (247, 132, 41) and xharness.pixel(png, 200, 400) == (42, 111, 219)
                    and xharness.pixel(png, 1000, 980) == (30, 158, 74))
        self.assertTrue(xharness.wait_until(shot, timeout=30, step=0.5), png)


class DeferredTest(GtkBackendTest):
    """Started with no main window, and a fallback that never comes within the test."""
    MODE = ("deferred",)

    def uri(self, label):
        return self.probe.ok(f"view_uri {label}")

    def test_deferred(self):
        """Hidden windows' pages wait until needed, in no web process; showing, navigating or a script opens one."""
        popup = "parlune://app.localhost/popup.html"
        for label in LABELS[1:]:
            self.assertEqual(self.uri(label), "", label)
        self.assertEqual(self.probe.ok("op chat_popup_4 current_url"), popup)
        self.assertEqual(web_processes(self.probe.proc.pid), [])

        self.probe.ok("op chat_popup_1 show")
        self.assertTrue(self.probe.wait_title("chat_popup_1", "probe popup"))
        self.probe.ok("op chat_popup_2 navigate parlune://app.localhost/second.html")
        self.assertTrue(self.probe.wait_title("chat_popup_2", "probe second"))
        # Run in the empty view, the script would be wiped out by the page's load.
        self.probe.ok("op notif_popup eval_script document.title = 'filled'")
        self.assertTrue(self.probe.wait_title("notif_popup", "filled"))
        self.assertEqual(self.uri("notif_popup"), "parlune://app.localhost/notif-popup.html")

        # Main's load opens none of the rest; the pages opened run in one web process.
        self.probe.ok("build_main")
        self.assertTrue(self.probe.wait_title("main", "probe main"))
        for label in ("chat_popup_3", "chat_popup_4", "chat_popup_5"):
            self.assertEqual(self.uri(label), "", label)
        self.assertEqual(self.uri("chat_popup_2"), "parlune://app.localhost/second.html")
        self.assertEqual(len(web_processes(self.probe.proc.pid)), 1)


class DragSource:
    """A window at (x, y), 100 by 100, that offers `paths` to drag; its reports in order."""

    def __init__(self, env, x, y, paths):
        self.proc = subprocess.Popen([DRAG_SOURCE, str(x), str(y), *paths], env=xharness.our_program(env),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.x, self.y = x, y
        self.lines = queue.Queue()
        threading.Thread(target=lambda: [self.lines.put(line.rstrip("\n")) for line in self.proc.stdout],
                         daemon=True).start()
        self.expect("ready")

    def expect(self, *lines):
        for line in lines:
            self.assert_next(line)

    def assert_next(self, line):
        got = self.lines.get(timeout=30)
        assert got == line, f"drag source: {got!r}, expected {line!r}"

    def close(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait(10)


class DropTest(GtkBackendTest):
    """`main` takes file drops; real drags come from another program, moved by the X pointer."""
    MODE = ("drops",)
    INSIDE, OUTSIDE = (640, 500), (200, 950)  # in `main` (430..850, 162..862), and on no window

    def pointer(self, *actions):
        self.assertEqual(xharness.run(self.env, "xdotool", *actions).returncode, 0, actions)

    def start_drag(self, source):
        """Presses on the source and moves until the drag has begun."""
        self.pointer("mousemove", str(source.x + 50), str(source.y + 50), "mousedown", "1")
        for step in range(1, 4):
            self.pointer("mousemove", str(source.x + 50 + 10 * step), str(source.y + 50 + 10 * step))
        source.expect("begin")

    def enter_main(self, source):
        """Moves over `main` until its view has asked for the dragged files."""
        self.pointer("mousemove", *map(str, self.INSIDE))
        source.expect("data")
        self.pointer("mousemove", str(self.INSIDE[0] + 20), str(self.INSIDE[1] + 20))

    def read(self, path):
        return self.probe.ask("read " + path)

    def test_drops(self):
        """Only the drop itself hands files to the shell and the page; hovering and cancelling do not."""
        self.assertTrue(self.probe.wait_title("main", "probe main"))
        # The page handles drops itself too, as WebKit lets it.
        self.assertEqual(self.probe.ask(
            "js main window.heard = []; window.pageDrops = 0;"
            " document.addEventListener('dragover', function (e) { e.preventDefault(); });"
            " document.addEventListener('drop', function (e) { e.preventDefault(); window.pageDrops++; });"
            " window._handleFileDrop = function (paths) { window.heard.push(paths); }; 'set'"), "ok set")
        folder = tempfile.TemporaryDirectory(prefix="parlune-drops-")
        self.addCleanup(folder.cleanup)
        root = folder.name
        files = {name: os.path.join(root, name) for name in ("hover.txt", "a.txt", "b\\c.txt")}
        for name, path in files.items():
            with open(path, "w") as f:
                f.write("bytes of " + name)
        os.makedirs(os.path.join(root, "b"))
        with open(os.path.join(root, "b", "c.txt"), "w") as f:
            f.write("never dropped")

        hover = DragSource(self.env, 20, 20, [files["hover.txt"]])
        self.addCleanup(hover.close)
        # Over the window and out again, twice, and let go elsewhere.
        self.start_drag(hover)
        for _ in range(2):
            self.enter_main(hover)
            self.pointer("mousemove", *map(str, self.OUTSIDE))
        self.pointer("mouseup", "1")
        hover.expect("failed", "end")
        # Over the window, then cancelled there.
        self.start_drag(hover)
        self.enter_main(hover)
        self.pointer("key", "Escape")
        hover.expect("failed", "end")
        self.pointer("mouseup", "1")

        dropped = [files["a.txt"], files["b\\c.txt"]]
        source = DragSource(self.env, 20, 300, dropped)
        self.addCleanup(source.close)
        self.start_drag(source)
        self.enter_main(source)
        self.pointer("mouseup", "1")
        source.assert_next("end")
        # The hover came first: had it counted, its event would be first.
        self.assertEqual(self.probe.event(), "event files_dropped main " + json.dumps(dropped, separators=(",", ":")))
        # The page's own drop event and the shell's call reach the page each in its own time.
        state = "js main JSON.stringify([window.heard, window.pageDrops])"
        expected = "ok " + json.dumps([[dropped], 1], separators=(",", ":"))
        xharness.wait_until(lambda: self.probe.ask(state) == expected, timeout=10)
        self.assertEqual(self.probe.ask(state), expected)
        self.assertTrue(self.probe.events.empty())

        # Admitted: the dropped files, each as the bytes of its own name; nothing else.
        for name in ("a.txt", "b\\c.txt"):
            content = base64.b64encode(("bytes of " + name).encode()).decode()
            self.assertEqual(self.read(files[name]), f"ok {content} {name} {len('bytes of ' + name)}")
        for refused in (files["hover.txt"], os.path.join(root, "b", "c.txt"), root + "//a.txt"):
            self.assertEqual(self.read(refused), "error 허용되지 않은 경로입니다", refused)


if __name__ == "__main__":
    scenario = sys.argv[3]
    kinds = {"deferred": DeferredTest, "drops": DropTest}
    suite = unittest.TestSuite([kinds.get(scenario, GtkBackendTest)("test_" + scenario)])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
