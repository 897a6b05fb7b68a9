// Start-up and shutdown of the animation system. It is brought up for a match (from the match engine's
// initialisation) and for the front end's 3-D player, and taken down at the end of each: start-up makes
// the animation context, resets the bank registry and creates the pose driver; loading the phase's bank
// then creates the instance pool and lets the gameplay code bind its tables to the bank. Shutdown undoes
// it in reverse. Instances, channels and actors must all be gone before the shutdown.
//
// A bank that cannot be read or is not a valid bank stops the start-up with a clear message: nothing of
// the bank phase is left (no bank, no pool, no gameplay tables) and the caller goes on without
// animation. Game thread only.
#pragma once

#include <cstdint>

#include "animation/pose_driver.h"

namespace Animation {
class SequenceBank;
}  // namespace Animation

// What a phase starts the animation system with: the pose driver's configuration (loaded object images
// stay the caller's); the start-up sets the pose, handle and node counts itself.
struct AnimConfig : Animation::DriverConfig {};

// The match's bank and the front end's.
extern const char kMatchBankPath[];
extern const char kFrontEndBankPath[];

// The gameplay code's tables that rest on the bank (the dribbling move tables, the turn data, the
// idles); each hook is optional.
struct AnimGameplayHooks {
  void (*initMoveTables)(Animation::SequenceBank* bank);
  void (*createTurnData)(Animation::SequenceBank* bank);
  void (*destroyTurnData)();
  void (*buildIdleTable)(Animation::SequenceBank* bank);
};
void ANIM_setGameplayHooks(const AnimGameplayHooks* hooks);

void* ANIM_alloc(const char* tag, int32_t size, uint32_t flags, int32_t alignment, int32_t alignOffset);
void MEM_freeBlock(void* block);

// The animation context handed to banks, channels and actors (null when not started).
void* ANIM_context();
bool ANIM_isStarted();

// False (with a message, nothing kept) when the context or the pose driver cannot be made.
bool ANIM_init(const AnimConfig& config);
// image may be null: the bank is read from fileName. The image is freed in every case when it was read
// here; a given image stays the caller's. False (with a message) when the bank cannot be read, is not a
// valid bank or memory is short; the bank phase then holds nothing.
bool ANIM_loadGlobalBank(const void* image, uint32_t size, const char* fileName, bool skipMoveTables);
// Safe to call at any point of the start-up, and more than once.
void ANIM_shutdown();
