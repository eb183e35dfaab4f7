"""The program as a user installs it: `cmake --install` into a temporary prefix, the tree
and launcher entry it leaves, and the installed program started from there under Xvfb.

Usage: install_test.py BUILD_DIR SERVICE_ORIGIN OUT_DIR SCENARIO

Before a start the end-to-end build, which talks to the fake service on SERVICE_ORIGIN,
is installed over the program (`--component parlune_e2e`): the same name in the same place.
"""

import hashlib
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import e2e_test  # noqa: E402  (reads the same arguments; its program is set once installed)
import xharness  # noqa: E402
from badge_e2e import PrivateBus  # noqa: E402
from e2e_test import OUT_DIR, SCENARIO, SKIP, EndToEnd, Program  # noqa: E402
from fake_service import page  # noqa: E402

try:
    import gi
    gi.require_version("GLib", "2.0")
    from gi.repository import GLib
except (ImportError, ValueError):
    print("skipped: the GLib bindings for Python (python3-gi) are missing")
    sys.exit(SKIP)

BUILD = sys.argv[1]
IDENTIFIER = "com.drovane.talk"
ENTRY = f"share/applications/{IDENTIFIER}.desktop"
ICONS = {f"share/icons/hicolor/{n}x{n}/apps/{IDENTIFIER}.png": n for n in (16, 32, 128, 256)}
GROUP = "Desktop Entry"


def png_size(path):
    """(width, height) from a PNG's header; None when the file is no PNG."""
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def file_digest(path):
    with open(path, "rb") as f:
        return hashlib.file_digest(f, "sha256").hexdigest()


def files_under(root):
    found = set()
    for folder, _, names in os.walk(root):
        found.update(os.path.relpath(os.path.join(folder, n), root) for n in names)
    return found


def entry_argv(path, key="Exec"):
    """A desktop entry's command line, read and split as a launcher does."""
    entry = GLib.KeyFile()
    entry.load_from_file(path, GLib.KeyFileFlags.NONE)
    return GLib.shell_parse_argv(entry.get_string(GROUP, key))[1]


class Weston:
    """A Wayland compositor in the program's runtime folder, itself a window on the test's
    X display, whose seat (keyboard and pointer) GTK needs."""

    def __init__(self, test, env):
        if not shutil.which("weston"):
            test.skipTest("weston is not installed")
        config = os.path.join(env["HOME"], "weston.ini")
        with open(config, "w") as f:  # a bare compositor: no panel, no on-screen keyboard
            f.write("[core]\nshell=kiosk-shell.so\n[input-method]\npath=\n")
        self.name = "wayland-parlune"
        self.log = open(os.path.join(OUT_DIR, f"{SCENARIO}.weston.log"), "w")
        test.addCleanup(self.log.close)
        self.proc = subprocess.Popen(["weston", "--backend=x11-backend.so", "--use-pixman",
                                      f"--socket={self.name}", "--idle-time=0", "-c", config], env=env, stdin=subprocess.DEVNULL,
                                     stdout=self.log, stderr=self.log)
        test.addCleanup(PrivateBus.stop, self.proc)
        path = os.path.join(env["XDG_RUNTIME_DIR"], self.name)
        test.assertTrue(xharness.wait_until(lambda: self.proc.poll() is not None or self.accepts(path)),
                        "weston does not accept clients")
        test.assertIsNone(self.proc.poll(), "weston ended at start")

    @staticmethod
    def accepts(path):
        with socket.socket(socket.AF_UNIX) as s:
            try:
                s.connect(path)
                return True
            except OSError:
                return False


