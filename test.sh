#!/usr/bin/env bash
# Installs what is missing, then builds the product once with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer (the libraries instrumented for libFuzzer too), runs every test executable
# in a random order and twice over, then every fuzz harness over its seed corpus and for a short
# bounded run from a fixed seed. Ends with the time of each stage and the count of passes and failures.
#
#   ZEVO_TEST_SEED=<n>     the order of the tests (printed at the end; random when unset)
#   ZEVO_FUZZ_RUNS=<n>     inputs per harness after its corpus (5000)
#   ZEVO_FUZZ_SECONDS=<n>  time limit per harness (120)
#   ZEVO_NIGHTLY=1         also the nightly soak (ctest label "soak", several minutes; left out otherwise)
set -euo pipefail
cd "$(dirname "$0")"

stage_names=() stage_seconds=()
stage_start=$SECONDS
stage_done() {
  stage_names+=("$1")
  stage_seconds+=($((SECONDS - stage_start)))
  stage_start=$SECONDS
}

# --- set-up: packages, and the folders' dependency order (no header of a later folder is included by
# an earlier one).
. tools/scripts/setup.sh
zevo_install_packages
jobs=$(zevo_jobs)
layers_failed=0
python3 tools/scripts/check_layers.py || layers_failed=1
stage_done set-up

# --- build: one build serves the unit tests and the fuzz harnesses; a warning in the project's own code
# stops it. A folder configured earlier with another compiler is made anew.
build=build/test
if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$build/CMakeCache.txt"; then
  echo "$build was configured with another compiler: building it anew with clang"
  rm -rf "$build"
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZEVO_SANITIZE=ON -DZEVO_TESTS=ON -DZEVO_FUZZ=ON -DZEVO_WARNINGS_AS_ERRORS=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS="-O1 -g" >/dev/null
cmake --build "$build" -j "$jobs"
stage_done build

# --- unit tests: each executable in a few processes of its own (cmake/Zevo.cmake), shuffled and
# repeated. A sanitizer's report ends a process with 86, which no test expects of a program.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:exitcode=86
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=86
seed=${ZEVO_TEST_SEED:-$(((RANDOM * 32768 + RANDOM) % 99999 + 1))}
export GTEST_RANDOM_SEED=$seed
rm -rf "$build/testresults"
ctest_status=0
nightly=(-LE soak)
if [ "${ZEVO_NIGHTLY:-0}" = 1 ]; then nightly=(); fi
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 900 "${nightly[@]}" | tee "$build/ctest.log" || ctest_status=$?
python3 tools/scripts/test_summary.py "$build" "$build/ctest.log" >"$build/unit_summary.txt"
read -r unit_passed unit_failed < <(tail -n 1 "$build/unit_summary.txt")
if [ "$ctest_status" -ne 0 ] && [ "$unit_failed" -eq 0 ]; then unit_failed=1; fi
stage_done "unit tests"

# --- fuzz harnesses: every seed, then a short bounded run from a fixed seed, so that a run repeats.
# Several harnesses at a time (an input that runs 30 s is taken for a hang); each one's log stays in
# <build>/fuzz.
run_harness() {
  local harness=$1 name corpus work
  name=$(basename "$harness")
  corpus="fuzz/corpus/${name#fuzz_}"
  work=$(mktemp -d)
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/ 2>/dev/null
  if "$harness" -seed=1 -runs="${ZEVO_FUZZ_RUNS:-5000}" -max_total_time="${ZEVO_FUZZ_SECONDS:-120}" \
       -timeout=30 -rss_limit_mb=2048 -artifact_prefix="$build/fuzz/$name-" "$work" \
       >"$build/fuzz/$name.log" 2>&1; then
    echo pass >"$build/fuzz/$name.result"
  else
    echo fail >"$build/fuzz/$name.result"
    echo "fuzz harness $name failed:"
    tail -40 "$build/fuzz/$name.log"
  fi
  rm -rf "$work"
}
export -f run_harness
export build
rm -f "$build"/fuzz/*.result
find "$build/fuzz" -maxdepth 1 -name 'fuzz_*' -type f -executable -print0 | sort -z |
  xargs -0 -r -n 1 -P "$jobs" bash -c 'run_harness "$1"' _
# Counted without grep, whose "nothing found" status would end the script under pipefail; a harness
# that left no result failed.
fuzz_pass=0 fuzz_fail=0
for harness in "$build"/fuzz/fuzz_*; do
  [ -f "$harness" ] && [ -x "$harness" ] || continue
  if [ "$(cat "$harness.result" 2>/dev/null)" = pass ]; then
    fuzz_pass=$((fuzz_pass + 1))
  else
    fuzz_fail=$((fuzz_fail + 1))
  fi
done
stage_done harnesses

# --- summary
echo
grep '^FAILED ' "$build/unit_summary.txt" || true
[ "$layers_failed" -eq 0 ] || echo "FAILED the folders' dependency order (tools/scripts/check_layers.py)"
echo "unit tests: $unit_passed passed, $unit_failed failed (test order seed $seed: ZEVO_TEST_SEED=$seed ./test.sh repeats it)"
echo "fuzz harnesses: $fuzz_pass passed, $fuzz_fail failed"
line="stage times:"
total_seconds=0
for i in "${!stage_names[@]}"; do
  line+=" ${stage_names[$i]} ${stage_seconds[$i]} s,"
  total_seconds=$((total_seconds + stage_seconds[i]))
done
echo "$line total ${total_seconds} s"
echo "total: $((unit_passed + fuzz_pass)) passed, $((unit_failed + fuzz_fail + layers_failed)) failed"
[ "$fuzz_fail" -eq 0 ] && [ "$unit_failed" -eq 0 ] && [ "$layers_failed" -eq 0 ]
