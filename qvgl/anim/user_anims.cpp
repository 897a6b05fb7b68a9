/*
 * Plays animation records into arrays that belong to the game. The morph and user-delta evaluators
 * bind the record's tracks, look up the two keys around the time, let AdvanceTrack bring the
 * decoded rows in the instance up to date, and blend them into the output. Init must run before
 * their first Evaluate, because it marks those caches empty. The attribute evaluator keeps no
 * state and copies constant words on each call. Records, capacities and storage are checked before
 * an output is written.
 */
#include "qvgl/anim/user_anims.h"

#include <cstring>

#include "qvgl/anim/channels.h"
#include "qvgl/anim/delta_tracks.h"
#include "qvgl/anim/key_times.h"
#include "qvgl/core/object_info.h"

namespace QvglAnim {

using QvglCore::DataImage;
using QvglCore::Load16;
using QvglCore::Load32;

namespace {

// Marks a cached key as empty. With it in cached key 0, the next evaluation decodes afresh.
constexpr uint16_t kNoKey = 0xFFFF;

// Morph state after the three slots.
constexpr uint32_t kMorphLastAnim = 88, kMorphSwap = 96, kMorphCount = 98, kMorphKey0 = 100, kMorphKey1 = 102,
                   kMorphCached0 = 104, kMorphCached1 = 106;
// User-delta state after the three slots.
constexpr uint32_t kUserKey0 = 84, kUserKey1 = 86, kUserCached0 = 88, kUserCached1 = 90, kUserR = 92, kUserT = 94,
                   kUserSwap = 96, kUserLastAnim = 104;

// Fails when the offset does not lead into the image or the key times do not bind in the bytes
// left there.
bool BindTimes(const DataImage& img, uint32_t offset, TimeData* out) {
  const uint8_t* t = img.At(offset, 4);
  return t != nullptr && TimeData::Bind(t, img.Room(t), out) == 1;
}

}  // namespace

// Element i is read from both inputs before it is written, so out may be the same array as a or b.
void LerpArray(const float* a, float* out, const float* b, float f, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) out[i] = a[i] + f * (b[i] - a[i]);
}

// ---- Morph weights ----

void MorphDeltaAnimEval::Init(const uint8_t*, uint8_t* instance) {
  // An instance too small for the state is left alone; Evaluate makes the same test and returns.
  if (ObjectBytes(instance) < kStorageAt) return;
  Put16(instance + kMorphCached0, kNoKey);
  Put16(instance + kMorphCached1, kNoKey);
  PutPtr(instance + kMorphLastAnim, nullptr);
}

void MorphDeltaAnimEval::Evaluate(uint8_t* instance) {
  size_t room = ObjectBytes(instance);
  if (room < kStorageAt) return;
  const float* time = Param<float>(instance, 0);
  FloatArray* weights = Param<FloatArray>(instance, 1);
  const uint8_t* anim = Param<uint8_t>(instance, 2);
  if (time == nullptr || weights == nullptr || anim == nullptr) return;
  DataImage img = ImageOf(anim);
  TimeData times;
  DeltaF1 group;
  // The record's 20 bytes must lie in the image before its offsets are read.
  const uint8_t* g = img.Holds(anim, 20) ? img.At(Load32(anim + 16), 4) : nullptr;
  if (g == nullptr || !BindTimes(img, Load32(anim + 12), &times) || DeltaF1::Bind(img, g, &group) != 1) return;
  uint32_t n = group.Channels();
  // The sum is done in 64 bits so that it cannot wrap. Three channels need 112 + 48 = 160 bytes.
  if (kStorageAt + 16ull * n > room) return;
  TrackArrays t{StateFloats(instance, kStorageAt), StateFloats(instance, kStorageAt + 4 * n),
                StateFloats(instance, kStorageAt + 8 * n)};
  KeyLookup k = times.Lookup(*time, Load16(anim + 10), Get16(instance + kMorphCached0));
  uint16_t c0 = Get16(instance + kMorphCached0), c1 = Get16(instance + kMorphCached1);
  // Cached rows are reusable only for the same clip with the same channel count and a valid key.
  // The arrays are spaced by n, so another count would put them elsewhere.
  bool same = anim == GetPtr(instance + kMorphLastAnim) && Get16(instance + kMorphCount) == n && c0 != kNoKey;
  const float *a = nullptr, *b = nullptr;
  int32_t rows = AdvanceTrack(group, t, !same, !same, nullptr, k.key0, k.key1, c0, c1, instance + kMorphSwap, 1, &a, &b);
  PutPtr(instance + kMorphLastAnim, anim);
  Put16(instance + kMorphCount, static_cast<uint16_t>(n));
  Put16(instance + kMorphKey0, k.key0);
  Put16(instance + kMorphKey1, k.key1);
  // After a failed decode the rows cannot be relied on. Dropping key 0 forces a fresh decode next
  // time, and the weights keep their old values.
  if (rows < 0) {
    Put16(instance + kMorphCached0, kNoKey);
    return;
  }
  Put16(instance + kMorphCached0, k.key0);
  Put16(instance + kMorphCached1, k.key1);
  // The smaller of channel count and array length bounds the write. The caches have already
  // advanced, so a null array does not put them out of step.
  if (weights->values != nullptr) LerpArray(a, weights->values, b, k.fraction, n < weights->count ? n : weights->count);
}

