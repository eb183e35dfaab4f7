#!/bin/sh
# Installs what is missing, builds the program and starts it. Without a display it
# starts it under a virtual one and writes a screenshot a few seconds after start.
set -eu
. "$(dirname "$0")/lib.sh"
root=$(parlune_root)
install_missing $PARLUNE_BUILD_PACKAGES
build_tree "$root" "$root/build" -DPARLUNE_BUILD_TESTS=OFF -DPARLUNE_BUILD_BENCH=OFF -DPARLUNE_BUILD_FUZZ=OFF
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$root/build/parlune"
fi
install_missing $PARLUNE_RUN_PACKAGES
shot="$root/build/parlune-screen.png"
echo "No display: starting Parlune under Xvfb; a screenshot goes to $shot"
exec xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
  dbus-run-session -- "$1" &
  app=$!
  sleep 6
  import -window root "$2" && echo "Screenshot written: $2"
  wait $app' sh "$root/build/parlune" "$shot"
