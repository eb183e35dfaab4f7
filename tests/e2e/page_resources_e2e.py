"""Tray icons and menus made by a service page in the real program under Xvfb, shown in an
XEmbed tray panel beside the program's own icon and observed from outside.

Usage: page_resources_e2e.py PROGRAM SERVICE_ORIGIN OUT_DIR SCENARIO (as e2e_test.py).
"""

import re
import subprocess
import time

import e2e_test  # reads the same command line
import xharness
from e2e_test import OUT_DIR, TRAY_PANEL, WINDOW_MANAGER, EndToEnd, Program, run_scenario
from fake_service import page

ICON_LINE = re.compile(r'^\s+(0x[0-9a-f]+) "com\.drovane\.talk": \("com\.drovane\.talk" [^)]*\)\s+(\d+)x(\d+)\+\S+\s+\+(-?\d+)\+(-?\d+)')

# The page's side: events reach it through the listen command; it reports each one.
LISTEN = """
  const b = window.__PARLUNE__;
  const heard = [];
  const hear = function (e) { heard.push(e); report('heard_' + heard.length, e.payload); };
  await b.listen('parlune://menu-event', hear);
  await b.listen('parlune://tray-event', hear);
  function red() {
    const rgba = [];
    for (let i = 0; i < 16 * 16; ++i) rgba.push(255, 0, 0, 255);
    return b.invoke('plugin:image|new', { rgba, width: 16, height: 16 });
  }
  async function item(kind, options) { return (await b.invoke('plugin:menu|new', { kind, options }))[0]; }
"""


