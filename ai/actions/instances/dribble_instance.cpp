/*
 * Moves a player who runs with the ball, as one animation instance that alternates between a
 * stride (runInstance) and a touch clip (touchInstance) on a channel it owns. On each tick Advance
 * either lets the touch clip carry the body or calls RunStep, which steers after the ball,
 * predicts when it comes within reach and asks ChooseTouch for a clip or a bare push. StartTouch
 * then sets ticksToContact, and once that has run out while the player owns the ball, TakeContact
 * plans the roll and kicks. Angles are in turns, with heading 0 along +z and positive angles to
 * the left. The two SEQINST functions at the end hand a running animation to a new owner.
 */
#include "ai/actions/instances/dribble_instance.h"

#include <cfloat>
#include <cmath>

#include "ai/actions/interface.h"
#include "ai/actions/moves/turn_moves.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/open_play.h"
#include "ai/actions/states/trap_state.h"
#include "ai/kicks/interface.h"
#include "ai/team/interface.h"
#include "animation/anim_system.h"
#include "animation/branching_touch.h"
#include "animation/canned_instance.h"
#include "animation/contact.h"
#include "animation/match_actor.h"
#include "animation/part_eval.h"
#include "animation/sequence.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/maths.h"
#include "match/determinism/random.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "match/squads/team_sheet.h"

using Animation::InstanceRef;
using Animation::Sequence;

namespace {

// Evaluated during static initialisation for the effect of the call; the constructor names both
// values through void casts merely so that they count as used.
const size_t kRegistered = Animation::SEQ_registerInstanceSize(sizeof(DribbleInstance));
const size_t kRegisteredRun = Animation::SEQ_registerInstanceSize(sizeof(DrivenMoveGroupInstance));

// Doubles as the mark for "no contact pending" in ticksToContact, which RunStep tests by exact
// equality. Store it unmodified; Advance skips its countdown while the mark is set.
constexpr float kLargest = FLT_MAX;
constexpr float kTwoPi = 6.28318530718f;
// Leads and ticks ahead by speed category (the ticks ahead are also the extra ticks of a clip's roll).
constexpr float kLead[3] = {25.0f, 25.0f, 30.0f};
// Indexed by the 0 to 2 that DRIBBLE_speedCategory returns, so a further category would need a
// further entry here and in kLead.
constexpr int32_t kTicksAhead[3] = {5, 5, 8};
// Turn windows of the named running turns (open at both ends), in turns.
constexpr float kTurn67Lo = 0.1597f, kTurn67Hi = 0.2153f, kTurn112Lo = 0.2847f, kTurn112Hi = 0.3403f;
// Each window spans 20 degrees about its centre: 0.1597 to 0.2153 turns is 57.5 to 77.5 degrees,
// centred on 67.5. Angles in the gaps between windows match no running turn, which leaves them to
// the table search in ChooseTouch.
constexpr float kTurn157Lo = 0.4097f, kTurn157Hi = 0.4653f;

// Callers rely on getting the signed short way round: they read the sign as left or right and the
// absolute value as the size of the turn.
float wrap(float a) { return Animation::SEQ_wrap(a); }
int32_t now() { return g_aiEngine.matchTick; }

// Short local names for the exported helpers defined below, so both spellings run the same code.
auto& headingOf = DRIBBLE_headingOf;
auto& distXZ = DRIBBLE_distXZ;
auto& along = DRIBBLE_along;
auto& ballAhead = DRIBBLE_ballAhead;
auto& ballGroundSpeed = DRIBBLE_ballGroundSpeed;
float headingFromTo(const Vec3& a, const Vec3& b) { return headingOf(b.x - a.x, b.z - a.z); }

// Writes the distance before the null checks, so a caller that reads only the distance sees a huge
// gap when there is no opposing team. ChooseTouch depends on that when it asks for more than 96 of
// free space.
const AiPlayer* nearestOpponent(const AiPlayer* p, const Vec3& at, float* d) {
  *d = kLargest;
  if (p == nullptr || p->team == nullptr || p->team->opponent == nullptr) return nullptr;
  return TEAM_findNearestPlayer(&at, p->team->opponent->index, SKIP_NOBODY, d);
}

// Gives 0 without a player or a sheet entry, so each bit test on the result then simply fails.
int32_t sheetFlags(const AiPlayer* p) {
  const TeamSheetPlayer* e = p != nullptr ? p->Entry() : nullptr;
  return e != nullptr ? e->flags : 0;
}

// The end of the pitch follows from the attacking direction: a positive sign means the keeper's
// own area is at end 0, otherwise it is at end 1.
bool isKeeperInOwnArea(const AiPlayer* p, const Vec3& at) {
  if (p == nullptr || p->team == nullptr || p != p->team->goalkeeper) return false;
  const int32_t end = AiPlayer::GetAttackDirSign(p) > 0.0f ? 0 : 1;
  return FIELD_inTeamPenaltyArea(end, &at, 0.0f);
}

// A clip's contact frame (the tick of its ball contact), 0 without one.
float contactFrameOf(const DribbleTouchMove* m) {
  return m != nullptr && m->move.contactEvent != nullptr ? static_cast<float>(m->move.contactEvent->tick) : 0.0f;
}
// The contact event holds the ball's place as a polar offset from where the clip starts: this
// distance, and a direction relative to the body's heading. IsTouchFeasibleAt and StartTouch
// combine the two with DRIBBLE_along.
float contactDistanceOf(const DribbleTouchMove* m) {
  return m != nullptr && m->move.contactEvent != nullptr ? static_cast<float>(m->move.contactEvent->ContactX()) : 0.0f;
}
float contactDirectionOf(const DribbleTouchMove* m) {
  return m != nullptr && m->move.contactEvent != nullptr ? m->move.contactEvent->ContactY() : 0.0f;
}

// The body's foot points this tick, left and right (false without a posed body).
bool footPoints(const AiPlayer* p, Vec3* left, Vec3* right) {
  // A player without an actor or a pose leaves both outputs unwritten, so the return value must be
  // checked before they are read.
  Animation::MatchActor* a = ACTION_actor(p);
  const float* pose = a != nullptr ? a->GetWorldJoints(POSE_JOINT_RIGHT_ANKLE) : nullptr;
  if (pose == nullptr) return false;
  *left = POSE_jointPosition(pose, POSE_JOINT_LEFT_ANKLE);
  *right = POSE_jointPosition(pose, POSE_JOINT_RIGHT_ANKLE);
  return true;
}

bool isPoleGroup(const DribbleTouchMove* m) { return m != nullptr && m->move.kind == CONTACTMOVE_POLE_GROUP; }

// Returns the table slot even when it holds no clip, so ask has() first. Moves are recognised
// elsewhere by address, as in move == &named(DM_TOUCH), so pass pointers into this table and not
// copies of its entries. The id is not range-checked.
const DribbleTouchMove& named(int32_t id) { return g_dribbleMoves.named[id]; }
bool has(int32_t id) { return named(id).clip != nullptr; }

int32_t popcount(uint32_t v) { return __builtin_popcount(v); }

}  // namespace

// The x difference goes first, so a step along +z gives 0 and one along +x a quarter turn, the
// same convention DRIBBLE_along uses to go back from heading to offset.
float DRIBBLE_headingOf(float dx, float dz) { return wrap(MATH_atan2(dx, dz)); }
float DRIBBLE_distXZ(const Vec3& a, const Vec3& b) {
  return std::sqrt((b.x - a.x) * (b.x - a.x) + (b.z - a.z) * (b.z - a.z));
}
// Keeps the height of the starting point. A distance of 10 at heading 0.25 adds 10 to x; a
// negative distance steps backwards, which IsTouchFeasibleAt uses to get from the ball to the
// body.
Vec3 DRIBBLE_along(const Vec3& from, float distance, float h) {
  return {from.x + MATH_sin(h) * distance, from.y, from.z + MATH_cos(h) * distance};
}
// The sign of the dot product of the ball-to-body offset with the travel direction tells whether
// the body is in front. With travel 0 and the ball at the origin, a body at z = 40 is past it,
// while one at z = 20 is within 32 and does not count.
bool DRIBBLE_isPastBall(const Vec3& body, const Vec3& ball, float travel) {
  if (DRIBBLE_distXZ(body, ball) <= 32.0f) return false;
  return (body.x - ball.x) * MATH_sin(travel) + (body.z - ball.z) * MATH_cos(travel) > 0.0f;
}
// Negative ticks mean now. The result starts as the live position, so it is defined whatever the
// lookup writes.
Vec3 DRIBBLE_ballAhead(int32_t n) {
  Vec3 out = g_ballSim.livePos;
  BALL_getFuturePos(n < 0 ? 0 : n, true, &out);
  return out;
}
float DRIBBLE_ballGroundSpeed() {
  const Vec3& v = g_ballSim.velocity;
  return std::sqrt(v.x * v.x + v.z * v.z);
}

// The edges belong to different sides: 3.0 is still category 0, 7.49 is 1 and 7.5 is already 2.
int32_t DRIBBLE_speedCategory(float s) { return s >= 7.5f ? 2 : s > 3.0f ? 1 : 0; }

uint32_t DribbleInstance::StaticTypeId() {
  static const uint32_t id = Animation::SEQ_typeHash("DribbleInstance");
  return id;
}

// Compares type ids for an exact match before the static_cast, so a null or a different type gives
// null instead of a bad pointer.
DribbleInstance* DRIBBLE_asInstance(Animation::SequenceInstance* instance) {
  return instance != nullptr && instance->TypeId() == DribbleInstance::StaticTypeId()
             ? static_cast<DribbleInstance*>(instance)
             : nullptr;
}

DribbleInstance::DribbleInstance(float initialSpeed, float wanted, float phase, DribbleTouchFn onTouch,
                                 DribbleTouchStartFn onTouchStart, AiPlayer* p, Animation::SequenceBank* b,
                                 Animation::SequenceBank* b2)
    : touchCallback(onTouch), touchStartCallback(onTouchStart), player(p), bank(b), bank2(b2) {
  (void)kRegistered;
  (void)kRegisteredRun;
  // Must come before PlayRun, since it creates the channel and picks the move group that PlayRun
  // plays. It does not touch speedAfterTouch or the touch window, which is why those are set
  // separately here.
  Reset(initialSpeed, wanted, phase);
  speedAfterTouch = wanted;
  PlayRun(6.0f);
  if (p != nullptr) {
    p->lookMode = 0;
    p->lookCountdown = 0;
  }
  touchStartTick = touchEndTick = 0;
  touchRate = 1.0f;
}

