// The analysis parts' share of the engine's steps (difficulty, positional grid, situation analysis,
// momentum, notifications and kick display), for the installer to pass on. False for steps they do
// not answer.
#pragma once

#include <cstdint>

bool ANALYSIS_runEngineStep(int32_t step, int32_t a, int32_t b);
