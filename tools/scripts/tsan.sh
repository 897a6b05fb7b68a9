#!/usr/bin/env bash
# A ThreadSanitizer pass over the unit tests: builds every test executable (and the game the boot's
# tests run) with clang and -fsanitize=thread in build/tsan, then runs each whole through CTest, in a
# random order. Most executables link the threads of the platform (timers, the file system's workers,
# the loader, the mixer), so all of them run: the ones that start no thread cost little. A data race,
# a lock-order inversion or a thread leak fails the pass. Arguments are passed to CTest (-R <name>
# runs some executables only).
set -euo pipefail
cd "$(dirname "$0")/../.."
. tools/scripts/setup.sh
zevo_install_packages
jobs=$(zevo_jobs)
build=build/tsan
start=$SECONDS
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZEVO_TSAN=ON -DZEVO_TESTS=ON -DZEVO_TEST_REPEAT=1 -DZEVO_TEST_SHARDS=1 \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS="-O1 -g" >/dev/null
cmake --build "$build" -j "$jobs"
built=$((SECONDS - start))
# A report ends the process with 66, which no test expects of a program.
# Reports that lie wholly inside the software rasterizer are suppressed (tools/scripts/tsan.supp).
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:report_thread_leaks=1:exitcode=66:suppressions=$PWD/tools/scripts/tsan.supp"
rm -rf "$build/testresults"
status=0
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 1800 -L gtest "$@" | tee "$build/ctest.log" || status=$?
echo "thread-sanitizer pass: build ${built} s, tests $((SECONDS - start - built)) s"
exit "$status"