DribbleInstance::~DribbleInstance() {
  runInstance.Reset();
  touchInstance.Reset();
  channel.Reset();
}

// A new channel holds nothing of the earlier clips, so the next Play has no old pose to blend
// from.
void DribbleInstance::MakeChannel() {
  channel.Reset();
  Animation::SEQ_makeInstance<Animation::SequenceChannel>(&channel, ANIM_context());
}

// Returns the state to that of a dribble without touches. The speed is stored before the move
// group is chosen, because SelectMoveGroup reads it; the stride itself is not started here, so a
// caller needs PlayRun afterwards.
void DribbleInstance::Reset(float s, float wanted, float phase) {
  MakeChannel();
  runInstance.Reset();
  touchInstance.Reset();
  wantedSpeed = wanted;
  sprinting = wanted >= 7.5f;
  runPhase = phase;
  speed = smoothedSpeed = s;
  wantedHeading = 0.5f;
  dirty = true;
  // Negative ticks mean that no touch is foreseen: GetNextTouch reports false, and the next
  // RunStep makes a fresh prediction.
  windowA = windowB = DribbleTouchWindow{-1, {0.0f, 0.0f, 0.0f}};
  ticksToContact = kLargest;
  speedCategory = DRIBBLE_speedCategory(s);
  acceleration = 0.4f;
  turnRating = dribbleRating = 2;
  tickCount = touchCount = ticksSinceTouch = decisionCountdown = ticksInRun = holdUntil = 0;
  ticksJostling = 0;
  jostling = false;
  jostleOpponent = nullptr;
  customTouchPending = false;
  customTouch = DribbleTouchMove{};
  headingOffset = 0.0f;
  rollTarget = {0.0f, 0.0f, 0.0f};
  rollTicks = 0;
  rollDistance = 0.0f;
  rollHeading = 0.0f;
  turnBin = 0;
  stopBallAtContact = false;
  touchMove = previousTouchMove = nullptr;
  lastWantedBin = lastBinChangeTick = turnHoldUntilTick = 0;
  bodyAtTouchEnd = ballAtContact = {0.0f, 0.0f, 0.0f};
  maxSpeed = 0.0f;
  // With no current group SelectMoveGroup decides from the speed alone; a walk group left in place
  // would be kept up to a speed of 1.5.
  moveGroup = nullptr;
  SelectMoveGroup();
}

// A fresh run instance on the move group, played on the channel.
void DribbleInstance::PlayRun(float blend) {
  runInstance.Reset();
  // Without a group no instance is made and the channel keeps what it was playing. RunStep
  // therefore checks runInstance before driving it.
  if (moveGroup != nullptr &&
      Animation::SEQ_makeInstance<DrivenMoveGroupInstance>(&runInstance, moveGroup, headingOffset, speed, runPhase)) {
    runInstance->Start(m_rootState, heading);
    if (Animation::SequenceChannel* c = Channel()) c->Play(runInstance, heading, blend, 0, 0);
  }
}

// The value is stored in any case, but only a change of more than 0.1 marks the touch prediction
// stale, which saves repeating the scan in PredictBallGap for tiny adjustments.
void DribbleInstance::SetWantedSpeed(float s, bool sprint) {
  if (std::fabs(s - wantedSpeed) > 0.1f) dirty = true;
  wantedSpeed = s;
  sprinting = sprint;
}

// The threshold of 1/72 turn is 5 degrees; smaller changes are taken over without a new
// prediction.
void DribbleInstance::SetWantedHeading(float h) {
  if (std::fabs(wrap(h - wantedHeading)) >= 1.0f / 72.0f) dirty = true;
  wantedHeading = wrap(h);
}

// Copied into a member because StartTouch and PlanTouchRoll recognise a custom touch by the
// address of customTouch. The offer lasts until the next touch of whatever kind, as StartTouch
// clears the pending flag.
void DribbleInstance::SetCustomTouch(const DribbleTouchMove& move) {
  customTouch = move;
  customTouchPending = true;
}

// The flag has to be set before SelectMoveGroup, which reads it. If the group stays the same, the
// phase and the playing clip are left alone.
void DribbleInstance::SetJostle(bool on, AiPlayer* opponent) {
  jostling = on;
  jostleOpponent = opponent;
  if (!SelectMoveGroup()) return;
  if (on) {
    // One jostle cycle covers two ordinary stride cycles, so the phase is halved on the way in and
    // doubled on the way out: 0.6 becomes 0.3 and then 0.6 again. A jostle phase of 0.8 doubles to
    // 1.6 and comes out as 0.6.
    runPhase *= 0.5f;
    // Offsets the facing from the line of travel so that PlayRun starts the stride already turned
    // towards the opponent.
    if (opponent != nullptr) headingOffset = wrap(headingFromTo(position, *opponent->Position()) - heading);
  } else {
    runPhase = std::fmod(2.0f * runPhase, 1.0f);
  }
  touchInstance.Reset();
  PlayRun(8.0f);
  dirty = true;
}

// Orders the two predicted touches by time, with a passed or missing one last: ticks of 12 and 5
// give the second window first, and -1 and 5 do so too. Both outputs are written even when the
// result is false.
bool DribbleInstance::GetNextTouch(DribbleTouchWindow* first, DribbleTouchWindow* second) const {
  const bool aFirst = windowB.ticks < 0 || (windowA.ticks >= 0 && windowA.ticks <= windowB.ticks);
  *first = aFirst ? windowA : windowB;
  *second = aFirst ? windowB : windowA;
  return first->ticks >= 0;
}

// Describes the last clip other than a regular or transition touch, even after it has ended, since
// StartTouch fills these fields for such clips alone. Both ticks are match ticks, and 0 until
// then.
void DribbleInstance::GetTouchWindow(int32_t* startTick, int32_t* endTick, Vec3* endPosition) const {
  *startTick = touchStartTick;
  *endTick = touchEndTick;
  *endPosition = touchEndPosition;
}

// Refuses during a hold and in the first 25 ticks of a jostle. A running stride or an ordinary
// clip can be left at once; a pole clip can be left in its first 3 ticks, or later if it turns by
// less than 0.1861 (67 degrees) and the ball's peak stays below 32.
bool DribbleInstance::CanInterrupt() const {
  if (tickCount <= holdUntil) return false;
  if (jostling && ticksJostling < 25) return false;
  if (!touchInstance) return true;
  if (!isPoleGroup(touchMove)) return true;
  if (touchInstance->GetTime() <= 3.0f) return true;
  return touchMove != nullptr && std::fabs(touchMove->direction) < 0.1861f && BALL_getPeakHeight() < 32.0f;
}

// Resets the pending rate after use, so that the speed-up chosen for one touch does not carry over
// to the next.
void DribbleInstance::ApplyTouchRate() {
  if (touchInstance) touchInstance->SetRate(touchRate);
  touchRate = 1.0f;
}

// Touch clips are matched against the ordinary stride cycle, so the halved jostle phase is doubled
// back first: 0.3 reads as 0.6.
float DribbleInstance::GetRunPhase() const { return jostling ? std::fmod(2.0f * runPhase, 1.0f) : runPhase; }

// The heading is kept in both heading and m_heading, and Advance likewise renews the two together.
// The stride gets the facing, which includes headingOffset, while the channel gets the plain line
// of travel.
void DribbleInstance::Start(const float rootState[3], float h) {
  SetRootState(rootState);
  position = {rootState[0], rootState[1], rootState[2]};
  heading = h;
  m_heading = h;
  if (Animation::SequenceChannel* c = Channel()) {
    c->SetHeading(h);
    c->SetRootState(rootState);
  }
  if (runInstance) runInstance->SetHeading(wrap(h + headingOffset));
}

// Forwarded to the channel.
void DribbleInstance::Sample(Animation::PoseHandle* poseHandle, Animation::ActorAnimHandleList* handleCache,
                             int32_t flags) {
  if (channel) channel->Sample(poseHandle, handleCache, flags);
}
Sequence* DribbleInstance::GetSequence() const { return channel ? channel->GetSequence() : nullptr; }
// The playing clip's speed can differ from the speed member that RunStep steers; the member stands
// in only when there is no channel.
float DribbleInstance::Speed() const { return channel ? channel->Speed() : speed; }
float DribbleInstance::MoveDirection() const { return channel ? channel->MoveDirection() : 0.0f; }
float DribbleInstance::GetTime() const { return channel ? channel->GetTime() : 0.0f; }
// Without a channel both handles are still filled in, so a caller that ignores the result reads
// defined values.
bool DribbleInstance::GetHandles(uint32_t* primary, uint32_t* secondary) const {
  if (channel) return channel->GetHandles(primary, secondary);
  *primary = *secondary = Animation::kNoSequence;
  return false;
}
void DribbleInstance::WriteState(uint8_t** cursor, int32_t* byteCount) {
  if (channel) channel->WriteState(cursor, byteCount);
}
bool DribbleInstance::UsesBank(const Animation::SequenceBank* b) const { return channel && channel->UsesBank(b); }

// ------------------------------------------------------------------------------------ locomotion

float DribbleInstance::PhaseStep(float v) const {
  // Gives the share of a stride cycle covered in one tick at speed v. It can be 0, so
  // PlanTouchRoll tests the value before dividing by it.
  if (moveGroup == nullptr) return 0.0f;
  return moveGroup->GetCycleRate(0.0f, v);
}

// Reports whether the group changed but plays nothing. The caller must restart the stride with
// PlayRun, or the channel goes on with the old group.
bool DribbleInstance::SelectMoveGroup() {
  const DribbleMoveTables& t = g_dribbleMoves;
  // Each player keeps his own signature stride: the group follows the instance's player alone.
  const int32_t id = player != nullptr ? player->playerId : 0;
  Animation::MoveGroupSequence* dribble =
      (id == 20801 || id == 9014) && t.dribbleGroupQuick != nullptr ? t.dribbleGroupQuick : t.dribbleGroup;
  Animation::MoveGroupSequence* next = moveGroup;
  if (jostling) {
    next = t.jostleGroup;
  } else if (moveGroup != nullptr && moveGroup == t.walkGroup) {
    // Leaving a walk takes a speed above 1.5 although entering one takes less than 0.5. The gap
    // keeps a speed that hovers about either value from switching the stride back and forth.
    if (speed > 1.5f) next = dribble;
  } else {
    next = speed < 0.5f && t.walkGroup != nullptr ? t.walkGroup : dribble;
  }
  // A missing jostle group falls back on the ordinary dribble stride.
  if (next == nullptr) next = dribble;
  const bool changed = next != moveGroup;
  moveGroup = next;
  return changed;
}

