/*
 * Runs the defenders who stand in a free-kick wall. WALL_enter puts a player on his slot, and
 * WALL_update then takes him through settling, standing, reacting and breaking up. A command is
 * written into the work area of the wall's players with a due tick; each plays his own clip when
 * that tick comes, and the clip-end callback returns him to standing. Kick events, the human's
 * stick and buttons, and a random roll are the sources of commands. The shuffle bags, the step
 * average and the restart's wall points are shared by the players, and the sequence bank must be
 * loaded before the step average can be measured.
 */
#include "ai/actions/states/wall.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "ai/actions/interface.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/actions/states/open_play.h"
#include "ai/actions/states/set_piece_support.h"
#include "ai/kicks/setpieces/wall_charger.h"
#include "ai/kicks/stoppages/situations.h"
#include "animation/canned_instance.h"
#include "animation/match_actor.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/determinism/random.h"
#include "match/determinism/state_hash.h"
#include "match/players/controllers.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "match/setpieces/restart.h"

// Mean displacement of the side-step clips. A stepLength of 0 means it has not been measured yet,
// and WALL_enter then tries again.
WallStepAverage g_wallStep;

namespace {

using Animation::Sequence;

constexpr const char* kStand = "SP_WALL_BASE";
constexpr const char* kCringe = "SP_WALL_CRINGE";
constexpr const char* kJump = "SP_WALL_JUMP";
constexpr const char* kLegKick = "SP_WALL_JUMP_LEG_KICK";
// Steps are authored in one direction; WALLCMD_STEP_MIRRORED plays the same clips mirrored. The
// order here is the index that the step bag deals and that g_stepRefs uses, so the two arrays must
// stay in step.
constexpr const char* kSteps[5] = {"SP_WALL_LEFT", "SP_WALL_LEFT_B", "SP_WALL_LEFT_1", "SP_WALL_LEFT_2", "SP_WALL_LEFT_3"};

// Blend time for the stand loop and locomotion, and for a reaction whose motion record gives no
// blend ticks.
constexpr float kBlend = 6.0f;
constexpr int32_t kBreakUpDelay = 10;
constexpr int32_t kRunnerTick = 2;         // the runner roll's tick of phase 1
constexpr int32_t kRunnerChance = 25;      // in SIMRAND_range(0, 100): 25 in 101
constexpr int32_t kCringeChance = 20;      // a jump becomes a cringe: 20 in 101
constexpr float kEndMarkReach = 960.0f;    // the end player is marked only this near the reference end
constexpr float kStickDeflection = 0.5f;
// stepCount stays between -2 and 2: WALLCMD_STEP lowers it by one, the mirrored step raises it by
// one.
constexpr int32_t kMaxSteps = 2;

// Settling leads to standing, and standing and reacting alternate while the free kick lasts.
// Breaking up can be entered from the other three and leads out of the state; WALL_update handles
// it in its default case.
enum : int32_t { kPhaseSettling = 0, kPhaseStanding = 1, kPhaseReacting = 2, kPhaseBreakingUp = 3 };

// One set for both sides. The order left in a bag affects later deals, so the bags are part of the
// hashed simulation state.
ShuffleBag g_bags[WALLBAG_COUNT];
// The side-step clips of the bank last loaded (CARRIER_sequenceRef, 0 when absent).
uint32_t g_stepRefs[5];

int32_t now() { return g_aiEngine.matchTick; }
int32_t stateOf(const AiPlayer* p) { return p->actionState.state; }
bool inWall(const AiPlayer* p) { return p != nullptr && stateOf(p) == ACTIONSTATE_WALL; }

Sequence* byName(const char* name) {
  Animation::SequenceBank* bank = Animation::g_globalSequenceBank;
  return bank != nullptr ? bank->FindByName(name) : nullptr;
}

// Variant n of the named clip (its head when it has no such variant).
Sequence* variantOf(const char* name, int32_t n) {
  Sequence* s = byName(name);
  if (s == nullptr) return nullptr;
  Sequence* v = n >= 0 && n < s->GetVariantCount() ? s->GetVariant(n) : nullptr;
  return v != nullptr ? v : s;
}

const Vec3& wallCentre() { return g_setPieceRestart.wall[1]; }
int32_t setPlayKind() { return g_setPieceRestart.setPlay != nullptr ? g_setPieceRestart.setPlay->header[0] : -1; }

// The side that defends the free kick: the one opposing the restart side.
int32_t defendingSide(const AiPlayer* p) {
  // The restart team decides, not the player passed in. He supplies the side only when no restart
  // team is set, and side 0 is the last resort.
  const int32_t r = g_aiEngine.restartTeam;
  if (r == 0 || r == 1) return 1 - r;
  return p != nullptr && p->team != nullptr ? p->team->index : 0;
}

// Visits in team order. Callbacks that draw random numbers depend on this order: visiting the
// players differently would give them different delays and change the simulation.
template <typename Fn>
void forEachInWall(int32_t side, Fn fn) {
  const AiTeam* t = TEAM_get(side);
  if (t == nullptr) return;
  for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i)
    if (AiPlayer* q = t->players[i]; inWall(q)) fn(q);
}

