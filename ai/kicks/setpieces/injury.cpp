#include "ai/kicks/setpieces/injury.h"

#include "ai/actions/interface.h"
#include "ai/actions/states/open_play.h"
#include "ai/kicks/buttons/kick_buttons.h"
#include "ai/kicks/commands/power_up.h"
#include "ai/kicks/interface.h"
#include "ai/kicks/stoppages/situations.h"
#include "animation/match_actor.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "match/analysis/stats.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/core/geometry.h"
#include "match/determinism/random.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "match/rules/clock.h"
#include "match/squads/team_sheet.h"

namespace {

Tunable<int32_t> kInjuryPercentage{"INJURY_PERCENTAGE", 0, "per cent of contacts that hurt at all (winded or injured)"};
Tunable<int32_t> kChanceOfWinding{"INJURY_CHANCE_OF_WINDING", 0,
                                  "times the victim's energy: per cent of hurting contacts that only wind him"};

constexpr int32_t kRunOnAfter = 15;       // a called run starts this many ticks into a fall at the latest
constexpr int32_t kHoldTicks = 200;       // DOWN_HOLD keeps a player down this long
constexpr int32_t kHoldEndsInjury = 5;    // DOWN_HOLD's phase set from outside: the hold and the injury end
constexpr float kScriptedBlend = 8.0f;    // SCRIPTED_ANIM's blend into its clip, ticks
constexpr uint8_t kLeavingReason = 1;     // the switch reason of a controller leaving a held player
constexpr int32_t kRumbleKind = 5, kRumbleTicks = 25;

int32_t now() { return g_aiEngine.matchTick; }

void playOn(AiPlayer* p) { AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, false, 0, 0); }

// The canned clip of the global bank that SCRIPTED_ANIM's first argument names; null for any other index.
const Animation::CannedSequence* scriptedClip(const AiPlayer* p) {
  const Animation::SequenceBank* bank = Animation::g_globalSequenceBank;
  if (bank == nullptr) return nullptr;
  const Animation::Sequence* s = bank->At(p->actionState.argA & 0xffff);
  return s != nullptr && s->GetKind() == 1 ? static_cast<const Animation::CannedSequence*>(s) : nullptr;
}

// The body still plays the clip (it is the current sequence and short of its end).
bool stillPlaying(const AiPlayer* p, const Animation::CannedSequence* s) {
  const Animation::MatchActor* a = ACTION_actor(p);
  return a != nullptr && s != nullptr && a->GetCurrentSequence() == s && a->GetSequenceTime() < s->GetEndTime();
}

// The victim stands between his own goal line and his side's third line.
bool inOwnThird(const AiPlayer* v) {
  const int32_t side = v->team != nullptr ? v->team->side & 1 : 0;
  const bool beyond = v->Position()->z - g_fieldGeometry.thirdLineZ[side] >= 0.0f;
  return side == 1 ? beyond : !beyond;
}