// Called on each run tick but acts only when the group really changes. It also drops a touch that
// is still set, because the new stride takes over the channel.
void DribbleInstance::RestartMoveGroup() {
  if (!SelectMoveGroup()) return;
  touchInstance.Reset();
  PlayRun(8.0f);
  dirty = true;
}

// Settles maxSpeed and then bends wantedSpeed to it and to the ball. The parameter w0 is the
// wanted speed as it stood at the start of the tick, before the changes made here.
void DribbleInstance::UpdateSpeedLimits(float w0) {
  const float e = distXZ(position, g_ballSim.livePos);
  const int32_t pace = AiPlayer::GetAttribute(player, 11, true);
  // From 90 upwards each point adds 0.05: a pace of 95 gives 0.5 + 0.05 * 5 = 0.75.
  const float bonus = pace < 91 ? 0.5f : 0.5f + 0.05f * static_cast<float>(pace - 90);
  const bool fast = (sheetFlags(player) & 0x80) != 0;
  const float factor = player != nullptr ? AiPlayer::GetSpeedFactor(player) : 7.8f;
  const float near = player != nullptr ? AiPlayer::GetDribbleSpeedFactor(player) : 7.8f;
  float h;
  if (e > 96.0f) {
    maxSpeed = factor + (fast ? bonus : 0.0f);
    h = std::fmax(maxSpeed, 7.8f);
  } else {
    // Close to the ball a player runs at his close-control speed unless he is a fast dribbler.
    maxSpeed = fast ? factor + bonus : near;
    h = 7.8f;
  }
  // Both values are lowered because maxSpeed is next raised to at least h; with h left at 7.8 an
  // injured player would get that speed back.
  if (player != nullptr && player->injured) maxSpeed = h = 7.0f;
  maxSpeed = std::fmax(maxSpeed, h);
  wantedSpeed = std::fmin(wantedSpeed, maxSpeed);
  // A sprint, or a ball more than 64 away, lifts the wanted speed to h. A wanted speed of 0 is
  // left alone, so a player told to stop does not set off.
  if (wantedSpeed > 0.0f && (sprinting || e > 64.0f) && h > wantedSpeed) wantedSpeed = h;
  const float ball = ballGroundSpeed();
  // Matches a ball that rolls at least as fast as the player wants to run, with more added the
  // farther it is. For a ball at 6.0 and a wanted speed of 5.0, 60 away gives 7.0, to catch up,
  // and 30 away gives 5.75, which lets the ball stay ahead.
  if (!sprinting && ball >= wantedSpeed) {
    float w = ball + (e > 144.0f ? 2.0f : e > 48.0f ? 1.0f : -0.25f);
    if (e > 64.0f || w0 > 7.45f || (w0 > 3.0f && touchCount == 0))
      w = std::fmin(w, maxSpeed);
    else
      w = std::fmin(w, 7.45f);
    wantedSpeed = w;
  }
  if (wantedSpeed < 0.0f) wantedSpeed = 0.0f;
}

// Speeds up or slows down at the fixed acceleration until v is reached, then holds v. From speed 4
// to 6 at 0.4 per tick takes 5 ticks and covers 25; over 10 ticks the other 5 add 30, so the
// distance is 55 and the end speed 6.
void DribbleInstance::DistanceOverTicks(float t, float v, float* distance, float* endSpeed) const {
  const float a = v >= speed ? acceleration : -acceleration;
  const float reach = a != 0.0f ? (v - speed) / a : 0.0f;
  if (t < reach) {
    *distance = t * (speed + a * t * 0.5f);
    *endSpeed = speed + a * t;
  } else {
    *distance = reach * (speed + a * reach * 0.5f) + (t - reach) * v;
    *endSpeed = v;
  }
}

// Scans up to 100 ticks ahead, comparing where the ball will be with how far the body can have
// run. The gap is the straight distance to the future ball less the distance run, so the direction
// of the run is not considered. Window A is the tick at which the ball comes to the feet, window B
// an earlier chance at longer range.
void DribbleInstance::PredictBallGap() {
  dirty = false;
  const int32_t c = DRIBBLE_speedCategory(speed);
  const float target = std::fmax(wantedSpeed, speedAfterTouch);
  const int32_t ahead = kTicksAhead[c];
  int32_t stop = 100;
  // Stands as the answer when the scan finds nothing: 100 ticks, with the ball where it is on the
  // last tick scanned.
  Vec3 stopBall = ballAhead(99);
  bool shrinking = false;
  float lastGap = kLargest;
  int32_t bTicks = -1;
  Vec3 bBall = {0.0f, 0.0f, 0.0f};
  for (int32_t i = 0; i < 100; ++i) {
    const Vec3 b = ballAhead(i);
    float d = 0.0f, v = 0.0f;
    DistanceOverTicks(static_cast<float>(i), target, &d, &v);
    // A body that has come to rest gets no closer, so the scan ends. Tick 0 is exempt, otherwise a
    // start from standing would end it at once.
    if (v < 0.04f && i > 0) {
      stop = i;
      stopBall = b;
      break;
    }
    const float gap = distXZ(position, b) - d;
    // The first gap is below the initial kLargest in any case, so tick 0 must not count as
    // shrinking. Waiting for a real decrease keeps a ball that was just pushed away, and is still
    // near, from passing for one that is being reached.
    if (gap < lastGap && i > 0) shrinking = true;
    lastGap = gap;
    if (shrinking && gap < kLead[DRIBBLE_speedCategory(v)]) {
      stop = i;
      stopBall = b;
      break;
    }
    // Sets the run back by the ticks a clip needs: at category 1 the test for tick 12 uses the
    // distance run by tick 7. The first tick on which the ball is then within 110 is kept.
    if (bTicks < 0 && i >= ahead) {
      float before = 0.0f, vb = 0.0f;
      DistanceOverTicks(static_cast<float>(i - ahead), target, &before, &vb);
      if (distXZ(position, b) - before < 110.0f) {
        bTicks = i;
        bBall = b;
      }
    }
  }
  windowA = {stop, stopBall};
  // With no tick of its own B repeats A, so a negative B later means that its time has passed and
  // not that nothing was found.
  windowB = bTicks >= 0 ? DribbleTouchWindow{bTicks, bBall} : windowA;
}

// ------------------------------------------------------------------------------------ choices

int32_t DribbleInstance::DirectionBin(float angle) const {
  // The margin narrows the diagonal bins (odd) on both sides and widens the straight ones (even).
  // At 1/36, bin 1 runs from 0.0903 to 0.1597 and bin 2 from there to 0.3403, so 0.15 gives bin 1
  // and 0.17 gives bin 2.
  float m = 1.0f / 36.0f;
  if (touchMove != nullptr && tickCount + 1 >= touchEndTick &&
      std::fabs(std::fabs(touchMove->direction) - 0.125f) <= 1.0f / 72.0f && std::fabs(wrap(angle)) > 0.125f)
    m = 1.0f / 72.0f;
  float a = angle - std::floor(angle);
  // For a tiny negative angle, subtracting the floor of -1 can round to exactly 1 in float; this
  // keeps the value inside the half-open range the tests below assume.
  if (a >= 1.0f) a = 0.0f;
  if (a >= 1.0f / 16 + m && a < 3.0f / 16 - m) return 1;
  if (a >= 3.0f / 16 - m && a < 5.0f / 16 + m) return 2;
  if (a >= 5.0f / 16 + m && a < 7.0f / 16 - m) return 3;
  if (a >= 7.0f / 16 - m && a < 9.0f / 16 + m) return 4;
  if (a >= 9.0f / 16 + m && a < 11.0f / 16 - m) return 5;
  if (a >= 11.0f / 16 - m && a < 13.0f / 16 + m) return 6;
  if (a >= 13.0f / 16 + m && a < 15.0f / 16 - m) return 7;
  return 0;
}

bool DribbleInstance::IsTouchFeasible(const DribbleTouchMove* move, float* outBallHeight, bool relaxed) const {
  if (move == nullptr) return false;
  // The ball is judged where it will be on the clip's contact tick, not where it is now. Its
  // height is handed out even if the touch is then refused, but not for a null move.
  const Vec3 b = ballAhead(static_cast<int32_t>(contactFrameOf(move)));
  if (outBallHeight != nullptr) *outBallHeight = b.y;
  return IsTouchFeasibleAt(move, b, relaxed);
}

// Works out how the body would have to move for the clip to meet the ball. The point from which
// the clip's contact offset lands on the ball is compared with the real position, and the
// difference is spread over the ticks to contact on top of the clip's own start velocity. A
// required point 20 ahead with contact at tick 10 adds 2 per tick, so a clip starting at 6 needs
// 8.
bool DribbleInstance::IsTouchFeasibleAt(const DribbleTouchMove* move, const Vec3& b, bool relaxed) const {
  if (move == nullptr) return false;
  if (b.y < move->move.minBallHeight || b.y > move->move.maxBallHeight) return false;
  // At least one tick, because a clip without a contact event has frame 0 and the drift is divided
  // by this.
  const float frame = std::fmax(contactFrameOf(move), 1.0f);
  const Vec3 root = along(b, -contactDistanceOf(move), heading + contactDirectionOf(move));
  const float start = move->move.startSpeed;
  Vec3 v = {(root.x - position.x) / frame, 0.0f, (root.z - position.z) / frame};
  const Vec3 startV = along({0.0f, 0.0f, 0.0f}, start, heading + move->move.startMoveTurn);
  v.x += startV.x;
  v.z += startV.z;
  const float s = std::sqrt(v.x * v.x + v.z * v.z);
  const float delta = wrap(headingOf(v.x, v.z) - heading);
  // The faster the body already runs, the less extra speed a clip may ask of it. At 7.8 and above,
  // a turn of more than 0.4722 (170 degrees) still gets 2 instead of 1.
  float margin = speed < 3.5f ? 4.0f : speed < 6.9f ? 3.5f : speed < 7.8f ? 2.5f : (std::fabs(move->direction) > 0.4722f ? 2.0f : 1.0f);
  // The nearer the ball is now, the more correction is accepted: a higher speed cap, a wider
  // margin and more slack over the clip's own start speed.
  const float d = distXZ(position, g_ballSim.livePos);
  float cap, slack;
  if (d < 48.0f) {
    cap = 12.5f, margin += 2.0f, slack = 5.5f;
  } else if (d < 56.0f) {
    cap = 12.0f, margin += 1.5f, slack = 5.0f;
  } else if (d < 64.0f) {
    cap = 11.5f, margin += 1.0f, slack = 4.5f;
  } else {
    cap = 10.5f, slack = 3.5f;
  }
  // Whatever the name suggests, setting this makes the test stricter, with a quarter of the slack
  // and margin. The cap, the angle and the lower speed limit stay as they were.
  if (relaxed) {
    slack *= 0.25f;
    margin *= 0.25f;
  }
  // The required move must also stay within 0.0972 (35 degrees) of the heading and must not be
  // more than 4 slower than the body runs now.
  return s - start <= slack && s <= cap && std::fabs(delta) <= 0.0972f && s - speed >= -4.0f && s - speed <= margin;
}

