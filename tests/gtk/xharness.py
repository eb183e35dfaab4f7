"""Xvfb displays, session buses, the programs' lives and X observations shared by the GTK
and end-to-end tests.

A runner that imports this module collects whatever its programs leave behind: it is the
reaper of every process started under it (a program's web processes, a bus's activated
services), and at its exit it ends and reaps any that are still alive, so a test leaves
nothing running after it.
"""

import atexit
import ctypes
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

_libc = ctypes.CDLL(None, use_errno=True)
PR_SET_CHILD_SUBREAPER = 36


def _parent_of(pid):
    with open(f"/proc/{pid}/stat") as f:
        return int(f.read().rsplit(")", 1)[1].split()[1])


def descendants(root=None):
    """The pids of every process under `root` (this runner by default)."""
    root = root or os.getpid()
    children = {}
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            children.setdefault(_parent_of(entry), []).append(int(entry))
        except (OSError, ValueError, IndexError):
            continue
    found, todo = [], [root]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def _reap():
    """Collects every ended child; Popen objects still waiting on one then read status 0."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def comm(pid):
    """The process's name ("" once it has gone)."""
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


def end_descendants(grace=10.0, which=None):
    """Ends every process still running under this runner (those `which(pid)` accepts, when
    given) and waits until all are gone: SIGTERM first, SIGKILL to what remains after
    `grace` seconds. Returns their names."""
    ended = []
    deadline, sig = time.monotonic() + grace, signal.SIGTERM
    while True:
        _reap()
        alive = [pid for pid in descendants() if which is None or which(pid)]
        if not alive:
            return ended
        if time.monotonic() > deadline and sig == signal.SIGTERM:
            sig, deadline = signal.SIGKILL, time.monotonic() + grace
        elif time.monotonic() > deadline:
            raise RuntimeError("processes that outlive SIGKILL: " + ", ".join(map(str, alive)))
        for pid in alive:
            name = f"{comm(pid)} ({pid})"
            if name not in ended:
                ended.append(name)
            try:
                os.kill(pid, sig)
            except OSError:  # gone meanwhile
                pass
        time.sleep(0.05)


def _end_at_exit():
    ended = end_descendants()
    if ended:
        print("ended at the runner's exit: " + ", ".join(ended), file=sys.stderr)


# Orphans of the runner's programs come to the runner rather than to init, so nothing
# escapes the sweep at its exit.
_libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
atexit.register(_end_at_exit)


def with_parent(argv):
    """argv run so that it ends when this runner does, even when the runner is killed."""
    return ["setpriv", "--pdeathsig", "TERM", "--", *argv]


class SessionBus:
    """A session bus of the runner's own. It activates no service, so nothing (an
    accessibility bus, a notification daemon) is started behind the test's back."""

    CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={dir}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="parlune-bus-")
        self.proc = None
        try:
            config = os.path.join(self.dir, "session.conf")
            with open(config, "w") as f:
                f.write(self.CONFIG.format(dir=self.dir))
            self.proc = subprocess.Popen(with_parent(["dbus-daemon", f"--config-file={config}", "--nofork",
                                                      "--print-address=1"]),
                                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                         stderr=subprocess.DEVNULL, text=True)
            self.address = self.proc.stdout.readline().strip()
            if not self.address:
                raise RuntimeError("dbus-daemon did not start")
        except BaseException:
            self.close()
            raise

    def close(self):
        """Ends the bus, then removes its folder (its socket and configuration)."""
        try:
            if self.proc and self.proc.poll() is None:
                self.proc.terminate()
                self.proc.wait(10)
        finally:
            remove_tree(self.dir)


_bus = None


def session_bus():
    """The runner's session bus, started on first need; it ends with the runner."""
    global _bus
    if _bus is None:
        _bus = SessionBus()
        atexit.register(_bus.close)
    return _bus.address


def isolated(env):
    """`env` on the runner's own session bus, with the accessibility bridge off: a program
    started with it reaches no desktop service and starts none."""
    env = dict(env)
    env["DBUS_SESSION_BUS_ADDRESS"] = session_bus()
    env["NO_AT_BRIDGE"] = "1"
    env["GTK_A11Y"] = "none"
    return env


