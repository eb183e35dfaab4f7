#!/bin/sh
# Installs what is missing, builds everything and runs the whole test suite.
set -eu
. "$(dirname "$0")/lib.sh"
root=$(parlune_root)
install_missing $PARLUNE_BUILD_PACKAGES $PARLUNE_TEST_PACKAGES $PARLUNE_WINDOWS_PACKAGES
# A folder of its own: the run command's build/ has the tests switched off.
build_tree "$root" "$root/build-test" -DPARLUNE_BUILD_TESTS=ON -DPARLUNE_WERROR=ON

# Every process the tests start carries the run's mark: once the tests have ended, one
# still alive is named and fails the run. The tests' temporary files go to a fresh folder
# of the run's own (open to every user, as /tmp is): anything still in it once they have
# ended is named and fails the run too, then the folder goes.
run_suite() {
  PARLUNE_TEST_RUN="$(basename "$PWD")-$$-$(date +%s)"
  export PARLUNE_TEST_RUN
  run_tmp=$(mktemp -d -t "parlune-run-$(basename "$PWD").XXXXXX")
  trap 'rm -rf "$run_tmp"' EXIT
  trap 'exit 1' INT TERM
  chmod 1777 "$run_tmp"
  status=0
  # A test with no time limit of its own gets the longest any test is given.
  TMPDIR=$run_tmp ctest -j "$(nproc)" --output-on-failure --timeout 300 --no-tests=error || status=$?
  python3 "$root/tests/support/leftovers.py" . || status=1
  python3 "$root/tests/support/leftover_files.py" "$run_tmp" || status=1
  rm -rf "$run_tmp" || status=1
  trap - EXIT INT TERM
  return $status
}

cd "$root/build-test"
run_suite

# The Windows build (platform layer and what needs no web view), its tests under wine.
build_tree "$root" "$root/build-test-win" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DPARLUNE_WERROR=ON
cd "$root/build-test-win"
run_suite