const DribbleTouchMove* DribbleInstance::FindTouchMove(float s, float direction, float, uint32_t flags) {
  const DribbleMoveTables& t = g_dribbleMoves;
  if (t.touchMoveCount <= 0) return nullptr;
  // Nearest direction (ties kept), then nearest start speed (ties kept), then the fewest flag bits
  // apart, the first of equals.
  float bestDir = kLargest;
  for (int32_t i = 0; i < t.touchMoveCount; ++i)
    bestDir = std::fmin(bestDir, std::fabs(wrap(direction - t.touchMoves[i].direction)));
  float bestSpeed = kLargest;
  for (int32_t i = 0; i < t.touchMoveCount; ++i)
    if (std::fabs(wrap(direction - t.touchMoves[i].direction)) == bestDir)
      bestSpeed = std::fmin(bestSpeed, std::fabs(s - t.touchMoves[i].clipStartSpeed));
  const DribbleTouchMove* best = nullptr;
  int32_t bestBits = 99;
  for (int32_t i = 0; i < t.touchMoveCount; ++i) {
    const DribbleTouchMove& m = t.touchMoves[i];
    // Exact comparison is intended: the best values came from these same expressions on the same
    // inputs, so ties are kept and the rest are skipped.
    if (std::fabs(wrap(direction - m.direction)) != bestDir || std::fabs(s - m.clipStartSpeed) != bestSpeed) continue;
    const uint32_t f = m.clip != nullptr ? m.clip->flags : 0u;
    // Counts differing bits, so a flag the clip has too many weighs as much as one it lacks, and
    // bit 0 is wanted in each search. Clip flags 0x41 against a wanted 0x40 differ in no bits.
    const int32_t bits = popcount(f ^ (flags | 1u));
    if (bits < bestBits) {
      bestBits = bits;
      best = &m;
    }
  }
  return best;
}

// Offers a trap for a ball that bounces or flies; one whose peak stays below 8 is left to the
// other touches. Among the four candidates the first feasible one wins, so the order of the list
// is the preference.
const DribbleTouchMove* DribbleInstance::PickChaseTrap(float s, float, float) {
  if (BALL_getPeakHeight() < 8.0f) return nullptr;
  const int32_t order[2][4] = {{DM_CHASE_7SP_FOOT, DM_CHASE_3SP_FOOT, DM_CHASE_7SP_CLOSE, DM_CHASE_3SP_CLOSE},
                               {DM_CHASE_3SP_FOOT, DM_CHASE_7SP_FOOT, DM_CHASE_3SP_CLOSE, DM_CHASE_7SP_CLOSE}};
  // Above a speed of 5 each 7SP move is tried before its 3SP counterpart, at or below 5 the other
  // way round; in both lists the FOOT moves come before the CLOSE ones.
  const int32_t* list = order[s > 5.0f ? 0 : 1];
  float height = 0.0f;
  const DribbleTouchMove* found = nullptr;
  for (int32_t i = 0; i < 4 && found == nullptr; ++i) {
    const DribbleTouchMove& m = named(list[i]);
    if (m.clip == nullptr) continue;
    if (IsTouchFeasible(&m, &height, false)) found = &m;
  }
  if (found == nullptr) return nullptr;
  // The loop stops at the first feasible move, so height belongs to the move found. One that would
  // meet the ball on the ground is refused, except at a speed of 16 or more with flightRandom set
  // and no kick queued.
  if (std::fabs(height) <= 1.0f / 12.0f &&
      !(s >= 16.0f && g_ballSim.flightRandom != 0 && (player == nullptr || !AiPlayer::IsKickQueued(player))))
    return nullptr;
  return found;
}

// Gives the skill value that SkillBandFlags turns into clip flags and a playing rate; the
// adjustments apply in this order, so the flag bonus comes last and is capped at 100.
int32_t DribbleInstance::SearchSkill() const {
  int32_t s = AiPlayer::GetAttribute(player, 7, true);
  if (player != nullptr && player->energy < 0.3f) {
    const int32_t f = AiPlayer::GetAttribute(player, 7, false);
    // Below an energy of 0.3 the value slides towards the lower reading as energy falls. At 0.15
    // about half the difference goes: 90 against 70 becomes roughly 80.
    if (f < s) s -= static_cast<int32_t>((1.0f - 3.3333f * player->energy) * static_cast<float>(s - f));
  }
  if (isKeeperInOwnArea(player, position)) {
    const int32_t held = now() - g_ballSim.gainTick;
    // A keeper in his own area is lifted towards 90 after gaining the ball, fading over 150 ticks:
    // a skill of 60 at 50 ticks gets 100 * 30 / 150 = 20 more, so 80. The max keeps a keeper above
    // 90 from being lowered.
    if (held < 150) s = std::max(s, s + (150 - held) * (90 - s) / 150);
  }
  if ((sheetFlags(player) & 0x1) != 0) s = std::min(s + 10, 100);
  return s;
}

// The bands are tested from the top, so each needs only its lower bound. The rate rises inside a
// band and starts again lower in the next one up: 94 plays at 1.05, 95 at 0.9 with different clip
// flags.
uint32_t DribbleInstance::SkillBandFlags(int32_t s, float* rate) {
  const float f = static_cast<float>(s);
  if (s >= 95) {
    *rate = 0.9f + 0.03f * (f - 95.0f);
    return 0x200000u;
  }
  if (s >= 85) {
    *rate = 0.96f + 0.01f * (f - 85.0f);
    return 0x400000u;
  }
  if (s >= 70) {
    *rate = 0.975f + 0.006667f * (f - 70.0f);
    return 0x1000000u;
  }
  if (s >= 40) {
    *rate = 0.99f + 0.002222f * (f - 40.0f);
    return 0u;
  }
  *rate = 1.0f + 0.00175f * f;
  return 0x800000u;
}

// Returns null when no named move fits, which sends ChooseTouch to the table search. Apart from
// the stretch moves, the result has not yet been tested against the ball.
const DribbleTouchMove* DribbleInstance::ChooseNamedTurn(float g, int32_t bin) {
  auto clipped = [](int32_t id) { return has(id) ? &named(id) : nullptr; };
  if (speedCategory == 2) {
    // At category 2 each angle leads to a named move: beyond 0.4361 (157 degrees) the back turn,
    // beyond 0.3111 (112 degrees) the 135, and anything less the 23. Null here means just that the
    // clip is not loaded.
    if (std::fabs(g) > 0.4361f) return clipped(turnRating >= 2 ? DM_SPRINT_180_GOOD : DM_SPRINT_180_BAD);
    if (g > 0.3111f) return clipped(DM_SPRINT_135L);
    if (g < -0.3111f) return clipped(DM_SPRINT_135R);
    // The near form follows a touch that itself began at category 2, or no remembered touch at
    // all; after a slower one the FAR clips are used.
    const bool nearForm = previousTouchMove == nullptr || DRIBBLE_speedCategory(previousTouchMove->clipStartSpeed) == 2;
    const bool rightFoot = AiPlayer::GetPreferredFoot(player) == 0;
    const int32_t left = nearForm ? (rightFoot ? DM_SPRINT_23L_RIGHTFOOT : DM_SPRINT_23L_LEFTFOOT)
                                  : (rightFoot ? DM_SPRINT_23L_FAR_RIGHTFOOT : DM_SPRINT_23L_FAR_LEFTFOOT);
    const int32_t right = nearForm ? (rightFoot ? DM_SPRINT_23R_RIGHTFOOT : DM_SPRINT_23R_LEFTFOOT)
                                   : (rightFoot ? DM_SPRINT_23R_FAR_RIGHTFOOT : DM_SPRINT_23R_FAR_LEFTFOOT);
    return clipped(g > 0.0f ? left : right);
  }
  const float r = wrap(DRIBBLE_binAngle(bin) - heading);
  const DribbleTouchMove* m = nullptr;
  if (r > kTurn67Lo && r < kTurn67Hi) m = &named(DM_TURN_67L);
  else if (r > -kTurn67Hi && r < -kTurn67Lo) m = &named(DM_TURN_67R);
  else if (r > kTurn112Lo && r < kTurn112Hi) m = &named(DM_TURN_112L);
  else if (r > -kTurn112Hi && r < -kTurn112Lo) m = &named(DM_TURN_112R);
  else if (r > kTurn157Lo && r < kTurn157Hi) m = &named(DM_TURN_157L);
  else if (r > -kTurn157Hi && r < -kTurn157Lo) m = &named(DM_TURN_157R);
  // With an opponent within 192 and no more than an eighth of a turn off the heading, a stretch
  // move to the side takes precedence over the running turn found above, provided it is loaded and
  // can meet the ball.
  if (speedCategory == 1 && (turnBin == 1 || turnBin == 2 || turnBin == 6 || turnBin == 7)) {
    float d = 0.0f;
    const AiPlayer* o = nearestOpponent(player, position, &d);
    if (o != nullptr && d <= 192.0f && std::fabs(wrap(headingFromTo(position, *o->Position()) - heading)) <= 0.125f) {
      const int32_t saved = turnBin;
      turnBin = DRIBBLE_directionBin8(g);
      const int32_t id = turnBin == 1 ? DM_STRETCH_45L : turnBin == 2 ? DM_STRETCH_90L : turnBin == 6 ? DM_STRETCH_90R
                                                                                           : turnBin == 7 ? DM_STRETCH_45R : -1;
      if (id >= 0 && has(id) && IsTouchFeasible(&named(id), nullptr, false)) return &named(id);
      // Puts the bin back when no stretch move suited, because ChooseTouch goes on to search the
      // table and the long turns with turnBin.
      turnBin = saved;
    }
  }
  return m != nullptr && m->clip != nullptr ? m : nullptr;
}