// ---- User delta ----

void UserDeltaAnimEval::Init(const uint8_t* initData, uint8_t* instance) {
  // Stores the capacities and empties the caches. Without readable init data both capacities stay
  // 0, and Evaluate then refuses a clip that has any channel.
  if (ObjectBytes(instance) < kStorageAt) return;
  uint16_t r = 0, t = 0;
  if (initData != nullptr && DataImage::Of(initData).Holds(initData, 12)) {
    r = Load16(initData + 8);
    t = Load16(initData + 10);
  }
  Put16(instance + kUserR, r);
  Put16(instance + kUserT, t);
  Put16(instance + kUserCached0, kNoKey);
  Put16(instance + kUserCached1, kNoKey);
  instance[kUserSwap] = 0;
  PutPtr(instance + kUserLastAnim, nullptr);
}

void UserDeltaAnimEval::Evaluate(uint8_t* instance) {
  size_t room = ObjectBytes(instance);
  if (room < kStorageAt) return;
  const uint8_t* anim = Param<uint8_t>(instance, 2);
  if (anim == nullptr) return;
  // Comes before the other parameters are read; a true result ends the evaluation with no output
  // from here.
  if (SwitchKind(GetPtr(instance + kUserLastAnim), anim, instance)) return;
  const float* time = Param<float>(instance, 0);
  UserObject* user = Param<UserObject>(instance, 1);
  if (time == nullptr || user == nullptr || user->values == nullptr) return;
  DataImage img = ImageOf(anim);
  if (!img.Holds(anim, 36)) return;
  TimeData times;
  DeltaQ rot;
  DeltaF1 floats;
  DeltaQConst constRot;
  DeltaF1Const constFloats;
  bool hasRot, hasFloats, hasConstRot, hasConstFloats;
  // One group that fails to bind rejects the whole clip before the user object is touched.
  if (!BindTimes(img, Load32(anim + 12), &times) || !BindOptional(img, Load32(anim + 16), &rot, &hasRot) ||
      !BindOptional(img, Load32(anim + 20), &floats, &hasFloats) ||
      !BindOptional(img, Load32(anim + 24), &constRot, &hasConstRot) ||
      !BindOptional(img, Load32(anim + 28), &constFloats, &hasConstFloats))
    return;
  uint32_t r = Get16(instance + kUserR), tcap = Get16(instance + kUserT);
  uint32_t nRot = hasRot ? rot.Channels() : 0, nFloats = hasFloats ? floats.Channels() : 0;
  // Animated and constant channels share a capacity. For R = 2 and T = 4 the storage ends at 128 +
  // 96 + 64 = 288 bytes, which is what InstanceSize gives.
  if (kStorageAt + 48ull * r + 16ull * tcap > room || nRot + (hasConstRot ? constRot.Channels() : 0) > r ||
      nFloats + (hasConstFloats ? constFloats.Channels() : 0) > tcap)
    return;
  float* words = user->values;
  // Written ahead of the tracks, so a channel aimed at word 3 replaces the user word.
  if (user->count > 3) std::memcpy(words + 3, anim + 32, 4);

  // A quaternion takes 16 bytes, so each of the three arrays is 16 * r long. The spacing uses the
  // capacity, not the clip's channel count, and so stays the same from clip to clip.
  TrackArrays tr{StateFloats(instance, kStorageAt), StateFloats(instance, kStorageAt + 16 * r),
                 StateFloats(instance, kStorageAt + 32 * r)};
  uint32_t fAt = kStorageAt + 48 * r;
  TrackArrays tf{StateFloats(instance, fAt), StateFloats(instance, fAt + 4 * tcap), StateFloats(instance, fAt + 8 * tcap)};
  KeyLookup k = times.Lookup(*time, Load16(anim + 10), Get16(instance + kUserCached0));
  Put16(instance + kUserKey0, k.key0);
  Put16(instance + kUserKey1, k.key1);
  uint16_t c0 = Get16(instance + kUserCached0), c1 = Get16(instance + kUserCached1);
  // A new clip or an empty cache makes both tracks decode again and the constants reload.
  bool fresh = anim != GetPtr(instance + kUserLastAnim) || c0 == kNoKey;
  bool ok = true;
  const float *a = nullptr, *b = nullptr;
  if (hasRot) {
    // Both tracks keep their state in one swap byte and pass 1 and 2 to stay apart. Key 1 below
    // key 0 means the lookup wrapped round the loop, which WriteRotations is told.
    if (AdvanceTrack(rot, tr, fresh, fresh, nullptr, k.key0, k.key1, c0, c1, instance + kUserSwap, 1, &a, &b) >= 0)
      rot.WriteRotations(k.fraction, nullptr, k.key1 < k.key0, words, user->count, nullptr, a, b);
    else
      ok = false;
  }
  if (hasFloats) {
    if (AdvanceTrack(floats, tf, fresh, fresh, nullptr, k.key0, k.key1, c0, c1, instance + kUserSwap, 2, &a, &b) >= 0)
      floats.WriteVectors(k.fraction, nullptr, words, user->count, nullptr, a, b);
    else
      ok = false;
  }
  if (hasConstRot) {
    // Constants sit behind the nRot animated quaternions in the first array; the capacity check
    // counted both, so they fit.
    float* cache = tr.a + 4 * nRot;
    if (fresh) constRot.CopyToCache(nullptr, cache);
    constRot.WriteRotations(nullptr, words, user->count, nullptr, cache);
  }
  if (hasConstFloats) {
    float* cache = tf.a + nFloats;
    if (fresh) constFloats.CopyToCache(nullptr, cache);
    constFloats.WriteVectors(nullptr, words, user->count, nullptr, cache);
  }
  // If either track fails, both keys are dropped, and the next call reloads everything for this
  // clip.
  Put16(instance + kUserCached0, ok ? k.key0 : kNoKey);
  Put16(instance + kUserCached1, ok ? k.key1 : kNoKey);
  PutPtr(instance + kUserLastAnim, anim);
}

