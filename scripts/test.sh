#!/bin/sh
# Installs what is missing, builds everything and runs the whole test suite.
set -eu
. "$(dirname "$0")/lib.sh"
root=$(parlune_root)
install_missing $PARLUNE_BUILD_PACKAGES $PARLUNE_TEST_PACKAGES
build_tree "$root" "$root/build"
cd "$root/build"
ctest -j "$(nproc)" --output-on-failure --timeout 1200