// Decides whether a turn may start now and stores it in turnBin. It may change the caller's bin,
// and outside a jostle it stores the turn and the speed category even when a slow dribble then
// makes it refuse.
bool DribbleInstance::ChooseAllowed(int32_t* bin) {
  if (jostling && jostleOpponent != nullptr) {
    // While jostling, turns come only after 25 ticks and lead away from the opponent; one behind the
    // carrier narrows the turn towards his side.
    const bool left = wrap(headingFromTo(position, *jostleOpponent->Position()) - heading) > 0.0f;
    if (JOSTLE_isBehindCarrier(jostleOpponent)) {
      if (left && *bin >= 2 && *bin <= 4) *bin = 1;
      if (!left && *bin >= 4 && *bin <= 6) *bin = 7;
    }
    if (ticksJostling < 25) return false;
    // Bins 1 to 3 turn left and 5 to 7 right, so an opponent on the left leaves just 5 to 7.
    // Straight on (0) and straight back (4) are refused on both sides.
    if (left ? !(*bin >= 5 && *bin <= 7) : !(*bin >= 1 && *bin <= 3)) return false;
    turnBin = *bin;
  } else {
    // Category 0 is treated as 1 from here on, which lets ChooseNamedTurn offer the stretch moves
    // at walking pace too.
    if (speedCategory != 2) speedCategory = 1;
    turnBin = *bin;
  }
  return !(player != nullptr && AiPlayer::IsDribblingSlowly(player));
}

// True when the foot on the ball's side is within 29.5 of it, or when that foot is the nearer one
// and the body's own root is nearer still, as with a ball between the feet.
bool DribbleInstance::FeetReachBall(float dBall) const {
  const Vec3& ball = g_ballSim.livePos;
  Vec3 left{}, right{};
  if (!footPoints(player, &left, &right)) {
    // A body without a pose has no feet to measure from: its root stands in for both.
    const Vec3 root = player != nullptr ? *player->Position() : position;
    return distXZ(root, ball) < 29.5f;
  }
  // The foot on the ball's side of the body (left for a ball to the left of its heading).
  const bool ballLeft = wrap(headingFromTo(position, ball) - heading) > 0.0f;
  const float near = distXZ(ballLeft ? left : right, ball);
  const float other = distXZ(ballLeft ? right : left, ball);
  return near < 29.5f || (near < other && dBall < near);
}

// Returns the clip to play, or null with *bare telling whether to push the ball on without one;
// null and not bare means keep running. Along the way it sets turnBin, rollHeading and touchRate,
// which StartTouch, PlanTouchRoll and TakeContact read later, so a call has effects even when no
// touch results.
const DribbleTouchMove* DribbleInstance::ChooseTouch(float g, int32_t wantedTurnBin, float dBall, bool closing,
                                                     bool* bare) {
  *bare = false;
  // Bin 0 reaches out to 0.0903 (32.5 degrees). At category 2 a turn of more than 1/18 (20
  // degrees) therefore asks for a clip even though its bin says straight on.
  const bool bigTurn = std::fabs(g) > 1.0f / 18.0f && speedCategory == 2;
  int32_t bin = wantedTurnBin;
  const DribbleTouchMove* chosen = nullptr;
  bool sprintPush = false, regular = false;
  if (bin == 0 && g < 1.0f / 16.0f) {
    // A push into a sprint comes first. The regular touch waits for the right moment of a step:
    // stride phases 0.04 to 0.20 and 0.54 to 0.70. Its random wait is drawn only if the tests
    // before it hold, so reordering them changes how many numbers the simulation's generator hands
    // out.
    if (speed < 8.0f && speedCategory == 2 && wantedSpeed > 8.0f) {
      sprintPush = true;
    } else if (speed < 8.0f && speedCategory == 1 && wantedSpeed < 8.0f && ticksInRun > SIMRAND_range(15, 60) &&
               std::fabs(std::fmod(runPhase, 0.5f) - 0.12f) <= 0.08f) {
      float d = 0.0f;
      nearestOpponent(player, position, &d);
      regular = d > 96.0f;
    }
  }
  if (!sprintPush && !regular && !bigTurn && bin == 0) {
    // Nothing to turn for: remember when the touch nearest an eighth of a turn would meet the ball.
    const DribbleTouchMove* m = FindTouchMove(speed, 0.125f, GetRunPhase(), 0);
    if (m != nullptr && IsTouchFeasible(m, nullptr, false)) {
      const int32_t f = static_cast<int32_t>(contactFrameOf(m));
      // Replaces the estimate from PredictBallGap; if a touch follows before the next prediction,
      // PlanTouchRoll aims from this ball.
      windowB = {f, ballAhead(f)};
    }
  } else if (ChooseAllowed(&bin)) {
    // Outside a sprint the search speed is held to 7, so clips that start faster are less likely
    // to be picked. A turn straight back uses the real speed.
    const float turnSpeed = sprinting || turnBin == 4 ? speed : std::fmin(speed, 7.0f);
    touchRate = 1.0f;
    if (regular) {
      if (has(DM_TOUCH) && IsTouchFeasible(&named(DM_TOUCH), nullptr, ticksInRun < 300)) chosen = &named(DM_TOUCH);
    } else if (sprintPush) {
      // Rating 3 gets the star clip and 0 the bad one; 1 and 2 share the good one.
      const int32_t rating = AiPlayer::GetAttributeRating(player, 1);
      const int32_t id = rating == 3 ? DM_TRANSITION_STAR : rating == 0 ? DM_TRANSITION_BAD : DM_TRANSITION_GOOD;
      if (has(id) && IsTouchFeasible(&named(id), nullptr, false)) chosen = &named(id);
    } else {
      chosen = ChooseNamedTurn(g, turnBin);
      if (chosen == nullptr) {
        // The skill search, only when no named turn fits the angle: the touch-move table by the
        // player's skill band. A named turn the ball does not suit falls back on the long turn below,
        // not on a quicker move from the table.
        float rate = 1.0f;
        const uint32_t flags = (jostling ? 0x40u : 0u) | SkillBandFlags(SearchSkill(), &rate);
        touchRate = rate;
        chosen = FindTouchMove(turnSpeed, DRIBBLE_binAngle(turnBin), GetRunPhase(), flags);
      }
      // A stretch move has already passed this test; for other named turns and for the table's
      // pick it is the first one.
      if (chosen != nullptr && !IsTouchFeasible(chosen, nullptr, false)) chosen = nullptr;
      if (chosen == nullptr && speedCategory != 2 && turnBin != 0) {
        static const int32_t kLong[8] = {-1, DM_LONG_45L, DM_LONG_90L, DM_LONG_135L, -1, DM_LONG_135R, DM_LONG_90R,
                                         DM_LONG_45R};
        int32_t id = kLong[turnBin];
        // The back turn has no fixed long move. One is tried only with an opponent within 320,
        // whose side decides between the two; otherwise the id stays -1.
        if (turnBin == 4) {
          float d = 0.0f;
          const AiPlayer* o = nearestOpponent(player, position, &d);
          if (o != nullptr && d <= 320.0f)
            id = wrap(heading - headingFromTo(position, *o->Position())) > 0.0f ? DM_LONG_180R : DM_LONG_180L;
        }
        if (id >= 0 && has(id) && IsTouchFeasible(&named(id), nullptr, false)) chosen = &named(id);
      }
      // Traps are tried only before the first touch of the dribble, when nothing else met the
      // ball. The turn bin is then taken from the trap, since its direction need not be the wanted
      // one.
      if (chosen == nullptr && touchCount == 0 && wantedSpeed > 1.0f) {
        chosen = PickChaseTrap(speed, g, GetRunPhase());
        if (chosen != nullptr) turnBin = DirectionBin(chosen->direction);
      }
    }
  }
  if (chosen != nullptr) {
    // The ball goes where the clip plays it, not exactly where the player wanted to turn.
    rollHeading = wrap(chosen->direction + heading);
    return chosen;
  }
  rollHeading = wrap(g + heading);
  // A custom touch is the last clip considered: the turn must be under an eighth and the ball
  // below 8 at contact.
  if (customTouchPending && std::fabs(g) < 0.125f && customTouch.move.contactEvent != nullptr) {
    float h = 0.0f;
    if (IsTouchFeasible(&customTouch, &h, false) && h < 8.0f) {
      rollHeading = wrap(customTouch.direction + heading);
      turnBin = DirectionBin(customTouch.direction);
      return &customTouch;
    }
  }
  // The bare touch: no clip, the ball simply pushed on when it is at the feet.
  const float lead = kLead[speedCategory];
  // The gate is 16, or the lead plus 8 while the body closes in; past it the ball must be within
  // 25.5 or at the feet. At category 1 a ball 30 away and closing passes the gate (30 < 33), and
  // FeetReachBall then decides.
  if (dBall < 16.0f || (closing && dBall < lead + 8.0f)) {
    *bare = dBall < 25.5f || FeetReachBall(dBall);
    if (*bare) {
      const bool human = player != nullptr && player->controller != nullptr;
      // A user-controlled player below a sprint pushes the ball along the nearest eighth of a
      // turn: heading 0.11 gives 0.125. Others may bend it towards the wanted direction by at most
      // 1/36 (10 degrees).
      if (human && speedCategory != 2) {
        rollHeading = wrap(std::floor(heading * 8.0f + 0.5f) / 8.0f);
      } else {
        const float clamped = std::fmax(-1.0f / 36.0f, std::fmin(1.0f / 36.0f, g));
        rollHeading = wrap(heading + clamped);
      }
      turnBin = 0;
    }
  }
  return nullptr;
}

// ------------------------------------------------------------------------------------ touches

