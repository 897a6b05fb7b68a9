// The tunables the match assets read in more than one of their files.
#pragma once

#include <cstdint>

#include "foundation/system/tunable.h"

// The product's id, stored in the block at start-up.
inline Tunable<int32_t> kProductId{"PRODUCT_ID"};
// The weather the world view forces on a match; without it the options' weather holds.
inline Tunable<int32_t> kForcedWeather{"WV_WEATHER"};
// The option's game number and the options the overlay and the pitch read.
inline Tunable<int32_t> kGameNumber{"OPTIONS/GAMENUMBER", 0};
inline Tunable<int32_t> kCornerFlagsOption{"OPTIONS/CORNERFLAGS", 1};
inline Tunable<int32_t> kPitchWearOption{"OPTIONS/PITCHWEAR", 0};
inline Tunable<int32_t> kPitchWearLevel{"OPTIONS/LEVEL_OF_PITCHWEAR"};
inline Tunable<int32_t> kVisualIndicators{"OPTIONS/VISUALINDICATORS", 1};
inline Tunable<int32_t> kTimeDisplay{"OPTIONS/TIMEDISPLAY", 1};
// The debug camera replaces the view; locked, the override is not rebuilt first.
inline Tunable<int32_t> kLockDebugCamera{"LOCK_DEBUG_CAMERA"};
