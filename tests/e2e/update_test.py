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

# Two calls at once: the second while the first one's download is held halfway.
TWICE_PAGE = page("""
  report('up', true);
  await until('update');
  const first = outcome(window.__PARLUNE__.invoke('download_and_update', { url: 'first' }));
  await until('second');
  report('second', await outcome(window.__PARLUNE__.invoke('download_and_update', { url: 'second' })));
  report('first', await first);""")

# Calls the test asks for one at a time: call1, call2, ...
CALLING_PAGE = page("""
  report('up', true);
  for (let n = 1; ; n++) {
    await until('call' + n);
    report('call' + n, await outcome(window.__PARLUNE__.invoke('download_and_update', { url: 'x' })));
  }""")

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


def scripts_naming(root):
    """The pids of the restart scripts (sh -c) that name a path under `root` (a folder
    whose name needs no quoting)."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                args = f.read().split(b"\0")
        except OSError:
            continue
        if args[:2] == [b"/bin/sh", b"-c"] and len(args) > 2 and b"--updated" in args[2] \
                and root.encode() in args[2]:
            found.append(int(pid))
    return found


def kill_group(pid):
    """Kills the process group led by `pid`: the program with its children (curl, web
    processes), or the restart script, which has a session of its own, with its commands."""
    try:
        os.killpg(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


# Stands in for cp in the restart script (first on its PATH): with PARLUNE_TEST_COPY=hold
# it copies part of the file, makes the file PARLUNE_TEST_COPY_MARK and waits to be
# killed; with =fail it fails.
STAND_IN_CP = """#!/bin/sh
src=; dst=
for a; do src=$dst; dst=$a; done
case "$PARLUNE_TEST_COPY" in
  fail) exit 1 ;;
  hold) head -c 65536 -- "$src" > "$dst"; : > "$PARLUNE_TEST_COPY_MARK"; exec sleep 300 ;;