void DribbleInstance::StartTouch(const DribbleTouchMove* move) {
  const bool custom = move == &customTouch;
  customTouchPending = false;
  touchMove = move;
  // This is the bare touch. With the count at 0, Advance takes the contact at the end of this same
  // tick if the player owns the ball.
  if (move == nullptr || move->clip == nullptr) {
    ticksToContact = 0.0f;
    return;
  }
  const float ticks = contactFrameOf(move);
  Vec3 ball = ballAhead(static_cast<int32_t>(ticks));
  InstanceRef touch;
  const bool regular = move == &named(DM_TOUCH);
  const bool transition = move == &named(DM_TRANSITION_STAR) || move == &named(DM_TRANSITION_GOOD) ||
                          move == &named(DM_TRANSITION_BAD);
  // A pole clip is blended for the ball's height at contact. Its alternate is taken when the
  // stride phase is more than an eighth of a cycle from the phase the main one starts at; the kind
  // is checked before the cast.
  if (isPoleGroup(move)) {
    Sequence* pole = move->move.sequence;
    if (move->move.alternate != nullptr &&
        std::fabs(SEQ_headingDifference(GetRunPhase(), move->move.startPhase)) > 0.125f)
      pole = move->move.alternate;
    if (pole != nullptr && pole->GetKind() == 3)
      Animation::SEQ_makeInstance<Animation::ContactPoleInstance>(
          &touch, static_cast<Animation::ContactPoleSequence*>(pole), ball.y, move->direction, 1.0f, 0.0f, false);
  } else if (Animation::CannedSequence* clip = Animation::SEQ_asCanned(move->clip)) {
    // A clip with links can cut over to a follow-on, so it plays as a BranchingTouch that Advance
    // keeps steering. The excluded combination plays as a plain clip in spite of its links.
    if (clip->GetLinkCount() > 0 && !(clip->category == 15 && clip->GetKind() == 7 && (clip->flags & 1u) != 0)) {
      Animation::SEQ_makeInstance<Animation::BranchingTouch>(&touch, clip, bank2 != nullptr ? bank2 : bank,
                                                              ANIM_context());
    } else {
      // The regular touch uses the fixed phase 0.12, the middle of the stride window in which
      // ChooseTouch starts it.
      Sequence* variant = SEQ_pickVariantByAngle(clip, regular ? 0.12f : GetRunPhase());
      if (turnBin == 4) {
        float d = 0.0f;
        const AiPlayer* o = nearestOpponent(player, position, &d);
        if (o != nullptr && d <= 320.0f) {
          // The back turn that ends facing farthest from the opponent.
          const float away = headingFromTo(*o->Position(), position);
          float best = kLargest;
          for (int32_t n = 0; n < clip->GetVariantCount(); ++n) {
            Animation::CannedSequence* v = Animation::SEQ_asCanned(clip->GetVariant(n));
            if (v == nullptr) continue;
            const float end = wrap(heading + v->GetHeadingChange(0.0f, v->GetEndTime(), false));
            const float off = std::fabs(wrap(end - away));
            if (off < best) {
              best = off;
              variant = v;
            }
          }
        }
      }
      if (Animation::CannedSequence* v = Animation::SEQ_asCanned(variant))
        Animation::SEQ_makeInstance<Animation::CannedSequenceInstance>(&touch, v, 1.0f, 0.0f, false);
    }
  }
  if (!touch) {
    // No block for the clip: keep running and decide again next tick.
    touchMove = nullptr;
    decisionCountdown = 0;
    return;
  }
  if (!regular && player != nullptr) {
    // The clip's contact is brought onto the ball: the drift is from where the clip would meet it, and
    // the ball it then meets (its path bent to the clip when it is his own touch) is the one planned for.
    const Vec3 expects = along(position, contactDistanceOf(move), heading + contactDirectionOf(move));
    float dx = ball.x - expects.x, dz = ball.z - expects.z;
    PLAYER_alignToFutureBall(player, &ball, &dx, &dz, ticks, 1);
  }
  const float root[3] = {position.x, position.y, position.z};
  touch->Start(root, heading);
  // From here on Advance takes the clip's path instead of RunStep. The stride is released;
  // EndTouchClip builds a new one.
  touchInstance = touch;
  runInstance.Reset();
  if (Animation::SequenceChannel* c = Channel()) {
    const float blend = move->clip->motion.blendTicks;
    c->Play(touchInstance, heading, blend, move->clip->motion.blendCurve, 0);
  }
  // Every touch clip, the regular touch too, meets the ball at its contact frame: a clip that played
  // on without touching it would leave the ball behind the body.
  ticksToContact = ticks;
  // Both windows now hold the contact itself, so GetNextTouch reports it and PlanTouchRoll
  // measures from the aligned ball.
  windowA = windowB = {static_cast<int32_t>(ticks), ball};
  ticksInRun = 0;
  // A custom touch is not remembered, and ChooseNamedTurn takes no previous touch to mean the near
  // form.
  previousTouchMove = custom ? nullptr : move;
  if (!transition && !regular) {
    touchStartTick = now();
    // The limit guards the conversion: a clip that reports a huge time left would not fit in an
    // integer.
    const float end = touchInstance->TimeLeft();
    touchEndTick = now() + static_cast<int32_t>(end < 1e6f ? end : 0.0f);
    touchEndPosition = position;
    if (Animation::CannedSequence* c = Animation::SEQ_asCanned(move->clip)) {
      float d = 0.0f, dir = 0.0f;
      // The displacement over the whole clip, turned by the present heading, tells in advance
      // where the body will end up.
      c->GetDisplacement(0.0f, c->GetEndTime(), 0.0f, false, &d, &dir);
      touchEndPosition = along(position, d, heading + dir);
    }
    if (touchStartCallback != nullptr)
      touchStartCallback(this, player, static_cast<int32_t>(ticks), touchInstance.Get());
  }
  // Leaves the stride at the phase the clip belongs to; a successor clip replaces it in
  // EndTouchClip.
  runPhase = move->move.startPhase;
  if (player != nullptr) {
    player->lookMode = 1;
    player->lookCountdown = 0;
  }
}

// Works out where the ball should roll (rollTarget), in how many ticks, and how fast the body runs
// afterwards. With a clip the roll lasts until the clip ends plus a few ticks, so the ball is
// still ahead when the stride resumes; a bare touch is timed by steps of the stride. Called at
// contact, since it reads the clip's remaining time.
void DribbleInstance::PlanTouchRoll() {
  // The limit keeps kLargest out of the integer conversion; a count already below 0 is treated as
  // now by the helper.
  const Vec3 b = ballAhead(static_cast<int32_t>(ticksToContact < 1e6f ? ticksToContact : 0.0f));
  stopBallAtContact = false;
  speedAfterTouch = 0.0f;
  const bool regular = touchMove == &named(DM_TOUCH);
  const bool transition = touchMove == &named(DM_TRANSITION_STAR) || touchMove == &named(DM_TRANSITION_GOOD) ||
                          touchMove == &named(DM_TRANSITION_BAD);
  if (touchMove != nullptr) {
    float lead, extra;
    if (speedCategory == 2) {
      lead = 98.0f;
      extra = 8.0f;
      if (touchCount == 0) customTouchPending = false;
    } else {
      const int32_t c = DRIBBLE_speedCategory(touchMove->clipEndSpeed);
      const float a7 = static_cast<float>(AiPlayer::GetAttribute(player, 7, true));
      // The lead follows the speed at which the clip ends. In the middle category it grows with
      // the attribute, 30 giving 32, and stays at 40 from 50 upwards.
      const float kickLead[3] = {60.0f, std::fmin(20.0f + 0.4f * a7, 40.0f), 98.0f};
      lead = kickLead[c];
      extra = static_cast<float>(kTicksAhead[c]);
    }
    float r = 0.0f, d = 0.0f, h = 0.0f;
    if (touchInstance) {
      r = touchInstance->TimeLeft();
      if (r > 1e6f) r = 0.0f;
      const float t = touchInstance->GetTime();
      const uint32_t type = touchInstance->TypeId();
      // The clip whose ball direction the roll follows: a pole, and a branching touch that may have cut
      // over to a follow-on, play the ball their own way, not the way the move was chosen for.
      const Sequence* played = nullptr;
      if (type == Animation::ContactPoleInstance::StaticTypeId()) {
        const auto* c = static_cast<const Animation::ContactPoleInstance*>(touchInstance.Get());
        if (const Animation::ContactPoleSequence* pole = c->Pole()) {
          pole->GetDisplacement(c->ContactValue(), t, pole->GetEndTime(), t, c->Mirror(), &d, &h);
          played = pole->Reference();
        }
      } else if (Animation::CannedSequence* c = Animation::SEQ_asCanned(touchInstance->GetSequence())) {
        c->GetDisplacement(t, c->GetEndTime(), t, false, &d, &h);
        if (type == Animation::BranchingTouch::StaticTypeId()) played = c;
      }
      // The first value of event 21 is used as a ball direction relative to the heading. Without
      // that event the direction set by ChooseTouch stands.
      if (const Animation::SequenceEvent* e = played != nullptr ? played->FindEvent(21) : nullptr) {
        rollHeading = wrap(e->Float(0) + heading);
        turnBin = DirectionBin(e->Float(0));
      }
    }
    // For a custom touch the lead is its contact distance and the extra ticks are its contact
    // frame.
    if (touchMove == &customTouch) {
      lead = contactDistanceOf(&customTouch);
      extra = contactFrameOf(&customTouch);
    }
    rollTicks = static_cast<int32_t>(r) + static_cast<int32_t>(extra);
    if (transition) {
      rollTicks += 10;
      lead += 120.0f;
    } else if (speed < 7.5f && (wantedSpeed > 8.0f || (player != nullptr && AiPlayer::GetSprintHoldTicks(player) > 0))) {
      if (std::fabs(touchMove->direction) < 0.3111f) {
        lead += 120.0f;
        rollTicks += 10;
      } else {
        lead += 60.0f;
        rollTicks += 5;
      }
      // Turns the touch into the start of a sprint. The category is raised here because the rest
      // of this function reads it, for the speed after the touch and the finer snap. The rate of
      // 1.25 replaces the one from the skill band, and TakeContact applies it right after the
      // kick.
      speedCategory = 2;
      touchRate = 1.25f;
      if (player != nullptr) AiPlayer::StartSprint(player, false, false);
    }
    // These are address ranges in the table of named moves, so the stretch ids must stay next to
    // each other, as must the sprint 23 ids, with the ones named here as first and last.
    const bool stretch = touchMove >= &named(DM_STRETCH_45L) && touchMove <= &named(DM_STRETCH_90R);
    const bool sprint23 = touchMove >= &named(DM_SPRINT_23L_LEFTFOOT) && touchMove <= &named(DM_SPRINT_23R_FAR_RIGHTFOOT);
    if (stretch || sprint23) {
      // The weaker the player, the farther the ball runs ahead: an attribute of 40 adds 0.6 * 30 +
      // 75 = 93, one of 100 adds 75.
      lead += (1.0f - static_cast<float>(AiPlayer::GetAttribute(player, 7, true)) / 100.0f) * 30.0f + 75.0f;
      rollTicks += 10;
    } else if (regular) {
      lead += 12.0f;
    }
    Vec3 e = along({position.x, 0.0f, position.z}, d, h + heading);
    bodyAtTouchEnd = e;
    ballAtContact = b;
    // Offset the roll sideways by a tenth of where the body ends up across the ball's line.
    const Vec3 q = along(b, 10.0f, rollHeading);
    const float lx = q.x - b.x, lz = q.z - b.z;
    const float side = ((e.x - b.x) * lz - (e.z - b.z) * lx) / 10.0f;
    // With rollHeading 0 and a body that ends 30 to the +x side of the ball, side is 30 and the
    // roll's line moves 3 towards -x, away from the body.
    const Vec3 shifted = along(b, side * 0.1f, rollHeading - 0.25f);
    if (b.y > 4.0f) lead *= 0.85f;
    rollTarget = along(shifted, lead, rollHeading);
    rollTarget.y = 0.0f;
    speedAfterTouch = touchMove->clipEndSpeed;
    if (speedCategory == 2) speedAfterTouch = std::fmax(speedAfterTouch, maxSpeed);
    // Holds back the next choice until the clip has run out.
    decisionCountdown = static_cast<int32_t>(r);
    // TakeContact makes the same test to launch the ball for these clips, so the two must agree.
    // The target lies beyond the body's end point by 1.3 times its distance from the ball: 40
    // gives 52.
    const Sequence* clip = touchMove->clip;
    if (clip != nullptr && clip->GetKind() == 7 && clip->category == 6 && (clip->flags & 0x100u) != 0) {
      const float far = 1.3f * distXZ(e, b);
      rollTarget = along(e, far, rollHeading);
      rollTarget.y = 96.0f;
      rollTicks = 10;
    }
  } else {
    float v, lead;
    int32_t n;
    // The roll is timed so that the body arrives with the ball after a whole number of steps, and
    // its length is what the body covers in that time. At a cycle rate of 0.05 a cycle takes 20
    // ticks, so half a cycle is 10; a sprint uses twice that, 20.
    if (speedCategory == 2 && (touchCount > 0 || speed > 7.0f)) {
      v = maxSpeed;
      const float step = PhaseStep(v);
      n = 2 * static_cast<int32_t>(((step > 0.0f ? 1.0f / step : 0.0f) + 1.0f) / 2.0f);
      float end = 0.0f;
      DistanceOverTicks(static_cast<float>(n), v, &lead, &end);
      if (touchCount > 0) lead += 16.0f;
      speedAfterTouch = wantedSpeed;
    } else {
      // A wanted speed outside 6.25 to 7.25 is planned as 7, so slow and fast runs share one
      // length of push.
      v = wantedSpeed >= 6.25f && wantedSpeed <= 7.25f ? wantedSpeed : 7.0f;
      const float step = PhaseStep(v);
      n = static_cast<int32_t>(((step > 0.0f ? 1.0f / step : 0.0f) + 1.0f) / 2.0f);
      float end = 0.0f;
      DistanceOverTicks(static_cast<float>(n), v, &lead, &end);
    }
    // Without a cycle rate the count comes out as 0, so the roll is given at least one tick.
    if (n < 1) n = 1;
    rollTarget = along(b, lead, rollHeading);
    rollTarget.y = 0.0f;
    rollTicks = n;
    decisionCountdown = static_cast<int32_t>(ticksToContact < 1e6f ? ticksToContact : 0.0f);
  }
  // Re-aim from window B's ball along the heading snapped to an eighth (a sixteenth when the ball is up,
  // or sprinting), keeping the distance.
  const Vec3& from = windowB.ticks >= 0 ? windowB.ball : b;
  rollDistance = distXZ(from, rollTarget);
  // The step decides how coarsely the direction is snapped: 0.2 becomes 0.25 with eighths but
  // 0.1875 with sixteenths.
  const float step = b.y >= 8.0f || sprinting || speedCategory == 2 ? 1.0f / 16.0f : 0.125f;
  const float snapped = Animation::MATH_roundToStep(headingFromTo(from, rollTarget), step);
  rollTarget = along({from.x, 0.0f, from.z}, rollDistance, snapped);
}

