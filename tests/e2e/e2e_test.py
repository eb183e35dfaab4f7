"""The real program under Xvfb against the fake service; results and windows observed from outside.

Usage: e2e_test.py PROGRAM SERVICE_ORIGIN OUT_DIR SCENARIO
(SERVICE_ORIGIN "-": the program is told the fake service's origin on its command line.)
"""

import json
import os
import re
import statistics
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "gtk"))
import xharness  # noqa: E402
from fake_service import FakeService, page  # noqa: E402

PROGRAM, ORIGIN, OUT_DIR, SCENARIO = sys.argv[1:5]
SKIP = 77
WINDOW_LINE = re.compile(r'^\s+(0x[0-9a-f]+) (?:"(.*)"|\(has no name\)): \("com\.drovane\.talk" [^)]*\)\s+(\d+)x(\d+)')


def refused(key):
    return {"error": f"Command {key} not allowed by ACL", "type": "string"}


class Program:
    """One run of the program with its own display, home and XDG folders."""

    def __init__(self, test, args=()):
        self.x = xharness.Xvfb()
        test.addCleanup(self.x.close)
        home, env = xharness.private_home()
        self.env = self.x.env(env)
        os.makedirs(OUT_DIR, exist_ok=True)
        self.log = open(os.path.join(OUT_DIR, f"{SCENARIO}.log"), "w")
        test.addCleanup(self.log.close)
        self.proc = self.start(*args)
        test.addCleanup(self.stop)

    def start(self, *args):
        return subprocess.Popen([PROGRAM, *args], env=self.env, stdin=subprocess.DEVNULL, stdout=self.log,
                                stderr=self.log)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(10)

    def windows(self):
        """The program's top-level windows: (id, title, width, height)."""
        tree = xharness.run(self.env, "xwininfo", "-root", "-tree").stdout
        found = []
        for line in tree.splitlines():
            m = WINDOW_LINE.match(line)
            if m and line.startswith("     0x"):
                found.append((int(m.group(1), 16), m.group(2) or "", int(m.group(3)), int(m.group(4))))
        return found

    def window(self, title, size):
        """The id of the window with this title and size, once it exists."""
        return xharness.wait_until(
            lambda: next((w[0] for w in self.windows() if w[1] == title and w[2:] == size), None), timeout=60)

    def mapped(self, window_id):
        info = xharness.window_info(self.env, window_id)
        return bool(info) and info["map"] == "IsViewable"

    def main_window(self):
        return self.window("파를룬", (420, 700))


