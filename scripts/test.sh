#!/usr/bin/env bash
# Installs what is missing, builds the test build (ASan + UBSan), runs every
# test, and compiles the program once more as a release build with warnings
# as errors (some warnings only the optimiser sees). Each test that needs a
# display gets an Xvfb of its own; those that need a session bus start their
# own (see tests/support/run-test.sh).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Each phase's time is printed at the end.
phases=()
phase() { phases+=("$1 $((SECONDS - started)) s"); started=$SECONDS; }
started=$SECONDS
"$root/scripts/deps.sh"
# Two tests more than cores: many tests mostly wait (an X server, a bus, a
# peer's time limit), which leaves a core idle at -j nproc. Pinned to two
# cores, -j4 kept both busy (184 % CPU) and every test passed.
jobs="$(( $(nproc) + 2 ))"
# The Socket.IO relay of the friends tests, at the versions the lock file pins.
# Installed again only when the lock file changed, so that a second run needs
# no network (e.g. inside `unshare -n`, where the tests' ports are private).
relay="$root/tests/friends/relay"
if ! cmp -s "$relay/package-lock.json" "$relay/node_modules/.installed-package-lock.json"; then
  npm ci --prefix "$relay" --no-audit --no-fund --loglevel=error
  cp "$relay/package-lock.json" "$relay/node_modules/.installed-package-lock.json"
fi
# The compiler cache (used when installed, see CMakeLists.txt) stays where
# ccache keeps it for this user (~/.cache/ccache by default), whatever the
# tests do to XDG_CACHE_HOME below, so that the release check and a later run
# reuse it. Paths inside the checkout are hashed relative to it and the build
# folder is left out of the hash, so a clone in another folder hits too.
if command -v ccache >/dev/null; then
  export CCACHE_DIR="${CCACHE_DIR:-$(ccache -k cache_dir)}"
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
  # A miss compiles without running the preprocessor first: the hash is
  # taken from the dependency file the compiler writes for Ninja anyway.
  export CCACHE_DEPEND=true
fi
build="$root/build/test"
# clang, where installed, compiles the sanitizer build in about half of
# gcc's time (most of that build is the test programs' sources); gcc
# otherwise. The optimised check below keeps the system compiler (gcc).
compilers=()
if command -v clang++ >/dev/null && command -v clang >/dev/null; then
  compilers=(-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang)
fi
# The benchmarks are built by the optimised check below, not here: CTest never
# runs them, and under the sanitizers they took longer to compile and link.
# The libraries' sources are compiled eight to one file, as in the optimised
# check: each parses the same heavy headers, and four to a file halved the
# time their compilation takes (the test programs' sources are batched anyway).
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRIMLET_SANITIZE=ON -DBRIMLET_BENCH=OFF \
  -DBRIMLET_BATCH_LAYERS=8 "${compilers[@]}" >/dev/null
phase "installing"
cmake --build "$build"
phase "test build"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export ASAN_SYMBOLIZER_PATH="${ASAN_SYMBOLIZER_PATH:-$(command -v llvm-symbolizer || true)}"
# Tests never reach the user's own session or settings.
export XDG_CONFIG_HOME="$(mktemp -d)" XDG_DATA_HOME="$(mktemp -d)" XDG_CACHE_HOME="$(mktemp -d)"
unset DBUS_SESSION_BUS_ADDRESS
unset DISPLAY
# Every test gets the display and bus it needs here: one that finds none fails.
export BRIMLET_TEST_PEERS_REQUIRED=1
status=0
(cd "$build" && ctest --output-on-failure -j "$jobs") || status=$?
phase "tests"

# The program and the benchmarks, optimised, warning-free: no tests. Its
# libraries' sources are compiled eight to one file, as the test programs'
# are: the optimiser sees the same code and warns the same, in less time
# (eight rather than four: a fifth less, 810 against 981 job-seconds).
# The benchmarks are built so that they do not rot, as they are meant to
# run: optimised, without the sanitizers. (Built beside the tests at the
# idle priority, it found no idle processor on two cores and ended later.)
release="$root/build/release-check"
cmake -S "$root" -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRIMLET_SANITIZE=OFF -DBRIMLET_TESTS=OFF \
  -DBRIMLET_BENCH=ON -DCMAKE_CXX_FLAGS=-Werror -DCMAKE_C_FLAGS=-Werror -DBRIMLET_BATCH_LAYERS=8 >/dev/null
cmake --build "$release" --target brimlet brimlet_bench || status=$?
phase "optimised build"
echo "test.sh: $(IFS=,; echo "${phases[*]}" | sed 's/,/, /g')"

exit "$status"
