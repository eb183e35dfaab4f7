"""Start-up, memory and idle CPU of the program beside a bare WebKitGTK program.

Usage: startup_bench.py PROGRAM SERVICE_ORIGIN OUT_DIR startup_bench BARE_PROGRAM [STARTS]

Each start gets what a desktop session gives: its own X display, a session bus with the
accessibility bus already running, and a private home, runtime and settings folder. Both
programs show the same start page, the program's from its embedded pages, the bare one a
copy served over HTTP by the fake service; both go on to the service's login page 300 ms
after it has loaded. Starts alternate between the two. Measured per start:

- start: from exec to the login page's load event (reported by the page itself);
- memory: the summed PSS of the program's whole process tree 4 s after that, and its
  anonymous memory, which does not move with what other programs on the machine share;
- idle CPU: the tree's CPU time over the next seconds, with the login page shown and
  every other window hidden.

STARTS is the number of starts of each (default 10); the test suite asks for a few, to
stay short. Environment: PARLUNE_BENCH_STARTS (overrides STARTS), PARLUNE_BENCH_CPUS (a
CPU list both programs are pinned to, as taskset -c takes it), so for the figures on two
cores: PARLUNE_BENCH_STARTS=10 PARLUNE_BENCH_CPUS=0,1 ctest -R e2e_startup_bench -V
"""

import os
import shutil
import statistics
import subprocess
import sys
import time

import e2e_test  # reads the same command line
import xharness
from e2e_test import HERE

START_PAGE = os.path.join(HERE, "..", "..", "web", "index.html")
MEMORY_AFTER = 4.0
IDLE_SECONDS = 5.0
TICKS = os.sysconf("SC_CLK_TCK")

