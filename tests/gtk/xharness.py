"""Xvfb displays and X observations shared by the GTK and end-to-end tests."""

import os
import re
import subprocess
import tempfile
import time


class Xvfb:
    """A private X server on a free display number, for one test."""

    def __init__(self, width=1280, height=1024):
        self.width, self.height = width, height
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            self.proc.kill()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number

    def env(self, base=None):
        env = dict(base if base is not None else os.environ)
        env["DISPLAY"] = self.display
        env.pop("WAYLAND_DISPLAY", None)
        env["GDK_BACKEND"] = "x11"
        return env

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()


def private_home():
    """A HOME and XDG folders of their own, so a test never touches the user's settings."""
    root = tempfile.mkdtemp(prefix="parlune-test-")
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


def run(env, *args):
    return subprocess.run(list(args), env=env, capture_output=True, text=True, timeout=30)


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
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()
