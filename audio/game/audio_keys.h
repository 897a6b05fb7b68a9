// The audio's settings that several of its files read: the options' volumes (0..100, the front end's).
#pragma once

#include <cstdint>

#include "foundation/system/tunable.h"

inline Tunable<int32_t> kCommentaryVolumeOption{"OPTIONS/COMMENTARYVOLUME", 0, TunableRange<int32_t>{0, 100}};
inline Tunable<int32_t> kMusicVolumeOption{"OPTIONS/MUSICVOLUME", 0, TunableRange<int32_t>{0, 100}};
inline Tunable<int32_t> kSfxVolumeOption{"OPTIONS/GAMESFXVOLUME", 0, TunableRange<int32_t>{0, 100}};