float dist3(const Vec3& a, const Vec3& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Headings here are in turns, so 0.25 is a quarter turn. The animated body's heading is preferred
// to the actor's because the clips turn the body.
float facingOf(const AiPlayer* p) {
  if (const Animation::MatchActor* a = ACTION_actor(p)) return ANGLE_wrap(a->GetHeading());
  return ANGLE_wrap(p->actor->heading);
}

// Whether a wall player of the side has a human controller.
bool wallHasHuman(int32_t side) {
  bool any = false;
  forEachInWall(side, [&any](AiPlayer* q) { any = any || q->controller != nullptr; });
  return any;
}

bool sideHasHuman(int32_t side) {
  const AiTeam* t = TEAM_get(side);
  return t != nullptr && t->humanCount > 0;
}

// The wall player nearest the wall centre (3-D; ties to the first found).
bool nearestToCentre(const AiPlayer* p) {
  // Also used to pick one player to act for the whole wall, so that the runner roll, the log line
  // and the hand-over to a human are not repeated by each member. A player who is not in the wall
  // never matches.
  const AiPlayer* best = nullptr;
  float bestD = 0.0f;
  forEachInWall(p->team->index, [&](AiPlayer* q) {
    const float d = dist3(*q->Position(), wallCentre());
    if (best == nullptr || d < bestD) {
      best = q;
      bestD = d;
    }
  });
  return best == p;
}

// A human may take over the wall: his side has a human, and the free kick is direct or its taker
// stands in FREEKICK_TAKER (without a recorded taker the kicking side's first player in 42 to 45).
bool takerReady(const AiPlayer* p) {
  if (!sideHasHuman(p->team->index)) return false;
  if (setPlayKind() == 1) return true;
  const AiPlayer* taker = g_setPieceRestart.kickTaker;
  if (taker == nullptr) {
    const AiTeam* t = TEAM_get(g_aiEngine.restartTeam);
    for (int32_t i = 0; t != nullptr && i < TEAM_countedPlayers(t) && taker == nullptr; ++i) {
      const AiPlayer* q = t->players[i];
      // The range test relies on the numeric order of the action states; a state inserted between
      // these two would be taken for a kicker as well.
      if (q != nullptr && stateOf(q) >= ACTIONSTATE_KEEPER_SET_PIECE_KICK && stateOf(q) <= ACTIONSTATE_FREEKICK_WAIT)
        taker = q;
    }
  }
  return taker != nullptr && stateOf(taker) == ACTIONSTATE_FREEKICK_TAKER;
}

// Moves the three wall points along a heading.
void shiftWallLine(float distance, float heading) {
  for (Vec3& v : g_setPieceRestart.wall) {
    Vec3 moved{};
    MATH_pointAtHeading(&v, distance, heading, &moved);
    v = moved;
  }
}

bool isSideStep(const Sequence* s) {
  if (s == nullptr) return false;
  const uint32_t ref = CARRIER_sequenceRef(s);
  // Empty entries are skipped because a clip without a reference also yields 0 and would match
  // them. The names are tried afterwards, for a table that was filled before the bank held the
  // clips.
  for (uint32_t r : g_stepRefs)
    if (r != 0 && r == ref) return true;
  for (const char* name : kSteps)
    if (byName(name) == s) return true;
  return false;
}

Animation::InstanceRef* onAnimEnd(Animation::InstanceRef* result, Animation::ActorAnim*, Animation::InstanceRef* pending,
                                  float* heading, float* blendTime, int32_t*, Animation::NextHandler* next, void* object);
Animation::InstanceRef* onBreakUpAnimEnd(Animation::InstanceRef* result, Animation::ActorAnim*, Animation::InstanceRef*,
                                         float*, float*, int32_t*, Animation::NextHandler*, void* object);

// Starts (or restarts from 0) the stand loop at the heading to the ball.
void playStandLoop(AiPlayer* p) {
  // Does nothing without an animated body or a stand clip. The clip is not looped by the player
  // itself: onAnimEnd starts it again each time it ends.
  Animation::MatchActor* a = ACTION_actor(p);
  Sequence* s = CARRIER_sequence(WALL_view(p)->standSequence);
  if (a == nullptr || s == nullptr) return;
  const float heading = ANGLE_headingXZ(p->Position(), &g_ballSim.livePos);
  a->PlayClip(s, heading, 1.0f, 0.0f, kBlend, false, &onAnimEnd, p, 0, 0, 0);
}

// The body goes on with the player's locomotion move group.
void resumeLocomotion(AiPlayer* p) { ACTION_playMoveGroup(p, ACTION_groupOf(p->actor->locomotionGroup), kBlend); }

// A reaction is over: a side step leaves the body exactly at its step from the wall spot, so that the
// steps never drift, and the player stands again.
void finishReaction(AiPlayer* p, bool wasSideStep) {
  // The command is still set here because playReaction leaves it in place while the clip runs;
  // that tells a step from other reactions and keeps the wall busy until now.
  WallScratch* w = WALL_view(p);
  if (wasSideStep && (w->pendingCommand == WALLCMD_STEP || w->pendingCommand == WALLCMD_STEP_MIRRORED)) {
    Vec3 at{};
    // The offset is measured from the original spot, not from where the clip ended. With stepCount
    // -2 and a step length of 30 he is put 60 units from wallSpot, against the step direction.
    // Subtracting stepHeading turns the clip's own direction into one relative to his facing.
    MATH_pointAtHeading(&w->wallSpot, static_cast<float>(w->stepCount) * g_wallStep.stepLength,
                        ANGLE_wrap(facingOf(p) - g_wallStep.stepHeading), &at);
    at.y = 0.0f;
    SETPIECE_placeAtSlot(p, &at);
  }
  w->pendingCommand = WALLCMD_NONE;
  p->actionState.ticksInState = 0;
  p->actionState.phase = kPhaseStanding;
}

Animation::InstanceRef* onAnimEnd(Animation::InstanceRef* result, Animation::ActorAnim*, Animation::InstanceRef* pending,
                                  float* heading, float* blendTime, int32_t*, Animation::NextHandler* next, void* object) {
  result->Reset();
  auto* p = static_cast<AiPlayer*>(object);
  if (p == nullptr) return result;
  // He has left the wall or the free kick is over, so the stand loop must not start again; the
  // body is given back to locomotion instead.
  if (!inWall(p) || g_aiEngine.gameState != AI_GS_FREEKICK) {
    resumeLocomotion(p);
    return result;
  }
  WallScratch* w = WALL_view(p);
  const Sequence* finished = pending != nullptr && *pending ? (*pending)->GetSequence() : nullptr;
  Sequence* stand = CARRIER_sequence(w->standSequence);
  // The end of the stand loop itself changes no phase. This must come before the new instance is
  // set up, because a finished side step moves the player and the heading to the ball is taken
  // from his new position.
  if (finished == nullptr || finished != stand) finishReaction(p, isSideStep(finished));
  // The stand loop starts again from 0 (it loops, or follows the reaction).
  Animation::CannedSequence* c = stand != nullptr ? Animation::SEQ_asCanned(stand) : nullptr;
  if (c != nullptr && Animation::SEQ_makeInstance<Animation::CannedSequenceInstance>(result, c, 1.0f, 0.0f, false)) {
    *heading = ANGLE_headingXZ(p->Position(), &g_ballSim.livePos);
    *blendTime = kBlend;
    // Without naming itself as the next handler the loop would end after one more pass.
    next->handler = &onAnimEnd;
  }
  return result;
}

Animation::InstanceRef* onBreakUpAnimEnd(Animation::InstanceRef* result, Animation::ActorAnim*, Animation::InstanceRef*,
                                         float*, float*, int32_t*, Animation::NextHandler*, void* object) {
  result->Reset();
  auto* p = static_cast<AiPlayer*>(object);
  if (p != nullptr && inWall(p)) resumeLocomotion(p);
  return result;
}

// The runner roll of a computer side and the human's shuffle, while no command waits.
void updateControl(AiPlayer* p) {
  WallScratch* w = WALL_view(p);
  if (w->pendingCommand != WALLCMD_NONE) return;
  const int32_t side = p->team->index;
  const int32_t kind = setPlayKind();
  // The tick test is an equality, so the roll comes once per stay in the standing phase, and again
  // after a reaction has reset the counter. The random draw stands last so that it is made only
  // when the other conditions hold; moving it forward would shift the later random numbers.
  if (!sideHasHuman(side) && p->actionState.ticksInState == kRunnerTick && nearestToCentre(p) &&
      (kind == SETPLAY_DIRECT_FREE_KICK || kind == SETPLAY_INDIRECT_FREE_KICK) && SIMRAND_range(0, 100) < kRunnerChance)
    WALL_sendRunner(side);
  if (p->controller == nullptr || AiPlayer::GetStickMagnitude(p) <= kStickDeflection) return;
  const float facing = facingOf(p);
  float d = facing;
  // With no usable direction the stick counts as pointing straight ahead, which gives a relative
  // angle of 0 and no step.
  if (!CONTROLLER_getStickDirection(p->controller, &d)) d = facing;
  const float rel = ANGLE_wrap(d - facing);
  // The stick must point sideways, between 45 and 135 degrees off his facing. Facing 0.4 with the
  // stick at -0.4 differs by -0.8, which wraps to 0.2 and asks for WALLCMD_STEP.
  const bool one = rel > 0.125f && rel < 0.375f && w->stepCount > -kMaxSteps;
  const bool other = rel < -0.125f && rel > -0.375f && w->stepCount < kMaxSteps;
  if (!one && !other) return;
  const int32_t c = rel > 0.0f ? WALLCMD_STEP : WALLCMD_STEP_MIRRORED;
  // If the wall is busy the command is refused, and the wall line must then stay where it is.
  if (!WALL_issueCommand(p, c, 0)) return;
  // The sign follows stepCount, which falls for WALLCMD_STEP. The line moves at once, although the
  // bodies follow after their own random delays.
  const float length = c == WALLCMD_STEP ? -g_wallStep.stepLength : g_wallStep.stepLength;
  shiftWallLine(length, ANGLE_wrap(facing - g_wallStep.stepHeading));
}

// Plays the command that has come due.
void playReaction(AiPlayer* p) {
  WallScratch* w = WALL_view(p);
  bool mirror = false;
  Sequence* s = WALL_pickReaction(p, w->pendingCommand, &mirror);
  // No clip fits, for example because he is already at his step limit. Dropping the command frees
  // the wall for the next one.
  if (s == nullptr) {
    w->pendingCommand = WALLCMD_NONE;
    return;
  }
  p->actionState.ticksInState = 0;
  p->actionState.phase = kPhaseReacting;
  Animation::MatchActor* a = ACTION_actor(p);
  if (a == nullptr) {
    // Without an animated body the reaction takes no time.
    finishReaction(p, isSideStep(s));
    return;
  }
  const Animation::MotionRecord* m = s->GetMotionRecord();
  const float blend = m != nullptr && m->blendTicks != 0 ? static_cast<float>(m->blendTicks) : kBlend;
  a->PlayClip(s, a->GetHeading(), 1.0f, 0.0f, blend, mirror, &onAnimEnd, p, 0, 0, 0);
  // If the body did not take the clip, its end callback cannot be relied on to finish the
  // reaction, and the reacting phase does nothing per tick, so he is returned to standing here.
  if (a->GetCurrentSequence() != s) finishReaction(p, false);
}

// The play log notes each wall as it stands.
void logWall(const AiPlayer* p) {
  int32_t count = 0;
  forEachInWall(p->team->index, [&count](AiPlayer*) { ++count; });
  const float d = std::sqrt(MATH_distSqXZ(&g_ballSim.livePos, &wallCentre()));
  STOPPAGE_playLog(1, "wall of %d by side %d, %.0f from the ball", static_cast<int>(count), static_cast<int>(p->team->index),
                   static_cast<double>(d));
}

void handOverToHuman(AiPlayer* p) {
  const int32_t side = p->team->index;
  // At entry the wall line is not measured yet: the set-up does that once the whole wall stands.
  if (p->actionState.phase == kPhaseSettling && p->actionState.ticksInState == 0) return;
  // Once a human controls one of the wall's players the first test stops further hand-overs; until
  // then only the player nearest the centre can be given over.
  if (wallHasHuman(side) || !takerReady(p) || !nearestToCentre(p)) return;
  CONTROL_giveToPlayer(p->team->restartControlCount + 1, p);
}

}  // namespace