// ---- User attributes ----

void UserAttributeEval::Evaluate(uint8_t* instance) {
  UserObject* user = Param<UserObject>(instance, 0);
  const uint8_t* anim = Param<uint8_t>(instance, 1);
  if (user == nullptr || user->values == nullptr || anim == nullptr) return;
  DataImage img = ImageOf(anim);
  if (!img.Holds(anim, 8)) return;
  const uint8_t* info = img.At(Load32(anim + 4), 4);
  if (info == nullptr || ObjectInfo::Check(img, info) != 1) return;
  const uint8_t* block = ObjectInfo::DataBlock(info);
  if (block == nullptr || !img.Holds(block, 24)) return;
  // Three 16-bit counts add up to at most 196605, so the sum cannot overflow. The block's header
  // was checked above, before the counts are read.
  uint32_t values = static_cast<uint32_t>(Load16(block + 10)) + Load16(block + 12) + Load16(block + 14);
  if (!img.Holds(block, 24 + 6ull * values)) return;
  const uint8_t* targets = block + 24 + 4 * values;
  for (uint32_t i = 0; i < values; ++i) {
    uint32_t target = Load16(targets + 2 * i);
    // Copies the bits, so integer words arrive unconverted. A target past the user object is
    // skipped and the rest still copied.
    if (target < user->count) std::memcpy(user->values + target, block + 24 + 4 * i, 4);
  }
  // Stored last, so the user word wins over a value aimed at word 3.
  if (user->count > 3) std::memcpy(user->values + 3, block + 20, 4);
}

}  // namespace QvglAnim
