/*
 * Turns a contact value or a contact tick into a blend of two recorded clips and plays that blend
 * as a running move. A contact-pole sequence is used at two levels: an outer one whose members are
 * poles, searched by value and heading, and a pole whose members are clips, bracketed by value.
 * The blended contact brackets by tick instead and time-warps both clips so that their contacts
 * coincide. The sequences keep no playback state; the instances hold time, heading and speed, and
 * ask their sequence for pose, turn and displacement over each step. Start has to come before
 * Sample and Advance, because it sets the base heading that both build on.
 */
#include "animation/contact.h"

#include <algorithm>
#include <cmath>

#include "animation/sequence_bank.h"
#include "animation/state_record.h"
#include "platform/math/vmath.h"

namespace Animation {

namespace {

const size_t kPoleSize = SEQ_registerInstanceSize(sizeof(ContactPoleInstance));
const size_t kCompositeSize = SEQ_registerInstanceSize(sizeof(CompositeSequenceInstance));
const size_t kBlendedSize = SEQ_registerInstanceSize(sizeof(BlendedContactInstance));
// The largest finite float, used as the seed of the minimum searches so that the first real
// candidate replaces it.
constexpr float kHuge = 3.4028235e38f;

// Exact at f = 0 but not clamped: a fraction outside 0 to 1 would extrapolate, so callers pass one
// from a bracket search.
float Lerp(float a, float b, float f) { return a + (b - a) * f; }

// The kind test is what makes the static_cast valid. Null and members of other kinds come back as
// null, which lets the loops below pass over them.
ContactPoleSequence* AsPole(Sequence* s) {
  return s != nullptr && s->GetKind() == 3 ? static_cast<ContactPoleSequence*>(s) : nullptr;
}

// The root offset of a clip at t as a displacement from its start in its starting frame.
void OffsetOf(const CannedSequence* c, float t, bool mirror, float* x, float* z) {
  *x = *z = 0.0f;
  // A missing clip counts as one that stays at its start, so callers may pass the result of a
  // failed cast without a check.
  if (c == nullptr) return;
  float distance = 0.0f, direction = 0.0f;
  // The reference time is 0, so the direction is relative to the starting facing. Direction 0 lies
  // along +Z: distance 10 at direction 0 gives x = 0, z = 10.
  c->GetDisplacement(0.0f, t, 0.0f, mirror, &distance, &direction);
  *x = MATH_sin(direction) * distance;
  *z = MATH_cos(direction) * distance;
}

// Samples a into poseHandle and b into a temporary pose, and blends towards b by fraction.
template <class SampleFn>
void SamplePair(PoseHandle* poseHandle, bool two, float fraction, SampleFn sample) {
  // The first clip goes straight into the caller's handle, so if no temporary pose can be had the
  // caller still gets a complete, unblended pose.
  sample(0, poseHandle);
  if (!two) return;
  PoseHandle* temp = POSE_allocHandle(g_bankAnimContext, POSE_getSkeleton(g_bankAnimContext, poseHandle));
  if (temp == nullptr) return;
  sample(1, temp);
  // Blending has to wait until both poses are filled; the temporary handle is owned here and given
  // back right after.
  POSE_blend(g_bankAnimContext, poseHandle, temp, fraction);
  POSE_freeHandle(g_bankAnimContext, temp);
}

// Heading window {heading, left, right} of a pole member: its event 21, else 20; without one only
// straight at 0 fits.
void WindowOf(const Sequence* m, float* h, float* left, float* right) {
  // Event 21 takes precedence when a member has both. The left and right values are extents
  // measured from the heading, so heading 0.1 with left 0.05 and right 0.2 covers 0.05 to 0.3.
  const SequenceEvent* w = m->FindEvent(21);
  if (w == nullptr) w = m->FindEvent(20);
  *h = w != nullptr ? w->Float(0) : 0.0f;
  *left = w != nullptr ? w->Float(1) : 0.0f;
  *right = w != nullptr ? w->Float(2) : 0.0f;
}

}  // namespace

// ---------------------------------------------------------------- poles

const CannedSequence* ContactPoleSequence::Reference() const {
  // The first member stands for the whole pole wherever a single clip is needed: end time,
  // blend-out, end heading and blend curve. Null when the pole is empty or its first member is not
  // a canned clip.
  return memberCount > 0 ? SEQ_asCanned(members[0]) : nullptr;
}

float ContactPoleSequence::GetEndTime() const {
  const CannedSequence* c = Reference();
  return c != nullptr ? c->GetEndTime() : 0.0f;
}

// Finds the closest member on each side of value in one pass, so the members need no particular
// order. With member values 10, 20 and 40, value 25 gives lower = 20, upper = 40 and fraction 5 /
// 20 = 0.25. Both results are null when no member carries event 42, and callers have to check for
// that.
void ContactPoleSequence::FindBracket(float value, Sequence** lower, Sequence** upper, float* fraction) const {
  *lower = *upper = nullptr;
  *fraction = 0.0f;
  // Skipped when the limits are reversed, which means that no range applies. The order of the
  // arguments matters: with a NaN both comparisons are false and the result is minPole.
  if (minPole <= maxPole) value = std::max(minPole, std::min(value, maxPole));
  float lowerValue = 0.0f, upperValue = 0.0f;
  float bestBelow = kHuge, bestAbove = kHuge;
  for (int32_t i = 0; i < memberCount; ++i) {
    Sequence* m = members[i];
    const SequenceEvent* e = m != nullptr ? m->FindEvent(42) : nullptr;
    if (e == nullptr) continue;
    const float v = e->Float(0);
    // An exact hit returns the same member on both sides. Callers see lower == upper and sample
    // one clip, and the division at the end is not reached with a zero span.
    if (v == value) {
      *lower = *upper = m;
      *fraction = 0.0f;
      return;
    }
    // Strict comparisons keep the first of several members that share a value.
    if (v < value && value - v < bestBelow) {
      bestBelow = value - v;
      *lower = m;
      lowerValue = v;
    } else if (v > value && v - value < bestAbove) {
      bestAbove = v - value;
      *upper = m;
      upperValue = v;
    }
  }
  // A value outside every member's (possible only for odd values such as NaN) plays the nearest one.
  if (*lower == nullptr || *upper == nullptr) {
    // With one side missing the other is used for both and the fraction stays 0, so the result is
    // that single clip.
    if (*lower == nullptr) *lower = *upper;
    if (*upper == nullptr) *upper = *lower;
    return;
  }
  *fraction = (value - lowerValue) / (upperValue - lowerValue);
}

// The lower member wins at exactly 0.5. Null when the bracket search found nothing.
Sequence* ContactPoleSequence::NearestMember(float value) const {
  Sequence *lower, *upper;
  float fraction;
  FindBracket(value, &lower, &upper, &fraction);
  return fraction > 0.5f ? upper : lower;
}

void ContactPoleSequence::Sample(float value, float startHeading, bool mirror, float t, PoseHandle* poseHandle,
                                 ActorAnimHandleList* handleCache, int32_t flags) const {
  Sequence *lower, *upper;
  float fraction;
  FindBracket(value, &lower, &upper, &fraction);
  const CannedSequence* clips[2] = {SEQ_asCanned(lower), SEQ_asCanned(upper)};
  // Leaves the pose untouched if either side is missing or is not a canned clip.
  if (poseHandle == nullptr || clips[0] == nullptr || clips[1] == nullptr) return;
  // Both clips are read at the same t with no time warp, so the members of a pole have to run in
  // step with each other.
  SamplePair(poseHandle, lower != upper, fraction, [&](int i, PoseHandle* h) {
    clips[i]->Sample(startHeading, mirror, t, h, handleCache, flags != 0);
  });
}

float ContactPoleSequence::GetHeadingChange(float value, float t0, float t1, bool mirror) const {
  Sequence *lower, *upper;
  float fraction;
  FindBracket(value, &lower, &upper, &fraction);
  const CannedSequence* lo = SEQ_asCanned(lower);
  const CannedSequence* up = SEQ_asCanned(upper);
  if (lo == nullptr || up == nullptr) return 0.0f;
  const float hl = lo->GetHeadingChange(t0, t1, mirror);
  const float hu = up->GetHeadingChange(t0, t1, mirror);
  // Blends along the shorter way round. With turns of 0.45 and -0.45 the difference wraps from
  // -0.9 to 0.1, so fraction 0.25 gives 0.475; a plain blend would give 0.225, facing quite
  // another way.
  return SEQ_wrap(hl + SEQ_wrap(hu - hl) * fraction);
}

// Blends x and z rather than distance and direction, which avoids any trouble with headings that
// wrap. Height is always reported as 0.
void ContactPoleSequence::GetRootOffsetAt(float value, float t, bool mirror, float* x, float* y, float* z) const {
  Sequence *lower, *upper;
  float fraction;
  FindBracket(value, &lower, &upper, &fraction);
  float xl, zl, xu, zu;
  OffsetOf(SEQ_asCanned(lower), t, mirror, &xl, &zl);
  OffsetOf(SEQ_asCanned(upper), t, mirror, &xu, &zu);
  *x = Lerp(xl, xu, fraction);
  *y = 0.0f;
  *z = Lerp(zl, zu, fraction);
}

// Subtracts two blended root offsets instead of blending two displacements, so consecutive steps
// join up without a gap. The turn up to tRef is handed over so that the direction comes out
// relative to the facing at that time.
void ContactPoleSequence::GetDisplacement(float value, float t0, float t1, float tRef, bool mirror, float* distance,
                                          float* direction) const {
  float x0, y0, z0, x1, y1, z1;
  GetRootOffsetAt(value, t0, mirror, &x0, &y0, &z0);
  GetRootOffsetAt(value, t1, mirror, &x1, &y1, &z1);
  SEQ_displacement(x0, z0, x1, z1, GetHeadingChange(value, 0.0f, tRef, mirror), distance, direction);
}

// The seeds here and in GetMaxHighHeading are the opposite ends of the half-turn range. Without
// any pole member the pair is 0.5 and -0.5, an inverted and therefore empty range.
float ContactPoleSequence::GetMinLowHeading() const {
  float r = 0.5f;
  for (int32_t i = 0; i < memberCount; ++i)
    if (const ContactPoleSequence* p = AsPole(members[i])) r = std::min(r, p->lowHeading);
  return r;
}

float ContactPoleSequence::GetMaxHighHeading() const {
  float r = -0.5f;
  for (int32_t i = 0; i < memberCount; ++i)
    if (const ContactPoleSequence* p = AsPole(members[i])) r = std::max(r, p->highHeading);
  return r;
}

// Starts from 0, so the result is not below 0 even if every pole's limit is.
float ContactPoleSequence::GetMaxPole() const {
  float r = 0.0f;
  for (int32_t i = 0; i < memberCount; ++i)
    if (const ContactPoleSequence* p = AsPole(members[i])) r = std::max(r, p->maxPole);
  return r;
}

// Returns kHuge when there is no pole member.
float ContactPoleSequence::GetMinPole() const {
  float r = kHuge;
  for (int32_t i = 0; i < memberCount; ++i)
    if (const ContactPoleSequence* p = AsPole(members[i])) r = std::min(r, p->minPole);
  return r;
}

// Picks the pole whose value range lies nearest, then the one whose window heading is closest.
// With ranges 0 to 50 and 40 to 90, value 45 is inside both and the heading decides; value 95 is
// 45 and 5 away, so the second wins whatever the heading. The best pole is returned even when ok
// is false; null means that no pole had a usable member.
ContactPoleSequence* ContactPoleSequence::FindPole(float value, float heading, bool* ok) const {
  // The margins affect ok alone, not the choice. Poles spanning 20 to 120 accept values from 15 to
  // 128.
  const float lo = GetMinPole() - 5.0f;
  const float hi = GetMaxPole() + 8.0f;
  float bestDistance = kHuge, bestHeading = kHuge;
  ContactPoleSequence* result = nullptr;
  if (ok != nullptr) *ok = false;
  for (int32_t i = 0; i < memberCount; ++i) {
    ContactPoleSequence* p = AsPole(members[i]);
    if (p == nullptr) continue;
    // Distance is 0 anywhere inside the pole's range. A pole with reversed limits is not clamped
    // and so counts as containing every value.
    const float c = p->minPole <= p->maxPole ? std::max(p->minPole, std::min(value, p->maxPole)) : value;
    const float distance = std::fabs(c - value);
    // Written as a negation so that a NaN distance is passed over as well.
    if (!(distance <= bestDistance)) continue;
    const Sequence* m = p->NearestMember(value);
    // Tested before anything is recorded, so a pole without a member to play cannot displace a
    // usable one.
    if (m == nullptr) continue;
    float h, left, right;
    WindowOf(m, &h, &left, &right);
    const float g = SEQ_wrap(heading - h);
    // Nearer in value wins; as near, the closer heading wins, and the later pole on a tie.
    if (distance < bestDistance || std::fabs(g) <= bestHeading) {
      result = p;
      bestHeading = std::fabs(g);
      bestDistance = distance;
      // Rewritten each time a better pole is found, so at the end it describes the pole that is
      // returned.
      if (ok != nullptr) *ok = -left <= g && g <= right && lo <= value && value <= hi;
    }
  }
  return result;
}

Sequence* ContactPoleSequence::FindPoleMember(float value, float heading, bool* ok) const {
  const ContactPoleSequence* p = FindPole(value, heading, ok);
  return p != nullptr ? p->NearestMember(value) : nullptr;
}

// ---------------------------------------------------------------- contact-pole instance

ContactPoleInstance::ContactPoleInstance(ContactPoleSequence* sequence, float contactValue, float wantedHeading,
                                         float rate, float startTime, bool mirror)
    : TimedSequenceInstance(rate, startTime, mirror),
      m_sequence(sequence),
      m_contactValue(contactValue),
      m_wantedHeading(wantedHeading) {
  // No ok flag is asked for: the nearest pole is played even if value or heading lie outside its
  // limits. m_pole is null when nothing was found, and the methods below allow for that.
  m_pole = sequence->FindPole(contactValue, wantedHeading, nullptr);
}

// Chooses the pole again but leaves time, base heading and accumulated turn alone, so the move
// carries on from its present tick in the new pole.
void ContactPoleInstance::Retarget(float contactValue, float wantedHeading) {
  m_contactValue = contactValue;
  m_wantedHeading = wantedHeading;
  m_pole = m_sequence->FindPole(contactValue, wantedHeading, nullptr);
}

// The clip wants the heading it had at its own tick 0, not the one at the start time. With base
// heading 0.30 and 0.10 already turned by the start time, it gets 0.20 and faces 0.30 at that
// tick.
void ContactPoleInstance::Sample(PoseHandle* poseHandle, ActorAnimHandleList* handleCache, int32_t flags) {
  if (m_pole != nullptr)
    m_pole->Sample(m_contactValue, SEQ_wrap(m_baseHeading - m_turnAtStart), Mirror(), m_time, poseHandle, handleCache,
                   flags);
}

void ContactPoleInstance::Start(const float rootState[3], float heading) {
  SetRootState(rootState);
  m_heading = heading;
  m_baseHeading = heading;
  m_time = m_startTime;
  m_turned = 0.0f;
  m_turnAtStart = 0.0f;
  // Time and heading are already set by now, so an instance without a pole still has a defined
  // state.
  if (m_pole == nullptr) return;
  const bool mirror = Mirror();
  m_turnAtStart = m_pole->GetHeadingChange(m_contactValue, 0.0f, m_startTime, mirror);
  const float end = PoleEnd();
  // The starting speed is measured over the one tick that ends at the start time. Start time 12
  // uses ticks 11 to 12; start time 0 has no tick before it and uses 0 to 1; a start past the end
  // uses the last tick.
  const float t = m_startTime <= 0.0f ? 1.0f : std::min(m_startTime, end);
  float distance = 0.0f, direction = 0.0f;
  m_pole->GetDisplacement(m_contactValue, t - 1.0f, t, t - 1.0f, mirror, &distance, &direction);
  // The interval is one tick long, so its distance is already the speed per tick.
  m_speed = distance;
  m_moveDirection = SEQ_wrap(direction + heading);
}

void ContactPoleInstance::Advance(float dt) {
  // Without a pole just the clock runs; position and heading stay as they are.
  if (m_pole == nullptr) {
    m_time += dt * m_rate;
    return;
  }
  const bool mirror = Mirror();
  const Step s = MoveOn(dt, [&](float t0, float t1, float tRef, float* distance, float* direction) {
    m_pole->GetDisplacement(m_contactValue, t0, t1, tRef, mirror, distance, direction);
  });
  // Past the move's end the last speed and direction are kept.
  if (dt > 0.0f && s.t1 <= PoleEnd()) {
    // Divides by the caller's dt and not by the clip time covered, so the playback rate is part of
    // the speed: a step of 6 units over dt 2 gives 3. The dt test above keeps a paused step from
    // dividing by zero.
    m_speed = s.distance / dt;
    m_moveDirection = SEQ_wrap(s.direction + m_heading);
  }
  // Comes after the move direction, which is built on the heading from before this step. The
  // heading is then rebuilt from the base plus the total turn.
  m_turned += m_pole->GetHeadingChange(m_contactValue, s.t0, s.t1, mirror);
  m_heading = SEQ_wrap(m_turned + m_baseHeading);
}

// Prefers the motion target of the member nearest the contact value. Without a member or a target
// that can be followed, the same sequence starts again from 0 with the same value and heading.
void ContactPoleInstance::Successor(InstanceRef* out) {
  out->Reset();
  Sequence* m = m_sequence->FindPoleMember(m_contactValue, m_wantedHeading, nullptr);
  if (m == nullptr || !SEQ_followTarget(m->GetMotionTarget(), m_rate, Mirror(), out))
    SEQ_makeInstance<ContactPoleInstance>(out, m_sequence, m_contactValue, m_wantedHeading, m_rate, 0.0f, Mirror());
}

// Read from the pole's first clip, not from the member nearest the contact value; EndHeading and
// BlendCurve do the same.
float ContactPoleInstance::BlendOut() const {
  const CannedSequence* c = m_pole != nullptr ? m_pole->Reference() : nullptr;
  return c != nullptr ? static_cast<float>(c->BlendOutTicks()) : 0.0f;
}

float ContactPoleInstance::EndHeading() const {
  const CannedSequence* c = m_pole != nullptr ? m_pole->Reference() : nullptr;
  return c != nullptr ? c->motion.endHeading : 0.0f;
}

int32_t ContactPoleInstance::BlendCurve() const {
  const CannedSequence* c = m_pole != nullptr ? m_pole->Reference() : nullptr;
  return c != nullptr ? c->motion.blendCurve : 0;
}

// Reports the outer sequence first and the clip nearest the contact value second, or kNoSequence
// when there is none.
bool ContactPoleInstance::GetHandles(uint32_t* primary, uint32_t* secondary) const {
  *primary = m_sequence->Handle();
  const Sequence* m = m_sequence->FindPoleMember(m_contactValue, m_wantedHeading, nullptr);
  *secondary = m != nullptr ? m->Handle() : kNoSequence;
  return true;
}

// Records the clip's heading at tick 0, the same value Sample uses, so the turn at the start needs
// no field of its own.
void ContactPoleInstance::WriteState(uint8_t** cursor, int32_t* byteCount) {
  STATE_writeContactPole(cursor, byteCount, m_sequence, Mirror(), m_time, SEQ_wrap(m_baseHeading - m_turnAtStart),
                         m_contactValue);
}

bool ContactPoleInstance::UsesBank(const SequenceBank* bank) const { return m_sequence->GetBank() == bank; }

// ---------------------------------------------------------------- composite instance

CompositeSequenceInstance::CompositeSequenceInstance(ContactPoleSequence* pole, float contactValue, float rate,
                                                     float startTime, bool mirror)
    : TimedSequenceInstance(rate, startTime, mirror), m_pole(pole), m_contactValue(contactValue) {
  // Holds the start time within the clip: with an end of 30, a start of 45 becomes 30 and -2
  // becomes 0. The pole is used at once and in every method, so it must not be null.
  const float end = pole->GetEndTime();
  m_startTime = startTime < 0.0f ? 0.0f : (startTime > end ? end : startTime);
}

uint32_t CompositeSequenceInstance::StaticTypeId() {
  static const uint32_t id = SEQ_typeHash("CompositeSequenceInstance");
  return id;
}

void CompositeSequenceInstance::Sample(PoseHandle* poseHandle, ActorAnimHandleList* handleCache, int32_t flags) {
  m_pole->Sample(m_contactValue, SEQ_wrap(m_baseHeading - m_turnAtStart), Mirror(), m_time, poseHandle, handleCache,
                 flags);
}

void CompositeSequenceInstance::Start(const float rootState[3], float heading) {
  SetRootState(rootState);
  m_heading = heading;
  const bool mirror = Mirror();
  m_turnAtStart = m_pole->GetHeadingChange(m_contactValue, 0.0f, m_startTime, mirror);
  m_baseHeading = heading;
  m_time = m_startTime;
  m_turned = 0.0f;
  float direction = 0.0f;
  // Speed is taken from the clip's first tick, whatever the start time; over one tick the distance
  // equals the speed.
  m_pole->GetDisplacement(m_contactValue, 0.0f, 1.0f, 0.0f, mirror, &m_speed, &direction);
}

void CompositeSequenceInstance::Advance(float dt) {
  const bool mirror = Mirror();
  const Step s = MoveOn(dt, [&](float t0, float t1, float tRef, float* distance, float* direction) {
    m_pole->GetDisplacement(m_contactValue, t0, t1, tRef, mirror, distance, direction);
  });
  // A step of no time keeps the last speed and direction.
  if (dt > 0.0f) {
    m_speed = s.distance / dt;
    m_moveDirection = s.direction + m_heading;
  }
  m_turned += m_pole->GetHeadingChange(m_contactValue, s.t0, s.t1, mirror);
  m_heading = m_turned + m_baseHeading;
}

// Follows the motion target of the pole itself, not that of a member; failing that, the pole plays
// again from 0 with the same contact value.
void CompositeSequenceInstance::Successor(InstanceRef* out) {
  out->Reset();
  if (!SEQ_followTarget(m_pole->GetMotionTarget(), m_rate, Mirror(), out))
    SEQ_makeInstance<CompositeSequenceInstance>(out, m_pole, m_contactValue, m_rate, 0.0f, Mirror());
}

float CompositeSequenceInstance::BlendOut() const {
  const CannedSequence* c = m_pole->Reference();
  return c != nullptr ? static_cast<float>(c->BlendOutTicks()) : 0.0f;
}

float CompositeSequenceInstance::EndHeading() const {
  const CannedSequence* c = m_pole->Reference();
  return c != nullptr ? c->motion.endHeading : 0.0f;
}

// The second output is left unwritten, so a caller has to give it a value beforehand.
bool CompositeSequenceInstance::GetHandles(uint32_t* primary, uint32_t*) const {
  *primary = m_pole->Handle();
  return true;
}

// The pole itself is recorded: a replay plays it directly.
void CompositeSequenceInstance::WriteState(uint8_t** cursor, int32_t* byteCount) {
  STATE_writeContactPole(cursor, byteCount, m_pole, Mirror(), m_time, SEQ_wrap(m_baseHeading - m_turnAtStart),
                         m_contactValue);
}

// ---------------------------------------------------------------- blended contact

namespace {

// How much faster than played a member runs so that its contact falls at the wanted tick; a member
// without a contact, or a wanted tick of 0, is not warped away from its start.
float Warp(const ContactKey* k, int32_t tick) {
  // A factor of 0 holds the clip at its tick 0 for the whole move.
  if (k == nullptr || k->member == nullptr) return 0.0f;
  if (tick == 0) return 1.0f;
  // With its contact at tick 12 and 15 wanted, a clip runs at 0.8, so at t = 15 it shows its own
  // tick 12.
  return static_cast<float>(k->contactTick) / static_cast<float>(tick);
}

}  // namespace

void BlendedContactSequence::GetTickRange(int32_t* min, int32_t* max) const {
  *min = minTick;
  *max = maxTick;
}

// Lower is the last key at or before tick, which relies on the keys standing in rising order of
// contact tick; upper is the earliest at or after it. Keys 10, 14 and 20 give 14 and 20 for tick
// 16, and 14 twice for tick 14. A tick outside the keys returns false, possibly with one side set.
bool BlendedContactSequence::FindKeys(int32_t tick, const ContactKey** lower, const ContactKey** upper) const {
  *lower = *upper = nullptr;
  for (int32_t i = 0; i < memberCount; ++i) {
    const ContactKey& k = keys[i];
    if (k.member == nullptr) continue;  // a member without a contact is never chosen
    if (k.contactTick <= tick) *lower = &k;
    if (k.contactTick >= tick && (*upper == nullptr || k.contactTick < (*upper)->contactTick)) *upper = &k;
  }
  return *lower != nullptr && *upper != nullptr;
}

// On failure the member outputs are not written, so callers set them to null first.
float BlendedContactSequence::GetBlend(int32_t tick, Sequence** lowerMember, Sequence** upperMember) const {
  const ContactKey *lo, *up;
  if (!FindKeys(tick, &lo, &up)) return 0.0f;
  *lowerMember = lo->member;
  *upperMember = up->member;
  const int32_t span = up->contactTick - lo->contactTick;
  // Tick 16 between contacts at 14 and 20 gives 2 / 6, about 0.33. An exact hit has no span and
  // takes the lower member whole.
  return span > 0 ? static_cast<float>(tick - lo->contactTick) / static_cast<float>(span) : 0.0f;
}

bool BlendedContactSequence::SampleContactPoint(int32_t tick, float* x, float* y, float* z) const {
  const ContactKey *lo, *up;
  if (!FindKeys(tick, &lo, &up)) return false;
  const int32_t span = up->contactTick - lo->contactTick;
  // Both keys share one contact tick, so there is nothing to blend and no span to divide by.
  if (span < 1) {
    *x = up->x;
    *y = up->y;
    *z = up->z;
    return true;
  }
  const float f = static_cast<float>(tick - lo->contactTick) / static_cast<float>(span);
  *x = Lerp(lo->x, up->x, f);
  *y = Lerp(lo->y, up->y, f);
  *z = Lerp(lo->z, up->z, f);
  return true;
}

Sequence* BlendedContactSequence::GetNearestMember(int32_t tick) const {
  Sequence *lower = nullptr, *upper = nullptr;
  const float f = GetBlend(tick, &lower, &upper);
  // A failed search gives fraction 0 and so returns the null that lower was set to.
  return f > 0.5f ? upper : lower;
}

float BlendedContactSequence::GetHeadingChange(int32_t tick, float t0, float t1, bool mirror) const {
  Sequence *lower = nullptr, *upper = nullptr;
  const float f = GetBlend(tick, &lower, &upper);
  const CannedSequence* lo = SEQ_asCanned(lower);
  const CannedSequence* up = SEQ_asCanned(upper);
  if (lo == nullptr || up == nullptr) return 0.0f;
  const float hl = lo->GetHeadingChange(t0, t1, mirror);
  const float hu = up->GetHeadingChange(t0, t1, mirror);
  return SEQ_wrap(hl + SEQ_wrap(hu - hl) * f);
}

void BlendedContactSequence::GetRootOffsetAt(int32_t tick, float t, bool mirror, float* x, float* y, float* z) const {
  *x = *y = *z = 0.0f;
  const ContactKey *lo, *up;
  if (!FindKeys(tick, &lo, &up)) return;
  Sequence *lower = nullptr, *upper = nullptr;
  const float f = GetBlend(tick, &lower, &upper);
  float xl, zl, xu, zu;
  // Each clip has its own warp, so both are at the same stage of their approach when blended. For
  // tick 16 and contacts at 14 and 20 the factors are 0.875 and 1.25: t = 8 reads ticks 7 and 10,
  // and t = 16 reads both contacts.
  OffsetOf(SEQ_asCanned(lo->member), Warp(lo, tick) * t, mirror, &xl, &zl);
  OffsetOf(SEQ_asCanned(up->member), Warp(up, tick) * t, mirror, &xu, &zu);
  *x = Lerp(xl, xu, f);
  *z = Lerp(zl, zu, f);
}

void BlendedContactSequence::GetDisplacement(int32_t tick, float t0, float t1, float tRef, bool mirror,
                                             float* distance, float* direction) const {
  float x0, y0, z0, x1, y1, z1;
  GetRootOffsetAt(tick, t0, mirror, &x0, &y0, &z0);
  GetRootOffsetAt(tick, t1, mirror, &x1, &y1, &z1);
  SEQ_displacement(x0, z0, x1, z1, GetHeadingChange(tick, 0.0f, tRef, mirror), distance, direction);
}

void BlendedContactSequence::Sample(int32_t tick, float startHeading, bool mirror, float t, PoseHandle* poseHandle,
                                    ActorAnimHandleList* handleCache, int32_t flags) const {
  const ContactKey* k[2];
  // Returns before touching the pose when the tick cannot be bracketed.
  if (poseHandle == nullptr || !FindKeys(tick, &k[0], &k[1])) return;
  Sequence *lower = nullptr, *upper = nullptr;
  const float f = GetBlend(tick, &lower, &upper);
  const CannedSequence* clips[2] = {SEQ_asCanned(k[0]->member), SEQ_asCanned(k[1]->member)};
  if (clips[0] == nullptr || clips[1] == nullptr) return;
  // The same key on both sides means an exact hit, and the second clip is not sampled.
  SamplePair(poseHandle, k[0] != k[1], f, [&](int i, PoseHandle* h) {
    clips[i]->Sample(startHeading, mirror, Warp(k[i], tick) * t, h, handleCache, flags != 0);
  });
}

namespace {
// The first member answers for the whole sequence. Null covers an empty sequence as well as a
// target of another type, and the three getters below then return 0, which a caller cannot tell
// from a real 0.
const MoveGroupMotionTarget* FirstMoveTarget(const BlendedContactSequence* s) {
  const Sequence* first = s->memberCount > 0 ? s->members[0] : nullptr;
  return AsMoveGroupTarget(first != nullptr ? first->GetMotionTarget() : nullptr);
}
}  // namespace

float BlendedContactSequence::GetTargetStartSpeed() const {
  const MoveGroupMotionTarget* t = FirstMoveTarget(this);
  return t != nullptr ? t->StartSpeed() : 0.0f;
}

float BlendedContactSequence::GetTargetPhase() const {
  const MoveGroupMotionTarget* t = FirstMoveTarget(this);
  return t != nullptr ? t->Phase() : 0.0f;
}

float BlendedContactSequence::GetTargetHeadingOffset() const {
  const MoveGroupMotionTarget* t = FirstMoveTarget(this);
  return t != nullptr ? t->HeadingOffset() : 0.0f;
}

BlendedContactInstance::BlendedContactInstance(BlendedContactSequence* sequence, int32_t contactTick, bool mirror)
    : TimedSequenceInstance(1.0f, 0.0f, mirror), m_sequence(sequence) {
  // Clamped before the nearest member is looked up, since the key search itself does not clamp and
  // fails outside the keys.
  if (contactTick < sequence->minTick) contactTick = sequence->minTick;
  if (contactTick > sequence->maxTick) contactTick = sequence->maxTick;
  m_contactTick = contactTick;
  // Chosen once for the life of the instance; blend-out, end heading, blend curve, time left and
  // successor all come from this one clip.
  m_nearestMember = sequence->GetNearestMember(contactTick);
}

void BlendedContactInstance::Sample(PoseHandle* poseHandle, ActorAnimHandleList* handleCache, int32_t flags) {
  m_sequence->Sample(m_contactTick, SEQ_wrap(m_baseHeading - m_turnAtStart), Mirror(), m_time, poseHandle, handleCache,
                     flags);
}

void BlendedContactInstance::Start(const float rootState[3], float heading) {
  SetRootState(rootState);
  m_heading = heading;
  const bool mirror = Mirror();
  m_turnAtStart = m_sequence->GetHeadingChange(m_contactTick, 0.0f, m_startTime, mirror);
  m_time = m_startTime;
  m_baseHeading = heading;
  m_turned = 0.0f;
  float direction = 0.0f;
  m_sequence->GetDisplacement(m_contactTick, 0.0f, 1.0f, 0.0f, mirror, &m_speed, &direction);
  // The displacement was measured against the facing at tick 0, so it is added to the heading the
  // clip had there and not to the present one.
  m_moveDirection = SEQ_wrap(SEQ_wrap(m_baseHeading - m_turnAtStart) + direction);
}

void BlendedContactInstance::Advance(float dt) {
  const bool mirror = Mirror();
  const Step s = MoveOn(dt, [&](float t0, float t1, float tRef, float* distance, float* direction) {
    m_sequence->GetDisplacement(m_contactTick, t0, t1, tRef, mirror, distance, direction);
  });
  if (dt > 0.0f) {
    m_speed = s.distance / dt;
    m_moveDirection = SEQ_wrap(s.direction + m_heading);
  }
  // Follows the speed and direction update, which still needs the heading from before the step.
  m_turned = SEQ_wrap(m_turned + m_sequence->GetHeadingChange(m_contactTick, s.t0, s.t1, mirror));
  m_heading = SEQ_wrap(m_turned + m_baseHeading);
}

// Without a target to follow, the nearest clip plays from 0 as a plain canned sequence, with no
// blend or warp. If it is not a canned clip, out stays empty.
void BlendedContactInstance::Successor(InstanceRef* out) {
  out->Reset();
  CannedSequence* nearest = SEQ_asCanned(m_nearestMember);
  if (nearest == nullptr) return;
  if (!SEQ_followTarget(nearest->GetMotionTarget(), m_rate, Mirror(), out))
    SEQ_makeInstance<CannedSequenceInstance>(out, nearest, m_rate, 0.0f, Mirror());
}

float BlendedContactInstance::BlendOut() const {
  const CannedSequence* c = SEQ_asCanned(m_nearestMember);
  return c != nullptr ? static_cast<float>(c->BlendOutTicks()) : 0.0f;
}

float BlendedContactInstance::EndHeading() const {
  return m_nearestMember != nullptr ? m_nearestMember->motion.endHeading : 0.0f;
}

int32_t BlendedContactInstance::BlendCurve() const {
  return m_nearestMember != nullptr ? m_nearestMember->motion.blendCurve : 0;
}

bool BlendedContactInstance::GetHandles(uint32_t* primary, uint32_t*) const {
  *primary = m_sequence->Handle();
  return true;
}

float BlendedContactInstance::TimeLeft() const {
  const CannedSequence* c = SEQ_asCanned(m_nearestMember);
  // The contact tick is a divisor below, so 0 has to be turned away here.
  if (c == nullptr || m_contactTick == 0) return 0.0f;
  const SequenceEvent* e = nullptr;
  // A clip without a contact event gives speed 0, and the result is then 0 rather than a division
  // by zero.
  const float contact = c->FindContactEvent(&e) ? static_cast<float>(e->tick) : 0.0f;
  // The member plays warped: its own ticks pass contact / contactTick times as fast.
  const float speed = contact / static_cast<float>(m_contactTick) * m_rate;
  return speed != 0.0f ? (c->GetEndTime() - m_time) / speed : 0.0f;
}

// The contact tick written is the clamped one. It is enough to find the two clips, their blend and
// their warps again from the sequence.
void BlendedContactInstance::WriteState(uint8_t** cursor, int32_t* byteCount) {
  STATE_writeBlendedContact(cursor, byteCount, m_sequence, m_time, SEQ_wrap(m_baseHeading - m_turnAtStart),
                            m_contactTick, Mirror());
}

}  // namespace Animation
