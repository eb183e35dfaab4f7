"""Chat pop-ups and the toast in the real program under Xvfb, against the fake service.

Usage: popup_test.py PROGRAM SERVICE_ORIGIN OUT_DIR SCENARIO (as e2e_test.py).
"""

import ctypes
import os
import re
import subprocess
import sys
import time
import unittest

import e2e_test  # reads the same command line
import xharness
from e2e_test import OUT_DIR, SCENARIO, SKIP, Program
from fake_service import page

TOPLEVEL = re.compile(r'^\s+(0x[0-9a-f]+) (?:"(.*)"|\(has no name\)): \("com\.drovane\.talk" [^)]*\)\s+(\d+)x(\d+)')

# A pop-up page: reports each load under a name of its own, answers _popupWake, and
# shows its window through show_self unless the address says "noself"; with "hide"
# it hides the window again, at once or ("hidewait") once the test says so.
CHAT_PAGE = page("""
  const topic = new URLSearchParams(location.search).get('topic').replace(/[^A-Za-z0-9]/g, '_');
  const id = 'load_' + topic + '_' + Math.random().toString(36).slice(2);
  window._popupWake = function (why) { report('wake_' + topic, { id, why }); };
  const b = window.__PARLUNE__;
  report(id, { id, href: location.href });
  if (!location.search.includes('noself')) await b.invoke('show_self');
  if (location.search.includes('hidewait')) await until('hide_' + topic);
  if (location.search.includes('hide')) report('hid_' + topic, await outcome(b.invoke('hide_popup')));""")


def region(png, x, y, width, height):
    """The pixels of one rectangle of a PNG."""
    return subprocess.run(["convert", png, "-crop", f"{width}x{height}+{x}+{y}", "rgb:-"],
                          capture_output=True, timeout=30).stdout


class Display(Program):
    """The program on a display of its own, optionally with a window manager."""

    def __init__(self, test, wm=False):
        self.wm = wm
        super().__init__(test)

    def start(self, *args):
        if self.wm and not getattr(self, "wm_proc", None):
            self.wm_proc = subprocess.Popen(["openbox", "--sm-disable"], env=self.env, stdout=self.log,
                                            stderr=self.log)
            if not xharness.wait_until(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in xharness.run(
                    self.env, "xprop", "-root", "_NET_SUPPORTING_WM_CHECK").stdout, timeout=20):
                raise RuntimeError("the window manager did not start")
        return super().start(*args)

    def stop(self):
        super().stop()
        if getattr(self, "wm_proc", None):
            self.wm_proc.terminate()
            self.wm_proc.wait(10)

    def all_windows(self):
        """Every window of the program at any depth (a window manager reparents them)."""
        tree = xharness.run(self.env, "xwininfo", "-root", "-tree").stdout
        found = []
        for line in tree.splitlines():
            m = TOPLEVEL.match(line)
            if m:
                found.append((int(m.group(1), 16), m.group(2) or "", int(m.group(3)), int(m.group(4))))
        return found

    def titled(self, title):
        return xharness.wait_until(lambda: next((w[0] for w in self.all_windows() if w[1] == title), None), 60)

    def title_of(self, window_id):
        return next((w[1] for w in self.all_windows() if w[0] == window_id), None)

    def active_window(self):
        out = xharness.run(self.env, "xprop", "-root", "_NET_ACTIVE_WINDOW").stdout
        m = re.search(r"# (0x[0-9a-f]+)", out)
        return int(m.group(1), 16) if m else None

    def thread_names(self):
        names = []
        for task in os.listdir(f"/proc/{self.proc.pid}/task"):
            try:
                with open(f"/proc/{self.proc.pid}/task/{task}/comm") as f:
                    names.append(f.read().strip())
            except OSError:
                pass
        return sorted(names)


class WindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("c_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class MapWatch:
    """Asks the X server whether a window is viewable, without a process per question."""

    def __init__(self, display):
        self.x = ctypes.CDLL("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(WindowAttributes)]
        self.dpy = self.x.XOpenDisplay(display.encode())
        self.attrs = WindowAttributes()

    def viewable(self, window_id):
        if not self.x.XGetWindowAttributes(self.dpy, window_id, ctypes.byref(self.attrs)):
            return False
        return self.attrs.map_state == 2  # IsViewable

    def wait_viewable(self, window_id, timeout=30):
        end = time.time() + timeout
        while time.time() < end:
            if self.viewable(window_id):
                return time.time()
            time.sleep(0.0005)
        return None


class Popups(e2e_test.EndToEnd):
    def loads(self, topic):
        with self.service.changed:
            return [v for k, v in self.service.results.items() if k.startswith(f"load_{topic}_")]

    def opener(self, script):
        """main's service page: waits for each signal in turn and reports what it did."""
        self.service.page("/login", page(script))
        self.service.page("/chat", CHAT_PAGE)
        self.service.page("/other", CHAT_PAGE)
        self.service.page("/main", CHAT_PAGE)

    def test_toast(self):
        """The toast: placed bottom right, never focused, filled, hides 5 s after the latest call, click opens."""
        self.opener("""
          const b = window.__PARLUNE__;
          const now = function () { return performance.timeOrigin + performance.now(); };
          async function either(one, other) {
            for (;;) {
              for (const signal of [one, other]) if ((await fetch('/signal/' + signal)).ok) return signal;
              await new Promise(function (done) { setTimeout(done, 100); });
            }
          }
          report('ready', true);
          // Each round: two calls 3 s apart, each reported with the moment it was made.
          for (let round = 1; await either('round' + round, 'third') != 'third'; ++round) {
            const firstAt = now();
            report('first' + round, { at: firstAt, answer: await outcome(b.invoke('show_notif',
                { title: '새 메시지', body: '첫 번째 본문', nav_type: 'chat', nav_topic: 'room 7+' })) });
            await new Promise(function (done) { setTimeout(done, 3000); });
            const secondAt = now();
            report('second' + round, { at: secondAt, answer: await outcome(b.invoke('show_notif',
                { title: '😀 두번째', body: '두 번째 "본문" <\\/script>', nav_type: 'chat', nav_topic: 'room 8' })) });
          }
          report('third', await outcome(b.invoke('show_notif',
              { title: 'Third', body: 'click me', nav_type: 'chat', nav_topic: 'room 9+' })));""")
        app = Display(self, wm=True)
        main = app.titled("파를룬")
        self.assertTrue(self.result("ready"))
        self.assertTrue(xharness.wait_until(lambda: app.active_window() == main, timeout=30),
                        "main is the active window before any toast")
        toast = next(w[0] for w in app.all_windows() if w[2:] == (360, 86))
        watch = MapWatch(app.x.display)
        x0, y0 = 1280 - 370, 1024 - 140

        def called(name):
            """When the page made the call (page and test share the wall clock), after checking its answer."""
            reported = self.result(name)
            self.assertEqual(reported["answer"], {"value": None})
            return reported["at"] / 1000

        # Five seconds after the first call the toast is still up, since the second call
        # restarted the timer; it must not hide before 5 s after the second. Both are judged
        # against the moments the page made its calls; a look this process could not take
        # between the two (it was not scheduled in time) proves nothing either way, and the
        # round is made again.
        restarted = None
        for attempt in range(1, 4):
            self.service.signal(f"round{attempt}")
            first_at = called(f"first{attempt}")
            self.assertTrue(xharness.wait_until(lambda: watch.viewable(toast), timeout=10))
            if attempt == 1:
                info = xharness.window_info(app.env, toast)
                self.assertEqual((info["x"], info["y"], info["width"], info["height"]), (x0, y0, 360, 86))
                self.assertEqual(app.active_window(), main, "the toast took the focus")
                # Filled by the toast script: the orange icon disc is painted (it is not, on a blank view).
                first_shot = os.path.join(OUT_DIR, "toast_first.png")

                def icon_painted():
                    xharness.run(app.env, "import", "-window", "root", first_shot)
                    colour = xharness.pixel(first_shot, x0 + 24, y0 + 43)  # one grey level while all is grey
                    return len(colour) == 3 and colour[0] > 200 and 80 < colour[1] < 160 and colour[2] < 80

                self.assertTrue(xharness.wait_until(icon_painted, timeout=20))
            second_at = called(f"second{attempt}")
            self.assertEqual(app.active_window(), main)
            while True:
                looked_at = time.time()
                up = watch.viewable(toast)
                seen_at = time.time()
                if not up:
                    self.assertGreaterEqual(seen_at, second_at + 5, "the toast hid before 5 s after the latest call")
                    break
                if looked_at >= first_at + 5.5:
                    restarted = True
                    break
                time.sleep(0.02)
            if restarted:
                break
            print(f"round {attempt}: not scheduled in time to look at the toast between the two calls' 5 s")
        self.assertTrue(restarted, "never looked at the toast between 5 s after the first call and the second's")
        # The second call refilled the title line and the icon letter; only a shot taken while
        # the toast was up shows it.
        if attempt == 1:
            second_shot = os.path.join(OUT_DIR, "toast_second.png")
            boxes = ((x0 + 66, y0 + 34, 230, 16), (x0 + 26, y0 + 30, 22, 26))

            def refilled_or_gone():
                xharness.run(app.env, "import", "-window", "root", second_shot)
                if not watch.viewable(toast):
                    return "gone"
                return all(region(first_shot, *box) != region(second_shot, *box) for box in boxes) and "refilled"

            seen = xharness.wait_until(refilled_or_gone, timeout=30)
            self.assertTrue(seen, "the second call did not refill the toast")
            if seen == "gone":
                print("the toast hid before a shot of it refilled was taken")
        self.assertTrue(xharness.wait_until(lambda: not watch.viewable(toast), timeout=30))

        # A click on the card hides the toast and opens the latest conversation in a pop-up.
        self.service.signal("third")
        self.assertEqual(self.result("third"), {"value": None})
        self.assertTrue(xharness.wait_until(lambda: app.mapped(toast), timeout=10))
        self.assertEqual(app.active_window(), main)
        xharness.run(app.env, "xdotool", "mousemove", str(x0 + 200), str(y0 + 60), "click", "1")
        self.assertTrue(xharness.wait_until(lambda: not app.mapped(toast), timeout=10))
        opened = xharness.wait_until(lambda: self.loads("room_9_"), timeout=30)
        self.assertTrue(opened, "no pop-up opened on the conversation")
        self.assertEqual(opened[0]["href"], self.service.service_origin +
                         "/main?popup=1&notif=1&topic=room%209%2B&name=%EC%B1%84%ED%8C%85")
        popup = app.titled("채팅 - 파를룬")
        self.assertTrue(xharness.wait_until(lambda: app.mapped(popup), timeout=10))

    def test_toast_at_start(self):
        """A toast asked for as soon as main's first service page runs, before the toast's page was ever
        loaded: shown at once, then filled by the toast script (its click opens the asked conversation)."""
        self.service.page("/login", page("""
          report('notif', await outcome(window.__PARLUNE__.invoke('show_notif',
              { title: '첫 알림', body: '시작하자마자', nav_type: 'chat', nav_topic: 'early 1' })));"""))
        self.service.page("/main", CHAT_PAGE)
        app = Display(self)
        self.assertEqual(self.result("notif"), {"value": None})
        toast = next(w[0] for w in app.all_windows() if w[2:] == (360, 86))
        self.assertTrue(xharness.wait_until(lambda: app.mapped(toast), timeout=10))
        x0, y0 = 1280 - 370, 1024 - 140
        self.assertEqual(xharness.window_info(app.env, toast)["x"], x0)
        # The page has loaded: the orange icon disc is painted.
        shot = os.path.join(OUT_DIR, "toast_at_start.png")

        def icon_painted():
            xharness.run(app.env, "import", "-window", "root", shot)
            colour = xharness.pixel(shot, x0 + 24, y0 + 43)
            return len(colour) == 3 and colour[0] > 200 and 80 < colour[1] < 160 and colour[2] < 80

        self.assertTrue(xharness.wait_until(icon_painted, timeout=20))
        # Only the toast script's own click handler knows the conversation.
        xharness.run(app.env, "xdotool", "mousemove", str(x0 + 200), str(y0 + 60), "click", "1")
        opened = xharness.wait_until(lambda: self.loads("early_1"), timeout=30)
        self.assertTrue(opened, "the click did not open the toast's conversation")
        self.assertEqual(opened[0]["href"], self.service.service_origin +
                         "/main?popup=1&notif=1&topic=early%201&name=%EC%B1%84%ED%8C%85")
        self.assertTrue(xharness.wait_until(lambda: not app.mapped(toast), timeout=10))

    def test_popup_before_load(self):
        """A pop-up whose page was never loaded, opened as soon as main's service page runs, shows the
        asked address, and only it."""
        self.service.page("/login", page("""
          report('opened', await outcome(window.__PARLUNE__.invoke('open_chat_popup',
              { url: '@SERVICE@/early?topic=first', title: '처음 대화' })));"""))
        self.service.page("/early", page("report('early', location.href);",
                                         body="<style>body { background: #1e9e4a; }</style>"))
        app = Display(self)
        self.assertEqual(self.result("opened"), {"value": None})
        self.assertEqual(self.result("early"), self.service.service_origin + "/early?topic=first")
        popup = app.titled("처음 대화")
        self.assertTrue(xharness.wait_until(lambda: app.mapped(popup), timeout=30), "the delayed show did not show it")
        shot = os.path.join(OUT_DIR, "popup_before_load.png")

        def page_painted():
            info = xharness.window_info(app.env, popup)
            xharness.run(app.env, "import", "-window", "root", shot)
            return info and xharness.pixel(shot, info["x"] + info["width"] // 2, info["y"] + info["height"] // 2) == (
                30, 158, 74)

        self.assertTrue(xharness.wait_until(page_painted, timeout=20), shot)

    def test_popup_slots(self):
        """Five topics fill five pop-ups; the same topic is reused without a reload; a sixth takes over."""
        self.opener("""
          const b = window.__PARLUNE__;
          async function open(signal, url, title, byUser) {
            await until(signal);
            report(signal, await outcome(b.invoke('open_chat_popup', { url, title, byUser })));
          }
          report('ready', true);
          for (let i = 1; i <= 5; ++i) await open('open' + i, '@SERVICE@/chat?topic=t' + i + '&v=1', '대화 ' + i);
          await open('reuse', '@SERVICE@/other?x=2&topic=t3', '다른 제목', true);
          await open('six', '@SERVICE@/chat?topic=t6', '대화 6');
          await open('bad', 'chat?topic=t7', 'x');""")
        app = Display(self)
        self.assertTrue(self.result("ready"))
        ids = {}
        for i in range(1, 6):
            self.service.signal(f"open{i}")
            self.assertEqual(self.result(f"open{i}"), {"value": None})
            ids[i] = app.titled(f"대화 {i}")
            self.assertTrue(xharness.wait_until(lambda: app.mapped(ids[i]), timeout=30))
            self.assertTrue(xharness.wait_until(lambda: self.loads(f"t{i}"), timeout=10))
        self.assertEqual(len(set(ids.values())), 5)

        self.service.signal("reuse")
        self.assertEqual(self.result("reuse"), {"value": None})
        wake = self.service.wait_result("wake_t3", 30)
        self.assertIsNotNone(wake)
        self.assertEqual(wake, {"id": self.loads("t3")[0]["id"], "why": "reopen"})
        time.sleep(1)
        self.assertEqual(len(self.loads("t3")), 1, "the reused pop-up was reloaded")
        self.assertEqual(self.loads("t3")[0]["href"], self.service.service_origin + "/chat?topic=t3&v=1")
        self.assertEqual(app.title_of(ids[3]), "대화 3")

        self.service.signal("six")
        self.assertEqual(self.result("six"), {"value": None})
        self.assertTrue(xharness.wait_until(lambda: self.loads("t6"), timeout=30))
        self.assertTrue(xharness.wait_until(lambda: app.title_of(ids[1]) == "대화 6", timeout=10))
        self.assertEqual([app.title_of(ids[i]) for i in range(2, 6)], [f"대화 {i}" for i in range(2, 6)])
        self.assertTrue(app.mapped(ids[1]))

        self.service.signal("bad")
        self.assertEqual(self.result("bad"), {"error": "relative URL without a base", "type": "string"})

    def test_popup_shown_once(self):
        """A load the page shows itself is not shown again 1.2 s later; one it leaves hidden is."""
        self.opener("""
          const b = window.__PARLUNE__;
          report('ready', true);
          await until('quiet');
          report('quiet', await outcome(b.invoke('open_chat_popup',
              { url: '@SERVICE@/chat?topic=quiet&noself=1', title: '조용한 창' })));
          await until('selfhide');
          report('selfhide', await outcome(b.invoke('open_chat_popup',
              { url: '@SERVICE@/chat?topic=selfhide&hide=1', title: '스스로 숨는 창' })));""")
        app = Display(self)
        self.assertTrue(self.result("ready"))
        self.service.signal("quiet")
        self.assertEqual(self.result("quiet"), {"value": None})
        quiet = app.titled("조용한 창")
        self.assertTrue(xharness.wait_until(lambda: app.mapped(quiet), timeout=30), "the delayed show did not show it")

        self.service.signal("selfhide")
        self.assertEqual(self.result("selfhide"), {"value": None})
        self.assertEqual(self.result("hid_selfhide"), {"value": None})
        selfhide = app.titled("스스로 숨는 창")
        self.assertNotEqual(selfhide, quiet)
        time.sleep(2.5)  # well past the 1.2 s of the delayed show
        self.assertFalse(app.mapped(selfhide), "the delayed show showed a pop-up its page had shown")

    def test_popup_flood(self):
        """Hundreds of mixed calls: every one answered, five pop-ups and one toast, no delayed show left."""
        self.opener("""
          const b = window.__PARLUNE__;
          report('ready', true);
          await until('flood');
          const calls = [];
          for (let i = 0; i < 400; ++i) {
            switch (i % 8) {
              case 0: calls.push(b.invoke('open_chat_popup', { url: '@SERVICE@/chat?topic=f' + (i % 40), title: 'f' + i })); break;
              case 1: calls.push(b.invoke('open_chat_popup', { url: '/relative', title: 'x' })); break;
              case 2: calls.push(b.invoke('open_chat_popup', { url: 'https://', title: 'x', byUser: true })); break;
              case 3: calls.push(b.invoke('show_notif', { title: 't' + i, body: 'b', nav_type: 'chat', nav_topic: 'x' })); break;
              case 4: calls.push(b.invoke('show_notif', { title: 't' + i })); break;
              case 5: calls.push(b.invoke('open_chat_popup', { url: '@SERVICE@/chat?topic=g' + i + '&noself=1', title: 'g', byUser: i % 2 == 0 })); break;
              case 6: calls.push(b.invoke('open_chat_popup', { title: 'no url' })); break;
              case 7: calls.push(b.invoke('show_main_and_hide_notif', { nav_type: 'chat', nav_topic: 'h' + i })); break;
            }
          }
          const settled = await Promise.allSettled(calls);
          report('flood', {
            answered: settled.length,
            ok: settled.filter(function (s) { return s.status === 'fulfilled' && s.value === null; }).length,
            errors: settled.filter(function (s) { return s.status === 'rejected'; }).map(function (s) { return s.reason; }),
          });""")
        app = Display(self)
        self.assertTrue(self.result("ready"))
        time.sleep(2)  # the start-up's own threads settle
        before = app.thread_names()
        self.service.signal("flood")
        flood = self.result("flood", timeout=120)
        done_at = time.monotonic()
        self.assertEqual(flood["answered"], 400)
        self.assertEqual(flood["ok"], 400 - 4 * 50)
        self.assertEqual(sorted(set(flood["errors"])), [
            "empty host",
            "invalid args `body` for command `show_notif`: command show_notif missing required key body",
            "invalid args `url` for command `open_chat_popup`: command open_chat_popup missing required key url",
            "relative URL without a base"])
        time.sleep(max(0.0, done_at + 1.5 - time.monotonic()))
        # The tray icon and GDK's own leader window aside.
        windows = [w for w in app.windows() if w[2] > 64]
        self.assertEqual(sorted((w[2], w[3]) for w in windows), [(360, 86)] + [(420, 700)] * 6)
        after = app.thread_names()
        print("threads before the flood:", len(before), "after:", len(after))
        self.assertLessEqual(after.count("parlune"), before.count("parlune"),
                             "delayed-show threads still alive 1.5 s after the last call")

    def test_popup_open_bench(self):
        """Time from open_chat_popup to the pop-up mapped: a hidden pop-up loaded anew, and a minimized one reused."""
        self.opener("""
          const b = window.__PARLUNE__;
          report('ready', true);
          for (let i = 0; ; ++i) {
            await until('go' + i);
            // Even rounds load a new conversation into a hidden pop-up; odd ones ask again for "reuse".
            const query = i % 2 || i == 0 ? 'topic=reuse' : 'topic=load' + i + '&hidewait=1';
            const at = performance.timeOrigin + performance.now();
            const answer = await outcome(b.invoke('open_chat_popup', { url: '@SERVICE@/chat?' + query, title: 'bench ' + i }));
            report('go' + i, { at, answer });
          }""")
        app = Display(self, wm=True)
        self.assertTrue(self.result("ready"))
        watch = MapWatch(app.x.display)
        loads, reuses = [], []
        reused = None
        for i in range(0, 41):
            if i % 2 and reused:
                # Still visible, but minimized: asking again brings it back.
                xharness.run(app.env, "xdotool", "windowminimize", "--sync", str(reused))
            self.service.signal(f"go{i}")
            started = self.result(f"go{i}")
            self.assertEqual(started["answer"], {"value": None})
            popup = reused if i % 2 else app.titled(f"bench {i}")
            mapped = watch.wait_viewable(popup)
            self.assertIsNotNone(mapped)
            if i == 0:
                reused = popup
            elif i % 2:
                reuses.append(mapped * 1000 - started["at"])
            else:
                loads.append(mapped * 1000 - started["at"])
                self.service.signal(f"hide_load{i}")
                self.assertEqual(self.result(f"hid_load{i}"), {"value": None})
                self.assertTrue(xharness.wait_until(lambda: not watch.viewable(popup), timeout=10))
        for name, samples in (("load into a hidden pop-up", loads), ("reuse of a minimized pop-up", reuses)):
            ordered = sorted(samples)
            print(f"open_chat_popup to mapped, {name}: median {ordered[len(ordered) // 2]:.1f} ms, "
                  f"min {ordered[0]:.1f} ms, max {ordered[-1]:.1f} ms over {len(ordered)}")


if __name__ == "__main__":
    suite = unittest.TestSuite([Popups("test_" + SCENARIO)])
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(SKIP if result.skipped else 0)
