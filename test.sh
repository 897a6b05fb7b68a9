#!/usr/bin/env bash
# Installs what is missing, builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer, runs
# every test, then every fuzz harness over its seed corpus and for a short bounded run.
set -euo pipefail
cd "$(dirname "$0")"
. tools/scripts/setup.sh
zevo_install_packages
jobs=$(zevo_jobs)
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# The folders' dependency order: no header of a later folder is included by an earlier one.
layers_failed=0
python3 tools/scripts/check_layers.py || layers_failed=1

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZEVO_SANITIZE=ON -DZEVO_TESTS=ON -DZEVO_WARNINGS_AS_ERRORS=ON \
  -DCMAKE_CXX_FLAGS="-O1 -g" >/dev/null
cmake --build build/test -j "$jobs"
ctest_status=0
ctest --test-dir build/test --output-on-failure -j "$jobs" --timeout 300 | tee build/test/ctest.log ||
  ctest_status=$?
unit_total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' build/test/ctest.log | tail -n 1)
unit_failed=$(sed -n 's/.* \([0-9]*\) tests failed out of .*/\1/p' build/test/ctest.log | tail -n 1)
unit_total=${unit_total:-0} unit_failed=${unit_failed:-0}
if [ "$ctest_status" -ne 0 ] && [ "$unit_failed" -eq 0 ]; then unit_failed=1; fi

# Fuzz harnesses: every seed, then a short bounded run from a fixed seed, so that a run is repeatable.
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEVO_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
harness_targets=$(for f in fuzz/fuzz_*.cpp; do [ -e "$f" ] && basename "$f" .cpp; done)
if [ -n "$harness_targets" ]; then
  cmake --build build/fuzz -j "$jobs" --target $harness_targets
fi
fuzz_pass=0 fuzz_fail=0
for harness in build/fuzz/fuzz/fuzz_*; do
  [ -x "$harness" ] || continue
  name=$(basename "$harness")
  corpus="fuzz/corpus/${name#fuzz_}"
  work=$(mktemp -d)
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/ 2>/dev/null || true
  if "$harness" -seed=1 -runs="${ZEVO_FUZZ_RUNS:-5000}" -max_total_time="${ZEVO_FUZZ_SECONDS:-120}" \
       -timeout=10 -rss_limit_mb=2048 -artifact_prefix="build/fuzz/$name-" "$work" \
       >"build/fuzz/$name.log" 2>&1; then
    fuzz_pass=$((fuzz_pass + 1))
  else
    fuzz_fail=$((fuzz_fail + 1))
    echo "fuzz harness $name failed:"; tail -40 "build/fuzz/$name.log"
  fi
  rm -rf "$work"
done
echo "fuzz harnesses: $fuzz_pass passed, $fuzz_fail failed"
echo "total: $((unit_total - unit_failed + fuzz_pass)) passed, $((unit_failed + fuzz_fail + layers_failed)) failed"
[ "$fuzz_fail" -eq 0 ] && [ "$unit_failed" -eq 0 ] && [ "$layers_failed" -eq 0 ]