void DribbleInstance::TakeContact() {
  // Must run before ticksToContact is cleared, since it reads that count to find the ball.
  PlanTouchRoll();
  ticksToContact = kLargest;
  if (stopBallAtContact) {
    Vec3 at = g_ballSim.livePos;
    at.y = 0.0f;
    BALL_placeAt(&at, false);
  } else if (player != nullptr) {
    // The touch is heard on the flight it meets, before the kick below starts a new one; the pass the
    // ball was on has reached him, so neither side waits on a receiver of it any longer.
    AiPlayer::FireTouchEvents(player);
    TRAP_clearNextReceivers();
    if ((g_ballSim.kickKind & 0x2) != 0) BALL_giveToPlayer(player, false);
    // Every kick below registers the touch with the ball.
    const Sequence* clip = touchMove != nullptr ? touchMove->clip : nullptr;
    if (clip != nullptr && clip->GetKind() == 7 && clip->category == 6 && (clip->flags & 0x100u) != 0) {
      // The weaker gravity is meant for this launch alone, so the override is cleared straight
      // after it; left set, it would reach later kicks.
      BALL_setPhysicsOverride(g_ballSim.airResistanceY, g_ballSim.airResistanceXZ, 0.8f * g_ballSim.gravity);
      BALL_launchKick(player, &rollTarget, rollTicks, 0.0f, 0, false, true);
      BALL_clearPhysicsOverride();
    } else if (g_ballSim.livePos.y > 8.0f) {
      // A ball in the air is cushioned: pushed down onto its roll, not lobbed on again (lobbed, a ball
      // that stays with him floats along at head height, touched again and again).
      BALL_kickOverTime(player, -1.0f, &rollTarget, rollTicks, 0, 0.15f, 0.0f);
    } else if (std::fabs(wrap(heading - rollHeading)) > 0.0611f ||
               (touchMove != nullptr && std::fabs(touchMove->direction) > 0.0611f) || sprinting || speedCategory == 2) {
      // Taken for a roll or clip more than 0.0611 (22 degrees) off the heading and for each touch
      // at a sprint; the gentle straight touches use the dribble kick.
      BALL_kickToPointTimed(player, &rollTarget, rollTicks, 0);
    } else {
      BALL_dribbleKick(player, &rollTarget, rollTicks, 0);
    }
    // The rate changes only after contact, because ticksToContact was counted for the clip at its
    // normal rate.
    if (touchInstance && !(touchInstance->TypeId() == Animation::BranchingTouch::StaticTypeId())) ApplyTouchRate();
  }
  BALL_setLastKickStyle(30);
  // Called after the kick but before touchCount goes up, so the callback sees the number of
  // earlier touches. The instance is null for a bare touch.
  if (touchCallback != nullptr) touchCallback(this, player, &rollTarget, rollHeading, rollTicks, touchInstance.Get());
  ++touchCount;
  ticksSinceTouch = 0;
  // The kick has given the ball a new path, so the windows must be predicted again.
  dirty = true;
  stopBallAtContact = false;
}

// ------------------------------------------------------------------------------------ the tick

void DribbleInstance::EndTouchClip(float dt) {
  // Hands the body back from the clip to the stride. Speed, phase and facing come from the clip's
  // successor if there is one, otherwise the speed comes from the clip itself and the facing falls
  // in line with the run.
  InstanceRef next;
  touchInstance->Successor(&next);
  SelectMoveGroup();
  const float root[3] = {position.x, position.y, position.z};
  float blend = touchInstance->BlendOut();
  if (next) {
    // The successor is started only so that its phase, speed and facing can be read; what is
    // played is the stride PlayRun builds from them.
    next->Start(root, heading);
    runPhase = next->Phase();
    speed = smoothedSpeed = next->Speed();
    // Both are headings: the stride's facing stays where the clip left it, off the run's line by the
    // clip's end move-turn, whichever way the body faces on the pitch.
    headingOffset = wrap(next->GetHeading() - next->MoveDirection());
    blend = next->BlendOut() > 0.0f ? next->BlendOut() : blend;
  } else {
    speed = smoothedSpeed = touchInstance->Speed();
    headingOffset = 0.0f;
  }
  (void)dt;
  touchInstance.Reset();
  PlayRun(blend);
  ticksInRun = 0;
  dirty = true;
  if (player != nullptr) {
    player->lookMode = 0;
    player->lookCountdown = 0;
  }
  // A clip that was cut before its contact would otherwise leave that contact due during the run.
  ticksToContact = kLargest;
}

