// Animated values that are not bones. The morph kind plays a DeltaF1 track of blend-shape weights into a
// float array (channel n drives weight n); the user-delta kind plays compressed rotation and float
// tracks into a user object, an array of 32-bit words of the game's; the user-attribute kind copies
// constant words from an animation's data block into a user object. Both user kinds store the
// animation's user word in word 3 of the user object. The user-delta kind takes part in kind switching.
//
// Morph record: 12-byte animation header (last frame L at byte 10), key times, weights (DeltaF1 group).
// User-delta record: header, key times, rotations, floats, constant rotations, constant floats (image
// offsets, 0 for none), u32 user word. The groups' DOF tables index the user object's words.
// User-attribute data block (of the animation's information block): u16 A floats at byte 10, u16 B
// and D integer words at 12 and 14, u32 user word at 20, the A + B + D values from 24, then one u16
// target word per value.
//
// The game hands its arrays over with their length, so data never leads a write past them.
// Game thread only.
#pragma once

#include <cstdint>

#include "qvgl/anim/eval_util.h"

namespace QvglAnim {

struct FloatArray {
  float* values;
  uint32_t count;
};

// Floats, with integer words stored bit for bit where the data says so; word 3 receives the user word.
struct UserObject {
  float* values;
  uint32_t count;
};

// out[i] = a[i] + f * (b[i] - a[i]).
void LerpArray(const float* a, float* out, const float* b, float fraction, uint32_t count);

struct MorphDeltaAnimEval {
  static constexpr uint32_t kStorageAt = 112;
  // Parameters: 0 time, 1 weights (FloatArray), 2 animation. The instance needs 16 bytes of storage per
  // weight channel after kStorageAt.
  static void Evaluate(uint8_t* instance);
  static void Init(const uint8_t* initData, uint8_t* instance);
};

struct UserDeltaAnimEval {
  static constexpr uint32_t kStorageAt = 128;
  // Parameters: 0 time, 1 userObject (UserObject), 2 animation.
  static void Evaluate(uint8_t* instance);
  // Init data: type word, plug-in, u16 R and T (rotation and float capacities) at bytes 8 and 10.
  static void Init(const uint8_t* initData, uint8_t* instance);
  static uint32_t InstanceSize(uint32_t r, uint32_t t) { return 16 * (3 * r + t + 8); }
};

struct UserAttributeEval {
  // Parameters: 0 userObject (UserObject), 1 animation.
  static void Evaluate(uint8_t* instance);
};

}  // namespace QvglAnim
