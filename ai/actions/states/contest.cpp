// Contested receptions: the contest test and its positions, the loose-ball jostle with its push pairs,
// the contest moves against an opponent receiver on the ball (aggressive tackle, forward jostle, jostle
// pair) and the run at the ball after them; the three pair tables.
#include "ai/actions/states/contest.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "ai/actions/instances/targeting.h"
#include "ai/actions/interface.h"
#include "ai/actions/moves/trap_moves.h"
#include "ai/actions/states/action_maths.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/actions/states/jostle.h"
#include "ai/actions/states/open_play.h"
#include "ai/actions/states/receive_runs.h"
#include "ai/actions/states/strike.h"
#include "ai/defence/jostle_instance.h"
#include "ai/defence/tackle.h"
#include "animation/canned_instance.h"
#include "animation/match_actor.h"
#include "animation/move_group.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/determinism/random.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"

using Animation::Sequence;

// TRAP_initContestTables fills the three tables. TRAP_updateJostle reads the push table,
// TRAP_startContestMove the other two. Before that their bins are empty, so no push pair fits and
// no shoulder or pull pair is drawn.
JostleTable TRAP_pushTable;
JostleTable TRAP_shoulderTable;
JostleTable TRAP_pullTable;

namespace {

constexpr int32_t kContestGap = 60;     // ticks between two contests of one player
constexpr float kPairDistance = 32.0f;  // the jostling pair's spacing
constexpr float kMaxIntensity = 5.0f;

int32_t now() { return g_aiEngine.matchTick; }
// Headings here are fractions of a full turn: 0.5 is the opposite way, 0.125 one octant, 1/9 is 40
// degrees. A difference of two headings must go through this before absf, or two headings either
// side of the seam look almost a turn apart.
float wrap(float a) { return ANGLE_wrap(a); }
float absf(float v) { return v < 0.0f ? -v : v; }
// The helpers below read p->actor and p->team without a test of their own (facingOf, for one), so
// a player has to pass this check before they are called on him.
bool usable(const AiPlayer* p) { return p != nullptr && p->team != nullptr && p->actor != nullptr; }
bool trapping(const AiPlayer* p) { return p != nullptr && p->actionState.state == ACTIONSTATE_TRAP; }
// The same bytes serve other states too, so the view means something just while the player is in
// DRIBBLE or TRAP. A state change zeroes it: values that must outlive one go to JOSTLE_blocks
// instead.
BallCarrierState* block(AiPlayer* p) { return CARRIER_state(p); }
// A reference to the live position, not a copy: after PlaceAt the same call gives the new place.
const Vec3& pos(const AiPlayer* p) { return *p->Position(); }
float headingFromTo(const Vec3& a, const Vec3& b) { return ANGLE_headingXZ(&a, &b); }
float distXZ(const Vec3& a, const Vec3& b) { return std::sqrt(MATH_distSqXZ(&a, &b)); }
float speedOf(const AiPlayer* p) { return PLAYER_bodySpeed(p); }
float runHeading(const AiPlayer* p) { return PLAYER_bodyMoveHeading(p); }
float facingOf(const AiPlayer* p) { return p->actor->heading; }
AiPlayer* opponentCarrier(const AiPlayer* p) {
  return p->team != nullptr ? TEAM_getPlayerWithBallAtFeet(p->team->opponent) : nullptr;
}

Sequence* named(const char* name) { return ACTION_sequenceNamed(name); }
Animation::SequenceInstance* playing(const AiPlayer* p) { return ACTION_playing(p); }
PlayerTargeting* targetingOf(const AiPlayer* p) { return TARGETING_asInstance(playing(p)); }
// The type id is compared before the cast, so the result is null while a clip or a run plays.
// TRAP_updateJostle and TRAP_holdContestPositions use that null to see that the jostle is not
// running at the moment.
JostleInstance* jostleOf(const AiPlayer* p) {
  Animation::SequenceInstance* i = playing(p);
  return i != nullptr && i->TypeId() == JostleInstance::StaticTypeId() ? static_cast<JostleInstance*>(i) : nullptr;
}
bool playsCanned(const AiPlayer* p) {
  const Animation::SequenceInstance* i = playing(p);
  return i != nullptr && i->TypeId() == Animation::CannedSequenceInstance::StaticTypeId();
}

// Returns false before touching the actor when the clip is not a canned one, so a caller can still
// try something else. The player goes along as the handler's object just when there is a handler,
// and TRAP_startJostleTowards casts it back.
bool playClip(AiPlayer* p, Sequence* clip, float heading, float rate, bool mirror, Animation::TransitionHandler onEnd) {
  Animation::MatchActor* a = ACTION_actor(p);
  if (a == nullptr || Animation::SEQ_asCanned(clip) == nullptr) return false;
  a->PlayClip(clip, heading, rate, 0.0f, 8.0f, mirror, onEnd, onEnd != nullptr ? p : nullptr, 0,
              clip->motion.blendCurve, 0);
  return true;
}

// The kind test guards the static_cast to MoveGroupSequence below. On false nothing has been
// played and the player keeps his current animation.
bool playJostle(AiPlayer* p, float facing, float intensity, float heading) {
  Animation::MatchActor* a = ACTION_actor(p);
  Sequence* group = ACTION_groupOf(g_moveGroups.standJostle);
  if (a == nullptr || group == nullptr || group->GetKind() != 6) return false;
  Animation::InstanceRef made;
  if (!Animation::SEQ_makeInstance<JostleInstance>(&made, static_cast<Animation::MoveGroupSequence*>(group), 0, a,
                                                   facing, intensity))
    return false;
  a->Play(made, heading, 8.0f, nullptr, nullptr, 0, 0, 0);
  return true;
}

// A contest's start: in the trap's block, as the test reads it, and on the player, where a new entry into
// TRAP does not clear it. Read from the block alone, the two players of an aggressive tackle, handed the
// loose ball again a tick after it (back in TRAP, their blocks fresh), were contested again at once: one
// contact reported as a foul every two ticks, up to fourteen times.
void markContest(AiPlayer* p, bool inTrap) {
  // The caller passes false once the player has left TRAP, as TRAP_playContestPair does after
  // setting WINDED: the work area then no longer holds this view and must not be written through
  // it.
  if (inTrap) block(p)->contestStartTick = now();
  JOSTLE_blocks(p)->contestStartTick = now();
}
// The later of the two marks counts. The block's own is back to 0 after a state change, and the
// one kept on the player then still holds the gap of kContestGap ticks.
int32_t lastContest(AiPlayer* p) {
  const int32_t kept = JOSTLE_blocks(p)->contestStartTick;
  const int32_t own = block(p)->contestStartTick;
  return kept > own ? kept : own;
}

// One percent per call up to the cap: from the 3.5 of a fresh jostle it takes 36 calls to reach 5.
// A new instance starts again from its own intensity.
void growIntensity(AiPlayer* p) {
  if (JostleInstance* j = jostleOf(p)) j->speed = std::fmin(j->speed * 1.01f, kMaxIntensity);
}

// Each table first zeroed; rows as listed, the first clip in the row's carrier half.
void addPairs(JostleTable* t, float bearing, std::initializer_list<const char*> names, bool mirror) {
  const int32_t bin = ANGLE_toOctant(bearing);
  // Names are taken two at a time, and a last name without a partner is dropped. Six names give
  // three rows in the bin, both halves with the same mirror flag.
  for (auto it = names.begin(); it != names.end() && it + 1 != names.end(); it += 2)
    JOSTLE_addPair(t, bin, *it, mirror, *(it + 1), mirror, JostleOutcome{0, 0, 0, 0});
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// The tables

void TRAP_initContestTables() {
  // Clearing first also resets the row counts, so the bins hold just the rows added below.
  std::memset(&TRAP_pushTable, 0, sizeof TRAP_pushTable);
  std::memset(&TRAP_shoulderTable, 0, sizeof TRAP_shoulderTable);
  std::memset(&TRAP_pullTable, 0, sizeof TRAP_pullTable);
  JostleTable* push = &TRAP_pushTable;
  // The bearing is where the loser stands as seen from the winner's facing, and the first name of
  // a couple is the winner's clip. In the long rows of the three front bearings the _2 clip comes
  // first, so the order of names can't be evened out without swapping who plays which.
  addPairs(push, 0.0f,
           {"JOSTLE_PUSH_FRONT_SHORT", "JOSTLE_PUSH_FRONT_SHORT_2", "JOSTLE_PUSH_FRONT", "JOSTLE_PUSH_FRONT_2",
            "JOSTLE_PUSH_FRONT_LONG_2", "JOSTLE_PUSH_FRONT_LONG"},
           false);
  addPairs(push, 0.25f,
           {"JOSTLE_PUSH_LEFT_SHORT", "JOSTLE_PUSH_LEFT_SHORT_2", "JOSTLE_PUSH_LEFT_MED", "JOSTLE_PUSH_LEFT_MED_2",
            "JOSTLE_PUSH_LEFT_LONG", "JOSTLE_PUSH_LEFT_LONG_2"},
           false);
  addPairs(push, -0.25f,
           {"JOSTLE_PUSH_RIGHT_SHORT", "JOSTLE_PUSH_RIGHT_SHORT_2", "JOSTLE_PUSH_RIGHT_MED", "JOSTLE_PUSH_RIGHT_MED_2",
            "JOSTLE_PUSH_RIGHT_LONG", "JOSTLE_PUSH_RIGHT_LONG_2"},
           false);
  addPairs(push, 0.5f,
           {"JOSTLE_PUSH_BACK_SHORT", "JOSTLE_PUSH_BACK_SHORT_2", "JOSTLE_PUSH_BACK", "JOSTLE_PUSH_BACK_2",
            "JOSTLE_PUSH_BACK_LONG", "JOSTLE_PUSH_BACK_LONG_2"},
           false);
  addPairs(push, 0.125f,
           {"JOSTLE_PUSH_FRONT_LEFT_SHORT", "JOSTLE_PUSH_FRONT_LEFT_SHORT_2", "JOSTLE_PUSH_FRONT_LEFT",
            "JOSTLE_PUSH_FRONT_LEFT_2", "JOSTLE_PUSH_FRONT_LEFT_LONG_2", "JOSTLE_PUSH_FRONT_LEFT_LONG"},
           false);
  addPairs(push, -0.125f,
           {"JOSTLE_PUSH_FRONT_RIGHT_SHORT", "JOSTLE_PUSH_FRONT_RIGHT_SHORT_2", "JOSTLE_PUSH_FRONT_RIGHT",
            "JOSTLE_PUSH_FRONT_RIGHT_2", "JOSTLE_PUSH_FRONT_RIGHT_LONG_2", "JOSTLE_PUSH_FRONT_RIGHT_LONG"},
           false);
  addPairs(push, 0.375f,
           {"JOSTLE_PUSH_BACK_LEFT_SHORT", "JOSTLE_PUSH_BACK_LEFT_SHORT_2", "JOSTLE_PUSH_BACK_LEFT",
            "JOSTLE_PUSH_BACK_LEFT_2", "JOSTLE_PUSH_BACK_LEFT_LONG", "JOSTLE_PUSH_BACK_LEFT_LONG_2"},
           false);
  addPairs(push, -0.375f,
           {"JOSTLE_PUSH_BACK_RIGHT_SHORT", "JOSTLE_PUSH_BACK_RIGHT_SHORT_2", "JOSTLE_PUSH_BACK_RIGHT",
            "JOSTLE_PUSH_BACK_RIGHT_2", "JOSTLE_PUSH_BACK_RIGHT_LONG", "JOSTLE_PUSH_BACK_RIGHT_LONG_2"},
           false);
  JostleTable* shoulder = &TRAP_shoulderTable;
  // Four bearings get shoulder rows: ahead and the three octants on the positive side up to 0.375.
  // The other bins stay empty, and TRAP_startContestMove gives up when it draws on one of them.
  for (float bearing : {0.0f, 0.125f})
    addPairs(shoulder, bearing, {"JOSTLE_PUSH_BACK_2", "JOSTLE_PUSH_BACK", "JOSTLE_PUSH_FRONT", "JOSTLE_PUSH_FRONT_2"},
             false);
  addPairs(shoulder, 0.25f,
           {"JOSTLE_PUSH_LEFT_MED", "JOSTLE_PUSH_LEFT_MED_2", "JOSTLE_PUSH_RIGHT_MED_2", "JOSTLE_PUSH_RIGHT_MED"}, false);
  addPairs(shoulder, 0.375f, {"JOSTLE_PUSH_BACK", "JOSTLE_PUSH_BACK_2", "JOSTLE_PUSH_FRONT_2", "JOSTLE_PUSH_FRONT"},
           false);
  // The pull: the defender's clip first in front and beside, the carrier's first behind.
  JostleTable* pull = &TRAP_pullTable;
  // The challenger plays the first clip of a couple and the receiver the second. With the receiver
  // ahead or beside, the challenger pulls; with him behind, in the next loop, the challenger is
  // the one who stumbles. Negative bearings use the same clips mirrored.
  for (float bearing : {0.0f, 0.125f, 0.25f, -0.125f, -0.25f})
    addPairs(pull, bearing,
             {"7SP_DEFENSE_JOSTLE_PULL", "7SP_DRIBBLE_JOSTLE_STUMBLE_FROM_PULL", "7SP_DEFENSE_JOSTLE_PULL_C",
              "7SP_DRIBBLE_JOSTLE_STUMBLE_FROM_PULL_C"},
             bearing < 0.0f);
  for (float bearing : {0.375f, 0.5f, -0.375f})
    addPairs(pull, bearing,
             {"7SP_DRIBBLE_JOSTLE_STUMBLE_FROM_PULL", "7SP_DEFENSE_JOSTLE_PULL", "7SP_DRIBBLE_JOSTLE_STUMBLE_FROM_PULL_C",
              "7SP_DEFENSE_JOSTLE_PULL_C"},
             bearing < 0.0f);
}

// ---------------------------------------------------------------------------------------------------
// The contest test and positions

bool TRAP_canContestFaceToFace(const AiPlayer* a, const AiPlayer* b) {
  // The test is one-sided: both must run faster than 4 and within 1 of each other's speed, at
  // least 64 apart, but just a's run is checked to point at b, within 40 degrees. Swapping the
  // arguments can change the answer.
  if (!usable(a) || !usable(b)) return false;
  const float va = speedOf(a), vb = speedOf(b);
  if (va <= 4.0f || vb <= 4.0f || absf(va - vb) > 1.0f) return false;
  if (distXZ(pos(a), pos(b)) < 64.0f) return false;
  return absf(wrap(headingFromTo(pos(a), pos(b)) - runHeading(a))) <= 1.0f / 9.0f;
}

// Decides whether p may contest the opponent who has the ball at his feet. Both must be in phase 0
// of TRAP and still on a targeting run. Nothing is written until the refusals on timing, distance
// and direction are passed; then the contest time is stored for TRAP_startContestMove to fit a
// clip into.
bool TRAP_checkContest(AiPlayer* p, BallCarrierState* s) {
  if (!usable(p) || !trapping(p) || s == nullptr) return false;
  AiPlayer* c = opponentCarrier(p);
  if (!usable(c) || !trapping(c) || p->actionState.phase != 0 || c->actionState.phase != 0) return false;
  const PlayerTargeting* mine = targetingOf(p);
  const PlayerTargeting* theirs = targetingOf(c);
  if (mine == nullptr || theirs == nullptr) return false;
  BallCarrierState* o = block(c);
  const float vp = speedOf(p), vc = speedOf(c);
  // Each of the two must be clear of his own last contest, so a player fresh from one can't be
  // drawn into another by a new opponent within 60 ticks.
  if (now() - lastContest(p) < kContestGap) return false;
  if (vp > 4.0f && absf(wrap(runHeading(p) - facingOf(p))) > 1.0f / 3.0f) return false;
  if (now() - lastContest(c) < kContestGap || o->faceToFaceContest) return false;
  const float d = distXZ(pos(p), pos(c));
  // The receiver needs at least 35 ticks left to his target, which leaves time for a contest clip
  // to play out before the ball arrives.
  if (d > 56.0f || theirs->GetTimeToTarget() < 35.0f || distXZ(pos(p), g_ballSim.livePos) > 1920.0f) return false;
  // The directions are compared just when both really run, since a slow player's movement heading
  // says little. They must then run within 40 degrees and face within 70 degrees of each other.
  if (vp > 4.0f && vc > 4.0f &&
      (absf(wrap(runHeading(p) - runHeading(c))) > 1.0f / 9.0f || absf(wrap(facingOf(p) - facingOf(c))) > 7.0f / 36.0f))
    return false;
  // The ball ten ticks ahead must still be on the pitch, so no contest starts over a ball about to
  // go out.
  Vec3 ahead = g_ballSim.livePos;
  BALL_getFuturePos(10, true, &ahead);
  if (!FIELD_isOnPitch(&ahead, 0.0f)) return false;
  s->faceToFaceContest = TRAP_canContestFaceToFace(p, c) ? 1 : 0;
  if (!s->faceToFaceContest && (vp < 4.0f || vc < 4.0f) && d > 36.8f) return false;
  // A run without a meeting point yet has the largest float as its time: kept as a long wait.
  const float t = theirs->GetTimeToTarget();
  // The comparison comes before the cast because converting a float beyond the int32 range is
  // undefined. The 100000 leaves ample room in the end-time check of TRAP_startContestMove.
  s->contestTime = t < 100000.0f ? static_cast<int32_t>(t) : 100000;
  if (!s->faceToFaceContest) o->contestTime = s->contestTime;
  if (!s->trapContested) ++g_jostleCounts.contests;
  return true;
}

// Draws a jostling pair together or apart to 32 units, symmetrically about their midpoint, and
// turns p's jostle towards his opponent. It does nothing while p plays a push clip, as he then has
// no jostle instance.
void TRAP_holdContestPositions(AiPlayer* p) {
  if (!usable(p) || jostleOf(p) == nullptr) return;
  AiPlayer* o = PLAYER_byCode(block(p)->contestingPlayer);
  if (!usable(o)) return;
  // One of the pair places both: the first side's player, or the second's when his partner left TRAP.
  if ((p->team->index & 1) != 0 && trapping(o)) return;
  const float h = headingFromTo(pos(p), pos(o));
  const float d = distXZ(pos(p), pos(o));
  const Vec3 mid{(pos(p).x + pos(o).x) * 0.5f, 0.0f, (pos(p).z + pos(o).z) * 0.5f};
  float half = d * 0.5f;
  // Each player moves at most 3 units per call. At 44 apart the step of 6 is cut to 3, half goes
  // from 22 to 19 and the gap to 38; the next call brings it to 32. Within 0.1 of the spacing they
  // are left alone.
  if (absf(d - kPairDistance) >= 0.1f) {
    float step = (d - kPairDistance) * 0.5f;
    step = step < -3.0f ? -3.0f : step > 3.0f ? 3.0f : step;
    half -= step;
  }
  Vec3 mine{}, theirs{};
  // The heading h runs from p to his opponent, so p belongs at the opposite end, half a turn
  // round. Both points are worked out before either player is placed, because pos reads live
  // positions.
  MATH_pointAtHeading(&mid, half, h + 0.5f, &mine);
  MATH_pointAtHeading(&mid, half, h, &theirs);
  AiPlayer::PlaceAt(p, &mine);
  AiPlayer::PlaceAt(o, &theirs);
  if (JostleInstance* j = jostleOf(p)) j->facing = h;
}

// Starts the jostle under a high ball. p needs a scheduled touch and no contest or trap move yet,
// at least one of the two must be slow, and the touch must lie close to both. On success both
// players are set up here, so the opponent needs no call of his own.
void TRAP_checkLooseContest(BallCarrierState* s, AiPlayer* p) {
  if (!usable(p) || s == nullptr || s->contestingPlayer >= 0) return;
  int32_t tick = 0;
  Vec3 touch{};
  if (!AiPlayer::GetScheduledTouch(p, &tick, &touch) || p->actionState.phase == 10 || s->trapMoveStarted) return;
  AiPlayer* c = opponentCarrier(p);
  if (!usable(c) || AiPlayer::HasStruckBall(c) || TRAP_hasStartedMove(c)) return;
  if (speedOf(p) > 4.0f && speedOf(c) > 4.0f) return;
  if (BALL_getPeakHeight() < 80.0f) return;
  // An opponent already dribbling is taken as he is. One still receiving must have a touch within
  // 48 of p's, and at least one of them must stand within 24 of his own touch point.
  if (c->actionState.state != ACTIONSTATE_DRIBBLE) {
    Vec3 theirs{};
    if (!AiPlayer::GetScheduledTouch(c, nullptr, &theirs)) return;
    if (distXZ(touch, theirs) > 48.0f) return;
    if (distXZ(touch, pos(p)) > 24.0f && distXZ(theirs, pos(c)) > 24.0f) return;
  }
  // More than 8 ticks must remain: TRAP_updateJostle ends the jostle at 8, so a later start would
  // end at once.
  if (distXZ(pos(p), pos(c)) > 48.0f || tick - now() <= 8) return;
  const Vec3 mid{(pos(p).x + pos(c).x) * 0.5f, 0.0f, (pos(p).z + pos(c).z) * 0.5f};
  if (distXZ(mid, touch) > 48.0f) return;
  // Set before TRAP_startJostle, which looks the opponent up here to find the way to face.
  s->contestingPlayer = PLAYER_code(c);
  TRAP_startJostle(p, 3.5f);
  s->contestWinner = STRIKE_canWinContest(p) ? 1 : 0;
  // Entering TRAP comes before the opponent's block is filled, since the state change zeroes the
  // work area and would wipe the contest fields.
  if (!trapping(c)) AiPlayer::EnterTrap(c);
  BallCarrierState* o = block(c);
  o->strikeStarted = 0;
  o->contestingPlayer = PLAYER_code(p);
  TRAP_startJostle(c, 3.5f);
  // One winner exactly: the opponent gets the reverse of p's result rather than a test of his own,
  // which could name both or neither.
  o->contestWinner = s->contestWinner ? 0 : 1;
  // TRAP_startJostle has just set this from the opponent's own touch tick. It is replaced by p's,
  // so whichever wins, the push pair is timed to the same tick.
  o->moveContactTick = s->moveContactTick;
  ++g_jostleCounts.looseContests;
  TRAP_commitAgainstContest(p);
  TRAP_commitAgainstContest(c);
}

// ---------------------------------------------------------------------------------------------------
// The loose-ball jostle

void TRAP_startJostle(AiPlayer* p, float intensity) {
  // Puts the player into phase 7, which TRAP_updateJostle drives, facing his opponent or, without
  // a usable one, the way he faces already. The contact is set 30 ticks ahead of the touch: a
  // touch at 1060 gives 1030. The phase is set even when the jostle can't be played.
  if (!usable(p)) return;
  BallCarrierState* s = block(p);
  s->moveContactTick = s->touchTick - 30;
  const AiPlayer* o = PLAYER_byCode(s->contestingPlayer);
  const float h = usable(o) ? headingFromTo(pos(p), pos(o)) : facingOf(p);
  playJostle(p, h, intensity, h);
  p->actionState.phase = 7;
}

// The end handler of the push clips: it puts the player back into a jostle when his clip runs out,
// at intensity 2 instead of 3.5. The object is the player that playClip passed. If he has left
// TRAP meanwhile, the result stays empty.
Animation::InstanceRef* TRAP_startJostleTowards(Animation::InstanceRef* result, Animation::ActorAnim*,
                                                Animation::InstanceRef*, float* heading, float* blendTime, int32_t*,
                                                Animation::NextHandler*, void* object) {
  result->Reset();
  auto* p = static_cast<AiPlayer*>(object);
  Animation::MatchActor* a = ACTION_actor(p);
  Sequence* group = ACTION_groupOf(g_moveGroups.standJostle);
  if (!trapping(p) || a == nullptr || group == nullptr || group->GetKind() != 6) return result;
  const AiPlayer* o = PLAYER_byCode(block(p)->contestingPlayer);
  const float facing = usable(o) ? headingFromTo(pos(p), pos(o)) : facingOf(p);
  Animation::SEQ_makeInstance<JostleInstance>(result, static_cast<Animation::MoveGroupSequence*>(group), 0, a, facing,
                                              2.0f);
  const Vec3& v = g_ballSim.velocity;
  // Half a turn from the ball's flight, so the jostle's heading points back to where the ball
  // comes from, while its facing stays on the opponent.
  if (heading != nullptr) *heading = wrap(MATH_atan2(v.x, v.z) + 0.5f);
  if (blendTime != nullptr) *blendTime = 8.0f;
  return result;
}

// Finds the row whose first clip can be made to last T ticks by playing it at 0.75 to 1.5 times
// its speed. Returns the row's index and the rate, or -1 when none ends within a tick of T;
// outRate is then left as it was.
int32_t TRAP_fitPushPair(const JostleTable* table, int32_t row, float T, float* outRate) {
  if (table == nullptr || row < 0 || row >= JOSTLE_BINS || T <= 0.0f) return -1;
  const JostleBin& b = table->bins[row];
  float B = 0.0f, dev = 3.25f, bestRate = 1.0f;
  int32_t best = -1;
  for (int32_t i = 0; i < b.count; ++i) {
    const float L = b.rows[i].carrierEndTime;
    // The bounds are the clip's shortest and longest possible durations, L / 1.5 and L / 0.75. It
    // is skipped if even the shortest overruns T or the longest falls short of the best duration
    // so far.
    if (L * 2.0f / 3.0f > T || L * 4.0f / 3.0f < B) continue;
    float r = L / T;
    r = r < 0.75f ? 0.75f : r > 1.5f ? 1.5f : r;
    // For T = 30, a clip of 40 runs at 1.33 and lasts 30; one of 20 wants 0.67, is held at 0.75
    // and lasts 26.7, which is refused at the end for missing T by over a tick.
    const float D = L / r;
    if (D > T || D <= B - 0.001f) continue;
    // A duration longer by a tick or more wins outright; otherwise the rate nearer to 1 wins. With
    // T = 30, clips of 40 and 28 both fill the time, and 28 is kept for its rate of 0.93 against
    // 1.33.
    if (D >= B + 1.0f || absf(r - 1.0f) < absf(dev)) {
      B = D;
      dev = r - 1.0f;
      best = i;
      bestRate = r;
    }
  }
  if (best < 0 || absf(B - T) >= 1.0f) return -1;
  if (outRate != nullptr) *outRate = bestRate;
  return best;
}

// One tick of phase 7 for p: settle the winner, let a move take over, end the jostle near the
// touch, or else play a push pair timed to the contact. It also acts on the opponent, and p simply
// takes the ball if that opponent has left TRAP.
void TRAP_updateJostle(AiPlayer* p) {
  if (!usable(p)) return;
  BallCarrierState* s = block(p);
  AiPlayer* o = PLAYER_byCode(s->contestingPlayer);
  if (!usable(o) || !trapping(o)) {
    AiPlayer::GainBallControl(p, 0);
    return;
  }
  BallCarrierState* os = block(o);
  // If neither is marked yet, the player updated first settles it for both, so the second finds a
  // winner already set.
  if (!s->contestWinner && !os->contestWinner) {
    s->contestWinner = STRIKE_canWinContest(p) ? 1 : 0;
    os->contestWinner = s->contestWinner ? 0 : 1;
  }
  // The loser may look for a move too, if he has a kick queued or is turned more than 135 degrees
  // from his opponent. The phase is read again after the choice because the chooser may have moved
  // him on even when it returns false.
  if (s->contestWinner || s->kickQueued || absf(wrap(facingOf(p) - headingFromTo(pos(p), pos(o)))) > 0.375f) {
    if (TRAP_chooseMove(s, p) || !trapping(p) || p->actionState.phase != 7) return;
  }
  // The jostle ends 8 ticks before the touch, where the loose-ball test (more than 8 ticks to the touch)
  // stops starting one. Ended 8 ticks before the move's contact instead (30 before the touch), a jostle
  // begun with the touch 9 to 38 ticks away ended in the tick it began, both players took control of a
  // ball still in the air, and the pair was contested again the next tick, every tick until the touch.
  if (s->moveContactTick != 0 && now() >= s->touchTick - 8) {
    if (s->strikeStarted) return;
    if (!s->kickQueued) {
      s->contestingPlayer = -1;
      AiPlayer::GainBallControl(p, 0);
    } else {
      s->kickQueued = 0;
      STRIKE_playContestedHeader(p);
    }
    return;
  }
  // Both must be in the jostle. While a push pair plays neither is, which keeps the partner's
  // update from starting a second pair over the first.
  if (jostleOf(p) == nullptr || jostleOf(o) == nullptr || p->actionState.ticksInState < 4) return;
  AiPlayer* w = s->contestWinner ? p : o;
  AiPlayer* l = w == p ? o : p;
  BallCarrierState* ws = block(w);
  // The time left for the push is up to the winner's contact, less the lead of his prescribed run
  // if he has one. Contact at 1040, now 1000 and the run's event 27 at tick 12 leave 28.
  float T = static_cast<float>(ws->moveContactTick - now());
  if (const Sequence* run = CARRIER_sequence(ws->prescribedRunMove))
    if (const Animation::SequenceEvent* e = run->FindEvent(27)) T -= static_cast<float>(e->tick);
  const int32_t row = ANGLE_toOctant(wrap(headingFromTo(pos(w), pos(l)) - facingOf(w)));
  float rate = 1.0f;
  const int32_t entry = TRAP_fitPushPair(&TRAP_pushTable, row, T, &rate);
  if (entry >= 0) {
    const JostleRow& r = TRAP_pushTable.bins[row].rows[entry];
    // Both clips run at the same rate so that their contacts stay in step, and each returns its
    // player to the jostle through the end handler.
    playClip(w, r.carrierSequence, facingOf(w), rate, r.carrierMirror != 0, &TRAP_startJostleTowards);
    playClip(l, r.defenderSequence, facingOf(l), rate, r.defenderMirror != 0, &TRAP_startJostleTowards);
    ++g_jostleCounts.pushPairs;
    return;
  }
  // No pair fits this tick, so the jostle grows rougher and the fit is tried again with a shorter
  // time on the next call.
  growIntensity(p);
  growIntensity(o);
}

// ---------------------------------------------------------------------------------------------------
// Contest moves against a receiver on the ball

const char* TRAP_foulPairName(int32_t draw) {
  // Four equal bands of 25: a draw of 24 gives FOUL, 25 gives FOUL_2, and 75 or more FOUL_4.
  return draw < 25 ? "FOUL" : draw < 50 ? "FOUL_2" : draw < 75 ? "FOUL_3" : "FOUL_4";
}

// The result picks table and headings in TRAP_startContestMove: 2 is the shoulder table by facing,
// 0 and 1 the pull table by run. Speeds of 3 and 6 at 300 apart give 1; at 200 apart, without a
// face-to-face contest, they give 2.
int32_t TRAP_jostleKind(const AiPlayer* p, const AiPlayer* c) {
  const float vp = speedOf(p), vc = speedOf(c);
  if ((vp <= 5.0f && vc <= 5.0f) ||
      (distXZ(pos(p), pos(c)) <= 256.0f && !block(const_cast<AiPlayer*>(p))->faceToFaceContest))
    return 2;
  if (vp >= 4.0f && vc >= 4.0f) return 0;
  return 1;
}

// Cheap refusals come first and the input test last. A player under a controller must also have
// pressed pad input 9 recently; one without a controller skips that condition.
bool TRAP_canAggressiveTackle(AiPlayer* p, AiPlayer* c) {
  if (!usable(p) || !usable(c)) return false;
  if (p->controller != nullptr && !AiPlayer::IsPadInput9Recent(p)) return false;
  if (absf(wrap(runHeading(p) - AiPlayer::GetHeadingToBall(p))) > 0.125f) return false;
  if (AiPlayer::GetDistanceToBall(p) > 288.0f) return false;
  if (block(p)->faceToFaceContest || block(c)->faceToFaceContest) return false;
  if (speedOf(p) < 4.0f || speedOf(c) < 4.0f) return false;
  const float L = g_fieldGeometry.halfLength;
  // Both players must be at least 1200 from the halfway line and at least 864 short of the goal
  // line, so the tackle is kept out of midfield and away from the goal.
  for (const AiPlayer* q : {static_cast<const AiPlayer*>(p), static_cast<const AiPlayer*>(c)})
    if (absf(pos(q).z) < 1200.0f || L - absf(pos(q).z) < 864.0f) return false;
  if (g_ballSim.holder != nullptr && g_ballSim.holder != c) return false;
  if (pos(c).z * AiPlayer::GetAttackDirSign(c) <= 0.0f) return false;
  // A carrier breaking through: faster than the last defender, and no defender nearer the goal.
  const AiPlayer* last = p->team->lastDefender;
  if (usable(last) && speedOf(c) < speedOf(last) + 0.5f) return false;
  // The centre of the goal p defends, on the side opposite to his attack.
  const Vec3 goal{0.0f, 0.0f, -AiPlayer::GetAttackDirSign(p) * L};
  float nearest = 1.0e9f;
  for (int32_t i = 0; i < TEAM_countedPlayers(p->team); ++i) {
    const AiPlayer* q = p->team->players[i];
    if (usable(q) && q != p->team->goalkeeper) nearest = std::fmin(nearest, distXZ(pos(q), goal));
  }
  if (distXZ(pos(c), goal) + 32.0f < nearest) return false;
  return TRAP_mayTackleByInput(p);
}

// The side comes from the receiver's bearing measured against the ball's, both seen from p. The
// clean pair is used if its contact would meet the ball; otherwise one of four foul pairs is
// drawn. The random draw happens just on the foul path, so changing the clean test also shifts the
// later random sequence.
void TRAP_pickAggressiveTackle(AiPlayer* p, AiPlayer* c, Sequence** outFirst, Sequence** outSecond) {
  const float a = wrap(headingFromTo(pos(p), pos(c)) - AiPlayer::GetHeadingToBall(p));
  const char* side = a >= 0.0f ? "LEFT" : "RIGHT";
  char first[64], second[64];
  std::snprintf(first, sizeof first, "JOSTLE_AGGR_TACKLE_%s", side);
  Sequence* clean = named(first);
  const Animation::SequenceEvent* e = clean != nullptr ? clean->FindEvent(27) : nullptr;
  if (e != nullptr && e->tick > 0 && a < TRAP_reachAngle(c)) {
    Vec3 contact{}, ball{};
    MATH_pointAtHeading(c->Position(), static_cast<float>(e->ContactX()), runHeading(c) + e->ContactY(), &contact);
    BALL_getFuturePos(e->tick, true, &ball);
    // The miss is divided by the ticks until contact, so a later contact allows a larger one: at
    // tick 20 the ball may be up to 60 units from the contact point.
    if (distXZ(contact, ball) / static_cast<float>(e->tick) < 3.0f) {
      std::snprintf(second, sizeof second, "JOSTLE_AGGR_TACKLE_%s_2", side);
      *outFirst = clean;
      *outSecond = named(second);
      return;
    }
  }
  const char* foul = TRAP_foulPairName(SIMRAND_range(0, 100));
  std::snprintf(first, sizeof first, "JOSTLE_AGGR_TACKLE_%s_%s", foul, side);
  std::snprintf(second, sizeof second, "JOSTLE_AGGR_TACKLE_%s_%s_2", foul, side);
  *outFirst = named(first);
  *outSecond = named(second);
}

// Both clips are checked before anything changes, so false leaves ball, states and animations
// untouched. After true both players are in WINDED and their ball-state blocks must no longer be
// used.
bool TRAP_playContestPair(AiPlayer* p, AiPlayer* c, Sequence* first, Sequence* second) {
  if (!usable(p) || !usable(c) || Animation::SEQ_asCanned(first) == nullptr ||
      Animation::SEQ_asCanned(second) == nullptr)
    return false;
  // The carrier plays the second clip where he runs, so the player's place and heading are the first
  // clip's root relative to the second's, turned to the carrier's run. Taken the other way round (the
  // second relative to the first) they put the tackler on the far side of the carrier, turned the wrong
  // way.
  const float hc = runHeading(c);
  float r = 0.0f, q = 0.0f;
  first->GetOffsetTo(second, &r, &q);
  Vec3 place{};
  MATH_pointAtHeading(c->Position(), r, hc + q, &place);
  const float hp = hc + first->GetHeadingTo(second);
  if (g_ballSim.holder == c) BALL_release(c, true);
  // WINDED lasts as long as each player's own clip, and it is set before the clips are played.
  AiPlayer::SetActionState(p, ACTIONSTATE_WINDED, false, static_cast<int32_t>(JOSTLE_endTime(first)), 0);
  AiPlayer::SetActionState(c, ACTIONSTATE_WINDED, false, static_cast<int32_t>(JOSTLE_endTime(second)), 0);
  playClip(p, first, hp, 1.0f, false, nullptr);
  playClip(c, second, hc, 1.0f, false, nullptr);
  markContest(p, false);
  markContest(c, false);
  const Animation::SequenceEvent* marker = second->FindEvent(14);
  // The tackler covers the way to his place by the second clip's event 14. Without a usable marker
  // the time is 1, never 0.
  const int32_t n = marker != nullptr && marker->tick > 0 ? marker->tick : 1;
  if (Animation::MatchActor* a = ACTION_actor(p))
    a->SetLocomotion(place.x - pos(p).x, place.z - pos(p).z, static_cast<float>(n), false, false);
  if ((first->flags & TACKLEFLAG_FOUL) != 0)
    CONTACT_reportFoul(p, c, second, FOUL_KIND_TRAP_CONTACT, 0, 0, 0, 0);
  else
    CONTACT_reportTackle(p, c, TACKLE_KIND_ORDINARY);
  return true;
}

// Tries the aggressive tackle, then the forward jostle of a face-to-face contest, then a pair from
// the tables. False means that nothing was started and the caller's run goes on. A tackle whose
// clips fail to play falls through to the other two.
bool TRAP_startContestMove(AiPlayer* p, AiPlayer* c) {
  if (!usable(p) || !usable(c)) return false;
  BallCarrierState* s = block(p);
  if (TRAP_canAggressiveTackle(p, c)) {
    Sequence* first = nullptr;
    Sequence* second = nullptr;
    TRAP_pickAggressiveTackle(p, c, &first, &second);
    if (TRAP_playContestPair(p, c, first, second)) {
      ++g_jostleCounts.contestTackles;
      return true;
    }
  }
  if (s->faceToFaceContest) {
    if (!playClip(p, named("9SP_DEFENSE_JOSTLE_FWD_1"), runHeading(p), 1.0f, false, nullptr)) return false;
    markContest(p, true);
    p->actionState.phase = 10;
    ++g_jostleCounts.contestMoves;
    return true;
  }
  const int32_t kind = TRAP_jostleKind(p, c);
  const float reference = kind == 2 ? facingOf(p) : runHeading(p);
  const int32_t row = ANGLE_toOctant(wrap(headingFromTo(pos(p), pos(c)) - reference));
  const JostleBin& b = (kind == 2 ? TRAP_shoulderTable : TRAP_pullTable).bins[row];
  // Also keeps the modulus below from dividing by zero.
  if (b.count <= 0) return false;
  const JostleRow& e = b.rows[SIMRAND_get() % b.count];
  // The clip must end at least 15 ticks before the contest time runs out: with 50 ticks left, the
  // longest allowed is 35. A drawn row that is too long is not replaced by another draw.
  if (e.carrierEndTime + 15.0f > static_cast<float>(s->contestTime)) return false;
  float hp = runHeading(p), hc = runHeading(c);
  if (kind == 2) {
    hp = facingOf(p);
    hc = facingOf(c);
  } else if (kind == 1) {
    // One standing or slow player has no useful run of his own, so both take the heading of the
    // faster.
    hp = hc = speedOf(p) >= speedOf(c) ? runHeading(p) : runHeading(c);
  }
  if (!playClip(p, e.carrierSequence, hp, 1.0f, e.carrierMirror != 0, nullptr)) return false;
  playClip(c, e.defenderSequence, hc, 1.0f, e.defenderMirror != 0, nullptr);
  // Both stay in TRAP, so their blocks are still valid and take the mark as well. Phase 10 keeps
  // TRAP_checkContest and TRAP_checkLooseContest from contesting p again while the clip plays.
  for (AiPlayer* q : {p, c}) {
    markContest(q, true);
    q->actionState.ticksInState = 0;
    q->actionState.phase = 10;
  }
  ++g_jostleCounts.contestMoves;
  return true;
}

// After a contest move, p waits while his canned clip still plays with the receiver within 144.
// Once the clip is over or the receiver is away, he runs at the ball again, and the face-to-face
// mark is dropped just when that run has started.
void TRAP_updateRunToBall(AiPlayer* p) {
  if (!usable(p)) return;
  const AiPlayer* c = opponentCarrier(p);
  if (usable(c) && distXZ(pos(p), pos(c)) <= 144.0f && playsCanned(p)) return;
  if (TRAP_playTargetingRun(p, 0, nullptr)) block(p)->faceToFaceContest = 0;
}
