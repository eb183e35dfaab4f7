"""The real program under Xvfb against the fake service; results and windows observed from outside.

Usage: e2e_test.py PROGRAM SERVICE_ORIGIN OUT_DIR SCENARIO
(SERVICE_ORIGIN "-": the program is told the fake service's origin on its command line.)
"""

import http.server
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import threading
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


def body_written(command):
    """False while the command's body is still the stub that answers null, so a test
    of its effect can skip at once instead of waiting for what cannot come."""
    root = os.path.join(HERE, "..", "..", "src")
    for stubs in ("shell/command_stubs.cpp", "services/command_stubs.cpp"):
        path = os.path.join(root, stubs)
        if os.path.exists(path) and re.search(r"\b" + command + r"\(", open(path, encoding="utf-8").read()):
            return False
    return True


def refused(key):
    return {"error": f"Command {key} not allowed by ACL", "type": "string"}


class Program:
    """One run of the program with its own display, home and XDG folders.

    With driver=True the test driver library is loaded into it (see e2e_driver.cpp), so
    the test can make the program navigate its windows and read how long its loop stalled.
    """

    def __init__(self, test, args=(), helpers=(), prepare=None, driver=False):
        """helpers: programs (a window manager, a tray panel) started on the display first;
        prepare(home, env): a chance to set up the private home before the start."""
        # The home first: it goes last, once everything that ran in it has ended.
        self.home, env = xharness.private_home(test)
        self.x = xharness.Xvfb()
        test.addCleanup(self.x.close)
        self.env = self.x.env(env)
        if prepare:
            prepare(self.home, self.env)
        os.makedirs(OUT_DIR, exist_ok=True)
        # The helpers, and second starts that need no driver, go without it (a GTK 2 panel
        # cannot load a GTK 3 library).
        self.plain_env = dict(self.env)
        if driver:
            library = os.environ.get("PARLUNE_E2E_DRIVER_LIB")
            if not library or not os.path.exists(library):
                test.skipTest("the test driver library is not built")
            self.fifo = os.path.join(self.home, "driver")
            os.mkfifo(self.fifo)
            self.env.update(LD_PRELOAD=library, PARLUNE_E2E_DRIVER=self.fifo)
            self.commands = 0
        self.log = open(os.path.join(OUT_DIR, f"{SCENARIO}.log"), "w")
        test.addCleanup(self.log.close)
        for argv in helpers:
            helper = subprocess.Popen(argv, env=self.plain_env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
            test.addCleanup(helper.wait)
            test.addCleanup(helper.terminate)
            # The program meets its desktop whole: a window manager that manages and a panel that takes icons.
            selection = HELPER_SELECTIONS.get(argv[0])
            if selection:
                xharness.wait_until(lambda: helper.poll() is not None or xharness.selection_owner(self.env, selection))
                if helper.poll() is not None or not xharness.selection_owner(self.env, selection):
                    raise RuntimeError(f"{argv[0]} did not take {selection}")
        self.nested = bool(helpers)
        self.proc = self.start(*args)
        xharness.watch(self.proc, "the program", self.log.name)
        test.addCleanup(self.stop)

    def start(self, *args, env=None):
        return subprocess.Popen([PROGRAM, *args], env=xharness.our_program(env or self.env), stdin=subprocess.DEVNULL,
                                stdout=self.log, stderr=self.log)

    def drive(self, command):
        """Runs one driver command on the program's loop; its outcome."""
        def reader():  # the driver's, once the program runs
            try:
                return os.open(self.fifo, os.O_WRONLY | os.O_NONBLOCK)
            except OSError:
                return None
        fd = xharness.wait_until(reader, timeout=30)
        assert fd is not None, "the driver does not read its commands"
        os.write(fd, (command + "\n").encode())
        os.close(fd)
        self.commands += 1
        prefix = f"done {self.commands} "

        def outcome():
            try:
                with open(self.fifo + ".log") as log:
                    return next((line[len(prefix):].strip() for line in log if line.startswith(prefix)), None)
            except FileNotFoundError:
                return None
        return xharness.wait_until(outcome, timeout=30)

    def memory_kib(self):
        """The program's resident memory now and at its peak so far (VmRSS, VmHWM)."""
        with open(f"/proc/{self.proc.pid}/status") as status:
            fields = dict(line.split(":", 1) for line in status)
        return int(fields["VmRSS"].split()[0]), int(fields["VmHWM"].split()[0])

    def stop(self):
        xharness.unwatch(self.proc)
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
            # A window manager puts top-level windows inside frames of its own.
            if m and (self.nested or line.startswith("     0x")):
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

    def active_window(self):
        out = xharness.run(self.env, "xdotool", "getactivewindow").stdout.strip()
        return int(out) if out.isdigit() else None

    def key(self, *keys):
        xharness.run(self.env, "xdotool", "key", *keys)

    def quit_through_tray(self, x, y):
        """종료, the second item of the tray menu that a right click on (x, y) opens."""
        xharness.run(self.env, "xdotool", "mousemove", str(x), str(y), "click", "3")
        time.sleep(0.5)
        self.key("Down", "Down", "Return")

    def close_through_window_manager(self, window_id):
        """Alt+F4 on the active window: the window manager's close protocol."""
        xharness.run(self.env, "xdotool", "windowactivate", "--sync", str(window_id))
        self.key("alt+F4")

    def second_starts(self, count):
        """Starts the program `count` times at once; their exit codes."""
        others = [self.start() for _ in range(count)]
        return [p.wait(30) for p in others]


WINDOW_MANAGER = ["openbox"]
TRAY_PANEL = ["trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
              "--SetDockType", "true", "--expand", "false"]
# What each helper owns once it is ready.
HELPER_SELECTIONS = {"openbox": "WM_S0", "trayer": "_NET_SYSTEM_TRAY_S0"}
TRAY_ICON_LINE = re.compile(r'^\s+(0x[0-9a-f]+) "com\.drovane\.talk": \("com\.drovane\.talk" [^)]*\)\s+(\d+)x(\d+)\+\S+\s+\+(-?\d+)\+(-?\d+)')


def tray_icon(app):
    """The status icon embedded in the panel: (id, centre x, centre y), or None."""
    tree = xharness.run(app.env, "xwininfo", "-root", "-tree").stdout
    inside_panel = False
    for line in tree.splitlines():
        if '"panel": ("panel" "trayer")' in line:
            inside_panel = True
            continue
        m = TRAY_ICON_LINE.match(line)
        if inside_panel and m and int(m.group(2)) < 64:
            window = int(m.group(1), 16)
            if app.mapped(window):
                return window, int(m.group(4)) + int(m.group(2)) // 2, int(m.group(5)) + int(m.group(3)) // 2
    return None


def default_handler_stand_in(home, env):
    """A handler for web, mail and telephone addresses in the private XDG folders that
    records each address it is started with; returns the record's path."""
    record = os.path.join(home, "opened.txt")
    script = os.path.join(home, "record-open")
    with open(script, "w") as f:
        f.write(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{record}'\n")
    os.chmod(script, 0o755)
    apps = os.path.join(env["XDG_DATA_HOME"], "applications")
    os.makedirs(apps, exist_ok=True)
    schemes = ["http", "https", "mailto", "tel"]
    with open(os.path.join(apps, "record-open.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Record\nExec=" + script + " %u\nMimeType="
                + "".join(f"x-scheme-handler/{s};" for s in schemes) + "\n")
    with open(os.path.join(env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\n" + "".join(f"x-scheme-handler/{s}=record-open.desktop\n" for s in schemes))
    return record


def in_slow_exit(proc):
    """Whether the program's main thread sleeps in the driver's slow exit, its loop ended."""
    try:
        with open(f"/proc/{proc.pid}/wchan") as wchan:
            return wchan.read() == "hrtimer_nanosleep"
    except OSError:
        return False


def lines_of(path):
    try:
        with open(path) as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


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
            title: await outcome(b.invoke('plugin:window|title')),
            otherCase: await outcome(b.invoke('GET_PENDING_NAV')),
            badArgs: await outcome(b.invoke('set_badge_count', { count: -1 })),
          });"""))
        Program(self)
        calls = self.result("calls")
        self.assertEqual(calls["first"], {"value": None})
        self.assertEqual(calls["second"], {"value": None})
        self.assertEqual(calls["bytes"], {"value": None})
        self.assertEqual(calls["title"], {"value": "파를룬"})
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
        if not body_written("show_notif"):
            self.skipTest("show_notif does not show the toast yet")
        self.service.page("/login", page("""
          report('notif', await outcome(window.__PARLUNE__.invoke('show_notif',
              { title: '새 메시지', body: '본문', nav_type: '', nav_topic: '' })));"""))
        app = Program(self)
        toast = app.window("", (360, 86))
        self.assertIsNotNone(toast)
        self.assertEqual(self.result("notif"), {"value": None})
        self.assertTrue(xharness.wait_until(lambda: app.mapped(toast), timeout=10))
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
        if not body_written("open_chat_popup"):
            self.skipTest("open_chat_popup does not load a pop-up yet")
        self.service.page("/login", page("""
          report('open', await outcome(window.__PARLUNE__.invoke('open_chat_popup',
              { url: '@SERVICE@/popup_start.html', title: '대화' })));"""))
        self.service.page("/popup_start.html", page("location.href = '@FOREIGN@/in_popup.html';"))
        self.service.page("/in_popup.html", page("""
          report('in_popup', await outcome(window.__PARLUNE__.invoke('get_pending_nav')));"""))
        Program(self)
        self.assertEqual(self.result("open"), {"value": None})
        self.assertEqual(self.result("in_popup"), refused("get_pending_nav"))

    def test_popup_script_address(self):
        """open_chat_popup refuses a javascript: address however it is written, and no pop-up runs it; the next
        real address still loads."""
        self.service.page("/login", page("""
          const b = window.__PARLUNE__;
          const run = "location.href='@SERVICE@/ran.html'";
          const answers = [];
          for (const url of ['javascript:' + run, 'JavaScript:' + run, ' javascript:' + run, 'java\\tscript:' + run,
                             'javascript://x/?topic=t1%0A' + run])
            answers.push(await outcome(b.invoke('open_chat_popup', { url, title: '대화', byUser: true })));
          report('answers', answers);
          report('open', await outcome(b.invoke('open_chat_popup', { url: '@SERVICE@/chat.html?topic=t1',
                                                                      title: '대화' })));"""))
        self.service.page("/chat.html", page("report('chat', location.href);"))
        self.service.page("/ran.html", page("report('ran', location.href);"))
        app = Program(self)
        refusal = {"error": "스크립트 주소는 팝업으로 열 수 없습니다", "type": "string"}
        self.assertEqual(self.result("answers"), [refusal] * 5)
        self.assertEqual(self.result("open"), {"value": None})
        self.assertEqual(self.result("chat"), self.service.service_origin + "/chat.html?topic=t1")
        self.assertNotIn("ran", self.service.results)
        self.assertIsNone(app.proc.poll())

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

    def test_close_and_second_start(self):
        """Closing main hides it and the process lives on; a second start shows, restores and focuses it."""
        self.service.page("/login", page("report('up', true);"))
        app = Program(self, helpers=[WINDOW_MANAGER])
        main = app.main_window()
        self.assertIsNotNone(main)
        self.assertTrue(self.result("up"))
        self.assertTrue(xharness.wait_until(lambda: app.mapped(main)))

        app.close_through_window_manager(main)
        self.assertTrue(xharness.wait_until(lambda: not app.mapped(main)))
        self.assertIsNone(app.proc.poll())
        self.assertEqual(app.main_window(), main, "closing keeps the window")

        self.assertEqual(app.second_starts(1), [0])
        self.assertTrue(xharness.wait_until(lambda: app.mapped(main) and app.active_window() == main))

        xharness.run(app.env, "xdotool", "windowminimize", "--sync", str(main))
        self.assertTrue(xharness.wait_until(lambda: not app.mapped(main)))
        self.assertEqual(app.second_starts(1), [0])
        self.assertTrue(xharness.wait_until(lambda: app.mapped(main) and app.active_window() == main))

        # Three at once leave main shown and the listener waiting: one more start still works.
        app.close_through_window_manager(main)
        self.assertTrue(xharness.wait_until(lambda: not app.mapped(main)))
        self.assertEqual(app.second_starts(3), [0, 0, 0])
        self.assertTrue(xharness.wait_until(lambda: app.mapped(main)))
        app.close_through_window_manager(main)
        self.assertTrue(xharness.wait_until(lambda: not app.mapped(main)))
        self.assertEqual(app.second_starts(1), [0])
        self.assertTrue(xharness.wait_until(lambda: app.mapped(main) and app.active_window() == main))
        self.assertIsNone(app.proc.poll())

    def test_second_start_while_quitting(self):
        """A second start while the first is quitting through the tray: the first still ends with 0,
        not a crash; the second exits 0 as a second start does."""
        self.service.page("/login", page("report('up', true);"))
        app = Program(self, helpers=[WINDOW_MANAGER, TRAY_PANEL], driver=True,
                      prepare=lambda home, env: env.update(PARLUNE_E2E_SLOW_EXIT="10"))
        self.assertIsNotNone(app.main_window())
        self.assertTrue(self.result("up"))
        icon = xharness.wait_until(lambda: tray_icon(app))
        self.assertIsNotNone(icon, "no tray icon in the panel")
        if not os.path.exists(f"/proc/{app.proc.pid}/wchan"):
            self.skipTest("no /proc wchan to see the program in its slow exit")

        # The loop ends; the process lingers in its exit, its listener still waiting.
        app.quit_through_tray(*icon[1:])
        self.assertTrue(xharness.wait_until(lambda: in_slow_exit(app.proc) or app.proc.poll() is not None))
        self.assertIsNone(app.proc.poll(), "the program ended before its slow exit")

        self.assertEqual(app.start(env=app.plain_env).wait(30), 0)
        woken_while_ending = app.proc.poll() is None
        self.assertEqual(app.proc.wait(60), 0)
        self.assertTrue(woken_while_ending, "the second start came after the first had ended")

    def test_navigation_guard(self):
        """main keeps its page: another site goes to the default handler, a frame of it loads inside."""
        elsewhere = http.server.ThreadingHTTPServer(("127.0.0.2", 0), self.service._handler())
        elsewhere.daemon_threads = True
        threading.Thread(target=elsewhere.serve_forever, daemon=True).start()
        self.addCleanup(elsewhere.server_close)
        self.addCleanup(elsewhere.shutdown)
        other = f"http://127.0.0.2:{elsewhere.server_port}"
        self.service.page("/login", page("""
          await until('framed');
          location.href = 'OTHER/away.html?x=1';
          await new Promise(function (done) { setTimeout(done, 1500); });
          location.href = 'mailto:someone@example.org';
          await new Promise(function (done) { setTimeout(done, 1500); });
          location.href = 'file:///etc/passwd';
          await new Promise(function (done) { setTimeout(done, 1500); });
          report('stayed', location.href);""".replace("OTHER", other),
                                         body=f'<iframe src="{other}/frame.html"></iframe>'))
        self.service.page("/frame.html", page("report('frame', location.href);"))
        self.service.page("/away.html", page("report('away', location.href);"))
        record = []
        app = Program(self, prepare=lambda home, env: record.append(default_handler_stand_in(home, env)))
        self.assertEqual(self.result("frame"), other + "/frame.html")
        self.service.signal("framed")
        self.assertTrue(self.result("stayed").endswith("/login?app=1"))
        self.assertTrue(xharness.wait_until(lambda: len(lines_of(record[0])) >= 2))
        self.assertEqual(lines_of(record[0]), [other + "/away.html?x=1", "mailto:someone@example.org"])
        self.assertIsNone(self.service.results.get("away"))
        self.assertIsNone(app.proc.poll())

    def test_tray_xembed(self):
        """Under an XEmbed tray panel: a left click brings main forward; 종료 ends the program with 0."""
        self.service.page("/login", page("""
          report('up', true);
          await until('popup');
          report('popup', await outcome(window.__PARLUNE__.invoke('open_chat_popup',
              { url: '@SERVICE@/login?popup=1', title: '대화' })));"""))
        app = Program(self, helpers=[WINDOW_MANAGER, TRAY_PANEL])
        main = app.main_window()
        self.assertTrue(self.result("up"))
        icon = xharness.wait_until(lambda: tray_icon(app))
        self.assertIsNotNone(icon, "no tray icon in the panel")
        _, x, y = icon

        app.close_through_window_manager(main)
        self.assertTrue(xharness.wait_until(lambda: not app.mapped(main)))
        xharness.run(app.env, "xdotool", "mousemove", str(x), str(y), "mousedown", "1")
        self.assertFalse(app.mapped(main), "a press alone does nothing")
        xharness.run(app.env, "xdotool", "mouseup", "1")
        self.assertTrue(xharness.wait_until(lambda: app.mapped(main)))

        self.service.signal("popup")
        self.result("popup")
        # Pop-ups on screen while quitting, once open_chat_popup shows them.
        shown = xharness.wait_until(lambda: any(app.mapped(w[0]) for w in app.windows() if w[1] == "대화"),
                                    timeout=10)
        print(f"a chat pop-up is visible at quit: {bool(shown)}")
        app.quit_through_tray(x, y)
        self.assertEqual(app.proc.wait(30), 0)

    def test_tray_sni(self):
        """Over StatusNotifierItem: a watcher of our own takes the icon from the XEmbed panel and gives it
        back; Activate brings main forward; the dbusmenu menu's 종료 ends the program with 0."""
        from sni_watcher import Watcher, ItemClient  # noqa: E402 (needs python3-gi)
        self.service.page("/login", page("report('up', true);"))
        app = Program(self, helpers=[WINDOW_MANAGER, TRAY_PANEL])
        address = app.env["DBUS_SESSION_BUS_ADDRESS"]  # the runner's own bus
        main = app.main_window()
        self.assertTrue(self.result("up"))
        self.assertIsNotNone(xharness.wait_until(lambda: tray_icon(app)), "no watcher: the panel has the icon")

        watcher = Watcher(address)
        self.addCleanup(watcher.close)
        item = watcher.wait_for_item()
        self.assertIsNotNone(item, "the program did not register with the watcher")
        self.assertTrue(xharness.wait_until(lambda: tray_icon(app) is None), "the panel still shows the icon")
        watcher.close()
        self.assertIsNotNone(xharness.wait_until(lambda: tray_icon(app)), "the icon did not come back")
        watcher = Watcher(address)
        self.addCleanup(watcher.close)
        item = watcher.wait_for_item()
        self.assertIsNotNone(item, "the program did not register with the new watcher")
        self.assertTrue(xharness.wait_until(lambda: tray_icon(app) is None))

        client = ItemClient(address, item)
        self.addCleanup(client.close)
        self.assertEqual(client.get("ToolTip")[2], "파를룬")
        self.assertFalse(client.get("ItemIsMenu"))
        pixmaps = client.get("IconPixmap")
        self.assertEqual([(w, h, len(data)) for w, h, data in pixmaps], [(16, 16, 16 * 16 * 4)])

        app.close_through_window_manager(main)
        self.assertTrue(xharness.wait_until(lambda: not app.mapped(main)))
        client.call("SecondaryActivate", 0, 0)
        client.call("ContextMenu", 0, 0)
        self.assertFalse(app.mapped(main), "a middle or right click does nothing")
        client.call("Activate", 0, 0)
        self.assertTrue(xharness.wait_until(lambda: app.mapped(main)))

        menu = client.menu()
        self.assertEqual([label for _, label, _ in menu], ["열기", "종료"])
        self.assertTrue(all(enabled for _, _, enabled in menu))
        client.click(next(i for i, label, _ in menu if label == "종료"))
        self.assertEqual(app.proc.wait(30), 0)

    def test_origin_during_program_navigation(self):
        """A foreign page in a pop-up calls all the time while the program navigates that window to a
        slow, a failing and a fast service address: none of its calls is admitted, and the service
        page's own call is, once it has committed."""
        # The pop-up starts on a service page: the program loads the pop-ups' own pages only when needed.
        self.service.page("/login", page("""
          report('up', await outcome(window.__PARLUNE__.invoke('open_chat_popup',
              { url: '@SERVICE@/popup-start.html', title: 'caller' })));"""))
        self.service.page("/popup-start.html", page(""))
        self.service.page("/caller.html", page("""
          const b = window.__PARLUNE__;
          let refused = 0;
          for (;;) {
            const answer = await outcome(b.invoke('get_pending_nav'));
            if ('value' in answer)
              navigator.sendBeacon('/result/admitted', JSON.stringify({ at: location.href, refused }));
            else if (++refused % 50 === 0)
              report('refused', refused);
          }"""))
        service_call = "report('@NAME@', await outcome(window.__PARLUNE__.invoke('get_pending_nav')));"
        self.service.page("/slow-service.html", page(service_call.replace("@NAME@", "slow")), delay=3)
        self.service.page("/fast-service.html", page(service_call.replace("@NAME@", "fast")))
        app = Program(self, driver=True)
        self.result("up")
        foreign, service = self.service.foreign_origin, self.service.service_origin
        caller = foreign + "/caller.html"

        def refused():
            return self.service.results.get("refused", 0)

        def load_caller(start):
            self.service.forget("refused")
            self.assertEqual(app.drive(f"navigate {start} {caller}"), "ok")
            self.assertTrue(self.service.wait_until(lambda r: r.get("refused", 0) >= 100), "the caller does not call")

        load_caller(service + "/popup-start.html")
        self.assertEqual(app.drive(f"navigate {caller} {service}/slow-service.html"), "ok")
        self.assertEqual(self.result("slow"), {"value": None})
        print(f"slow: the caller was refused {refused()} times")

        load_caller(service + "/slow-service.html")
        self.assertEqual(app.drive(f"navigate {caller} {service}/fail"), "ok")
        self.assertTrue(self.service.wait_until(lambda r: self.service.failed >= 1))
        # The load has failed: the caller, still on screen, goes on calling as itself.
        after_failure = refused()
        self.assertTrue(self.service.wait_until(lambda r: r.get("refused", 0) >= after_failure + 1000))
        print(f"failing: the caller was refused {refused()} times")

        self.assertEqual(app.drive(f"navigate {caller} {service}/fast-service.html"), "ok")
        self.assertEqual(self.result("fast"), {"value": None})
        self.assertIsNone(self.service.results.get("admitted"))

    def test_large_calls(self):
        """A refused call of 18 MB is not read; an admitted call over the limit gets a clear error."""
        self.service.page("/login", page("location.href = '@FOREIGN@/heavy.html';"))
        self.service.page("/heavy.html", page("""
          const args = { nested: Array.from({ length: 6000000 }, () => []) };
          report('heavy_ready', JSON.stringify(args).length);
          await until('go');
          const started = performance.now();
          const answer = await outcome(window.__PARLUNE__.invoke('get_pending_nav', args));
          await report('heavy', { answer, ms: performance.now() - started });
          location.href = '@SERVICE@/too-large.html';"""))
        self.service.page("/too-large.html", page("""
          const text = 'x'.repeat(17 * 1024 * 1024);
          report('too_large', await outcome(window.__PARLUNE__.invoke('get_pending_nav', { text })));"""))
        app = Program(self, driver=True)
        size = self.result("heavy_ready", timeout=180)  # six million arrays take a while on a busy machine
        time.sleep(1)
        before, peak_before = app.memory_kib()
        app.drive("stall_reset")
        self.service.signal("go")
        heavy = self.result("heavy", timeout=180)
        stall_file = os.path.join(OUT_DIR, "large_calls.stall")
        app.drive("stall_report " + stall_file)
        with open(stall_file) as f:
            stall = float(f.read())
        _, peak = app.memory_kib()
        print(f"refused call of {size} bytes: UI process resident {before / 1024:.0f} MiB before, peak "
              f"{peak_before / 1024:.0f} -> {peak / 1024:.0f} MiB; longest loop stall {stall:.0f} ms; "
              f"round trip seen by the page {heavy['ms']:.0f} ms")
        self.assertEqual(heavy["answer"], refused("get_pending_nav"))
        # Reading it would take hundreds of MiB; WebKit's own copy of the message is all that may remain.
        self.assertLess(peak - before, 128 * 1024)
        self.assertEqual(self.result("too_large"), {
            "error": "page call too large: 17825803 bytes of arguments, at most 16777216", "type": "string"})

    def test_page_texts_whole(self):
        """Names keep every byte; strings are made well formed; bytes that are not base64 are malformed."""
        self.service.page("/login", page("""
          const b = window.__PARLUNE__;
          const realBtoa = window.btoa;
          window.btoa = function () { return 'AQ=!'; };
          const badBase64 = await outcome(b.invoke('get_pending_nav', new Uint8Array([1])));
          window.btoa = realBtoa;
          report('texts', {
            nul: await outcome(b.invoke('get_pending_nav\\u0000x')),
            surrogateName: await outcome(b.invoke('get_pending_nav\\ud800')),
            cutEmoji: await outcome(b.invoke('get_pending_nav', { preview: 'cut \\ud83d' })),
            echoed: await outcome(b.invoke('set_badge_count', { count: 'cut \\ud83d' })),
            badBase64,
            bytes: await outcome(b.invoke('get_pending_nav', new Uint8Array([1, 2]))),
          });"""))
        Program(self)
        texts = self.result("texts")
        self.assertEqual(texts["nul"], refused("get_pending_nav\u0000x"))
        self.assertEqual(texts["surrogateName"], refused("get_pending_nav\ufffd"))
        self.assertEqual(texts["cutEmoji"], {"value": None})
        self.assertEqual(texts["echoed"], {"error": "invalid args `count` for command `set_badge_count`: "
                                                    "invalid type: string \"cut \ufffd\", expected u32",
                                           "type": "string"})
        self.assertEqual(texts["badBase64"], {"error": "malformed page call", "type": "string"})
        self.assertEqual(texts["bytes"], {"value": None})

    def test_big_integer(self):
        """An integer beyond 64 bits is a wrong value named by its digits, not a floating-point number."""
        self.service.page("/login", page("""
          const b = window.__PARLUNE__;
          report('big', {
            number: await outcome(b.invoke('set_badge_count', { count: 18446744073709551616 })),
            raw: typeof JSON.rawJSON === 'function'
                ? await outcome(b.invoke('set_badge_count', { count: JSON.rawJSON('18446744073709551616') }))
                : null,
          });"""))
        Program(self)
        big = self.result("big")
        prefix = "invalid args `count` for command `set_badge_count`: invalid value: integer "
        self.assertEqual(big["number"], {"error": prefix + "`18446744073709552000`, expected u32", "type": "string"})
        if big["raw"] is not None:
            self.assertEqual(big["raw"], {"error": prefix + "`18446744073709551616`, expected u32", "type": "string"})

    def test_unusable_lock(self):
        """A lock path the program cannot use is not another instance: it starts on the fallback lock;
        with no private lock anywhere it says why on standard error and ends with an error."""
        if os.geteuid() != 0:
            self.skipTest("needs root to make a folder of another user")
        self.service.page("/login", page("report('up', true);"))
        fallback = []

        def lock_path_is_a_folder(home, env):
            os.mkdir(os.path.join(env["XDG_RUNTIME_DIR"], "Parlune_Mutex.lock"))
            fallback.append(os.path.join(env["TMPDIR"], f"parlune-{os.geteuid()}"))

        app = Program(self, prepare=lock_path_is_a_folder)
        main = app.main_window()
        self.assertTrue(self.result("up"))
        self.assertTrue(os.path.exists(os.path.join(fallback[0], "Parlune_Mutex.lock")))
        self.assertEqual(app.start().wait(30), 0)
        self.assertIsNone(app.proc.poll())
        self.assertTrue(app.mapped(main))
        app.stop()

        # The fallback folder was made first by another user.
        shutil.rmtree(fallback[0])
        os.mkdir(fallback[0], 0o700)
        os.chown(fallback[0], 65534, 65534)
        second = subprocess.run([PROGRAM], env=xharness.our_program(app.env), stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=60)
        print(f"exit {second.returncode}: {second.stderr.decode()!r}")
        self.assertNotEqual(second.returncode, 0)
        self.assertEqual(second.stderr.decode(), (
            f"cannot start: no private lock Parlune_Mutex could be taken: {app.env['XDG_RUNTIME_DIR']}/Parlune_Mutex.lock:"
            f" Is a directory (os error 21); the folder {fallback[0]} is not private to the current user\n"))

    def test_dead_program_noticed(self):
        """A program that dies at start ends the test's waits at once, saying how it ended and
        what it said last, instead of leaving them to run out their time."""
        library = os.environ.get("PARLUNE_E2E_DRIVER_LIB")
        if not library or not os.path.exists(library):
            self.skipTest("the test driver library is not built")
        self.service.page("/login", page("report('up', true);"))
        starts = [  # how the program is started, how it ends, its last line
            ("without a display", lambda home, env: env.pop("DISPLAY"), "exited with status 101",
             "cannot open the display"),
            ("into a GLib critical", lambda home, env: env.update(LD_PRELOAD=library, PARLUNE_E2E_CRITICAL="1"),
             "was killed by SIGTRAP", "a critical the test asked for"),
        ]
        waits = [("a page's report", lambda app: self.result("up")), ("a window", lambda app: app.main_window())]
        for start, prepare, end, last_line in starts:
            for wait_name, wait in waits:
                with self.subTest(start=start, wait=wait_name):
                    app = Program(self, prepare=prepare)
                    with self.assertRaises(xharness.ProgramEnded) as ended:
                        wait(app)
                    print(ended.exception)
                    self.assertIn(f"the program (pid {app.proc.pid}) {end}; the last lines of its output:",
                                  str(ended.exception))
                    self.assertIn(last_line, str(ended.exception).splitlines()[-1])
                    app.stop()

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


def run_scenario(case_class):
    """Runs the scenario named on the command line; exits 0, 1, or SKIP when it skipped."""
    suite = unittest.TestSuite([case_class("test_" + SCENARIO)])
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(SKIP if result.skipped else 0)


if __name__ == "__main__":
    run_scenario(EndToEnd)