// Overlays the player's shared work area, so the result has meaning only while he is in
// ACTIONSTATE_WALL.
WallScratch* WALL_view(AiPlayer* p) { return reinterpret_cast<WallScratch*>(p->scratch); }
static_assert(sizeof(WallScratch) <= ACTION_SCRATCH_BYTES, "the wall's view fits the work area");

// ---------------------------------------------------------------------------------------------------
// Bags, clips and tables

int32_t WALL_deal(int32_t which) {
  // Deals without repeats until the bag is empty, taking entries from the end. A bag of 4 is
  // shuffled on the first deal, hands out its last entry and keeps 3; the fifth deal shuffles
  // again. An unknown bag yields 0 and draws nothing.
  if (which < 0 || which >= WALLBAG_COUNT) return 0;
  ShuffleBag& b = g_bags[which];
  if (b.count <= 0) {
    if (which == WALLBAG_CRINGE) {
      if ((SIMRAND_get() & 1) == 0) std::swap(b.entries[0], b.entries[1]);
    } else {
      // A swap from the top down with a random entry at or below it. It uses size - 1 random
      // numbers, so a changed bag size also changes the random sequence of the match.
      for (int32_t i = b.size - 1; i >= 1; --i) std::swap(b.entries[i], b.entries[SIMRAND_get() % (i + 1)]);
    }
    b.count = b.size;
  }
  return b.entries[--b.count];
}