class Installed(EndToEnd):
    def setUp(self):
        super().setUp()
        os.environ["NO_AT_BRIDGE"] = "1"
        # A folder name that needs quoting in the entry's command line.
        self.prefix = os.path.join(os.path.realpath(tempfile.mkdtemp(prefix="parlune-install-")), "Parlune $prefix")
        self.addCleanup(xharness.remove_tree, os.path.dirname(self.prefix))
        self.program = os.path.join(self.prefix, "bin", "parlune")
        self.entry = os.path.join(self.prefix, ENTRY)

    def install(self, *args):
        cmake = os.environ.get("PARLUNE_CMAKE", "cmake")
        done = subprocess.run([cmake, "--install", BUILD, "--prefix", self.prefix, *args], capture_output=True,
                              text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def start_installed(self, **program):
        """Puts the end-to-end build in the installed program's place and starts it by the
        entry's command line, in a private session bus."""
        # Never the release build, which would go to the real service: removed first, as
        # `cmake --install` leaves a file with the same time stamp in place.
        os.remove(self.program)
        self.install("--component", "parlune_e2e")
        self.assertEqual(file_digest(self.program), file_digest(os.environ["PARLUNE_E2E_PROGRAM"]))
        argv = entry_argv(self.entry)
        self.assertEqual(argv, [self.program])
        e2e_test.PROGRAM = argv[0]
        self.bus = PrivateBus(self)
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address  # the program's environment is made from ours
        return Program(self, **program)

    def test_installed(self):
        """The installed tree and entry; the installed program's windows, count and log-on entry name it."""
        self.install()
        files = files_under(self.prefix)
        self.assertLessEqual({"bin/parlune", ENTRY, *ICONS}, files)
        # Anything else installed is the program's own, under lib/.
        self.assertEqual(sorted(f for f in files - {"bin/parlune", ENTRY, *ICONS}
                                if not (f.startswith("lib/") and "parlune" in f)), [])
        self.assertTrue(os.access(self.program, os.X_OK))
        for icon, size in ICONS.items():
            self.assertEqual(png_size(os.path.join(self.prefix, icon)), (size, size), icon)

        if not shutil.which("desktop-file-validate"):
            self.skipTest("desktop-file-validate (desktop-file-utils) is not installed")
        validated = subprocess.run(["desktop-file-validate", self.entry], capture_output=True, text=True, timeout=30)
        self.assertEqual((validated.returncode, validated.stdout + validated.stderr), (0, ""))
        entry = GLib.KeyFile()
        entry.load_from_file(self.entry, GLib.KeyFileFlags.NONE)
        self.assertEqual({key: entry.get_string(GROUP, key) for key in entry.get_keys(GROUP)[0]
                          if key != "Exec"}, {
            "Type": "Application",
            "Name": "Parlune",
            "Comment": "드로베인 베스미라 - 사내 메신저",
            "Icon": IDENTIFIER,
            "Terminal": "false",
            "Categories": "Network;InstantMessaging;",
            "StartupWMClass": IDENTIFIER,
        })

        self.service.page("/login", page("""
          report('up', true);
          await until('count');
          report('count', await outcome(window.__PARLUNE__.invoke('set_badge_count', { count: 3 })));"""))
        app = self.start_installed()
        main = app.main_window()
        self.assertTrue(self.result("up"))

        # Every window the program made carries the class the entry claims, in both parts.
        windows = xharness.run(app.env, "xdotool", "search", "--pid", str(app.proc.pid)).stdout.split()
        self.assertIn(main, [int(w) for w in windows])
        wm_class = entry.get_string(GROUP, "StartupWMClass")
        for window in windows:
            self.assertEqual(xharness.prop(app.env, window, "WM_CLASS"),
                             f'WM_CLASS(STRING) = "{wm_class}", "{wm_class}"', window)

        self.service.signal("count")
        self.assertEqual(self.result("count"), {"value": None})
        self.assertEqual(xharness.wait_until(lambda: self.bus.updates()),
                         [(f"application://{os.path.basename(self.entry)}", 3, True)])

        # The first run turned start at log-on on: the entry starts the installed program.
        autostart = os.path.join(app.env["XDG_CONFIG_HOME"], "autostart", os.path.basename(self.entry))
        self.assertTrue(xharness.wait_until(lambda: os.path.exists(autostart)))
        self.assertEqual(entry_argv(autostart), [self.program, "--autostart"])

    def offer_wayland(self, keep_x):
        """prepare() for Program: a Wayland display beside the X display, or instead of it."""
        def prepare(home, env):
            weston = Weston(self, env)
            env["WAYLAND_DISPLAY"] = weston.name
            env.pop("GDK_BACKEND", None)
            if not keep_x:
                env.pop("DISPLAY")
        return prepare

    def test_x11_preferred(self):
        """Offered both, as under XWayland, the program's windows are on the X display."""
        self.install()
        self.service.page("/login", page("report('up', true);"))
        app = self.start_installed(prepare=self.offer_wayland(keep_x=True))
        self.assertTrue(self.result("up"))
        self.assertIsNotNone(app.main_window())

    def test_wayland_only(self):
        """Without X the program runs on Wayland: its page reaches the shell, no window is on X,
        and a badge count still goes out to the launcher entry."""
        self.install()
        self.service.page("/login", page("""
          const b = window.__PARLUNE__;
          report('up', { title: await outcome(b.invoke('plugin:window|title')),
                         count: await outcome(b.invoke('set_badge_count', { count: 2 })) });"""))
        app = self.start_installed(prepare=self.offer_wayland(keep_x=False))
        self.assertEqual(self.result("up"), {"title": {"value": "파를룬"}, "count": {"value": None}})
        self.assertEqual(xharness.wait_until(lambda: self.bus.updates()),
                         [(f"application://{os.path.basename(self.entry)}", 2, True)])
        self.assertIsNone(app.proc.poll())
        self.assertEqual(app.windows(), [])


if __name__ == "__main__":
    e2e_test.run_scenario(Installed)
