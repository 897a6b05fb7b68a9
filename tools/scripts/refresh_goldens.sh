#!/usr/bin/env bash
# Writes every picture test's golden image again from this machine's offscreen renderer (Mesa's software
# rasteriser where there is no card): the top-down debug view, the giant crowd flag, the goal net's bulge
# and the rain, the generated stadium with its grass and culling, the front end's player view and globe,
# and the match frames of the game's screenshots (the walk-out's and open play's through the broadcast camera, and the
# fixed camera's). Review
# the result as images (git diff --stat names the files that changed) before committing it.
#
#   tools/scripts/refresh_goldens.sh [test build folder, default build/test]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/test}
cmake --build "$build" --target scene_match_tests scene_effects_tests scene_stadium_tests sample_tests shell_boot_tests zevo
export ZEVO_UPDATE_GOLDENS=1 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
"$build"/scene/match/scene_match_tests --gtest_filter='DebugViewTest.*Golden*'
"$build"/scene/effects/scene_effects_tests --gtest_filter='GiantFlagPictureTest.*'
"$build"/scene/stadium/scene_stadium_tests --gtest_filter='NetPictureTest.*:RainPictureTest.*'
"$build"/sample/sample_tests --gtest_filter='EnvironmentPictureTest.*:FrontEndPictureTest.*'
"$build"/shell/boot/shell_boot_tests --gtest_filter='GameBinary.AScreenshotMatchesItsGolden*:GameBinary.AFixedCameraSeesThePlayersInTheirKits:GameBinary.AMatchFrameInOpenPlay*'
git status --short -- '*/golden/*.png'