void WALL_resetBags() {
  const int32_t sizes[WALLBAG_COUNT] = {4, 2, 5, 5};
  for (int32_t i = 0; i < WALLBAG_COUNT; ++i) {
    // Count 0 makes the first deal shuffle. The five entries are filled in whatever the size;
    // those at or past the size are never dealt.
    g_bags[i] = ShuffleBag{0, sizes[i], {0, 1, 2, 3, 4}};
  }
}

void WALL_computeStepAverage() {
  float sx = 0.0f, sz = 0.0f;
  int32_t found = 0;
  for (int32_t i = 0; i < 5; ++i) {
    Sequence* s = byName(kSteps[i]);
    g_stepRefs[i] = CARRIER_sequenceRef(s);
    const Animation::CannedSequence* c = s != nullptr ? Animation::SEQ_asCanned(s) : nullptr;
    // A missing clip, or one that is not canned, is left out of both the sum and the divisor.
    if (c == nullptr) continue;
    float distance = 0.0f, direction = 0.0f;
    c->GetDisplacement(0.0f, c->GetEndTime(), 0.0f, false, &distance, &direction);
    // The steps are averaged as vectors: headings either side of the half turn would not average.
    float sn = 0.0f, cs = 0.0f;
    MATH_sinCos(direction * 6.2831853f, &sn, &cs);
    sx += distance * sn;
    sz += distance * cs;
    ++found;
  }
  // Cleared before the early return, so a bank without step clips leaves a length of 0 and not the
  // values of an earlier bank.
  g_wallStep = WallStepAverage{};
  if (found == 0) return;
  sx /= static_cast<float>(found);
  sz /= static_cast<float>(found);
  // Two steps of length 10 at headings 0.49 and -0.49 add up to a mean of about 9.98 at half a
  // turn; averaging the headings as numbers would have given 0, the opposite direction.
  g_wallStep.stepLength = std::sqrt(sx * sx + sz * sz);
  g_wallStep.stepHeading = g_wallStep.stepLength > 0.0f ? MATH_atan2(sx, sz) : 0.0f;
}