esac
exec /bin/cp "$@"
"""


class Installed(Program):
    """The program copied to an installation folder of the test's own, started from there
    in a process group of its own.

    copy: "hold" or "fail" puts the stand-in cp first on the program's PATH (see STAND_IN_CP).
    """

    def __init__(self, test, folder_name, driver=False, copy=None, env=None):
        self.root = root = tempfile.mkdtemp(prefix="parlune-install-")
        self.folder = os.path.join(root, folder_name)
        test.addCleanup(xharness.remove_tree, root)
        os.makedirs(self.folder)
        self.path = os.path.join(self.folder, "parlune")
        shutil.copy2(PROGRAM, self.path)
        self.old_build = open(self.path, "rb").read()
        self.copy_mark = os.path.join(root, "copy-held")

        def prepare(home, program_env):
            program_env.update(env or {})
            if copy:
                stand_ins = os.path.join(root, "bin")
                os.makedirs(stand_ins)
                with open(os.path.join(stand_ins, "cp"), "w") as f:
                    f.write(STAND_IN_CP)
                os.chmod(os.path.join(stand_ins, "cp"), 0o755)
                program_env.update(PATH=stand_ins + os.pathsep + program_env.get("PATH", os.defpath),
                                   PARLUNE_TEST_COPY=copy, PARLUNE_TEST_COPY_MARK=self.copy_mark)
        super().__init__(test, prepare=prepare, driver=driver)
        # Before the program's own stop and its home's removal: a restarted program runs in that home too.
        test.addCleanup(self.stop_all)

    def start(self, *args, path=None):
        return subprocess.Popen([path or self.path, *args], env=xharness.our_program(self.env),
                                stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log, start_new_session=True)

    def stop_all(self):
        """Kills the program, its restart script and whatever runs from the path or the backup."""
        kill_group(self.proc.pid)
        self.proc.wait(10)
        for pid in scripts_naming(self.root):
            kill_group(pid)
        for candidate in (self.path, self.path + ".bak"):
            for pid, _ in processes_running(candidate):
                kill_group(pid)

    def contents(self, suffix=""):
        try:
            return open(self.path + suffix, "rb").read()
        except OSError:
            return None


class UpdateEndToEnd(EndToEnd):
    planted = None
    def serve_update(self, halfway=False, hold=None, page=UPDATING_PAGE, address="/releases/parlune-new"):
        self.service.page("/login", page)
        self.service.file("/releases/parlune-new", NEW_BUILD, halfway, hold)
        self.version_document(address)

    def version_document(self, address, digest=hashlib.sha256(NEW_BUILD).hexdigest().upper()):
        self.service.streams.pop("/api/app-version", None)
        self.service.page("/api/app-version", json.dumps({
            "version": "9.9.9", "update_url": self.service.service_origin + address, "update_sha256": digest}))

    def assert_restarted(self, app):
        """The new build stands at the path, runs from it with --updated, and is the only
        program running from there."""
        running = xharness.wait_until(lambda: [p for p in processes_running(app.path) if p[1]], timeout=30)
        self.assertEqual([args for _, args in running], [[app.path, "--updated"]])
        self.assertTrue(self.result("up_again"))
        self.assertEqual(hashlib.sha256(app.contents()).hexdigest(), hashlib.sha256(NEW_BUILD).hexdigest())
        self.assertEqual([args for _, args in processes_running(app.path)], [[app.path, "--updated"]])

    def assert_left_nothing(self, app):
        tmp = app.env["TMPDIR"]
        self.assertEqual([n for n in os.listdir(tmp) if n.startswith("parlune-update-") and n != self.planted], [])

    def ask_for_update(self, app):
        self.assertTrue(self.result("up"))
        self.service.page("/login", GREETING_PAGE)
        self.service.signal("update")

    def test_update_restart(self):
        """The program replaces itself with the new build, ends with 0 and comes back with --updated,
        and the restarted program greets the user in main."""
        self.serve_update()
        # The greeting runs once, 1 s after start, in whatever main shows then. The driver,
        # which the restart script carries into the new program, holds the program's
        # scripts until main shows the service's page, as if it loaded at once.
        app = Installed(self, "Kim's apps/Parlune 2", driver=True,
                        env={"PARLUNE_E2E_HOLD_SCRIPTS": self.service.service_origin + "/login"})
        self.ask_for_update(app)
        self.assertEqual(app.proc.wait(120), 0)
        self.assertIn("/releases/parlune-new", self.service.requested)
        # Right after the exec its arguments may not be readable yet.
        restarted = xharness.wait_until(lambda: [p for p in processes_running(app.path) if p[1]], timeout=30)
        self.assertTrue(restarted, "no program runs from the installation path")
        pid, args = restarted[0]
        print(f"restarted as {pid}: {args}")
        self.assertEqual(args, [app.path, "--updated"])
        self.assertTrue(self.result("up_again"))
        self.assertEqual(self.result("greeting"), {"page": "/login", "visible": "visible"})
        greeting = "if(typeof showUpdateCompleteDialog==='function')showUpdateCompleteDialog()"
        scripts = open(app.fifo + ".scripts", encoding="utf-8").read().splitlines()
        self.assertEqual([line.split("\t", 1)[1] for line in scripts if "showUpdateCompleteDialog" in line],
                         [greeting], "the greeting runs once")
        self.assertEqual(app.contents(), NEW_BUILD)
        self.assertTrue(os.access(app.path, os.X_OK))
        self.assertEqual(app.contents(".bak"), app.old_build)
        self.assertIsNone(app.contents(".new"))

    def test_update_not_renamable(self):
        """When the program cannot be moved aside, the old one stays in place and still starts."""
        self.serve_update()
        app = Installed(self, "it's stuck")
        # A folder with something in it at the backup's name: nothing can be renamed onto it.
        os.makedirs(os.path.join(app.path + ".bak", "keep"))
        self.ask_for_update(app)
        self.assertEqual(app.proc.wait(120), 0)
        self.assertTrue(xharness.wait_until(lambda: scripts_naming(app.root), timeout=10))
        started = time.monotonic()
        self.assertTrue(xharness.wait_until(lambda: not scripts_naming(app.root), timeout=60))
        print(f"the restart script gave up after {time.monotonic() - started:.1f} s")
        self.assertEqual(processes_running(app.path), [])
        self.assertEqual(app.contents(), app.old_build)
        self.assertTrue(os.path.isdir(os.path.join(app.path + ".bak", "keep")))
        self.assertIsNone(app.contents(".new"))
        self.service.forget("up_again")
        app.proc = app.start()
        self.assertTrue(self.result("up_again"))

    def test_update_killed(self):
        """Killed at each step of an update, the program and its restart script leave a whole
        program that starts at the installation path."""
        started_at = time.monotonic()

        def update(folder, halfway=False, **options):
            self.service.results.clear()
            self.service.sent.clear()
            self.service.halfway.clear()
            self.serve_update(halfway)
            app = Installed(self, folder, **options)
            self.ask_for_update(app)
            return app

        def killed(step, app):
            app.stop_all()
            # Never half a program, and never none: the path holds a whole build.
            self.assertIn(app.contents(), (app.old_build, NEW_BUILD), f"{step}: parlune")
            self.service.forget("up_again")
            app.proc = app.start()
            self.assertTrue(self.result("up_again"), f"{step}: parlune does not start")
            app.stop_all()
            print(f"killed at {step:<12} parlune starts")

        # During the download: the service sends half the file and holds the rest.
        app = update("download", halfway=True)
        self.assertTrue(self.service.wait_until(lambda _: self.service.halfway, 60))
        killed("download", app)

        # Once the file has been sent whole: checking it, or just past it.
        app = update("verify")
        self.assertTrue(self.service.wait_until(lambda _: self.service.sent, 60))
        killed("verify", app)

        # The script's 3 s wait for the program to end.
        app = update("script wait")
        self.assertEqual(app.proc.wait(120), 0)
        self.assertTrue(scripts_naming(app.root))
        killed("script wait", app)

        # The copy of the update, held half done by the stand-in cp.
        app = update("copy", copy="hold")
        self.assertEqual(app.proc.wait(120), 0)
        self.assertTrue(xharness.wait_until(lambda: os.path.exists(app.copy_mark), timeout=30))
        killed("copy", app)

        # The tries: a folder at the backup's name makes every link and rename fail.
        app = update("rename")
        os.makedirs(os.path.join(app.path + ".bak", "keep"))
        self.assertEqual(app.proc.wait(120), 0)
        self.assertTrue(xharness.wait_until(lambda: app.contents(".new") == NEW_BUILD, timeout=30))
        killed("rename", app)

        # A copy that fails changes nothing.
        app = update("copy fails", copy="fail")
        self.assertEqual(app.proc.wait(120), 0)
        self.assertTrue(xharness.wait_until(lambda: not scripts_naming(app.root), timeout=30))
        killed("copy fails", app)
        print(f"all steps in {time.monotonic() - started_at:.0f} s")


    def test_update_twice(self):
        """A second call while the first one's download is held halfway is refused at once and
        changes nothing; the first goes on and installs the release. A folder planted at the
        name the download folder once had stops nothing."""
        self.serve_update(hold="rest", page=TWICE_PAGE)
        app = Installed(self, "twice")
        self.planted = f"parlune-update-{os.geteuid()}"
        planted = os.path.join(app.env["TMPDIR"], self.planted)
        os.makedirs(planted)
        os.chmod(planted, 0o777)
        self.ask_for_update(app)
        self.assertTrue(self.service.wait_until(lambda _: self.service.halfway, 60))
        self.service.signal("second")
        self.assertEqual(self.result("second"), {"error": "업데이트가 이미 진행 중입니다", "type": "string"})
        self.service.signal("rest")
        self.assertEqual(app.proc.wait(120), 0)
        self.assert_restarted(app)
        self.assertEqual(self.service.requested.count("/releases/parlune-new"), 1)
        self.assertEqual(os.listdir(planted), [])
        self.assert_left_nothing(app)

    def test_update_read_only(self):
        """A program folder this user cannot write: the call answers why, the program keeps
        running, and a later call gets the same answer rather than a busy one."""
        self.serve_update(page=CALLING_PAGE)
        app = Installed(self, "read only")
        if os.geteuid() == 0:
            # Modes do not stop root; the immutable attribute does.
            if subprocess.run(["chattr", "+i", app.folder], stderr=subprocess.DEVNULL).returncode != 0:
                self.skipTest("cannot make a folder unwritable here")
            self.addCleanup(subprocess.run, ["chattr", "-i", app.folder])
            why = "Operation not permitted (os error 1)"
        else:
            os.chmod(app.folder, 0o555)
            self.addCleanup(os.chmod, app.folder, 0o755)
            why = "Permission denied (os error 13)"
        refused = {"error": f"프로그램 폴더에 쓸 수 없어 업데이트할 수 없습니다: {app.folder}: {why}", "type": "string"}
        self.assertTrue(self.result("up"))
        for n in (1, 2):
            self.service.signal(f"call{n}")
            self.assertEqual(self.result(f"call{n}"), refused)
        self.assertIsNone(app.proc.poll())
        self.assertEqual(app.contents(), app.old_build)
        self.assertEqual(sorted(os.listdir(app.folder)), ["parlune"])
        self.assert_left_nothing(app)

    def test_update_slow_exit(self):
        """A program that takes 5 s to shut down is still replaced: the new build starts once
        the old process has gone, and stays up."""
        self.serve_update()
        app = Installed(self, "slow", driver=True, env={"PARLUNE_E2E_SLOW_EXIT": "5"})
        self.ask_for_update(app)
        self.assertTrue(xharness.wait_until(lambda: scripts_naming(app.root), timeout=120))
        started = time.monotonic()
        self.assertEqual(app.proc.wait(120), 0)
        print(f"the old program ended {time.monotonic() - started:.1f} s after the script started")
        self.assert_restarted(app)
        self.assertEqual(app.contents(".bak"), app.old_build)

    def test_update_bounded(self):
        """What a server can send cannot push a call past its bounds: each answer is clear and
        leaves nothing behind, and the program keeps running."""
        self.serve_update(page=CALLING_PAGE)
        self.service.stream("/releases/endless", "endless")
        self.service.redirect("/releases/moved", self.service.foreign_origin + "/releases/parlune-new")
        app = Installed(self, "bounded")
        self.assertTrue(self.result("up"))

        def call(n, expected):
            started = time.monotonic()
            self.service.signal(f"call{n}")
            self.assertEqual(self.result(f"call{n}", 200), {"error": expected, "type": "string"})
            print(f"call {n}: {expected} in {time.monotonic() - started:.1f} s")
            self.assert_left_nothing(app)

        self.service.stream("/api/app-version", "endless")
        call(1, "버전 정보를 읽지 못했습니다: version document larger than 262144 bytes")
        self.version_document("/releases/endless")
        call(2, "다운로드 파일 크기 이상: 536870912bytes 초과")
        self.version_document("/releases/moved")
        call(3, "허용되지 않은 업데이트 주소입니다")
        self.version_document("/releases/{a,b}[1-3]")
        call(4, "다운로드 파일 크기 이상: 9bytes")
        self.assertEqual([p for p in self.service.requested if p.startswith("/releases/")],
                         ["/releases/endless", "/releases/moved", "/releases/{a,b}[1-3]"])
        self.assertIsNone(app.proc.poll())
        self.assertEqual(app.contents(), app.old_build)

    def test_update_drip(self):
        """A release sent a byte a second ends at the download's time limit."""
        self.serve_update(page=CALLING_PAGE)
        self.service.stream("/releases/drip", "drip")
        self.version_document("/releases/drip")
        app = Installed(self, "drip")
        self.assertTrue(self.result("up"))
        started = time.monotonic()
        self.service.signal("call1")
        self.assertEqual(self.result("call1", 200), {"error": "다운로드 시간 초과 (120초)", "type": "string"})
        print(f"answered in {time.monotonic() - started:.1f} s")
        self.assert_left_nothing(app)
        self.assertIsNone(app.proc.poll())


if __name__ == "__main__":
    suite = unittest.TestSuite([UpdateEndToEnd("test_" + SCENARIO)])
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(SKIP if result.skipped else 0)
