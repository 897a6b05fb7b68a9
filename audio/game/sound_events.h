// The game side of the sound events module: one cached registry handle per item of kSoundItems, their
// resolution once the module is registered, and the clamped operations through them. Every operation
// clamps its parameters into the item's ranges, and when the registry answers an error it resolves the
// handle again and tries once more: an item whose module is absent simply makes no sound.
#pragma once

#include <cstdint>

#include "audio/game/sound_data.h"
#include "audio/lib/voks.h"

namespace Aems {

// The carrier of one posted event: the registry's instance (null when posting failed) and the clamped
// parameters. Allocated with VOKS_alloc by whoever posts it, sized by sizeof.
struct AemsEvent {
  VOKS_INSTANCE* instance;
  int32_t params[4];
};

// Resolves every handle in table order; the OR of all results (negative when an item is missing).
int ResolveAll();
// Every handle back to unresolved (-3), before the module image they point into is freed.
void ForgetAll();
const VOKS_HANDLE& Handle(SoundItemIndex item);

// The operations; each answers the registry's code (-5 for an item the game does not use that way).
int Call(SoundItemIndex function, int32_t value = 0);
// Builds the event in memory (at least sizeof(AemsEvent)), clamps and posts; answers the code. The
// event's instance is null when both posts failed.
int Post(AemsEvent* event, SoundItemIndex item, int32_t a = 0, int32_t b = 0, int32_t c = 0, int32_t d = 0);
int SetVariable(SoundItemIndex variable, int32_t value);
int SubscribeVariable(SoundItemIndex variable, VOKS_SUBSCRIBER* node);
int UnsubscribeVariable(SoundItemIndex variable, VOKS_SUBSCRIBER* node);

// A parameter clamped into an item's range.
int32_t ClampParam(SoundItemIndex item, int index, int32_t value);

}  // namespace Aems