def panel_icons(app):
    """The mapped icons embedded in the panel: {id: (centre x, centre y)}."""
    tree = xharness.run(app.env, "xwininfo", "-root", "-tree").stdout
    inside_panel, found = False, {}
    for line in tree.splitlines():
        if '"panel": ("panel" "trayer")' in line:
            inside_panel = True
            continue
        m = ICON_LINE.match(line)
        if inside_panel and m and int(m.group(2)) < 64:
            window = int(m.group(1), 16)
            if app.mapped(window):
                found[window] = (int(m.group(4)) + int(m.group(2)) // 2, int(m.group(5)) + int(m.group(3)) // 2)
    return found


def mostly_red(env, window):
    """Whether the icon window shows the page's red square."""
    shot = f"{OUT_DIR}/page_tray_icon.png"
    xharness.run(env, "import", "-window", str(window), shot)
    pixels = subprocess.run(["convert", shot, "-scale", "1x1!", "-format", "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]",
                             "info:"], capture_output=True, text=True, timeout=30).stdout.strip()
    r, g, b = (int(v) for v in pixels.split(","))
    return r > 120 and g < 60 and b < 60


class PageResources(EndToEnd):
    def heard(self, wanted):
        """The first event the page heard that `wanted` accepts, once there is one."""
        def found():
            events = [v for k, v in list(self.service.results.items()) if k.startswith("heard_")]
            return next((e for e in events if wanted(e)), None)
        return xharness.wait_until(found, timeout=30)

    def test_page_tray(self):
        """A page's tray icon with its menu appears beside the program's own, hides and shows again, hands
        clicks on it and its items to the page, goes when closed; one left open goes with the page."""
        self.service.page("/login", page(LISTEN + """
          if (location.search.includes('again')) {
            report('again', await outcome(b.invoke('plugin:resources|close', { rid: Number(sessionStorage.tray) })));
            return;
          }
          report('up', true);
          await until('make');
          const open = await item('MenuItem', { id: 'open', text: '열기' });
          const mute = await item('CheckMenuItem', { id: 'mute', text: '알림 끄기' });
          const sub = await item('Submenu', { id: 'more', text: '더 보기', items: [await item('MenuItem', { id: 'deep' })] });
          const menu = await item('Menu', { items: [open, mute, await item('PredefinedMenuItem', { item: 'Separator' }), sub] });
          const made = await b.invoke('plugin:tray|new', { options: { id: 'page', icon: await red(), menu,
              tooltip: '페이지 트레이', showMenuOnLeftClick: false } });
          report('made', made);
          await until('hide');
          report('hidden', await outcome(b.invoke('plugin:tray|set_visible', { rid: made[0], visible: false })));
          await until('show');
          report('shown', await outcome(b.invoke('plugin:tray|set_visible', { rid: made[0], visible: true })));
          await until('checked');
          report('checked', await b.invoke('plugin:menu|is_checked', { rid: mute }));
          report('closed', await outcome(b.invoke('plugin:resources|close', { rid: made[0] })));
          await until('leave');
          const left = await b.invoke('plugin:tray|new', { options: { icon: await red() } });
          sessionStorage.tray = String(left[0]);
          report('left', left);
          await until('navigate');
          location.href = '/login?app=1&again=1';"""))
        app = Program(self, helpers=[WINDOW_MANAGER, TRAY_PANEL])
        app.main_window()
        self.assertTrue(self.result("up"))
        own = xharness.wait_until(lambda: panel_icons(app))
        self.assertEqual(len(own), 1, "the program's own icon alone is in the panel")

        self.service.signal("make")
        rid, page_id = self.result("made")
        self.assertEqual(page_id, "page")
        both = xharness.wait_until(lambda: len(panel_icons(app)) == 2 and panel_icons(app))
        self.assertTrue(both, "the page's icon did not appear")
        icon = next(w for w in both if w not in own)
        x, y = both[icon]
        self.assertTrue(xharness.wait_until(lambda: mostly_red(app.env, icon), timeout=10), "the icon is not the page's")

        self.service.signal("hide")
        self.assertEqual(self.result("hidden"), {"value": None})
        self.assertTrue(xharness.wait_until(lambda: icon not in panel_icons(app)), "the hidden icon stays")
        self.assertIn(next(iter(own)), panel_icons(app))
        self.service.signal("show")
        self.assertEqual(self.result("shown"), {"value": None})
        shown = xharness.wait_until(lambda: len(panel_icons(app)) == 2 and panel_icons(app))
        self.assertTrue(shown, "the icon did not come back")
        icon = next(w for w in shown if w not in own)
        x, y = shown[icon]

        # A right click opens the page's menu and is heard by the page; its first item is 열기.
        xharness.run(app.env, "xdotool", "mousemove", str(x), str(y), "click", "3")
        time.sleep(0.5)
        app.key("Down", "Return")
        self.assertTrue(self.heard(lambda h: h.get("id") == "open" and "type" not in h), "열기 was not heard")
        press = self.heard(lambda h: h.get("type") == "Click")
        self.assertEqual(press, {"id": "page", "rid": rid, "type": "Click", "button": "Right", "buttonState": "Down"})
        # The second item is the check item: the page's record follows the click.
        xharness.run(app.env, "xdotool", "mousemove", str(x), str(y), "click", "3")
        time.sleep(0.5)
        app.key("Down", "Down", "Return")
        self.assertTrue(self.heard(lambda h: h.get("id") == "mute"), "알림 끄기 was not heard")
        self.service.signal("checked")
        self.assertTrue(self.result("checked"))

        self.assertEqual(self.result("closed"), {"value": None})
        self.assertTrue(xharness.wait_until(lambda: list(panel_icons(app)) == list(own)), "the closed icon stays")

        # An icon the page leaves open goes when the page is replaced.
        self.service.signal("leave")
        left = self.result("left")
        self.assertTrue(xharness.wait_until(lambda: len(panel_icons(app)) == 2), "the second icon did not appear")
        self.service.signal("navigate")
        self.assertEqual(self.result("again"), {"error": f"resource {left[0]} not found", "type": "string"})
        self.assertTrue(xharness.wait_until(lambda: list(panel_icons(app)) == list(own)), "the old page's icon stays")
        self.assertIsNone(app.proc.poll())


if __name__ == "__main__":
    run_scenario(PageResources)
