"""Tray icons and menus made by a service page in the real program under Xvfb, shown in an
XEmbed tray panel beside the program's own icon and observed from outside.

Usage: page_resources_e2e.py PROGRAM SERVICE_ORIGIN OUT_DIR SCENARIO (as e2e_test.py).
"""

import os
import re
import struct
import subprocess
import time
import zlib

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


# The page's side of the abuse scenarios: plugin:app|version called all along, each answer's
# wait kept, and calls timed as the page sees them.
PINGER = """
  const b = window.__PARLUNE__;
  const pings = { answered: 0, slowest: 0, failed: 0 };
  let pinging = true;
  (async function () {
    while (pinging) {
      const t = performance.now();
      const v = await outcome(b.invoke('plugin:app|version'));
      if ('value' in v) ++pings.answered; else ++pings.failed;
      pings.slowest = Math.max(pings.slowest, performance.now() - t);
      await new Promise(function (done) { setTimeout(done, 5); });
    }
  })();
  async function timed(promise) {
    const t = performance.now();
    const o = await outcome(promise);
    o.ms = Math.round(performance.now() - t);
    return o;
  }
  async function item(kind, options) { return (await b.invoke('plugin:menu|new', { kind, options }))[0]; }
"""


def png(width, height, shade=0):
    """A real PNG of one shade; a large one is small once compressed."""
    raw = (b"\0" + bytes([shade]) * (width * 4)) * height

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def memory_kib(app):
    """The program's proportional and resident memory now, and its resident peak, in KiB."""
    with open(f"/proc/{app.proc.pid}/smaps_rollup") as rollup:
        pss = next(int(line.split()[1]) for line in rollup if line.startswith("Pss:"))
    rss, peak = app.memory_kib()
    return {"pss": pss, "rss": rss, "peak": peak}