void WALL_hashRecords(StateHasher& h) {
  // The entries are hashed as well as the count, since a shuffle starts from the order the
  // previous one left. The size is fixed at reset.
  for (const ShuffleBag& b : g_bags) {
    h.I32(b.count);
    for (int32_t e : b.entries) h.I32(e);
  }
  h.F32(g_wallStep.stepLength);
  h.F32(g_wallStep.stepHeading);
  h.Vec(g_chargerSlot);
}

void WALL_init() {
  WALL_resetBags();
  WALL_computeStepAverage();
}

void WALL_matchStart() {
  // Both events share one handler, which tells them apart by id. Resetting the bags afterwards
  // keeps one match's leftover order from affecting the next.
  MATCHEVENT_register(MEV_BALL_STRUCK, MATCHEVENT_RECORD_SIZE, &WALL_onMatchEvent);
  MATCHEVENT_register(MEV_FREE_KICK_RUN_UP, MATCHEVENT_RECORD_SIZE, &WALL_onMatchEvent);
  WALL_resetBags();
}

// ---------------------------------------------------------------------------------------------------
// The state

void WALL_enter(AiPlayer* p) {
  if (p == nullptr || p->team == nullptr || p->actor == nullptr) return;
  AiPlayer::SetActionState(p, ACTIONSTATE_WALL, false, 0, 0);
  WallScratch* w = WALL_view(p);
  w->pendingCommand = WALLCMD_NONE;
  const RestartStep* slot = RESTART_getPlayerSlot(p);
  // A player without a restart slot forms the wall where he stands. The spot is kept on the ground
  // because the later side steps are measured from it.
  w->wallSpot = slot != nullptr ? slot->position : *p->Position();
  w->wallSpot.y = 0.0f;
  w->willJump = 0;
  // -1 means not marked yet; the marks are given out at the first jump request.
  w->endMark = -1;
  // Neighbouring wall players stand differently: the variants come from one deal.
  w->standSequence = CARRIER_sequenceRef(variantOf(kStand, WALL_deal(WALLBAG_STAND)));
  SETPIECE_placeAtSlot(p, &w->wallSpot);
  if (g_wallStep.stepLength == 0.0f) WALL_computeStepAverage();
  // The first update runs in the entry tick, so a wall that needs no set-up already stands and
  // plays its loop at the end of this call.
  WALL_update(p);
}

