# SPDX-License-Identifier: MIT
# The sanitized build and how its programs run, for scripts/test and scripts/fuzz (sourced
# from the top of the source tree).
#
# build-asan/ holds the program, its tests and the fuzz targets built by clang with
# AddressSanitizer and UndefinedBehaviorSanitizer: a fault ends the process with a report.
# clang because only it has libFuzzer, and because its run-time writes every report, the
# undefined behaviour ones too, where ASAN_OPTIONS' log_path says.

# clang 19, which Debian 12 and 13 both have. With debugging information, so that a
# report's stack names the lines. CMake keeps the compiler a tree was first made with: a
# tree made by another (an older clang) is configured anew.
build_sanitized() {
  if ! grep -qs '^CMAKE_CXX_COMPILER:.*/clang++-19$' build-asan/CMakeCache.txt; then
    rm -rf build-asan/CMakeCache.txt build-asan/CMakeFiles
  fi
  CC=clang-19 CXX=clang++-19 scripts/build --tree build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBUILD_TESTING=ON -DFIWO_BUILD_BENCHMARKS=OFF -DFIWO_SANITIZE=address,undefined -DFIWO_BUILD_FUZZERS=ON
}

export ASAN_SYMBOLIZER_PATH=/usr/bin/llvm-symbolizer-19
export UBSAN_OPTIONS=print_stacktrace=1
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan_suppressions.txt:print_suppressions=0"

# The fuzz targets, by the names of their folders in tests/fuzz/.
fuzz_targets() {
  for corpus in tests/fuzz/*/corpus; do
    basename "$(dirname "$corpus")"
  done
}

# Runs a fuzz target for SECONDS from its seed corpus and WORK/corpus, where it adds what
# it finds; the input of a crash, a leak or a hang goes to WORK/ as crash-*, leak-* or
# timeout-* (an input that takes 10 s is a hang). Its output goes to WORK/log. Fails when
# it found a fault.
fuzz_target() {
  local target=$1 seconds=$2 work=$3
  mkdir -p "$work/corpus"
  "build-asan/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$work/" "$work/corpus" "tests/fuzz/$target/corpus" > "$work/log" 2>&1
}

# "N runs in S s" from a fuzz target's log.
fuzz_runs() {
  sed -n 's/^Done \([0-9]*\) runs in \([0-9]*\) second.*/\1 runs in \2 s/p' "$1"
}
