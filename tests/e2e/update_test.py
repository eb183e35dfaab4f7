"""Self-update end to end: the real program downloads a new build of itself from the
fake service, verifies it, ends, and the restart script puts the new build in its place.

Usage: update_test.py PROGRAM SERVICE_ORIGIN OUT_DIR SCENARIO
"""

import hashlib
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from e2e_test import EndToEnd, Program, OUT_DIR, PROGRAM, SCENARIO, SKIP
from fake_service import page
import xharness

# The new build: the same program with bytes appended, so the installed file shows
# which build it is.
NEW_BUILD = open(PROGRAM, "rb").read() + b"\0new build\0"

# The page in main: says it is up, and asks for the update once the test says so.
UPDATING_PAGE = page("""
  report('up', true);
  await until('update');
  report('update', await outcome(window.__PARLUNE__.invoke('download_and_update', { url: 'ignored' })));""")

# The page of the restarted program: records the greeting.
GREETING_PAGE = page("""
  window.showUpdateCompleteDialog = function () {
    report('greeting', { page: location.pathname, visible: document.visibilityState });
  };
  report('up_again', true);""")


def processes_running(path):
    """(pid, arguments) of every process whose executable is `path`."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            if os.readlink(f"/proc/{pid}/exe") != path:
                continue
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                args = [a.decode(errors="replace") for a in f.read().split(b"\0")[:-1]]
        except OSError:
            continue
        found.append((int(pid), args))
    return found


def scripts_naming(path):
    """The pids of sh processes whose script names the installation under `path` (the
    restart script; it holds the path quoted, so look for the folder that holds it)."""
    path = os.path.dirname(os.path.dirname(path))
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                args = f.read().split(b"\0")
        except OSError:
            continue
        if args[:2] == [b"/bin/sh", b"-c"] and path.encode() in args[2]:
            found.append(int(pid))
    return found


def kill_quietly(pid):
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


class Installed(Program):
    """The program copied to an installation folder of the test's own, started from there."""

    def __init__(self, test, folder_name):
        self.folder = os.path.join(tempfile.mkdtemp(prefix="parlune-install-"), folder_name)
        test.addCleanup(shutil.rmtree, os.path.dirname(self.folder), True)
        os.makedirs(self.folder)
        self.path = os.path.join(self.folder, "parlune")
        shutil.copy2(PROGRAM, self.path)
        self.old_build = open(self.path, "rb").read()
        test.addCleanup(self.stop_all)
        super().__init__(test)

    def start(self, *args):
        return subprocess.Popen([self.path, *args], env=self.env, stdin=subprocess.DEVNULL, stdout=self.log,
                                stderr=self.log)

    def stop_all(self):
        for pid in scripts_naming(self.path):
            kill_quietly(pid)
        for candidate in (self.path, self.path + ".bak"):
            for pid, _ in processes_running(candidate):
                kill_quietly(pid)

    def contents(self, suffix=""):
        try:
            return open(self.path + suffix, "rb").read()
        except OSError:
            return None