void WALL_update(AiPlayer* p) {
  if (p == nullptr || p->team == nullptr || p->actor == nullptr) return;
  WallScratch* w = WALL_view(p);
  PlayerActionState& s = p->actionState;
  handOverToHuman(p);
  // The wall holds for a short while after the free kick ends. If the game state changes at tick
  // 500 the due tick becomes 510, and at 510 the phase changes and the switch below already
  // handles it. A breakUpTick of 0 means not scheduled.
  if (g_aiEngine.gameState != AI_GS_FREEKICK && s.phase != kPhaseBreakingUp) {
    if (w->breakUpTick == 0) {
      w->breakUpTick = now() + kBreakUpDelay;
    } else if (now() >= w->breakUpTick) {
      s.ticksInState = 0;
      s.phase = kPhaseBreakingUp;
    }
  }
  switch (s.phase) {
    case kPhaseSettling:
      if (s.ticksInState == 1) playStandLoop(p);
      // Settling lasts until neither side has a restart taker on his way and the set-up flag is
      // clear.
      if (!TEAM_hasRestartTaker(0) && !TEAM_hasRestartTaker(1) && (g_aiEngine.matchFlags & AI_MF_RESTART_SETUP) == 0) {
        // A wall that stands before its second tick (no set-up running) still starts its stand loop.
        if (s.ticksInState < 1) playStandLoop(p);
        s.phase = kPhaseStanding;
        s.ticksInState = 0;
        if (nearestToCentre(p)) logWall(p);
      }
      break;
    case kPhaseStanding:
      ACTION_facePoint(p, &g_ballSim.livePos);
      updateControl(p);
      // Due ticks differ from player to player, so the wall does not react as one body. A due tick
      // in the past is acted on at once.
      if (w->pendingCommand != WALLCMD_NONE && now() >= w->commandDueTick) playReaction(p);
      break;
    // The clip's end callback brings him back to standing; nothing has to be done per tick.
    case kPhaseReacting: break;
    default: {
      Animation::MatchActor* a = ACTION_actor(p);
      // Replacing the handler stops the stand loop from being renewed. The clip in progress runs
      // out, the new handler resumes locomotion, and he goes to open play once no clip is running.
      if (a != nullptr) a->SetEventHandler(&onBreakUpAnimEnd, p);
      if (a == nullptr || a->inClip == 0) AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, false, 0, 0);
      break;
    }
  }
}

void WALL_exit(AiPlayer* p) {
  Animation::MatchActor* a = ACTION_actor(p);
  if (a == nullptr) return;
  // The handler is removed before the state is left so that a later clip end does not call back
  // into the wall's code for this player.
  a->SetEventHandler(nullptr, nullptr);
  if (a->inClip != 0) resumeLocomotion(p);
}

// ---------------------------------------------------------------------------------------------------
// Commands

bool WALL_issueCommand(AiPlayer* p, int32_t c, int32_t delay) {
  if (p == nullptr || p->team == nullptr) return false;
  // A charge is run by a player outside the wall, so it skips the busy test and leaves the wall's
  // commands alone.
  if (c == WALLCMD_CHARGE) return WALL_sendRunner(p->team->index);
  const int32_t side = defendingSide(p);
  bool busy = false;
  forEachInWall(side, [&busy](AiPlayer* q) { busy = busy || WALL_view(q)->pendingCommand != WALLCMD_NONE; });
  // One busy player blocks the command for the whole wall. WALL_reactToKick depends on this: it
  // issues the jump once per player, the first call sets it for everyone, and the following calls
  // are refused.
  if (busy) return false;
  forEachInWall(side, [c, delay](AiPlayer* q) {
    WallScratch* w = WALL_view(q);
    w->pendingCommand = c;
    w->commandDueTick = now() + delay;
    switch (c) {
      case WALLCMD_JUMP_REQUEST:
        // The first player without a mark causes the marking of the whole wall. The request itself
        // only sets willJump and clears the command, so it does not make the wall busy; the jump
        // follows at the kick.
        if (w->endMark == -1) WALL_assignEndMarks();
        w->pendingCommand = WALLCMD_NONE;
        w->willJump = 1;
        w->commandDueTick = 0;
        break;
      case WALLCMD_JUMP:
        // Each player rolls for himself. One who cringes instead keeps the wider delay of the
        // jump: the two draws below add 0 to 14 and 0 to 5 ticks, so with no delay at tick 1000 he
        // is due between 1000 and 1019.
        if (SIMRAND_range(0, 100) < kCringeChance) w->pendingCommand = WALLCMD_CRINGE;
        w->commandDueTick += SIMRAND_get() % 15;
        w->commandDueTick += SIMRAND_get() % 6;
        break;
      case WALLCMD_CRINGE: w->commandDueTick += SIMRAND_get() % 6; break;
      case WALLCMD_STEP:
      case WALLCMD_STEP_MIRRORED: w->commandDueTick += SIMRAND_get() % 25; break;
      default: break;
    }
  });
  // True means the command was accepted, even if no player stands in the wall to take it.
  return true;
}

