#!/usr/bin/env bash
# Installs what is missing, builds the game optimised and runs it on the bundled sample data.
# With no display it runs headless. Arguments are passed to the game (each sets a tunable).
set -euo pipefail
cd "$(dirname "$0")"
. tools/scripts/setup.sh
zevo_install_packages
# Configured once: later builds re-run the configuration themselves when a CMakeLists.txt changes (or a
# source folder gains or loses a file), and a configuration that is up to date costs seconds.
if [ ! -f build/release/build.ninja ]; then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build build/release -j "$(zevo_jobs)" --target zevo
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # Headless: nobody can leave the menus, so the automatic exit ends the run after a front end, a
  # match and a second front end.
  export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
  set -- -AUTO_EXIT_ENABLED=1 "$@"
fi
# The game runs in the folder that holds its data (the tunable files, config.dat and data/).
cd build/release/game
exec ../shell/boot/zevo "$@"
