/*
 * Makes a looping body pose from a speed, a phase and the angle between facing and travel, and
 * moves the root at the matching pace. A move group picks the two keys around the angle, each
 * key's speed blend picks the two clips around the speed, and each layer mixes its pair by a
 * linear weight. Brackets, weights, limits and phase offsets stay in the sequences between calls,
 * so instances playing one sequence share them and selection must come before use within a call.
 * Speed, phase, directions and root position belong to the instance, which Advance steps.
 */
#include "animation/move_group.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "animation/sequence_bank.h"
#include "animation/sequence_channel.h"
#include "animation/state_record.h"
#include "platform/math/vmath.h"

namespace Animation {

namespace {

const size_t kMoveGroupSize = SEQ_registerInstanceSize(sizeof(MoveGroupInstance));

// Truncation keeps the sign: 1.25 gives 0.25, but -0.25 stays -0.25.
float Frac(float x) { return x - std::trunc(x); }

// The kind is tested before the cast, so a key with no sequence or one of another kind gives null.
// The helpers below then fall back to a speed range of 0 to 1 and a cycle of one tick, which keeps
// later divisions away from zero.
SpeedBlendSequence* GroupOf(const MoveGroupKey& k) {
  return k.sequence != nullptr && k.sequence->GetKind() == 5 ? static_cast<SpeedBlendSequence*>(k.sequence) : nullptr;
}

float GroupMin(const MoveGroupKey& k) {
  const SpeedBlendSequence* g = GroupOf(k);
  return g != nullptr ? g->GetMinSpeed() : 0.0f;
}

float GroupMax(const MoveGroupKey& k) {
  const SpeedBlendSequence* g = GroupOf(k);
  return g != nullptr ? g->GetMaxSpeed() : 1.0f;
}

float GroupCycleTicks(const MoveGroupKey& k, float speed) {
  SpeedBlendSequence* g = GroupOf(k);
  return g != nullptr ? g->GetCycleTicks(speed) : 1.0f;
}

// The phase a key's loop is offset by at a speed, between its three speed thresholds.
float KeyPhase(const MoveGroupKey& k, float v) {
  if (v <= k.speedThreshold[0]) return k.keyPhase[0];
  if (v >= k.speedThreshold[2]) return k.keyPhase[2];
  for (int i = 0; i < 2; ++i) {
    const float lo = k.speedThreshold[i], hi = k.speedThreshold[i + 1];
    if (lo <= v && v <= hi) {
      const float span = hi - lo;
      const float f = span > 0.0f ? (v - lo) / span : 0.0f;
      // The difference is wrapped so the offset takes the short way round the cycle. From 0.9 to
      // 0.1 it is 0.2 rather than -0.8, and halfway gives 1.0. The result may pass 1, which
      // BodyLoop's Frac folds back.
      return k.keyPhase[i] + SEQ_wrap(k.keyPhase[i + 1] - k.keyPhase[i]) * f;
    }
  }
  // Reached only when a NaN defeats the comparisons: any ordinary speed between the outer
  // thresholds falls on one side of the middle one.
  return -1.0f;
}

// Converts a phase in cycles to a clip time: phase 1.5 with offset 0.25 in a 20-tick cycle samples
// tick 15. An entry without a canned clip leaves the handle untouched, which Sample detects by its
// empty first part.
void BodyLoop(const SpeedBlendEntry& e, float phase, PoseHandle* handle, ActorAnimHandleList* handleCache,
              int32_t flags) {
  const CannedSequence* c = e.sequence != nullptr && e.sequence->GetKind() == 1
                                ? static_cast<const CannedSequence*>(e.sequence)
                                : nullptr;
  if (c != nullptr) c->Sample(0.0f, false, Frac(phase + e.phaseOffset) * e.cycleTicks, handle, handleCache, flags != 0);
}

// No part sampled into the handle yet.
bool IsEmpty(const PoseHandle* h) {
  return h->parts[0] == nullptr && h->parts[1] == nullptr && h->parts[2] == nullptr && h->parts[3] == nullptr;
}

}  // namespace

// ---------------------------------------------------------------- speed blends

void SpeedBlendSequence::SelectBracket(float speed) {
  // With fewer than two entries there is no pair to index, so the kept bracket is dropped and the
  // callers test entryCount themselves before using weight or cycleRate.
  if (entryCount < 2) {
    lower = upper = 0;
    bracketValid = false;
    return;
  }
  // Asked again for the speed it was last asked for, the search would find the bracket in place.
  const uint32_t speedBits = std::bit_cast<uint32_t>(speed);
  if (bracketValid && speedBits == bracketSpeedBits && entries == bracketEntries && entryCount == bracketEntryCount)
    return;
  bracketValid = true;
  bracketSpeedBits = speedBits;
  bracketEntries = entries;
  bracketEntryCount = entryCount;
  // A speed strictly inside the previous bracket skips the search. One on an edge searches again,
  // and since the loop runs on to the last match, a speed equal to an inner entry ends in the
  // bracket above it with weight 0.
  if (speed <= entries[lower].speed || speed >= entries[upper].speed) {
    lower = entryCount - 2;
    upper = entryCount - 1;
    for (int32_t k = 0; k + 1 < entryCount; ++k)
      if (entries[k].speed <= speed && speed <= entries[k + 1].speed) {
        lower = k;
        upper = k + 1;
      }
  }
  const SpeedBlendEntry& lo = entries[lower];
  const SpeedBlendEntry& up = entries[upper];
  const float span = up.speed - lo.speed;
  weight = span != 0.0f ? std::clamp((speed - lo.speed) / span, 0.0f, 1.0f) : 0.0f;
  // An entry without a clip has no cycle and adds nothing.
  const float rateLo = lo.cycleTicks > 0.0f ? lo.rateScale / lo.cycleTicks : 0.0f;
  const float rateUp = up.cycleTicks > 0.0f ? up.rateScale / up.cycleTicks : 0.0f;
  // Rates are blended, not durations. With scales of 1, cycles of 20 and 30 ticks at weight 0.5
  // give (0.05 + 0.0333) / 2 = 0.0417 cycles per tick, a cycle of 24 ticks rather than 25.
  cycleRate = (1.0f - weight) * rateLo + weight * rateUp;
}

float SpeedBlendSequence::GetCycleTicks(float speed) {
  if (entryCount < 2) return 1.0f;
  // Refreshes cycleRate, which belongs to the last speed selected and not necessarily to this one.
  SelectBracket(speed);
  return cycleRate > 0.0f ? 1.0f / cycleRate : 1.0f;
}

float SpeedBlendSequence::GetMinSpeed() const { return entryCount < 2 ? 0.0f : entries[0].speed; }

float SpeedBlendSequence::GetMaxSpeed() const { return entryCount < 2 ? 1.0f : entries[entryCount - 1].speed; }

// Takes no speed: it uses the bracket and weight left by the last SelectBracket, so the caller
// must select the speed first, as MoveGroupSequence::SampleAt does.
void SpeedBlendSequence::Sample(PoseHandle* poseHandle, float phase, ActorAnimHandleList* handleCache, int32_t flags) {
  if (poseHandle == nullptr) return;
  if (entryCount < 2) {
    // Nothing to blend: the body stands in its default pose.
    POSE_clearHandle(g_bankAnimContext, poseHandle);
    AnimationPair source;
    POSE_defaultPartSource(g_bankAnimContext, 1, &source);
    PoseNode* leaf = POSE_makeLeaf(g_bankAnimContext, 1, source, POSE_getSkeleton(g_bankAnimContext, poseHandle));
    POSE_setPart(g_bankAnimContext, poseHandle, 1, leaf, 0.0f, false, 0.0f);
    POSE_releaseNode(g_bankAnimContext, leaf);
    POSE_turnBody(g_bankAnimContext, poseHandle, -0.25f);
    return;
  }
  // As in the move group's sampling: the body alone into an empty handle at a weight that leaves one side
  // out (a speed at or past a bracket's end) samples that side only when the other gives no body.
  const float second = 1.0f - weight;
  if (flags == 0 && (second <= 0.0f || second >= 1.0f) && IsEmpty(poseHandle)) {
    const bool upperKept = second <= 0.0f;
    BodyLoop(entries[upperKept ? upper : lower], phase, poseHandle, handleCache, flags);
    if (poseHandle->parts[0] == nullptr)
      BodyLoop(entries[upperKept ? lower : upper], phase, poseHandle, handleCache, flags);
    POSE_turnBody(g_bankAnimContext, poseHandle, -travelAngle);
    return;
  }
  // The upper clip goes into the caller's handle and the lower into a temporary one. If no
  // temporary handle can be had, the upper clip stands alone.
  PoseHandle* temp = POSE_allocHandle(g_bankAnimContext, POSE_getSkeleton(g_bankAnimContext, poseHandle));
  BodyLoop(entries[upper], phase, poseHandle, handleCache, flags);
  if (temp != nullptr) {
    BodyLoop(entries[lower], phase, temp, handleCache, flags);
    // The last argument is the lower clip's share: a weight of 0.25 towards the upper entry passes
    // 0.75.
    POSE_blend(g_bankAnimContext, poseHandle, temp, 1.0f - weight);
    POSE_freeHandle(g_bankAnimContext, temp);
  }
  POSE_turnBody(g_bankAnimContext, poseHandle, -travelAngle);
}

// ---------------------------------------------------------------- move groups

void MoveGroupSequence::SelectKeys(float angle) {
  // The bracket comes first because a new one clears phaseValid. The offsets depend on
  // currentSpeed as well as on the keys, so the caller sets that before calling, and a changed
  // speed reworks them even when the angle is the same.
  SelectBracket(angle);
  if (keyCount < 2) return;
  const uint32_t speedBits = std::bit_cast<uint32_t>(currentSpeed);
  if (!phaseValid || speedBits != phaseSpeedBits) {
    phaseOffsetLower = KeyPhase(keys[lower], currentSpeed);
    phaseOffsetUpper = KeyPhase(keys[upper], currentSpeed);
    phaseValid = true;
    phaseSpeedBits = speedBits;
  }
}

void MoveGroupSequence::SelectBracket(float angle) {
  if (keyCount < 2) {
    lower = upper = 0;
    weight = 0.0f;
    phaseOffsetLower = phaseOffsetUpper = 0.0f;
    selectionValid = false;
    return;
  }
  // The bracket and its weight depend on the angle alone (the bank's keys do not change once built),
  // and a body asks several times a tick with one angle: a repeated angle keeps them. Asking again
  // with the answer in place finds the same bracket, so keeping it gives what the search would.
  const uint32_t angleBits = std::bit_cast<uint32_t>(angle);
  // The bits are compared rather than the values, so a repeated NaN also counts as the same angle.
  // The key pointer and count catch a replaced key array.
  if (!selectionValid || angleBits != selectedAngleBits || keys != selectedKeys || keyCount != selectedKeyCount) {
    const int32_t real = keyCount - 1;  // the last key closes the circle
    float a = SEQ_wrap(angle);
    if (!std::isfinite(a)) a = 0.0f;
    // Brings the angle into the range the keys span. With keys at 0, 0.25, 0.5, 0.75 and 1, an
    // angle of -0.1 becomes 0.9.
    if (a < keys[0].travelKey) a += 1.0f;
    lower = std::clamp(lower, 0, real - 1);
    upper = lower + 1;
    if (a < keys[lower].travelKey || a > keys[upper].travelKey) {
      // Only a first guess, good when keys are evenly spaced; the loop then tries every bracket
      // once, going round from there. In the example above 0.9 x 3 truncates to 2, bracket 2 ends
      // at 0.75, and bracket 3 matches with weight 0.6.
      int32_t start = static_cast<int32_t>(std::trunc(a * static_cast<float>(keyCount - 2)));
      start = ((start % real) + real) % real;
      lower = start;
      for (int32_t i = 0, k = start; i < real; ++i, k = k + 1 == real ? 0 : k + 1) {
        if (keys[k].travelKey <= a && a <= keys[k + 1].travelKey) {
          lower = k;
          break;
        }
      }
      upper = lower + 1;
    }
    const float span = keys[upper].travelKey - keys[lower].travelKey;
    weight = span != 0.0f ? std::clamp((a - keys[lower].travelKey) / span, 0.0f, 1.0f) : 0.0f;
    // Limits and phase offsets were blended or read for the old bracket and weight, so both must
    // be worked out again.
    limitsValid = false;
    phaseValid = false;
    selectionValid = true;
    selectedAngleBits = angleBits;
    selectedKeys = keys;
    selectedKeyCount = keyCount;
  }
}

// Fills the per-key limits that SelectLimits blends. It has to run before the first speed query,
// because blended limits are kept until the angle's selection changes. A negative maxSpeed means
// no cap of its own: with a group top of 9, caps of -1, 6 and 12 give 9, 6 and 9.
void MoveGroupSequence::TakeKeyLimits() {
  for (int32_t i = 0; i < keyCount; ++i) {
    MoveGroupKey& k = keys[i];
    // A key's own cap counts only below its group's top speed.
    const float top = GroupMax(k);
    k.minSpeedLimit = GroupMin(k);
    k.maxSpeedLimit = k.maxSpeed < 0.0f || k.maxSpeed > top ? top : k.maxSpeed;
  }
}

void MoveGroupSequence::SelectLimits() {
  if (limitsValid) return;
  selectedMinSpeed = (1.0f - weight) * keys[lower].minSpeedLimit + weight * keys[upper].minSpeedLimit;
  selectedMaxSpeed = (1.0f - weight) * keys[lower].maxSpeedLimit + weight * keys[upper].maxSpeedLimit;
  limitsValid = true;
}

float MoveGroupSequence::GetMinSpeed(float angle) {
  SelectBracket(angle);
  if (keyCount < 2) return 0.0f;
  SelectLimits();
  return selectedMinSpeed;
}

float MoveGroupSequence::GetMaxSpeed(float angle) {
  SelectBracket(angle);
  if (keyCount < 2) return 1.0f;
  SelectLimits();
  return selectedMaxSpeed;
}

float MoveGroupSequence::ClampSpeed(float angle, float speed) {
  SelectBracket(angle);
  if (keyCount < 2) return std::max(0.0f, std::min(speed, 1.0f));
  SelectLimits();
  // The minimum is applied last, so it wins if the two limits ever cross.
  return std::max(selectedMinSpeed, std::min(speed, selectedMaxSpeed));
}

float MoveGroupSequence::GetCycleTicks(float angle, float speed) {
  // Leaves its speed behind in currentSpeed; SampleAt sets its own before selecting phase offsets.
  currentSpeed = speed;
  SelectBracket(angle);
  if (keyCount < 2) return 1.0f;
  const float w = weight;
  const int32_t lo = lower, up = upper;
  // Between keys the durations themselves are blended, unlike the rates inside a speed blend: 20
  // and 30 ticks at weight 0.5 give 25.
  return (1.0f - w) * GroupCycleTicks(keys[lo], speed) + w * GroupCycleTicks(keys[up], speed);
}

float MoveGroupSequence::GetCycleRate(float angle, float speed) {
  const float ticks = GetCycleTicks(angle, speed);
  return ticks > 0.0f ? 1.0f / ticks : 0.0f;
}

// Tabulates the phase reached when running straight ahead from rest and gaining 0.4 speed each
// tick. Each entry is stored before its own tick is added, so a constant 25-tick cycle would give
// 0, 0.04, 0.08. The key limits must be in place, as the table's length comes from GetMaxSpeed.
void MoveGroupSequence::BuildPhaseTable() {
  phaseCount = 0;
  if (keyCount < 2) return;
  speedStep = 0.4f;
  const float top = GetMaxSpeed(0.0f) + 0.8f;
  float p = 0.0f;
  for (float v = 0.0f; v <= top && phaseCount < kPhaseTableSize; v += speedStep) {
    phaseTable[phaseCount++] = p;
    currentSpeed = v;
    SelectBracket(0.0f);
    const float w = weight;
    const int32_t lo = lower, up = upper;
    const float ticks = (1.0f - w) * GroupCycleTicks(keys[lo], v) + w * GroupCycleTicks(keys[up], v);
    if (ticks > 0.0f) p += 1.0f / ticks;
    if (p >= 1.0f) p -= 1.0f;
  }
}

float MoveGroupSequence::PhaseTableAt(float speed) const {
  if (phaseCount == 0) return 0.0f;
  const float c = std::fabs(speed) / speedStep;
  // Written as a negated test so that NaN, as well as a speed at or past the end, takes the last
  // entry; the code below can then read i + 1 within the table.
  if (!(c < static_cast<float>(phaseCount - 1))) return phaseTable[phaseCount - 1];
  const int32_t i = static_cast<int32_t>(c);
  // Speed 1.0 at a step of 0.4 lies at 2.5, halfway between entries 2 and 3.
  return phaseTable[i] + (c - std::floor(c)) * (phaseTable[i + 1] - phaseTable[i]);
}

float MoveGroupSequence::GetPhaseShift(float speedA, float speedB) {
  const float top = GetMaxSpeed(0.0f);
  // The upper bound is held at 0 or more because std::clamp requires ordered bounds.
  const float a = std::clamp(speedA, 0.0f, std::max(top, 0.0f));
  const float b = std::clamp(speedB, 0.0f, std::max(top, 0.0f));
  return std::fabs(PhaseTableAt(b) - PhaseTableAt(a));
}

void MoveGroupSequence::SampleAt(float rootHeading, PoseHandle* poseHandle, float speed, float phase, float angle,
                                 ActorAnimHandleList* handleCache, int32_t flags) {
  if (poseHandle == nullptr) return;
  currentSpeed = speed;
  SelectKeys(angle);
  samplePhase = phase;
  SpeedBlendSequence* lo = keyCount >= 2 ? GroupOf(keys[lower]) : nullptr;
  SpeedBlendSequence* up = keyCount >= 2 ? GroupOf(keys[upper]) : nullptr;
  const float w = weight;
  const float offsetLo = phaseOffsetLower, offsetUp = phaseOffsetUpper;
  // Sample reads each group's selected bracket, so both are set to this speed before either is
  // sampled.
  if (lo != nullptr) lo->SelectBracket(speed);
  if (up != nullptr) up->SelectBracket(speed);
  // The body alone (flags 0: the speed blends' clips give the body part and nothing else) into an empty
  // handle, at a weight that leaves one side out whatever the tolerance: the blend would keep the other
  // side's body whole and drop this one's (POSE_blend), so this side is sampled only when the other gives
  // no body. Angles on a key (straight ahead) are common.
  const float second = 1.0f - w;
  if (up != nullptr && lo != nullptr && flags == 0 && (second <= 0.0f || second >= 1.0f) && IsEmpty(poseHandle)) {
    const bool upperKept = second <= 0.0f;
    SpeedBlendSequence* kept = upperKept ? up : lo;
    SpeedBlendSequence* other = upperKept ? lo : up;
    kept->Sample(poseHandle, phase + (upperKept ? offsetUp : offsetLo), handleCache, flags);
    if (poseHandle->parts[0] == nullptr) other->Sample(poseHandle, phase + (upperKept ? offsetLo : offsetUp), handleCache, flags);
    POSE_turnBody(g_bankAnimContext, poseHandle, rootHeading);
    return;
  }
  if (up != nullptr) up->Sample(poseHandle, phase + offsetUp, handleCache, flags);
  if (lo != nullptr) {
    PoseHandle* temp = POSE_allocHandle(g_bankAnimContext, POSE_getSkeleton(g_bankAnimContext, poseHandle));
    if (temp != nullptr) {
      lo->Sample(temp, phase + offsetLo, handleCache, flags);
      POSE_blend(g_bankAnimContext, poseHandle, temp, 1.0f - w);
      POSE_freeHandle(g_bankAnimContext, temp);
    }
  }
  // Each speed blend has already turned its body back by its own travelAngle, so the two were
  // blended in a common frame; the root heading is added once, to the result.
  POSE_turnBody(g_bankAnimContext, poseHandle, rootHeading);
}

// ---------------------------------------------------------------- the instance

MoveGroupInstance::MoveGroupInstance(MoveGroupSequence* moveGroup, float headingOffset, float speed, float phase)
    : m_moveGroup(moveGroup),
      m_startPhase(phase),
      m_startSpeed(speed),
      m_headingOffset(headingOffset),
      m_phase(phase),
      m_speed(speed) {}

void MoveGroupInstance::Sample(PoseHandle* poseHandle, ActorAnimHandleList* handleCache, int32_t flags) {
  SampleNow(poseHandle, handleCache, flags);
}

// Records the arguments for a later sampling instead of posing now. The angle is measured from the
// shown direction, so while a turn is being eased the pose follows the eased direction and not the
// real travel.
bool MoveGroupInstance::DeferSample(SamplePart* out) const {
  SamplePart& p = *out;
  p.kind = SamplePart::kMoveGroup;
  p.moveGroup = m_moveGroup;
  p.heading = SEQ_wrap(m_shownDirection);
  p.speed = m_speed;
  p.phase = m_phase;
  p.angle = SEQ_wrap(m_heading - m_shownDirection);
  return true;
}

void MoveGroupInstance::Start(const float rootState[3], float heading) {
  m_heading = heading;
  m_phase = m_startPhase;
  m_travelDirection = m_shownDirection = heading + m_headingOffset;
  SetRootState(rootState);
  // Comes after the heading and directions are set, since the clamp depends on the angle between
  // them.
  SetSpeed(m_startSpeed);
}

void MoveGroupInstance::Advance(float dt) {
  m_time += dt;
  // The time is reduced before the test, so the tick that uses it up snaps the shown direction to
  // the travel direction, whatever gap is left.
  m_turnTime = std::max(m_turnTime - dt, 0.0f);
  if (m_turnTime > 0.0f) {
    const float limit = 0.03f * dt;
    // Eases by at most 0.03 turns per tick along the shorter way, so a gap of 0.2 needs seven
    // ticks. Only the shown direction lags; the root below already moves along the new travel
    // direction.
    m_shownDirection = SEQ_wrap(m_shownDirection + std::clamp(SEQ_wrap(m_travelDirection - m_shownDirection), -limit, limit));
  } else {
    m_shownDirection = m_travelDirection;
  }
  const float a = SEQ_wrap(m_heading - m_travelDirection);
  // Clamped again each step because the heading or direction may have changed since. The clamped
  // value replaces m_speed, so speed lost to a slower angle does not return by itself.
  m_speed = m_moveGroup->ClampSpeed(a, m_speed);
  const float ticks = m_moveGroup->GetCycleTicks(a, m_speed);
  if (ticks > 0.0f) m_phase += dt / ticks;
  // Exactly 1.0 is kept for this tick; the cycle wraps only past it.
  if (m_phase > 1.0f) m_phase -= 1.0f;
  // Uses the same clamped speed that set the cycle length, which keeps the ground covered in step
  // with the stride.
  m_rootState[0] += MATH_sin(m_travelDirection) * dt * m_speed;
  m_rootState[2] += MATH_cos(m_travelDirection) * dt * m_speed;
}

// Only the first handle is written; the second output is left as the caller had it.
bool MoveGroupInstance::GetHandles(uint32_t* primary, uint32_t*) const {
  *primary = m_moveGroup->Handle();
  return true;
}

void MoveGroupInstance::WriteState(uint8_t** cursor, int32_t* byteCount) {
  STATE_writeMoveGroup(cursor, byteCount, m_moveGroup, m_speed, m_phase, m_heading, m_shownDirection);
}

bool MoveGroupInstance::UsesBank(const SequenceBank* bank) const { return m_moveGroup->GetBank() == bank; }

// Clamps against the current travel direction, so a new direction should be set before the speed
// that goes with it.
void MoveGroupInstance::SetSpeed(float speed) {
  m_speed = m_moveGroup->ClampSpeed(SEQ_wrap(m_heading - m_travelDirection), speed);
}

void MoveGroupInstance::SetTravelDirection(float direction) {
  m_travelDirection = direction;
  // While a turn is still running the shown direction is left for Advance to ease; otherwise it
  // follows at once.
  if (m_turnTime <= 0.0f) m_shownDirection = direction;
}

}  // namespace Animation
