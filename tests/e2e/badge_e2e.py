"""The unread badge and start at log-on in the real program under Xvfb.

Usage: badge_e2e.py PROGRAM SERVICE_ORIGIN OUT_DIR SCENARIO (as e2e_test.py)
"""

import os
import re
import shutil
import subprocess

import e2e_test  # noqa: E402  (reads the same arguments)
import xharness  # noqa: E402
from e2e_test import OUT_DIR, SCENARIO, EndToEnd, Program  # noqa: E402
from fake_service import page  # noqa: E402

DESKTOP_URI = "application://com.drovane.talk.desktop"
RED_DOT_PIXEL = re.compile(r"srgba?\((\d+),(\d+),(\d+)")


class PrivateBus:
    """A dbus-monitor, writing to a file, on the session bus the program is given."""

    def __init__(self, test):
        self.address = xharness.session_bus()
        os.makedirs(OUT_DIR, exist_ok=True)
        self.watched = os.path.join(OUT_DIR, f"{SCENARIO}.dbus-monitor.txt")
        self.monitor_out = open(self.watched, "w")
        test.addCleanup(self.monitor_out.close)
        self.monitor = subprocess.Popen(
            ["dbus-monitor", "--address", self.address, "type='signal',interface='com.canonical.Unity.LauncherEntry'"],
            stdout=self.monitor_out, stderr=subprocess.DEVNULL)
        test.addCleanup(self.stop, self.monitor)

    @staticmethod
    def stop(proc):
        proc.terminate()
        proc.wait(10)

    def updates(self):
        """Each Update seen so far: (app uri, count, count visible)."""
        with open(self.watched) as f:
            text = f.read()
        found = []
        for block in text.split("signal ")[1:]:
            if "member=Update" not in block:
                continue
            uri = re.search(r'string "([^"]*)"', block)
            count = re.search(r'string "count"\s+variant\s+int64 (\d+)', block)
            visible = re.search(r'string "count-visible"\s+variant\s+boolean (\w+)', block)
            if uri and count and visible:
                found.append((uri.group(1), int(count.group(1)), visible.group(1) == "true"))
        return found


def icon_size(app, window_id):
    """The width and height of the window's _NET_WM_ICON, as xprop reads it."""
    out = xharness.prop(app.env, window_id, "_NET_WM_ICON")
    m = re.search(r"Icon \((\d+) x (\d+)\)", out) or re.search(r"=\s*(\d+),\s*(\d+)", out)
    return (int(m.group(1)), int(m.group(2))) if m else None


def red_pixels(png):
    """How many pixels of the image are clearly red (the unread dot)."""
    out = subprocess.run(["convert", png, "-depth", "8", "txt:-"], capture_output=True, text=True, timeout=30).stdout
    count = 0
    for line in out.splitlines()[1:]:
        m = RED_DOT_PIXEL.search(line)
        if m:
            r, g, b = (int(v) for v in m.groups())
            count += r > 200 and g < 80 and b < 80
    return count


class Badge(EndToEnd):
    def tray_shot(self, app, name):
        """A screenshot of the tray host; its path, or None without a tray host."""
        if not getattr(self, "tray", None):
            return None
        info = xharness.wait_until(lambda: xharness.run(app.env, "xwininfo", "-name", "panel").stdout)
        geometry = re.search(r"Absolute upper-left X:\s+(\d+).*?Absolute upper-left Y:\s+(\d+).*?Width:\s+(\d+)"
                             r".*?Height:\s+(\d+)", info, re.S)
        path = os.path.join(OUT_DIR, name)
        x, y, w, h = (int(v) for v in geometry.groups())
        xharness.run(app.env, "import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "+repage", path)
        return path

    def test_badge(self):
        """set_badge_count from the service page: main's icon, the launcher-entry signal and the tray image."""
        self.service.page("/login", page("""
          const b = window.__PARLUNE__;
          report('up', true);
          await until('five');
          report('five', await outcome(b.invoke('set_badge_count', { count: 5 })));
          await until('zero');
          report('zero', await outcome(b.invoke('set_badge_count', { count: 0 })));"""))
        bus = PrivateBus(self)
        app = Program(self)
        if shutil.which("trayer"):
            self.tray = subprocess.Popen(["trayer", "--edge", "top", "--align", "left", "--widthtype", "pixel",
                                          "--width", "120", "--heighttype", "pixel", "--height", "48",
                                          "--transparent", "false", "--tint", "0x404040"],
                                         env=app.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.addCleanup(PrivateBus.stop, self.tray)
        main = app.main_window()
        self.assertTrue(self.result("up"))
        self.assertEqual(icon_size(app, main), (16, 16))

        self.service.signal("five")
        self.assertEqual(self.result("five"), {"value": None})
        self.assertTrue(xharness.wait_until(lambda: icon_size(app, main) == (32, 32)), icon_size(app, main))
        self.assertEqual(xharness.wait_until(lambda: bus.updates()), [(DESKTOP_URI, 5, True)])
        shot = self.tray_shot(app, "tray_badge_state.png")
        if shot:
            self.assertGreater(xharness.wait_until(lambda: red_pixels(self.tray_shot(app, "tray_badge_state.png"))), 0)

        self.service.signal("zero")
        self.assertEqual(self.result("zero"), {"value": None})
        self.assertTrue(xharness.wait_until(lambda: icon_size(app, main) == (16, 16)))
        self.assertEqual(xharness.wait_until(lambda: len(bus.updates()) == 2 and bus.updates()),
                         [(DESKTOP_URI, 5, True), (DESKTOP_URI, 0, False)])
        if shot:
            self.assertTrue(xharness.wait_until(
                lambda: red_pixels(self.tray_shot(app, "tray_plain_state.png")) == 0))
            print(f"tray screenshots: {os.path.join(OUT_DIR, 'tray_badge_state.png')} "
                  f"{os.path.join(OUT_DIR, 'tray_plain_state.png')}")

    def test_autostart_round_trip(self):
        """set_autostart writes and removes the log-on entry; get_autostart reads it."""
        self.service.page("/login", page("""
          const b = window.__PARLUNE__;
          const on = await outcome(b.invoke('set_autostart', { enabled: true }));
          report('on', { set: on, get: await outcome(b.invoke('get_autostart')) });
          await until('checked');
          const off = await outcome(b.invoke('set_autostart', { enabled: false }));
          report('off', { set: off, get: await outcome(b.invoke('get_autostart')),
                          again: await outcome(b.invoke('set_autostart', { enabled: false })),
                          text: await outcome(b.invoke('set_autostart', { enabled: 'true' })),
                          after: await outcome(b.invoke('get_autostart')) });"""))
        app = Program(self)
        entry = os.path.join(app.env["XDG_CONFIG_HOME"], "autostart", "com.drovane.talk.desktop")
        self.assertEqual(self.result("on"), {"set": {"value": None}, "get": {"value": True}})
        with open(entry) as f:
            content = f.read()
        self.assertIn(f"\nExec={os.path.realpath(e2e_test.PROGRAM)} --autostart\n", content)
        self.service.signal("checked")
        off = self.result("off")
        self.assertEqual(off["set"], {"value": None})
        self.assertEqual(off["get"], {"value": False})
        self.assertEqual(off["again"], {"error": "there is no autostart entry to remove", "type": "string"})
        self.assertEqual(off["text"]["type"], "string")
        self.assertIn("`enabled`", off["text"]["error"])
        self.assertEqual(off["after"], {"value": False})
        self.assertFalse(os.path.exists(entry))


if __name__ == "__main__":
    e2e_test.run_scenario(Badge)
