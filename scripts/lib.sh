# Shared by the set-up scripts: install missing Debian packages, configure and build.

# Packages the program needs to build and run.
PARLUNE_BUILD_PACKAGES="cmake make g++ pkg-config libgtk-3-dev libwebkit2gtk-4.1-dev nlohmann-json3-dev libssl-dev libbrotli-dev libicu-dev libdbusmenu-glib-dev libgtest-dev libgmock-dev libbenchmark-dev curl wget ca-certificates fonts-nanum fonts-liberation2"
# Extra packages for the tests: a virtual display, window inspection, screenshots,
# a browser for the page tests, a compiler for the fuzz targets, the launcher entry's
# checker and a Wayland compositor for the install tests.
PARLUNE_TEST_PACKAGES="xvfb xauth xdotool x11-utils imagemagick chromium python3 python3-gi trayer openbox dbus dbus-x11 clang libclang-rt-14-dev desktop-file-utils weston"
# The Windows build of the platform layer and its tests: the mingw-w64 cross compiler
# (POSIX threads variant), googletest's sources to build with it, wine to run the tests
# and the free twin of Arial for the badge's text.
PARLUNE_WINDOWS_PACKAGES="g++-mingw-w64-x86-64-posix wine wine64 googletest fonts-liberation2"
# For the run command on a machine without a display.
PARLUNE_RUN_PACKAGES="xvfb xauth imagemagick dbus-x11"

parlune_root() { cd "$(dirname "$0")/.." && pwd; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs the named packages that are not installed yet; apt-get update first.
install_missing() {
  missing=""
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "ok installed" || missing="$missing $pkg"
  done
  if [ -n "$missing" ]; then
    echo "Installing:$missing"
    as_root apt-get update -qq
    # shellcheck disable=SC2086
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
  fi
}

build_tree() {
  root="$1"; dir="$2"; shift 2
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  cmake --build "$dir" -j "$(nproc)"
}
