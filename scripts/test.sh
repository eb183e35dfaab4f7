#!/bin/sh
# Installs what is missing, builds everything and runs the whole test suite.
set -eu
. "$(dirname "$0")/lib.sh"
root=$(parlune_root)
install_missing $PARLUNE_BUILD_PACKAGES $PARLUNE_TEST_PACKAGES $PARLUNE_WINDOWS_PACKAGES
# A folder of its own: the run command's build/ has the tests switched off.
build_tree "$root" "$root/build-test" -DPARLUNE_BUILD_TESTS=ON -DPARLUNE_WERROR=ON
cd "$root/build-test"
# A test with no time limit of its own gets the longest any test is given.
ctest -j "$(nproc)" --output-on-failure --timeout 300 --no-tests=error

# The Windows build (platform layer and what needs no web view), its tests under wine.
build_tree "$root" "$root/build-test-win" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DPARLUNE_WERROR=ON
cd "$root/build-test-win"
ctest -j "$(nproc)" --output-on-failure --timeout 300 --no-tests=error