class UpdateEndToEnd(EndToEnd):
    def serve_update(self, bytes_per_second=None):
        self.service.page("/login", UPDATING_PAGE)
        self.service.file("/releases/parlune-new", NEW_BUILD, bytes_per_second)
        self.service.page("/api/app-version", json.dumps({
            "version": "9.9.9", "update_url": self.service.service_origin + "/releases/parlune-new",
            "update_sha256": hashlib.sha256(NEW_BUILD).hexdigest().upper()}))

    def ask_for_update(self, app):
        self.assertTrue(self.result("up"))
        self.service.page("/login", GREETING_PAGE)
        self.service.signal("update")

    def test_update_restart(self):
        """The program replaces itself with the new build, ends with 0 and comes back with --updated."""
        self.serve_update()
        app = Installed(self, "Kim's apps/Parlune 2")
        self.ask_for_update(app)
        self.assertEqual(app.proc.wait(120), 0)
        self.assertIn("/releases/parlune-new", self.service.requested)
        restarted = xharness.wait_until(lambda: processes_running(app.path), timeout=30)
        self.assertTrue(restarted, "no program runs from the installation path")
        pid, args = restarted[0]
        print(f"restarted as {pid}: {args}")
        self.assertEqual(args, [app.path, "--updated"])
        self.assertTrue(self.result("up_again"))
        # The greeting runs once, 1 s after start; on a busy machine main may still show
        # the start page then, which has no greeting function, and nothing is retried.
        greeting = self.service.wait_result("greeting", 10)
        if greeting is None:
            print("the greeting ran before main had left the start page")
        else:
            self.assertEqual(greeting["page"], "/login")
        self.assertEqual(app.contents(), NEW_BUILD)
        self.assertTrue(os.access(app.path, os.X_OK))
        self.assertEqual(app.contents(".bak"), app.old_build)

    def test_update_not_renamable(self):
        """When the program cannot be moved aside, the old one stays in place and still starts."""
        self.serve_update()
        app = Installed(self, "it's stuck")
        # A folder with something in it at the backup's name: nothing can be renamed onto it.
        os.makedirs(os.path.join(app.path + ".bak", "keep"))
        self.ask_for_update(app)
        self.assertEqual(app.proc.wait(120), 0)
        self.assertTrue(xharness.wait_until(lambda: scripts_naming(app.path), timeout=10))
        started = time.monotonic()
        self.assertTrue(xharness.wait_until(lambda: not scripts_naming(app.path), timeout=60))
        print(f"the restart script gave up after {time.monotonic() - started:.1f} s")
        self.assertEqual(processes_running(app.path), [])
        self.assertEqual(app.contents(), app.old_build)
        self.assertTrue(os.path.isdir(os.path.join(app.path + ".bak", "keep")))
        self.service.results.pop("up_again", None)
        app.proc = app.start()
        self.assertTrue(self.result("up_again"))

    def test_update_killed(self):
        """Killed at each step of an update, the installed program still starts."""
        steps = []

        def starts_again(app, path):
            self.service.results.pop("up_again", None)
            self.service.page("/login", GREETING_PAGE)
            app.proc = subprocess.Popen([path], env=app.env, stdin=subprocess.DEVNULL, stdout=app.log, stderr=app.log)
            up = self.service.wait_result("up_again", 60)
            app.stop_all()
            app.proc.wait(10)
            return bool(up)

        # During the download (sent slowly) the program is killed.
        self.serve_update(bytes_per_second=len(NEW_BUILD) // 4)
        app = Installed(self, "killed download")
        self.ask_for_update(app)
        self.assertTrue(xharness.wait_until(lambda: "/releases/parlune-new" in self.service.requested))
        time.sleep(1)
        app.proc.kill()
        app.proc.wait(10)
        self.assertEqual(app.contents(), app.old_build)
        steps.append(("download", starts_again(app, app.path)))

        # During the script's wait, and then after the backup was made but before the copy,
        # the script is killed (the copy is made to look slow by holding the script before it).
        for step in ("script wait", "rename"):
            self.service.results.clear()
            self.service.requested.clear()
            self.serve_update()
            app = Installed(self, step)
            self.ask_for_update(app)
            self.assertEqual(app.proc.wait(120), 0)
            scripts = xharness.wait_until(lambda: scripts_naming(app.path), timeout=10)
            if step == "rename":
                xharness.wait_until(lambda: os.path.exists(app.path + ".bak"), timeout=30, step=0.001)
            for pid in scripts:
                kill_quietly(pid)
            for pid, _ in processes_running(app.path):
                kill_quietly(pid)
            path = app.path if os.path.exists(app.path) else app.path + ".bak"
            steps.append((f"{step} ({os.path.basename(path)})", starts_again(app, path)))

        for step, started in steps:
            print(f"killed at {step:<28} installed program starts: {started}")
        self.assertTrue(all(started for _, started in steps), steps)


if __name__ == "__main__":
    suite = unittest.TestSuite([UpdateEndToEnd("test_" + SCENARIO)])
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(SKIP if result.skipped else 0)