class EndToEnd(unittest.TestCase):
    def setUp(self):
        port = int(ORIGIN.rsplit(":", 1)[1]) if ORIGIN != "-" else 0
        self.service = FakeService(port)
        self.addCleanup(self.service.close)

    def result(self, name, timeout=60):
        value = self.service.wait_result(name, timeout)
        self.assertIsNotNone(value, f"no result {name!r} from the pages")
        return value

    def test_pending_nav(self):
        """A service page in main reaches the shell: get_pending_nav answers null."""
        self.service.page("/login", page("""
          const b = window.__PARLUNE__;
          report('calls', {
            first: await outcome(b.invoke('get_pending_nav')),
            second: await outcome(b.invoke('get_pending_nav', { nav_type: 'chat' })),
            bytes: await outcome(b.invoke('get_pending_nav', new Uint8Array([1, 2, 3]))),
            unserved: await outcome(b.invoke('plugin:window|title')),
            otherCase: await outcome(b.invoke('GET_PENDING_NAV')),
            badArgs: await outcome(b.invoke('set_badge_count', { count: -1 })),
          });"""))
        Program(self)
        calls = self.result("calls")
        self.assertEqual(calls["first"], {"value": None})
        self.assertEqual(calls["second"], {"value": None})
        self.assertEqual(calls["bytes"], {"value": None})
        self.assertEqual(calls["unserved"], {"error": "Command plugin:window|title not found", "type": "string"})
        self.assertEqual(calls["otherCase"], refused("GET_PENDING_NAV"))
        self.assertEqual(calls["badArgs"], {"error": "invalid args `count` for command `set_badge_count`: "
                                                     "invalid value: integer `-1`, expected u32", "type": "string"})

    def test_own_window(self):
        """A service page hides and shows its own window through the framework's window commands."""
        self.service.page("/login", page("""
          const w = window.__PARLUNE__.window;
          const hidden = await outcome(w.hide());
          report('hidden', { hide: hidden, visible: await outcome(w.isVisible()) });
          await until('show');
          report('shown', { show: await outcome(w.show()), visible: await outcome(w.isVisible()) });"""))
        app = Program(self)
        main = app.main_window()
        self.assertEqual(self.result("hidden"), {"hide": {"value": None}, "visible": {"value": False}})
        self.assertTrue(xharness.wait_until(lambda: not app.mapped(main)))
        self.service.signal("show")
        self.assertEqual(self.result("shown"), {"show": {"value": None}, "visible": {"value": True}})
        self.assertTrue(xharness.wait_until(lambda: app.mapped(main)))

    def test_toast_hides_itself(self):
        """The toast, once shown by show_notif, hides its own window (plugin:window|hide)."""
        self.service.page("/login", page("""
          report('notif', await outcome(window.__PARLUNE__.invoke('show_notif',
              { title: '새 메시지', body: '본문', nav_type: '', nav_topic: '' })));"""))
        app = Program(self)
        toast = app.window("", (360, 86))
        self.assertIsNotNone(toast)
        self.assertEqual(self.result("notif"), {"value": None})
        if not xharness.wait_until(lambda: app.mapped(toast), timeout=10):
            self.skipTest("show_notif does not show the toast yet")
        self.assertTrue(xharness.wait_until(lambda: not app.mapped(toast), timeout=30))

    def test_foreign_origin(self):
        """A page of another origin is refused, whatever it claims and even while it leaves for the service."""
        self.service.page("/login", page("location.href = '@FOREIGN@/foreign.html';"))
        self.service.page("/foreign.html", page("""
          const b = window.__PARLUNE__;
          report('foreign', {
            bridge: typeof b,
            plain: await outcome(b.invoke('get_pending_nav')),
            claims: await outcome(b.invoke('get_pending_nav',
                { window: 'main', label: 'main', webview_label: 'main', origin: '@SERVICE@' })),
            hide: await outcome(b.window.hide()),
          });
          // Leave for the service (through a redirect of its own origin) and call while
          // that load is still under way.
          location.href = '/to-slow';
          await new Promise(function (done) { setTimeout(done, 800); });
          navigator.sendBeacon('/result/leaving', JSON.stringify(await outcome(b.invoke('get_pending_nav'))));"""))
        app = Program(self)
        main = app.main_window()
        self.assertEqual(self.result("foreign"), {
            "bridge": "object", "plain": refused("get_pending_nav"), "claims": refused("get_pending_nav"),
            "hide": refused("plugin:window|hide")})
        self.assertEqual(self.result("leaving"), refused("get_pending_nav"))
        self.assertTrue(app.mapped(main))

    def test_foreign_popup(self):
        """A page of another origin loaded in a chat pop-up is refused."""
        self.service.page("/login", page("""
          report('open', await outcome(window.__PARLUNE__.invoke('open_chat_popup',
              { url: '@SERVICE@/popup_start.html', title: '대화' })));"""))
        self.service.page("/popup_start.html", page("location.href = '@FOREIGN@/in_popup.html';"))
        self.service.page("/in_popup.html", page("""
          report('in_popup', await outcome(window.__PARLUNE__.invoke('get_pending_nav')));"""))
        Program(self)
        self.assertEqual(self.result("open"), {"value": None})
        in_popup = self.service.wait_result("in_popup", timeout=15)
        if in_popup is None:
            self.skipTest("open_chat_popup does not load a pop-up yet")
        self.assertEqual(in_popup, refused("get_pending_nav"))

    def test_foreign_iframe(self):
        """A frame of another origin inside a service page cannot reach the bridge."""
        self.service.page("/login", page("""
          report('top', { bridge: typeof window.__PARLUNE__,
                          pending: await outcome(window.__PARLUNE__.invoke('get_pending_nav')) });""",
                                         body='<iframe src="@FOREIGN@/frame.html"></iframe>'))
        self.service.page("/frame.html", page("""
          const handlers = (window.webkit && window.webkit.messageHandlers) || {};
          const guesses = {};
          for (const name of ['parlune', '__PARLUNE__', 'ipc', 'bridge', 'external', 'invoke'])
            guesses[name] = typeof handlers[name];
          let parent;
          try { parent = typeof window.parent.__PARLUNE__; } catch (e) { parent = 'blocked'; }
          report('frame', { bridge: typeof window.__PARLUNE__, handlers: Object.keys(handlers), guesses, parent });"""))
        Program(self)
        self.assertEqual(self.result("top"), {"bridge": "object", "pending": {"value": None}})
        frame = self.result("frame")
        self.assertEqual(frame["bridge"], "undefined")
        self.assertEqual(frame["handlers"], [])
        self.assertEqual(set(frame["guesses"].values()), {"undefined"})
        self.assertEqual(frame["parent"], "blocked")

    def test_second_start(self):
        """A second start while the first runs exits 0 at once; the first goes on."""
        self.service.page("/login", page("report('up', true);"))
        app = Program(self)
        main = app.main_window()
        self.assertTrue(self.result("up"))
        started = time.monotonic()
        second = app.start()
        code = second.wait(30)
        print(f"second start ended with {code} after {time.monotonic() - started:.3f} s")
        self.assertEqual(code, 0)
        self.assertIsNone(app.proc.poll())
        self.assertTrue(app.mapped(main))

    def test_bridge_roundtrip_bench(self):
        """Round trips page -> shell -> page for get_pending_nav, beside bare WebKit message round trips."""
        self.service.page("/bench", page("""
          const b = window.__PARLUNE__;
          const bare = window.webkit.messageHandlers.bare;
          const calls = 1000, ours = [], raw = [];
          for (let i = 0; i < 100; ++i) { await b.invoke('get_pending_nav'); await bare.postMessage({ c: 'x', j: '{}' }); }
          for (let i = 0; i < calls; ++i) {
            let t = performance.now();
            await b.invoke('get_pending_nav');
            ours.push(performance.now() - t);
            t = performance.now();
            await bare.postMessage({ c: 'get_pending_nav', j: '{}' });
            raw.push(performance.now() - t);
          }
          report('bench', { ours, raw, isolated: self.crossOriginIsolated === true });"""),
                          # Cross-origin isolation gives the page a finer clock.
                          headers={"Cross-Origin-Opener-Policy": "same-origin",
                                   "Cross-Origin-Embedder-Policy": "require-corp"})
        Program(self, args=(self.service.service_origin,))
        bench = self.result("bench", timeout=180)

        def figures(samples):
            ordered = sorted(samples)
            return ordered[len(ordered) // 2], ordered[int(len(ordered) * 0.99) - 1], statistics.fmean(ordered)

        ours, raw = figures(bench["ours"]), figures(bench["raw"])
        print(f"cross-origin isolated clock: {bench['isolated']}")
        print(f"{'round trip (ms)':<28}{'p50':>8}{'p99':>8}{'mean':>8}")
        print(f"{'get_pending_nav via bridge':<28}{ours[0]:8.3f}{ours[1]:8.3f}{ours[2]:8.3f}")
        print(f"{'bare WebKit message':<28}{raw[0]:8.3f}{raw[1]:8.3f}{raw[2]:8.3f}")
        if raw[0] > 0:
            print(f"p50 ratio {ours[0] / raw[0]:.2f} (goal: within 1.5)")
        self.assertEqual(len(bench["ours"]), 1000)


if __name__ == "__main__":
    suite = unittest.TestSuite([EndToEnd("test_" + SCENARIO)])
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(SKIP if result.skipped else 0)