int32_t shownSecond() {
  int32_t shown = 0, added = 0;
  MATCH_getClock(&shown, &added);
  return shown;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// FALLEN and WINDED

void FALLEN_update(AiPlayer* p) {
  if (p == nullptr) return;
  if (p->role == 0) {
    // A goalkeeper gets up at once and plays as a goalkeeper.
    AiPlayer::SetActionState(p, ACTIONSTATE_KEEPER_PLAY, true, 0, 0);
    return;
  }
  PlayerActionState& s = p->actionState;
  if (s.phase == 0) {
    p->remainingMoveTicks = s.argA;
    BALL_release(p, true);
    BallSim& b = g_ballSim;
    if (b.lastToucher == p) BALL_setLastToucher(nullptr);
    if (b.animHolder == p) b.animHolder = nullptr;
    s.ticksInState = 0;
    s.phase = 1;
  } else if (s.phase > 1) {
    playOn(p);
    return;
  }
  if (p->runOrder.runOn != 0 && s.ticksInState >= kRunOnAfter) {
    KICKBTN_startSupportRun(p);
    return;
  }
  if (s.state == ACTIONSTATE_WINDED && s.argB != 0) p->playerCollision = s.startTick + s.argB < now();
  if (p->remainingMoveTicks > 0) {
    // He stands while his move plays out.
    AiPlayer::SetMoveTarget(p, p->Position());
    return;
  }
  if (p->runOrder.runOn != 0) {
    KICKBTN_startSupportRun(p);
    return;
  }
  // After a goal (game state 13) he walks back with the others.
  AiPlayer::SetActionState(p, g_aiEngine.gameState == AI_GS_SETPIECE_C ? ACTIONSTATE_IDLE_WALK : ACTIONSTATE_PLAY,
                           false, 0, 0);
}

// ---------------------------------------------------------------------------------------------------
// DOWN_HOLD

void DOWNHOLD_update(AiPlayer* p) {
  if (p == nullptr) return;
  PlayerActionState& s = p->actionState;
  switch (s.phase) {
    case 0:
      if (p->controller != nullptr) CONTROL_moveFromLeavingPlayer(p, kLeavingReason);
      s.ticksInState = 0;
      s.phase = 1;
      return;
    case 1:
      if (s.ticksInState <= kHoldTicks) return;
      s.ticksInState = 0;
      s.phase = 2;
      playOn(p);
      return;
    case 2: playOn(p); return;
    case kHoldEndsInjury:
      p->injured = 0;
      playOn(p);
      return;
    default: return;  // phases 3 and 4 wait for whoever set them
  }
}

// ---------------------------------------------------------------------------------------------------
// SCRIPTED_ANIM

void SCRIPTEDANIM_update(AiPlayer* p) {
  if (p == nullptr) return;
  // No kick is powered up while he plays his clip, and the opposing keeper is told one is coming.
  if (p->team != nullptr) POWERUP_setPower(p->team->index, 0.0f);
  PlayerActionState& s = p->actionState;
  const Animation::CannedSequence* clip = scriptedClip(p);
  if (s.phase == 0) {
    BALL_release(p, true);
    AiPlayer::ClearDesignations(p);
    if (clip == nullptr) {
      // An index that names no canned clip of the bank has nothing to play.
      playOn(p);
      return;
    }
    if (Animation::MatchActor* a = ACTION_actor(p)) {
      // Started at the final heading less the clip's own turn, he ends facing the final heading.
      const float turn = clip->GetHeadingChange(0.0f, clip->GetEndTime(), false);
      const float heading = ANGLE_wrap(static_cast<float>(s.argB) / 1024.0f - turn);
      a->PlayClip(const_cast<Animation::CannedSequence*>(clip), heading, 1.0f, 0.0f, kScriptedBlend, false, nullptr,
                  nullptr, 0, 0, 0);
    }
    s.ticksInState = 0;
    s.phase = 1;
    return;
  }
  if (s.phase > 1) {
    playOn(p);
    return;
  }
  if (stillPlaying(p, clip)) return;
  AiPlayer::SetMoveTarget(p, p->Position());
  if (p->remainingMoveTicks != 0) return;
  playOn(p);
}

// ---------------------------------------------------------------------------------------------------
// The injury model

int32_t INJURY_rollOnContact(AiPlayer* challenger, AiPlayer* victim, int32_t* outFlag, int32_t* outSeverity) {
  if (challenger == nullptr || victim == nullptr) return INJURY_NONE;
  if (challenger->role == 0 || victim->role == 0) return INJURY_NONE;
  if (victim->injured != 0 || inOwnThird(victim)) return INJURY_NONE;
  if (SIMRAND_get() % 100 >= kInjuryPercentage.Get()) return INJURY_NONE;
  // Three more draws, always in this order, so that a match replays the same whatever the pointers.
  const int32_t wind = SIMRAND_get() % 100;
  const int32_t flag = SIMRAND_get();
  const int32_t severity = SIMRAND_get() % 100;
  if (outFlag != nullptr) *outFlag = flag % 100 > 81 ? 1 : 0;
  if (outSeverity != nullptr) *outSeverity = severity <= 4 ? 3 : severity < 25 ? 2 : 1;
  return static_cast<float>(kChanceOfWinding.Get()) * victim->energy > static_cast<float>(wind) ? INJURY_WINDED
                                                                                                 : INJURY_INJURED;
}

void INJURY_apply(int32_t type, AiPlayer* p, int32_t value, int32_t severity, int32_t timeOrValue, int32_t force) {
  if (p == nullptr || kInjuriesOption.Get() == 0 || TEAM_getMatchMode() != 0 || p->injured != 0) return;
  AiTeam* team = p->team;
  if (team != nullptr && team->injuryCount >= INJURY_MAX_PER_SIDE && force == 0) return;
  p->contactResult = type;
  const int32_t side = team != nullptr ? team->index : 0;
  if (type == INJURY_WINDED) {
    PLAYER_updateStamina(p, STAMINA_INJURY);
    STOPPAGE_playLog(1, "winded %d/%d", side, p->index);
    return;
  }
  if (type != INJURY_INJURED) return;
  if (team != nullptr) ++team->injuryCount;
  STOPPAGE_playLog(1, "injured %d/%d, severity %d", side, p->index, severity);
  p->injured = 1;
  AiPlayer::RefreshMaxSpeed(p);
  if (g_aiEngine.gameState == AI_GS_IN_PLAY) AiPlayer::Vibrate(p, kRumbleKind, 0.0f, kRumbleTicks);
  // His side's substitution logic asks for a replacement afresh.
  p->substitutionRequested = 0;
  if (TeamSheetPlayer* e = p->Entry()) {
    e->injurySeverity = severity;
    e->injuryKind = value;
    e->injured = 1;
  }
  MatchEventRecord e{};
  e.player = p;
  e.side = side;
  MATCHEVENT_fire(MEV_PLAYER_INJURED, &e);
  STATS_recordInjury(p, severity, timeOrValue);
}

void INJURY_applyAtClock(int32_t type, AiPlayer* p, int32_t value, int32_t severity) {
  INJURY_apply(type, p, value, severity, shownSecond(), 0);
}

void INJURY_applyFoulResult(int32_t result, AiPlayer* victim, int32_t severity, int32_t flag) {
  if (victim == nullptr || kInjuriesOption.Get() == 0 || victim->injured != 0) return;
  if (SITUATION_getActive() == SITUATION_RESTART_SETUP) return;
  INJURY_applyAtClock(result, victim, flag, severity);
  if (result == INJURY_WINDED && victim->actionState.state != ACTIONSTATE_WINDED)
    AiPlayer::SetActionState(victim, ACTIONSTATE_WINDED, false, victim->remainingMoveTicks, 0);
}