void WALL_assignEndMarks() {
  const Vec3& reference = wallCentre().z >= 0.0f ? g_setPieceRestart.wall[2] : g_setPieceRestart.wall[3];
  AiPlayer* nearest = nullptr;
  AiPlayer* farthest = nullptr;
  float nearD = 0.0f, farD = 0.0f;
  for (int32_t side = 0; side < 2; ++side)
    forEachInWall(side, [&](AiPlayer* q) {
      WallScratch* w = WALL_view(q);
      // Players who already have a mark keep it, so a repeated call affects only newcomers. Mark 0
      // is an ordinary place, 1 the near end and 2 the far end.
      if (w->endMark != -1) return;
      w->endMark = 0;
      const float d = dist3(*q->Position(), reference);
      if (nearest == nullptr || d < nearD) {
        nearest = q;
        nearD = d;
      }
      if (farthest == nullptr || d > farD) {
        farthest = q;
        farD = d;
      }
    });
  // When the nearest player is 960 or more away he keeps mark 0, but the farthest is still marked.
  if (nearest != nullptr && nearD < kEndMarkReach) WALL_view(nearest)->endMark = 1;
  // A wall of one has no far end.
  if (farthest != nullptr && farthest != nearest) WALL_view(farthest)->endMark = 2;
}

Sequence* WALL_pickReaction(AiPlayer* p, int32_t c, bool* mirror) {
  WallScratch* w = WALL_view(p);
  *mirror = false;
  switch (c) {
    case WALLCMD_CRINGE: {
      Sequence* s = variantOf(kCringe, WALL_deal(WALLBAG_CRINGE));
      *mirror = (SIMRAND_get() & 1) != 0;
      return s;
    }
    case WALLCMD_JUMP: {
      const int32_t g = WALL_getGoalSide();
      // Only the end player on the goal's side kicks a leg out, and the near end uses the mirrored
      // clip. This path draws no random numbers, while the ordinary jump below deals a variant and
      // then draws the mirroring.
      if ((g < 0 && w->endMark == 1) || (g > 0 && w->endMark == 2)) {
        if (Sequence* s = byName(kLegKick)) {
          *mirror = g < 0;
          return s;
        }
      }
      Sequence* s = variantOf(kJump, WALL_deal(WALLBAG_JUMP));
      *mirror = (SIMRAND_get() & 1) != 0;
      return s;
    }
    case WALLCMD_STEP:
    case WALLCMD_STEP_MIRRORED: {
      const bool mirrored = c == WALLCMD_STEP_MIRRORED;
      // Tests this player's own count: at -2 the plain step is refused, at 2 the mirrored one.
      if (mirrored ? w->stepCount > kMaxSteps - 1 : w->stepCount < 1 - kMaxSteps) return nullptr;
      const int32_t n = WALL_deal(WALLBAG_STEP);
      Sequence* s = CARRIER_sequence(g_stepRefs[n]);
      if (s == nullptr) s = byName(kSteps[n]);
      if (s == nullptr) return nullptr;
      // Counted only once a clip has been found, so a failed step leaves his place unchanged.
      // finishReaction uses the new count to place him.
      w->stepCount += mirrored ? 1 : -1;
      *mirror = mirrored;
      return s;
    }
    default: return nullptr;
  }
}

int32_t WALL_goalSideOf(const Vec3& s, const Vec3& w, const Vec3& g) {
  // A cross product on the ground plane; heights are ignored. With the ball at (0, 0), the goal at
  // z 100 and the wall at (2, 10), k is 200 and the result 1; with the wall at (-2, 10) it is -200
  // and the result -1.
  const float k = (g.x - s.x) * (s.z - w.z) - (g.z - s.z) * (s.x - w.x);
  // The tolerance guards one side only: a wall in line with the goal counts on the near-end side, so
  // that its marked end still kicks a leg out; only k at the tolerance itself has no side.
  if (k > 0.001f) return 1;
  if (k < 0.001f) return -1;
  return 0;
}

int32_t WALL_getGoalSide() {
  const Vec3& s = g_aiEngine.restartSpot;
  // The goal is the one in the half where the free kick is taken; a spot exactly on the halfway
  // line takes the negative end.
  const Vec3 g{0.0f, 0.0f, s.z > 0.0f ? g_fieldGeometry.halfLength : -g_fieldGeometry.halfLength};
  return WALL_goalSideOf(s, wallCentre(), g);
}