# The login page reports its load event under a fresh name; nothing else runs in it.
LOGIN_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>login</title></head><body><script>
addEventListener('load', function () {
  fetch('/result/up_' + Math.random().toString(36).slice(2), { method: 'POST', body: 'true', keepalive: true });
});
</script></body></html>"""


class DesktopBus:
    """A session bus as a desktop session has one: the system's session configuration,
    which starts the services a program asks for (the accessibility bus among them)."""

    def __init__(self, env):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(xharness.with_parent(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--print-address={write_end}",
             "--address=unix:path=" + os.path.join(env["XDG_RUNTIME_DIR"], "bus")]),
            env=env, pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            self.address = pipe.readline().strip()
        if not self.address:
            self.close()
            raise RuntimeError("the session bus did not start")

    def close(self):
        # The services the bus started for the program (the accessibility bus) go with it.
        for pid in xharness.descendants(self.proc.pid):
            try:
                os.kill(pid, 15)
            except OSError:
                pass
        self.proc.terminate()
        self.proc.wait(10)


class StartupBench(e2e_test.EndToEnd):
    def test_startup_bench(self):
        """Alternating starts of each; medians of start, memory and idle CPU, and their ratios."""
        for tool in ("dbus-daemon", "dbus-send", "Xvfb", "xdpyinfo"):
            if not shutil.which(tool):
                self.skipTest(f"{tool} is not installed")
        with open(START_PAGE, encoding="utf-8") as f:
            start_page = f.read().replace("__PARLUNE_SERVICE_ORIGIN__", self.service.service_origin)
        self.service.page("/index.html", start_page)
        self.service.page("/login", LOGIN_PAGE)
        bare = sys.argv[5]
        starts = int(os.environ.get("PARLUNE_BENCH_STARTS") or (sys.argv[6] if len(sys.argv) > 6 else 10))
        pin = os.environ.get("PARLUNE_BENCH_CPUS")
        if pin and not shutil.which("taskset"):
            self.skipTest("taskset is not installed")
        launcher = ["taskset", "-c", pin] if pin else []
        commands = {"parlune": launcher + [e2e_test.PROGRAM],
                    "bare": launcher + [bare, self.service.service_origin + "/index.html"]}
        runs = {name: [] for name in commands}
        for _ in range(starts):
            for name, command in commands.items():
                runs[name].append(self.start_once(command))
        figures = {}
        for name, samples in runs.items():
            figures[name] = [statistics.median(s[i] for s in samples) for i in range(5)]
            start, pss, cpu, processes, anonymous = figures[name]
            print(f"{name:<8} exec to login page loaded: median {start * 1000:.0f} ms "
                  f"(all: {' '.join(f'{s[0] * 1000:.0f}' for s in samples)}); "
                  f"process tree PSS {pss / 1024:.1f} MiB, anonymous {anonymous / 1024:.1f} MiB; "
                  f"idle CPU {cpu:.1f} % of a core; "
                  f"{processes:.0f} processes")
        (ps, pm, pc, _, pa), (bs, bm, bc, _, ba) = figures["parlune"], figures["bare"]
        print(f"on {pin or 'all'} CPUs, {starts} starts each: start ratio {ps / bs:.3f} (goal <= 1.05), "
              f"memory ratio {pm / bm:.3f} (goal <= 1.10; anonymous {pa / ba:.3f}), "
              f"idle CPU {pc:.1f} % against {bc:.1f} %")

    def start_once(self, command):
        """One start: (seconds to the login page's load event, PSS in KiB, idle CPU in % of one core,
        processes, anonymous memory in KiB)."""
        x = xharness.Xvfb()
        home, env = xharness.private_home()
        bus = None
        proc = None
        try:
            bus = DesktopBus(env)
            # A desktop session, not the tests' isolated one: its own bus, accessibility on.
            env = x.env(env)
            env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
            env.pop("NO_AT_BRIDGE", None)
            env.pop("GTK_A11Y", None)
            warm_up_session(env)
            with self.service.changed:
                seen = set(self.service.results)
            started = time.monotonic()
            proc = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            with self.service.changed:
                self.assertTrue(self.service.changed.wait_for(lambda: set(self.service.results) - seen, 60),
                                "the login page never loaded")
            elapsed = time.monotonic() - started
            time.sleep(MEMORY_AFTER)
            tree = [proc.pid] + xharness.descendants(proc.pid)
            memory = [rollup(pid) for pid in tree]
            pss, anonymous = sum(m[0] for m in memory), sum(m[1] for m in memory)
            before = sum(cpu_ticks(pid) for pid in tree)
            time.sleep(IDLE_SECONDS)
            idle = 100.0 * (sum(cpu_ticks(pid) for pid in tree) - before) / TICKS / IDLE_SECONDS
            return elapsed, pss, idle, len(tree), anonymous
        finally:
            if proc:
                # The web processes end with the program that started them.
                proc.terminate()
                proc.wait(10)
            if bus:
                bus.close()
            x.close()
            xharness.remove_home(home)


def warm_up_session(env):
    """What a desktop session has running before anything starts at log-on: a display that
    has served clients (its keymap compiled) and the accessibility bus. Left cold, the first
    program pays for both, by a varying amount, on either side."""
    subprocess.run(["xdpyinfo"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, timeout=30)
    # Where the system has no accessibility bus, a desktop has none either.
    subprocess.run(["dbus-send", "--session", "--dest=org.a11y.Bus", "--print-reply", "/org/a11y/bus",
                    "org.a11y.Bus.GetAddress"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=30)


def rollup(pid):
    """PSS and anonymous memory of a process, in KiB."""
    fields = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                name, _, rest = line.partition(":")
                if name in ("Pss", "Anonymous"):
                    fields[name] = int(rest.split()[0])
    except (OSError, ValueError, IndexError):
        pass
    return fields.get("Pss", 0), fields.get("Anonymous", 0)


def cpu_ticks(pid):
    """User and system time of a process so far, in clock ticks."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except (OSError, ValueError, IndexError):
        return 0


if __name__ == "__main__":
    e2e_test.run_scenario(StartupBench)