class Xvfb:
    """A private X server on a free display number, for one test."""

    def __init__(self, width=1280, height=1024):
        self.width, self.height = width, height
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(with_parent(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp"]),
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            self.proc.kill()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number

    def env(self, base=None):
        """The environment of a program on this display: X only, on the runner's session bus
        (see isolated)."""
        env = dict(base if base is not None else os.environ)
        env["DISPLAY"] = self.display
        env.pop("WAYLAND_DISPLAY", None)
        env["GDK_BACKEND"] = "x11"
        return isolated(env)

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait(10)


def remove_tree(path):
    """Removes a folder a test made, and everything in it; one already gone is no error.
    Whatever stops the removal fails the test that made the folder."""
    if os.path.lexists(path):
        shutil.rmtree(path)


def _home_of(pid):
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            for entry in f.read().split(b"\0"):
                if entry.startswith(b"HOME="):
                    return os.fsdecode(entry[5:])
    except OSError:  # gone meanwhile
        pass
    return None


def remove_home(root):
    """Removes a private home once nothing under this runner runs in it any more: a
    program's web processes, or a service its bus started, may outlive the program by a
    moment and would write into the folder as it goes."""
    ended = end_descendants(which=lambda pid: _home_of(pid) == root)
    if ended:
        print(f"ended before removing the home {root}: " + ", ".join(ended), file=sys.stderr)
    remove_tree(root)


def private_home(test=None):
    """A HOME and XDG folders of their own, so a test never touches the user's settings.
    With `test`, the home goes at the test's end, after whatever the test registers later
    (its programs) has ended; without, the caller removes it with remove_home."""
    root = tempfile.mkdtemp(prefix="parlune-test-")
    if test is not None:
        test.addCleanup(remove_home, root)
    env = dict(os.environ)
    env["HOME"] = root
    for name, sub in (("XDG_CONFIG_HOME", ".config"), ("XDG_DATA_HOME", ".local/share"),
                      ("XDG_CACHE_HOME", ".cache"), ("XDG_STATE_HOME", ".local/state"),
                      ("XDG_RUNTIME_DIR", "run")):
        path = os.path.join(root, sub)
        os.makedirs(path, mode=0o700, exist_ok=True)
        env[name] = path
    env["TMPDIR"] = os.path.join(root, "tmp")
    os.makedirs(env["TMPDIR"], exist_ok=True)
    return root, env


def our_program(env):
    """The environment for a program of ours: a GLib or GTK critical ends it at once with
    SIGTRAP (a debugger or core shows where), so a misuse fails the test that caused it.
    Helpers (window manager, tray panel, X tools) keep their own leniency."""
    env = dict(env)
    flags = [f for f in env.get("G_DEBUG", "").split(",") if f]
    if "fatal-criticals" not in flags and "fatal-warnings" not in flags:
        flags.append("fatal-criticals")
    env["G_DEBUG"] = ",".join(flags)
    return env


class ProgramEnded(AssertionError):
    """A watched program ended on its own while the test waited for it."""


# Programs under test whose end fails every wait at once: Popen -> (name, log).
_watched = {}
TAIL_LINES = 20


def watch(proc, name, log):
    """From now on every wait of the harness fails as soon as `proc` ends on its own with an
    error (an exit status other than 0, or a signal the test did not send), naming its exit
    status and the last lines of `log` (a file's path, or a function returning the text).
    An exit with 0 is an orderly end that a test may be waiting for."""
    _watched[proc] = (name, log)


def unwatch(proc):
    _watched.pop(proc, None)


def describe_end(code):
    if code < 0:
        try:
            return f"was killed by {signal.Signals(-code).name}"
        except ValueError:
            return f"was killed by signal {-code}"
    return f"exited with status {code}"


def _tail(log):
    try:
        if callable(log):
            text = log()
        else:
            with open(log, errors="replace") as f:
                text = f.read()
    except OSError as e:
        return f"(no log: {e})"
    lines = text.splitlines()[-TAIL_LINES:]
    return "\n".join("    " + line for line in lines) if lines else "    (empty)"


def check_alive():
    """Raises ProgramEnded when a watched program has ended with an error."""
    for proc, (name, log) in list(_watched.items()):
        code = proc.poll()
        if code is None:
            continue
        unwatch(proc)
        if code in (0, -signal.SIGTERM, -signal.SIGKILL):
            continue
        raise ProgramEnded(f"{name} (pid {proc.pid}) {describe_end(code)}; the last lines of its output:\n"
                           + _tail(log))


def run(env, *args):
    return subprocess.run(list(args), env=env, capture_output=True, text=True, timeout=30)


def selection_owner(env, selection):
    """The window that owns an X selection (WM_S0, _NET_SYSTEM_TRAY_S0) on env's display; 0 for none."""
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.argtypes, x.XOpenDisplay.restype = [ctypes.c_char_p], ctypes.c_void_p
    x.XInternAtom.argtypes, x.XInternAtom.restype = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int], ctypes.c_ulong
    x.XGetSelectionOwner.argtypes, x.XGetSelectionOwner.restype = [ctypes.c_void_p, ctypes.c_ulong], ctypes.c_ulong
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x.XOpenDisplay(env["DISPLAY"].encode())
    if not dpy:
        return 0
    try:
        return x.XGetSelectionOwner(dpy, x.XInternAtom(dpy, selection.encode(), 0))
    finally:
        x.XCloseDisplay(dpy)


def window_info(env, window_id):
    """xwininfo of one window: map state, absolute position and size; None when it is gone."""
    out = run(env, "xwininfo", "-id", str(window_id))
    if out.returncode != 0:
        return None
    def field(name):
        return re.search(name + r":\s+(.*)", out.stdout).group(1).strip()
    return {"map": field("Map State"), "x": int(field("Absolute upper-left X")),
            "y": int(field("Absolute upper-left Y")), "width": int(field("Width")),
            "height": int(field("Height"))}


def prop(env, window_id, name):
    return run(env, "xprop", "-id", str(window_id), name).stdout.strip()


def pixel(png, x, y):
    """The colour at (x, y) of a PNG, as (r, g, b)."""
    out = subprocess.run(["convert", png, "-format", f"%[pixel:p{{{x},{y}}}]", "info:"],
                         capture_output=True, text=True, timeout=30).stdout
    numbers = re.findall(r"[\d.]+", out)
    return tuple(int(float(n)) for n in numbers[:3])


def wait_until(predicate, timeout=30.0, step=0.1):
    """predicate's first true value within `timeout` seconds, else its last value; fails at
    once when a watched program ends with an error meanwhile."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        check_alive()
        value = predicate()
        if value:
            return value
        time.sleep(step)
    check_alive()
    return predicate()