// One tick of running without a clip. The body is moved first, then the prediction and the move
// group are renewed, then a touch is chosen from the new position, and the animation is driven
// last so that it shows this tick's result.
void DribbleInstance::RunStep(float dt, float w0) {
  UpdateSpeedLimits(w0);
  // The change of speed is limited by the acceleration and the distance uses the mean over the
  // tick: from 5 towards 6 at 0.4, the body moves at 5.2 and ends at 5.4.
  const float delta = std::fmax(-acceleration, std::fmin(acceleration, wantedSpeed - speed));
  const float mean = speed + delta * 0.5f;
  speed += delta;
  // The stride follows a smoothed speed that closes a tenth of the gap per tick, while the
  // position uses the real one, so a jump in speed does not jerk the legs.
  smoothedSpeed += (speed - smoothedSpeed) * 0.1f;
  runPhase += PhaseStep(smoothedSpeed);
  runPhase -= std::floor(runPhase);
  // Steer after the ball: along its line from behind it, or at it when it barely rolls.
  const Vec3 ball = g_ballSim.livePos;
  // A ball slower than 0.5 has no dependable direction of travel, so the body heads for the ball
  // itself.
  float target = ballGroundSpeed() < 0.5f ? headingFromTo(position, ball) : g_ballSim.heading;
  // A body that has run past a rolling ball, more than 32 from it, turns back for it. Run along the
  // ball's line, he would only run away from it; and held on the circle below, whose reference lies
  // ahead of the ball, he would be kept there, circling 60 in front of the ball for as long as it rolls.
  if (DRIBBLE_isPastBall(position, ball, target)) target = headingFromTo(position, ball);
  // The body turns at most 0.04 (14.4 degrees) per tick; larger turns of the run are left to the
  // touch clips.
  heading = wrap(heading + std::fmax(-0.04f, std::fmin(0.04f, wrap(target - heading))));
  position = along(position, mean * dt, heading);
  // Keep behind the ball while owning it.
  if (player != nullptr && AiPlayer::OwnsBall(player)) {
    const float behind = wrap(target + 0.5f);
    const float d1 = distXZ(position, ball);
    Vec3 ref;
    float radius, cone;
    if (d1 <= 32.0f) {
      ref = ball;
      radius = d1;
      cone = 1.0f / 12.0f;
    } else {
      // The reference lies ahead of the ball, so that the body can close on it: its cone meets the ball's
      // cone where the body is 32 from the ball. One behind the ball would hold the body 63 away.
      ref = along(ball, 32.0f * MATH_sin(20.0f / 360.0f) / MATH_sin(10.0f / 360.0f), target);
      // Both cones meet without a jump. A body 32 from the ball and 30 degrees off its line is 16
      // to the side and 27.7 behind; the reference is about 63 ahead of the ball, so the body is
      // 90.7 behind it, and 16 against 90.7 is 10 degrees.
      radius = distXZ(position, ref);
      cone = 1.0f / 36.0f;
    }
    // At radius 0 there is no direction to correct, and the step below divides by the radius.
    if (radius > 0.0f) {
      float delta2 = wrap(headingFromTo(ref, position) - behind);
      // Outside the cone the body is set on its edge; inside it slides half a unit of arc towards
      // the line behind the ball, or onto the line if less is left. At radius 32 that is about
      // 0.0025 turns. The radius stays the same, so this never moves the body nearer to the
      // reference.
      if (std::fabs(delta2) > cone) {
        delta2 = delta2 > 0.0f ? cone : -cone;
      } else {
        const float step = 0.5f / (kTwoPi * radius);
        delta2 = std::fabs(delta2) <= step ? 0.0f : delta2 - (delta2 > 0.0f ? step : -step);
      }
      const Vec3 back = along(ref, radius, behind + delta2);
      position.x = back.x;
      position.z = back.z;
    }
  }
  ++ticksInRun;
  // A facing left over from a clip is worn down by 1/144 turn (2.5 degrees) per tick instead of
  // snapping to the line of the run.
  headingOffset = Animation::MATH_approach(headingOffset, 0.0f, 1.0f / 144.0f);
  if (dirty || windowA.ticks < 0 || windowB.ticks < 0) PredictBallGap();
  RestartMoveGroup();
  // Measure and decide.
  const float dBall = distXZ(position, ball);
  const int32_t wantedBin = DirectionBin(wantedHeading);
  // The wanted direction is first reduced to one of eight pitch directions and only then compared
  // with the heading, so g is the turn still needed to face that direction.
  const float g = wrap(DRIBBLE_binAngle(wantedBin) - heading);
  int32_t bin = DirectionBin(g);
  // Puts off small turns, under 0.1861 (67 degrees), once the run is more than 4 ticks old. One
  // first wanted on tick 100 gives bin 0 on 100 and 101 and goes through on 102, so a direction
  // held for a single tick starts no turn.
  if (tickCount < turnHoldUntilTick && wantedBin == lastWantedBin && tickCount - lastBinChangeTick < 2) {
    bin = 0;
  } else if (ticksInRun > 4 && bin != 0 && turnHoldUntilTick < tickCount && std::fabs(g) < 0.1861f) {
    turnHoldUntilTick = tickCount + 4;
    bin = 0;
  }
  // Updated after the test above, which needs the bin of the previous tick.
  if (wantedBin != lastWantedBin) {
    lastWantedBin = wantedBin;
    lastBinChangeTick = tickCount;
  }
  // The category comes from the speed wanted at the start of the tick, not from the speed reached,
  // and a sprint or a jostle is needed for category 2.
  speedCategory = DRIBBLE_speedCategory(w0);
  if (!jostling && !sprinting && speedCategory > 1) speedCategory = 1;
  const Vec3 next = along(position, speed, heading);
  const bool closing = distXZ(next, ballAhead(1)) < dBall;
  // A new touch is considered only when no contact is pending and the delay from the last one has
  // run out; if nothing suits, the question is asked again next tick.
  if (ticksToContact == kLargest && decisionCountdown <= 0) {
    bool bare = false;
    const DribbleTouchMove* m = ChooseTouch(g, bin, dBall, closing, &bare);
    if (m != nullptr || bare) StartTouch(m);
  }
  // Drive the run instance.
  if (runInstance) {
    auto* run = static_cast<DrivenMoveGroupInstance*>(runInstance.Get());
    float facing = wrap(heading + headingOffset);
    // In a jostle the body faces the opponent while it goes on travelling along its heading.
    if (jostling && jostleOpponent != nullptr) {
      facing = headingFromTo(position, *jostleOpponent->Position());
      if (player != nullptr) player->lookMode = player->lookCountdown = 0;
    }
    const float root[3] = {position.x, position.y, position.z};
    run->SetRootState(root);
    run->SetFacing(facing);
    // A heading, as the facing is: given relative to the facing, the stride took a run straight ahead
    // for a sideways one whenever the body did not face +z, capping its speed at a sideways gait's and
    // telling the body's move heading (what the strike's reach test reads) wrongly.
    run->SetTravelDirection(heading);
    run->SetSpeed(smoothedSpeed);
    run->SetPhase(runPhase);
  }
  // Advanced after the stride has its new values. If StartTouch has just replaced the stride, this
  // is the clip's first tick.
  if (Animation::SequenceChannel* c = Channel()) c->Advance(dt);
}

// The order matters: the counters go down, a finished clip is ended, the body is moved by the
// stride or the clip, and only then is a due contact taken, from the new position. On the tick a
// clip ends RunStep runs at once, so the body does not stand still.
void DribbleInstance::Advance(float dt) {
  ++tickCount;
  --windowA.ticks;
  --windowB.ticks;
  --decisionCountdown;
  if (ticksToContact != kLargest) ticksToContact -= 1.0f;
  ++ticksSinceTouch;
  ticksJostling = jostling ? ticksJostling + 1 : 0;
  if (player != nullptr) PRESS_inputOf(player)->filter.Update(wantedHeading);
  // Kept because UpdateSpeedLimits rewrites wantedSpeed, while RunStep still needs the speed that
  // was asked for.
  const float w0 = wantedSpeed;
  if (touchInstance) {
    // A regular touch is given up early when the wanted direction moves more than 0.0611 (22
    // degrees) off the heading; other clips play to their end.
    const bool regular = touchMove == &named(DM_TOUCH);
    if (touchInstance->TimeLeft() < dt ||
        (regular && std::fabs(wrap(wantedHeading - heading)) > 0.0611f))
      EndTouchClip(dt);
  }
  if (!touchInstance) {
    RunStep(dt, w0);
  } else {
    // The wanted heading is passed on before the clip advances, so a follow-on can be chosen by it
    // on this tick.
    if (auto* branching = touchInstance->TypeId() == Animation::BranchingTouch::StaticTypeId()
                              ? static_cast<Animation::BranchingTouch*>(touchInstance.Get())
                              : nullptr)
      branching->SetWantedHeading(wantedHeading);
    if (Animation::SequenceChannel* c = Channel()) {
      // During a clip the animation moves the body: position and heading are read back from the
      // channel, the reverse of RunStep, which works them out and drives the stride.
      c->Advance(dt);
      const float* r = c->GetRootState();
      position = {r[0], r[1], r[2]};
      heading = c->GetHeading();
    } else {
      touchInstance->Advance(dt);
      const float* r = touchInstance->GetRootState();
      position = {r[0], r[1], r[2]};
      heading = touchInstance->GetHeading();
    }
    headingOffset = 0.0f;
    // On its last tick the clip's final turn is added to the heading, so that EndTouchClip starts
    // the stride in the direction the body then faces.
    if (touchInstance->TimeLeft() < dt && touchInstance->GetSequence() != nullptr)
      heading = wrap(heading + touchInstance->GetSequence()->motion.endHeading);
  }
  const float root[3] = {position.x, position.y, position.z};
  SequenceInstance::SetRootState(root);
  m_heading = heading;
  // Without ownership the contact is not taken but stays due: it happens on a later tick if the
  // player owns the ball by then, unless EndTouchClip clears it first.
  if (ticksToContact <= 0.0f && player != nullptr && AiPlayer::OwnsBall(player)) TakeContact();
}

// ------------------------------------------------------------------------------------ taking over

void SEQINST_clone(const Animation::SequenceInstance* i, InstanceRef* out) {
  // Makes a separate instance of the same sequence at the same time or phase, leaving out empty
  // for a null or a type not handled here. The copy is not started, so the caller must place it
  // with Start.
  out->Reset();
  if (i == nullptr) return;
  if (i->Kind() == 6) {
    const auto* m = static_cast<const Animation::MoveGroupInstance*>(i);
    Animation::SEQ_makeInstance<Animation::MoveGroupInstance>(out, m->GetMoveGroup(), m->HeadingOffset(), m->Speed(),
                                                              m->Phase());
    return;
  }
  const uint32_t type = i->TypeId();
  if (type == Animation::ContactPoleInstance::StaticTypeId()) {
    const auto* c = static_cast<const Animation::ContactPoleInstance*>(i);
    if (auto* seq = static_cast<Animation::ContactPoleSequence*>(c->GetSequence()))
      Animation::SEQ_makeInstance<Animation::ContactPoleInstance>(out, seq, c->ContactValue(), c->WantedHeading(),
                                                                  c->Rate(), c->GetTime(), c->Mirror());
    return;
  }
  if (type == Animation::CannedSequenceInstance::StaticTypeId() || type == Animation::BranchingTouch::StaticTypeId()) {
    // A branching touch is copied as a plain clip at its present time, without the ability to cut
    // over, and unmirrored.
    const bool mirror = type == Animation::CannedSequenceInstance::StaticTypeId() &&
                        static_cast<const Animation::CannedSequenceInstance*>(i)->Mirror();
    if (Animation::CannedSequence* clip = Animation::SEQ_asCanned(i->GetSequence()))
      Animation::SEQ_makeInstance<Animation::CannedSequenceInstance>(out, clip, i->Rate(), i->GetTime(), mirror);
  }
}

// Gives a new owner something to continue from. A stride still blending in is handed over as the
// whole channel, so that the blend runs on; otherwise out gets just a copy of the current clip. It
// is left empty without a channel or a clip, or when the clip cannot be copied.
void SEQINST_takeOverChannel(Animation::SequenceChannel* channel, InstanceRef* out) {
  out->Reset();
  if (channel == nullptr) return;
  // This refers to the channel's own entry, which Play may replace, so it is not read again after
  // the Play below.
  const InstanceRef& current = channel->Current().instance;
  if (!current) return;
  if (channel->BlendTimeLeft() > 0.0f && current->Kind() == 6) {
    InstanceRef fresh;
    SEQINST_clone(current.Get(), &fresh);
    // The channel gets its own copy of the stride, so the former owner can no longer drive it
    // through the old instance. If the copy fails, the channel is handed over as it is.
    if (fresh) {
      fresh->Start(channel->GetRootState(), channel->GetHeading());
      channel->Play(fresh, channel->GetHeading(), channel->BlendTimeLeft(), 0, 0);
    }
    *out = InstanceRef(channel);
    return;
  }
  SEQINST_clone(current.Get(), out);
  if (*out) (*out)->Start(channel->GetRootState(), channel->GetHeading());
}
