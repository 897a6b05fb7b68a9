#!/usr/bin/env bash
# Plays one match with the release game (build/release) and one with the sanitized test build
# (build/test), both from one seed, and compares their per-tick state-hash traces line by line: the two
# builds must play the same match bit for bit. Builds the game in both folders first when asked.
#
#   compare_build_traces.sh [seed] [ticks]   seed 4 and 3000 engine ticks unless given
#   ZEVO_BUILD_FIRST=1                        runs "cmake --build <folder> --target zevo" in both first
set -euo pipefail
cd "$(dirname "$0")/../.."
seed=${1:-4}
ticks=${2:-3000}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
export ASAN_OPTIONS=detect_leaks=0
for build in release test; do
  if [ ! -x "build/$build/shell/boot/zevo" ] || [ "${ZEVO_BUILD_FIRST:-0}" = 1 ]; then
    cmake --build "build/$build" --target zevo >/dev/null
  fi
  # The single-instance lock lets one copy run at a time: the two runs follow each other.
  (cd "build/$build/game" &&
    ../shell/boot/zevo -AUTO_EXIT_ENABLED=1 -SIMRAND_SEED="$seed" -STANDIN_MATCH_TICKS="$ticks" \
      -DEBUG_STATE_HASH="$out/$build.txt" >"$out/$build.log" 2>&1) || {
    echo "the $build game failed:"
    tail -20 "$out/$build.log"
    exit 1
  }
done
lines=$(wc -l <"$out/release.txt")
if [ "$lines" -lt 100 ]; then
  echo "the release trace holds only $lines ticks"
  exit 1
fi
if ! cmp -s "$out/release.txt" "$out/test.txt"; then
  echo "the release and sanitized builds part at:"
  diff "$out/release.txt" "$out/test.txt" | head -4
  exit 1
fi
echo "release and sanitized builds: the same $lines ticks for seed $seed"