def loop_stall_ms(app, name):
    path = os.path.join(OUT_DIR, f"{name}.stall")
    app.drive("stall_report " + path)
    with open(path) as f:
        return float(f.read())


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

    def settled_memory(self, app, before):
        """The program's memory once it has come back within 10 % of `before` (PSS), or
        as it stands after a while: what the report shows."""
        xharness.wait_until(lambda: memory_kib(app)["pss"] <= before["pss"] * 1.1, timeout=10)
        return memory_kib(app)

    def report_figures(self, name, app, before, pings, after=None):
        stall = loop_stall_ms(app, name)
        after = after or memory_kib(app)
        print(f"{name}: longest loop stall {stall:.0f} ms; plugin:app|version answered {pings['answered']} times, "
              f"slowest {pings['slowest']:.0f} ms, {pings['failed']} failed; PSS {before['pss'] // 1024} -> "
              f"{after['pss'] // 1024} MiB, RSS {before['rss'] // 1024} -> {after['rss'] // 1024} MiB, "
              f"resident peak {after['peak'] // 1024} MiB")
        self.assertGreater(pings["answered"], 0)
        self.assertEqual(pings["failed"], 0)

    def test_menu_bounds(self):
        """Shared submenus nine deep, a loop, a missing id and chains as deep as a page can try:
        each answered at once with its error or value, while plugin:app|version keeps answering."""
        self.service.page("/login", page(PINGER + """
          report('up', true);
          await until('go');
          const out = {};
          // Nine submenus, each holding the one below 64 times: 64^9 places if walked path by path.
          let below = await item('Submenu', { items: [await item('MenuItem', { id: 'leaf' })] });
          const first = below;
          for (let i = 2; i <= 9; ++i) below = await item('Submenu', { items: Array(64).fill(below) });
          const root = await item('Menu', { items: [below] });
          out.append = await timed(b.invoke('plugin:menu|append', { rid: root, items: await item('MenuItem', { id: 'last' }) }));
          out.missing = await timed(b.invoke('plugin:menu|get', { rid: root, id: 'missing' }));
          out.found = await timed(b.invoke('plugin:menu|get', { rid: root, id: 'last' }));
          out.loop = await timed(b.invoke('plugin:menu|append', { rid: first, items: below }));
          out.first = first;
          out.top = below;
          out.popup = await timed(b.invoke('plugin:menu|popup', { rid: root }));
          out.tray = await timed(b.invoke('plugin:tray|new', { options: { menu: root } }));
          // A chain from the bottom: each new submenu holds the last one, up to 400,000 deep.
          let chain = await item('Submenu', {}), depth = 1;
          for (; depth < 400000; ++depth) {
            const next = await outcome(b.invoke('plugin:menu|new', { kind: 'Submenu', options: { items: [chain] } }));
            if (!('value' in next)) { out.bottom_up = { depth, error: next.error }; break; }
            chain = next.value[0];
          }
          // And one from the top: each new submenu appended to the deepest so far.
          let deepest = await item('Menu', {});
          for (depth = 1; depth < 400000; ++depth) {
            const next = await item('Submenu', {});
            const added = await outcome(b.invoke('plugin:menu|append', { rid: deepest, items: next }));
            if (!('value' in added)) { out.top_down = { depth, error: added.error }; break; }
            deepest = next;
          }
          out.after = await timed(b.invoke('plugin:menu|append', { rid: deepest, items: await item('MenuItem', {}) }));
          pinging = false;
          out.pings = pings;
          report('menus', out);"""))
        app = Program(self, driver=True)
        self.assertTrue(self.result("up"))
        before = memory_kib(app)
        app.drive("stall_reset")
        self.service.signal("go")
        out = self.result("menus", timeout=120)
        print({k: v.get("ms") for k, v in out.items() if isinstance(v, dict) and "ms" in v})
        self.assertEqual(out["append"]["value"], None)
        self.assertEqual(out["missing"]["value"], None)
        self.assertEqual(out["found"]["value"][1], "MenuItem")
        self.assertEqual(out["loop"]["error"],
                         f"menu {out['first']} cannot hold itself: resource {out['top']} is it or holds it")
        self.assertEqual(out["popup"]["error"], "a menu shows at most 256 items")
        self.assertEqual(out["tray"]["error"], "a menu shows at most 256 items")
        too_deep = "submenus nest deeper than 16 levels"
        self.assertEqual(out["bottom_up"], {"depth": 16, "error": too_deep})
        self.assertEqual(out["top_down"], {"depth": 16, "error": too_deep})
        self.assertEqual(out["after"]["value"], None)
        self.report_figures("menu_bounds", app, before, out["pings"])
        self.assertIsNone(app.proc.poll())

    def test_image_budget(self):
        """A flood of small PNGs declaring 4096 x 4096 is refused before decoding; of the largest
        images a window may hold, those past its budget are refused; a pixel read answers within
        the budget; memory comes back once the page lets its images go."""
        self.service.file("/huge.png", png(4096, 4096))
        self.service.file("/largest.png", png(1024, 1024, 7))
        self.service.page("/login", page(PINGER + """
          const huge = new Uint8Array(await (await fetch('/huge.png')).arrayBuffer());
          const largest = new Uint8Array(await (await fetch('/largest.png')).arrayBuffer());
          report('up', { huge: huge.length });
          await until('go');
          const out = { huge: [], largest: [], kept: [] };
          for (let i = 0; i < 40; ++i) out.huge.push(await timed(b.invoke('plugin:image|from_bytes', huge)));
          for (let i = 0; i < 40; ++i) {
            const made = await timed(b.invoke('plugin:image|from_bytes', largest));
            out.largest.push(made);
            if ('value' in made) out.kept.push(made.value);
          }
          const read = await timed(b.invoke('plugin:image|rgba', { rid: out.kept[0] }));
          out.read = { ms: read.ms, length: read.value && read.value.length, first: read.value && read.value[0],
                       error: read.error };
          report('held', true);
          await until('release');
          for (const rid of out.kept) await b.invoke('plugin:resources|close', { rid });
          out.again = await timed(b.invoke('plugin:image|from_bytes', largest));
          await b.invoke('plugin:resources|close', { rid: out.again.value });
          pinging = false;
          out.pings = pings;
          report('images', out);"""))
        app = Program(self, driver=True)
        print(f"the PNG declaring 4096 x 4096 takes {self.result('up')['huge']} bytes")
        before = memory_kib(app)
        app.drive("stall_reset")
        self.service.signal("go")
        self.assertTrue(self.result("held", timeout=120))
        held = memory_kib(app)
        self.service.signal("release")
        out = self.result("images", timeout=120)
        after = self.settled_memory(app, before)
        print(f"while 7 images of 1024 x 1024 were held: PSS {held['pss'] // 1024} MiB, RSS {held['rss'] // 1024} MiB")
        print("slowest calls (ms): huge", max(r["ms"] for r in out["huge"]), "largest",
              max(r["ms"] for r in out["largest"]), "rgba", out["read"]["ms"])
        for refused in out["huge"]:
            self.assertEqual(refused["error"], "images are at most 1024 pixels on a side")
        each = 1024 * 1024 * 4 + 256
        self.assertEqual(len(out["kept"]), 7)
        for refused in out["largest"][7:]:
            self.assertEqual(refused["error"],
                             f"this window's resources would take {8 * each} bytes, at most {32 * 1024 * 1024}")
        self.assertEqual((out["read"]["length"], out["read"]["first"]), (1024 * 1024 * 4, 7))
        self.assertIn("value", out["again"])
        self.report_figures("image_budget", app, before, out["pings"], after)
        # The old way kept about 65 MiB for each of the 40 small files; what stays now is the budget at most.
        self.assertLess(after["peak"] - before["rss"], 256 * 1024)
        self.assertIsNone(app.proc.poll())

    def test_forged_events(self):
        """A page cannot emit the program's own events, nor emit_to an empty target: each emit
        answers its error and no listener hears it; its other events still go through."""
        self.service.page("/login", page(PINGER + """
          const heard = [];
          await b.listen('parlune://menu-event', function (e) { heard.push([e.event, e.payload]); });
          await b.listen('parlune://tray-event', function (e) { heard.push([e.event, e.payload]); });
          await b.listen('ping', function (e) { heard.push([e.event, e.payload]); });
          const out = {
            emit: await outcome(b.invoke('plugin:event|emit',
                                         { event: 'parlune://menu-event', payload: { id: 'quit', rid: 2 } })),
            emit_to: await outcome(b.invoke('plugin:event|emit_to',
                                            { target: 'main', event: 'parlune://menu-event', payload: { id: 'quit', rid: 2 } })),
            wrapper: await outcome(b.emitTo('main', 'parlune://tray-event', { id: 'x', type: 'Click' })),
            everyone: await outcome(b.invoke('plugin:event|emit_to', { target: '', event: 'ping', payload: 'all' })),
            ping: await outcome(b.emitTo('main', 'ping', 'one')),
          };
          // Delivery keeps the order of the emits: once the last one is heard, so would the others be.
          for (let i = 0; i < 200 && heard.length === 0; ++i) await new Promise(function (done) { setTimeout(done, 50); });
          out.heard = heard;
          pinging = false;
          out.pings = pings;
          report('events', out);"""))
        app = Program(self)
        out = self.result("events")
        reserved = "the event name `{}` is reserved: names starting with `parlune://` are the program's own"
        self.assertEqual(out["emit"], {"error": reserved.format("parlune://menu-event"), "type": "string"})
        self.assertEqual(out["emit_to"], {"error": reserved.format("parlune://menu-event"), "type": "string"})
        self.assertEqual(out["wrapper"], {"error": reserved.format("parlune://tray-event"), "type": "string"})
        self.assertEqual(out["everyone"], {"error": "emit_to needs a window label: an empty target names no window",
                                           "type": "string"})
        self.assertEqual(out["ping"], {"value": None})
        self.assertEqual(out["heard"], [["ping", "one"]])
        self.assertGreater(out["pings"]["answered"], 0)
        self.assertIsNone(app.proc.poll())

    def test_page_trays_sni(self):
        """Over StatusNotifierItem, beside the program's own icon: a page's tray is an object of its own with its
        own menu, and hiding it sends its own NewStatus while the program's icon stays Active and reachable;
        three hundred page trays register three hundred items, each at its own path and each reachable."""
        address = xharness.session_bus()  # the one the program is given
        from sni_watcher import ItemClient, Watcher  # noqa: E402 (needs python3-gi)
        watcher = Watcher(address)
        self.addCleanup(watcher.close)
        self.service.page("/login", page(LISTEN + """
          const menu = await item('Menu', { items: [await item('MenuItem', { id: 'p', text: '페이지 항목' })] });
          const made = await b.invoke('plugin:tray|new', { options: { id: 'page', menu, tooltip: '페이지' } });
          report('made', made);
          await until('hide');
          report('hidden', await outcome(b.invoke('plugin:tray|set_visible', { rid: made[0], visible: false })));
          await until('many');
          const many = [];
          for (let i = 0; i < 300; ++i)
            many.push(await outcome(b.invoke('plugin:tray|new', { options: { id: 'many-' + i, tooltip: 'many ' + i } })));
          report('many', many.filter(function (o) { return 'value' in o; }).length);
          report('version', await outcome(b.invoke('plugin:app|version')));
          await until('remove');
          report('removed', await outcome(b.invoke('plugin:tray|remove_by_id', { id: 'many-0' })));"""))
        app = Program(self)
        self.assertEqual(self.result("made")[1], "page")
        two = watcher.wait_for_items(2)
        self.assertEqual(len(two), 2, "the program's icon and the page's did not both register")
        client = ItemClient(address, two[0])
        self.addCleanup(client.close)
        by_tooltip = {client.get("ToolTip", item)[2]: item for item in two}
        self.assertEqual(sorted(by_tooltip), sorted(["파를룬", "페이지"]))
        own, mine = by_tooltip["파를룬"], by_tooltip["페이지"]
        self.assertNotEqual(own[1], mine[1], "both items answer at one path")
        self.assertNotEqual(client.get("Menu", own), client.get("Menu", mine), "both items share one menu")
        self.assertEqual([label for _, label, _ in client.menu(own)], ["열기", "종료"])
        self.assertEqual([label for _, label, _ in client.menu(mine)], ["페이지 항목"])

        self.service.signal("hide")
        self.assertEqual(self.result("hidden"), {"value": None})
        statuses = watcher.wait_for_status(lambda s: s[2] == "Passive")
        self.assertEqual([(path, status) for _, path, status in statuses], [(mine[1], "Passive")])
        self.assertEqual(client.get("Status", mine), "Passive")
        self.assertEqual(client.get("Status", own), "Active")
        self.assertEqual(client.get("ToolTip", own)[2], "파를룬")

        self.service.signal("many")
        self.assertEqual(self.result("many", timeout=120), 300)
        self.assertIn("value", self.result("version"))
        items = watcher.wait_for_items(302, timeout=120)
        self.assertEqual(len(items), 302, "not every tray registered")
        self.assertEqual(len(set(items)), 302, "some item registered twice")
        self.assertEqual(len({path for _, path in items}), 302, "two items share a path")
        tooltips = sorted(client.get("ToolTip", item)[2] for item in items)
        self.assertEqual(tooltips, sorted(["파를룬", "페이지"] + [f"many {i}" for i in range(300)]))
        self.assertEqual(len({client.get("Menu", item) for item in items}), 302, "two items share a menu")
        self.assertEqual(client.get("Status", own), "Active")
        self.assertEqual([s for s in watcher.statuses if s[1] != mine[1]], [], "another item's status changed")

        # A removed icon leaves the bus connection to the others: it turns passive, which hosts hide.
        gone = next(item for item in items if client.get("ToolTip", item)[2] == "many 0")
        self.service.signal("remove")
        self.assertEqual(self.result("removed"), {"value": None})
        statuses = watcher.wait_for_status(lambda s: s[1] == gone[1])
        self.assertEqual([(path, status) for _, path, status in statuses], [(mine[1], "Passive"), (gone[1], "Passive")])
        with self.assertRaises(Exception):
            client.get("Status", gone)
        self.assertEqual(client.get("Status", own), "Active")
        self.assertIsNone(app.proc.poll())


if __name__ == "__main__":
    run_scenario(PageResources)