// ---------------------------------------------------------------------------------------------------
// The kick and the runner

void WALL_reactToKick(AiPlayer* kicker, int32_t kind, int32_t delay) {
  if (kicker == nullptr || kicker->team == nullptr || kicker->team->opponent == nullptr) return;
  AiTeam* t = kicker->team->opponent;
  const int32_t side = t->index;
  for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
    AiPlayer* q = t->players[i];
    if (q == nullptr) continue;
    if (inWall(q)) {
      WallScratch* w = WALL_view(q);
      // A wall in human hands jumps only if the jump was requested beforehand; other walls jump
      // without a request. The kinds other than 1 and 4 cause no jump.
      if ((kind == 1 || kind == 4) && (w->willJump != 0 || !wallHasHuman(side) || !sideHasHuman(side)))
        WALL_issueCommand(q, WALLCMD_JUMP, delay);
      // The request is used up by this kick whatever its kind, so it cannot carry over to a later
      // one.
      w->willJump = 0;
    } else if (stateOf(q) == ACTIONSTATE_WALL_CHARGER && delay == 0) {
      WALLCHARGER_onKick(q, kind);
    }
  }
}

bool WALL_sendRunner(int32_t side) {
  AiTeam* t = TEAM_get(side);
  if (t == nullptr) return false;
  const Vec3& ball = g_ballSim.livePos;
  const Vec3& centre = wallCentre();
  const float a = ANGLE_headingXZ(&ball, &centre);
  // A side with a human may call a charger from fifty times as far as a computer side.
  const float limit = sideHasHuman(side) ? 48000.0f : 960.0f;
  AiPlayer* best = nullptr;
  float bestD = 0.0f;
  for (int32_t i = 1; i < TEAM_countedPlayers(t); ++i) {
    AiPlayer* q = t->players[i];
    if (q == nullptr || q->actor == nullptr || q->role == 0) continue;
    // One charger at a time: meeting one ends the search without a start, even if a candidate was
    // already found.
    if (stateOf(q) == ACTIONSTATE_WALL_CHARGER) return false;
    if (inWall(q) || std::fabs(q->Position()->z) < std::fabs(ball.z)) continue;
    // He must stand behind the wall as seen from the ball, within 60 degrees of the line from the
    // ball through the centre. The wrap matters near the half turn: with the line at 0.45, a
    // player at -0.45 is only 0.1 off and is accepted.
    if (std::fabs(ANGLE_wrap(ANGLE_headingXZ(&centre, q->Position()) - a)) > 1.0f / 6.0f) continue;
    const float d = MATH_distSqXZ(q->Position(), &ball);
    if (d < limit * limit && (best == nullptr || d < bestD)) {
      best = q;
      bestD = d;
    }
  }
  if (best == nullptr) return false;
  STOPPAGE_playLog(1, "the wall of side %d sends %d/%d to charge", static_cast<int>(side), static_cast<int>(side),
                   static_cast<int>(best->index));
  WALLCHARGER_start(best);
  return true;
}

void WALL_onMatchEvent(int32_t id, void* payload) {
  if (payload == nullptr) return;
  // Only the kicker and the kick kind are read: both events carry at least those.
  const auto& r = *static_cast<const MatchEventRecord*>(payload);
  if (id == MEV_BALL_STRUCK) {
    // The handler is registered for ball strikes in general; this test keeps those that do not
    // take the free kick from making the wall jump.
    if (SETPIECE_isFreeKickUntouched()) WALL_reactToKick(r.player, r.flags, 0);
    return;
  }
  if (id != MEV_FREE_KICK_RUN_UP) return;
  int32_t contact = 0;
  if (const Animation::MatchActor* a = ACTION_actor(r.player)) {
    const Sequence* s = a->GetCurrentSequence();
    const Animation::SequenceEvent* e = nullptr;
    // Without a contact event the contact stays 0 and the delay becomes -25. Even with the longest
    // random addition of 19 the jump is then already due.
    if (s != nullptr && s->FindContactEvent(&e)) contact = static_cast<int16_t>(e->tick);
  }
  // Times the jump ahead of the strike. With contact at tick 40 of a clip just started the delay
  // is 15, and the random additions put the jumps between ticks 15 and 34, that is 25 to 6 ticks
  // before the ball is hit.
  WALL_reactToKick(r.player, r.flags, contact - 25);
}

// ---------------------------------------------------------------------------------------------------
// The human's buttons

void WALL_jump(AiPlayer* p) { WALL_issueCommand(p, WALLCMD_JUMP_REQUEST, 0); }
// The result is dropped: when no player suits, or a charger is already out, the button has no
// effect.
void WALL_charge(AiPlayer* p) { WALL_issueCommand(p, WALLCMD_CHARGE, 0); }
