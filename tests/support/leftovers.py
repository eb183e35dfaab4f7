"""Lists the processes a test run started that are still alive, and fails when there are any.

Every process the tests start inherits PARLUNE_TEST_RUN=<id> from the test run (set by
ctest for each run, see tests/CMakeLists.txt); the id of the last run is kept in the
build folder.

Usage: leftovers.py BUILD_DIR     (or with PARLUNE_TEST_RUN set: that run)
"""

import os
import sys

MARK = "PARLUNE_TEST_RUN"


def run_id(build_dir):
    if os.environ.get(MARK):
        return os.environ[MARK]
    with open(os.path.join(build_dir, "tests", "test-run-id")) as f:
        return f.read().strip()


def ancestors():
    """This process and those above it: the run's own shell and ctest carry the mark too."""
    found, pid = set(), os.getpid()
    while pid > 1:
        found.add(pid)
        with open(f"/proc/{pid}/stat") as f:
            pid = int(f.read().rsplit(")", 1)[1].split()[1])
    return found


def marked(run):
    tag = f"{MARK}={run}".encode()
    mine = ancestors()
    found = []
    for entry in filter(str.isdigit, os.listdir("/proc")):
        pid = int(entry)
        if pid in mine:
            continue
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if tag not in f.read().split(b"\0"):
                    continue
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                command = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
            with open(f"/proc/{pid}/stat") as f:
                stat = f.read()
        except OSError:  # gone meanwhile, or not ours to read
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        state, ppid = stat.rsplit(")", 1)[1].split()[:2]
        found.append((pid, int(ppid), state, name, command))
    return found


def main():
    build_dir = sys.argv[1] if len(sys.argv) > 1 else "."
    try:
        run = run_id(build_dir)
    except OSError as e:
        print(f"no test run to check: {e}", file=sys.stderr)
        return 2
    left = marked(run)
    if not left:
        print(f"test run {run}: no process left behind")
        return 0
    print(f"test run {run}: {len(left)} processes started by the tests are still alive:")
    for pid, ppid, state, name, command in sorted(left):
        print(f"  pid {pid} (parent {ppid}, state {state}) {name}: {command}")
    return 1


if __name__ == "__main__":
    sys.exit(main())
