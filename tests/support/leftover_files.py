"""Names what a test run left in its temporary folder, and fails when there is anything.

scripts/test.sh gives each run of the suite a fresh TMPDIR of its own; every test removes
what it made there once whatever used it has ended, so the folder is empty at the end.

Usage: leftover_files.py TMP_DIR
"""

import os
import sys
import time

SHOWN_INSIDE = 5


def count(number, one, many):
    return f"{number} {one if number == 1 else many}"


def size_text(size):
    for unit in ("B", "KiB", "MiB"):
        if size < 1024:
            return f"{size:.0f} {unit}" if unit == "B" else f"{size:.1f} {unit}"
        size /= 1024
    return f"{size:.1f} GiB"


def describe(path):
    """One left-over entry: its kind, how much is in it, when it last changed and, for a
    folder, the first names inside (they tell which test made it)."""
    try:
        stat = os.lstat(path)
    except OSError as e:  # gone meanwhile
        return f"({e.strerror})"
    changed = time.strftime("%H:%M:%S", time.localtime(stat.st_mtime))
    if os.path.islink(path) or not os.path.isdir(path):
        return f"(file, {size_text(stat.st_size)}, changed {changed})"
    files, size = 0, 0
    for folder, _, names in os.walk(path):
        for name in names:
            files += 1
            try:
                size += os.lstat(os.path.join(folder, name)).st_size
            except OSError:
                pass
    try:
        inside = sorted(os.listdir(path))
    except OSError:
        inside = []
    shown = ", ".join(inside[:SHOWN_INSIDE]) + (", ..." if len(inside) > SHOWN_INSIDE else "")
    return f"(folder, {count(files, 'file', 'files')}, {size_text(size)}, changed {changed}): {shown or 'empty'}"


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    folder = sys.argv[1]
    try:
        left = sorted(os.listdir(folder))
    except OSError as e:
        print(f"no temporary folder to check: {e}", file=sys.stderr)
        return 2
    if not left:
        print(f"temporary folder {folder}: nothing left behind")
        return 0
    print(f"temporary folder {folder}: the tests left {count(len(left), 'entry', 'entries')} behind:")
    for name in left:
        print(f"  {name} {describe(os.path.join(folder, name))}")
    return 1


if __name__ == "__main__":
    sys.exit(main())
