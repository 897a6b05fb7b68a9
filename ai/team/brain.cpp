// The team brain's tick: possession and the press, the shapes of both sides, and the set-up of the
// players' team-AI blocks at the match start and before restarts.
#include "ai/team/brain.h"

#include <cfloat>
#include <initializer_list>
#include <cstring>

#include "ai/team/interface.h"
#include "ai/team/mentality.h"
#include "ai/team/strategy.h"
#include "match/analysis/posana.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/core/match_events.h"
#include "match/core/maths.h"
#include "match/determinism/state_hash.h"
#include "match/players/controllers.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "match/squads/team_sheet.h"

namespace {

// The one instance behind the static functions. The first Instance() call builds it, and Destroy()
// lowers g_brainMade so that the next Instance() call builds it afresh.
AIManager g_brain;
bool g_brainMade = false;

// The player may be null, the team may not. Both tests count: a player with role 0 is excluded
// even when he is not the team's registered goalkeeper.
bool isOutfield(const AiTeam* t, const AiPlayer* p) { return p && p != t->goalkeeper && p->role != 0; }

void onMatchEvent(int32_t id, void* payload) { AIManager::OnMatchEvent(id, payload); }

// Told of every run order the attack decision gives: the runner's duty clock and offside count start
// afresh with his run.
int32_t onRunOrder(AiPlayer* p, int32_t, const Vec3*) {
  if (!p) return 0;
  p->teamAi.ticksInDuty = 0;
  p->teamAi.offsideCount = 0;
  return 1;
}

void registerEvents() { MATCHEVENT_register(static_cast<MatchEventId>(MEV_BALL_STRUCK), MATCHEVENT_RECORD_SIZE, onMatchEvent); }

// The opposing outfield player whose id the player's team-sheet marking entry names; null when none
// of them is on the pitch.
AiPlayer* findManMark(const AiPlayer* p) {
  // A marking entry of 0 means no man to mark, so it never gets compared with a playerId. A named
  // goalkeeper is passed over as well and the result stays null.
  const TeamSheetPlayer* e = p->Entry();
  const AiTeam* o = p->team ? p->team->opponent : nullptr;
  if (!e || !o || e->markingTarget == 0) return nullptr;
  for (int32_t i = 0; i < TEAM_countedPlayers(o); ++i) {
    AiPlayer* q = o->players[i];
    if (isOutfield(o, q) && q->playerId == e->markingTarget) return q;
  }
  return nullptr;
}

void clearDutyState(AiPlayer* p) {
  TeamAiBlock& b = p->teamAi;
  p->teamRunPlan = 0;
  p->teamRunOrder.Clear();
  b.duty = DUTY_ZONE;
  b.ticksInDuty = 0;
  b.nearHolder = 0;
  // The phase is wiped only in action state 3; a player in another state keeps the phase he is in.
  if (p->actionState.state == 3) p->actionState.phase = 0;
  p->markObject = nullptr;
  AiPlayer::ClearMarkTargets(p);
  b.assignedInRange = 0;
}

}  // namespace

AiPlayer* TEAMAI_ballOwner() {
  const BallSim& b = g_ballSim;
  // The last toucher takes precedence. The kicker stands in only when there is no toucher and ball
  // flag 0x100 is set, so callers must expect null.
  if (b.lastToucher) return b.lastToucher;
  return (b.ballFlags & 0x100u) ? b.kicker : nullptr;
}

bool TEAMAI_keeperHolds() {
  const AiPlayer* o = TEAMAI_ballOwner();
  return o && o->role == 0 && (g_ballSim.ballFlags & 0x20u) != 0;
}

// Linear in the scaled attribute: 0 gives 0.1, 0.5 gives 0.175 and 1 gives 0.25.
float TEAMAI_turnResponse(const AiPlayer* p) { return 0.1f + 0.15f * AiPlayer::GetAttributeScaled(p, 1, false); }

// --- lifecycle ---------------------------------------------------------------------------------------

AIManager* AIManager::Instance() {
  if (!g_brainMade) {
    g_brain = AIManager{};
    // The grid has to be set before Create, which is handed the same pointer.
    g_brain.grid = POSANA_getEngineGrid();
    g_brain.attackDecision.Create(g_brain.grid, onRunOrder);
    registerEvents();
    g_brainMade = true;
  }
  return &g_brain;
}

void AIManager::Destroy() {
  g_brain = AIManager{};
  g_brainMade = false;
}

void AIManager::SetUpPlayer(AiPlayer* p) {
  TeamAiBlock& b = p->teamAi;
  b.releaseRadius = AIMATH_evalCurve(33, AiPlayer::GetAttributeScaled(p, 31, false));
  b.markRadius = AIMATH_evalCurve(31, AiPlayer::GetAttributeScaled(p, 10, false));
  b.homeRadius = AIMATH_evalCurve(36, AiPlayer::GetAttributeScaled(p, 31, false));
  b.viewAngle = AIMATH_evalCurve(32, AiPlayer::GetAttributeScaled(p, 10, false));
  // Both tick counts come from the same curve and attribute, so they start equal. The cast drops
  // the fraction: 7.9 becomes 7.
  b.reactionTicks = static_cast<int32_t>(AIMATH_evalCurve(34, AiPlayer::GetAttributeScaled(p, 35, false)));
  b.stepUpDelay = static_cast<int32_t>(AIMATH_evalCurve(34, AiPlayer::GetAttributeScaled(p, 35, false)));
  b.offsideCount = 0;
  b.nearHolder = 0;
  b.assignedManMark = findManMark(p);
  b.assignedInRange = 0;
}

void AIManager::ClearThreats() {
  threatCount = 0;
  // With FLT_MAX as the distance, any finite distance measured later compares as nearer. Every
  // entry is reset, not just the first threatCount, because the state hash reads them all.
  for (ThreatEntry& e : threats) e = ThreatEntry{nullptr, nullptr, nullptr, nullptr, 0, FLT_MAX};
}

void AIManager::MatchReset() {
  AIManager* m = Instance();
  registerEvents();
  for (int32_t side = 0; side < 2; ++side) {
    AiTeam* t = TEAM_get(side);
    if (!t) continue;
    for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
      AiPlayer* p = t->players[i];
      if (!p) continue;
      // The brain's part of the block; the shape's fields belong to the strategies.
      const TeamAiStrategyFields keep = p->teamAi.strategy;
      // The whole block is wiped, duty and run counters included, so SetUpPlayer must come after
      // it to fill in the radii and delays again.
      p->teamAi = TeamAiBlock{};
      p->teamAi.strategy = keep;
      m->SetUpPlayer(p);
    }
  }
  // Kept aside because the assignment below replaces the whole manager, its grid pointer included.
  // Create must then be repeated, since the attack decision is replaced too.
  PosAnaGrid* grid = m->grid;
  *m = AIManager{};
  m->grid = grid;
  m->attackDecision.Create(grid, onRunOrder);
  m->stepUpStart = -1;
  m->ClearThreats();
}

void AIManager::RestartReset() {
  AIManager* m = Instance();
  // The restarting side is handled first. Any value other than 1 counts as side 0: restartTeam 1
  // gives the order 1, 0, and -1 gives 0, 1.
  const int32_t first = g_aiEngine.restartTeam == 1 ? 1 : 0;
  for (int32_t n = 0; n < 2; ++n) {
    AiTeam* t = TEAM_get(n == 0 ? first : 1 - first);
    if (!t) continue;
    for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
      AiPlayer* p = t->players[i];
      if (!p) continue;
      m->SetUpPlayer(p);
      p->markObject = nullptr;
      AiPlayer::ClearMarkTargets(p);
    }
    // Reinit runs after all the side's players have been set up and their marks cleared. Unlike
    // MatchReset, this path keeps the players' duties and does not replace the manager.
    if (t->attackStrategy) t->attackStrategy->Reinit();
    if (t->defenceStrategy) t->defenceStrategy->Reinit();
  }
  m->stepUpActive = 0;
  m->stepUpStart = -1;
  m->ClearThreats();
}

void AIManager::RefreshPlayerParameters(int32_t team) {
  AiTeam* t = TEAM_get(team);
  if (!t) return;
  for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
    AiPlayer* p = t->players[i];
    if (!p) continue;
    // Only these three values are renewed. Going through SetUpPlayer instead would also restart
    // offsideCount and nearHolder and look up the man mark again.
    p->teamAi.releaseRadius = AIMATH_evalCurve(33, AiPlayer::GetAttributeScaled(p, 31, false));
    p->teamAi.markRadius = AIMATH_evalCurve(31, AiPlayer::GetAttributeScaled(p, 10, false));
    p->teamAi.viewAngle = AIMATH_evalCurve(32, AiPlayer::GetAttributeScaled(p, 10, false));
  }
}

// The momentum model changes attributes: the radii and view angle derived from them follow.
void TEAMAI_refreshSide(int32_t side) { AIManager::RefreshPlayerParameters(side); }

namespace {
TeamStrategy* strategyInPossession(const AiPlayer* p) {
  // The player's own side decides: its attack strategy while it has possession, otherwise its
  // defence strategy. Null for no player, no team or a strategy not set.
  if (!p || !p->team) return nullptr;
  return TEAM_hasPossession(p->team) ? p->team->attackStrategy : p->team->defenceStrategy;
}
}  // namespace

int32_t AIManager::GetPlayerGroupKind(const AiPlayer* p) {
  const TeamStrategy* s = strategyInPossession(p);
  return s ? s->GetAssignedLineType(p) : -1;
}

int32_t AIManager::GetPlayerSlotValue(const AiPlayer* p) {
  const TeamStrategy* s = strategyInPossession(p);
  // With no strategy the answer is -2, whereas GetPlayerGroupKind gives -1; callers must not test
  // both for the same value.
  return s ? s->GetAssignedLane(p) : -2;
}

void AIManager::OnMatchEvent(int32_t id, const void* payload) {
  if (id != MEV_BALL_STRUCK || !payload) return;
  const int32_t word = static_cast<const MatchEventRecord*>(payload)->flags;
  AIManager* m = Instance();
  // The bits are independent: flags 3 raises both marks and 0 raises neither. This handler only
  // sets them and never clears one.
  if (word & 1) m->attackDecision.boxEvent = 1;
  if (word & 2) m->attackDecision.throughEvent = 1;
}

bool AIManager::IsPressingDefender(const AiPlayer* p) {
  return p && (p->teamAi.duty == DUTY_FIRST || p->teamAi.duty == DUTY_SECOND);
}

// --- the tick ----------------------------------------------------------------------------------------

void AIManager::Update() {
  AIManager* m = Instance();
  if (!TEAM_get(0) || !TEAM_get(1)) return;
  // This sets the two team pointers that the later steps use, so it comes first. Without a side in
  // possession the tick ends below, and neither strategy nor any order is updated.
  m->AnalysePossession();
  if (!m->attackingTeam || !m->defendingTeam) return;
  m->attackDecision.BeginFrame();
  if (m->attackingTeam->attackStrategy) m->attackingTeam->attackStrategy->Update();
  // The attack decision runs between the attacking strategy's update and the attacking orders. The
  // defending side follows, so its strategy and modes are worked out after the attack has moved on
  // for this tick.
  m->attackDecision.Update();
  m->UpdateAttackingOrders();
  if (m->defendingTeam->defenceStrategy) m->defendingTeam->defenceStrategy->Update();
  m->AssignPlayerModes();
  m->UpdateDefendingOrders();
}

void AIManager::AnalysePossession() {
  AiTeam* att = TEAM_getTeamInPossession();
  // When there is no possession only these two pointers change; goal lines, candidates, duty
  // counts and pressState keep the values of the last tick that had one.
  attackingTeam = att;
  defendingTeam = att ? att->opponent : nullptr;
  if (!att || !defendingTeam) return;
  AiTeam* def = defendingTeam;
  const float hl = g_fieldGeometry.halfLength;
  attackingGoalLine = att->side == 1 ? hl : -hl;
  defendingGoalLine = def->side == 1 ? hl : -hl;

  // At possession time 0 both sides drop their duties and runs. This precedes the count below, so
  // a new possession starts with no first, second or third defender counted.
  if (TEAM_getPossessionTime() == 0) {
    for (AiTeam* t : {att, def})
      for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i)
        if (t->players[i]) clearDutyState(t->players[i]);
  }

  const TeamSheet* as = TEAMSHEET_get(att->index);
  const TeamSheet* ds = TEAMSHEET_get(def->index);
  attackingTactic0 = as && as->tacticSwitches[0] != 0;
  defendingTactic4 = ds ? ds->tacticSwitches[4] : 0;
  defendingTactic6 = ds && ds->tacticSwitches[6] != 0;
  defendingTactic5 = ds && ds->tacticSwitches[5] != 0;
  attackingOffsideLine = att->offsideLine;
  defendingOffsideLine = def->offsideLine;

  const float s = def->side == 1 ? 1.0f : -1.0f;
  const AiPlayer* nearest = att->nearestToBall;
  const float nz = nearest && nearest->actor ? nearest->actor->position.z : g_ballSim.livePos.z;
  // The sign s makes the depth positive beyond the offside line toward defendingGoalLine,
  // whichever side defends. Side 1 with its line at 1500 and the attacker at 1800 gives 300; side
  // 0 with -1500 and -1800 also gives 300.
  attackerDepth = s * nz - s * defendingOffsideLine;

  PickDefenderCandidates();

  firstCount = secondCount = thirdCount = 0;
  const bool owner = TEAMAI_ballOwner() != nullptr;
  // Drives pressState at the end. Calls of yes, yes, no, no give 1, 1, 3, 0. A call that returns
  // during 3 is not taken up at once: yes, no, yes, yes gives 1, 3, 0, 1.
  bool anyPassed = false;
  for (int32_t i = 0; i < TEAM_countedPlayers(def); ++i) {
    AiPlayer* p = def->players[i];
    if (!isOutfield(def, p)) continue;
    // Without a ball owner nobody can call, so a call already running dies out through 3 to 0. The
    // duties are counted all the same.
    if (owner) {
      // A side without humans asks CanCallSecondDefender for each outfield player. With a human on
      // the side, only a player who has a controller can call, by holding button 10.
      const bool passed = def->humanCount == 0 ? CanCallSecondDefender(p)
                                               : (p->controller && PAD_getButtonValue(p->controller, 10) != 0);
      anyPassed = anyPassed || passed;
    }
    // AssignPlayerModes runs later in the tick, so these counts describe the duties as they stood
    // before this tick's assignment.
    switch (p->teamAi.duty) {
      case DUTY_FIRST: ++firstCount; break;
      case DUTY_SECOND: ++secondCount; break;
      case DUTY_THIRD: ++thirdCount; break;
      default: break;
    }
  }
  // A call for a second defender lasts while it holds and one tick longer.
  if (pressState == 0)
    pressState = anyPassed ? 1 : 0;
  else if (pressState == 1)
    pressState = anyPassed ? 1 : 3;
  else
    pressState = 0;
}

void AIManager::PickDefenderCandidates() {
  // Cleared before the tests, so that each early return leaves no candidates instead of last
  // tick's.
  firstCandidate = secondCandidate = thirdCandidate = nullptr;
  const AiPlayer* h = g_ballSim.holder;
  const bool keeperInHands = h && h->role == 0 && (g_ballSim.ballFlags & 0x20u) != 0;
  if (!TEAMAI_ballOwner() || keeperInHands || g_aiEngine.gameState != AI_GS_IN_PLAY) return;
  // The cast is unchecked: the defenceStrategy of a team must really be a DefenceStrategy.
  const DefenceStrategy* d = static_cast<const DefenceStrategy*>(defendingTeam->defenceStrategy);
  if (!d) return;
  firstCandidate = d->PickFirstDefender();
  secondCandidate = d->PickSecondDefender();
  thirdCandidate = d->PickThirdDefender();
}

// --- state hash --------------------------------------------------------------------------------------

namespace {

void hashSet(StateHasher& h, const SlotSet& s) {
  h.I32(s.slotCount);
  h.I32(s.plannedCount);
  h.I32(s.ballSideSlot);
  // All slots are hashed, those past slotCount too, so leftovers in unused slots also affect the
  // result.
  for (const LineSlot& slot : s.slots) {
    h.Player(slot.player);
    h.I32(slot.lane);
    h.Vec(slot.formationPoint);
    h.Vec(slot.target);
  }
}

void hashStrategy(StateHasher& h, const TeamStrategy* s) {
  // Presence goes in before the early return, so a missing strategy still leaves its mark in the
  // hash.
  h.Present(s);
  if (!s) return;
  h.Team(s->team);
  h.F32(s->baseLineZ);
  h.F32(s->lateralShift);
  h.F32(s->teamLength);
  h.F32(s->midfieldLineZ);
  h.I32(s->lineCount);
  h.I32(s->ballZoneLine);
  h.U8(s->keeperHasBall);
  h.U8(s->reinitialising);
  h.U8(s->overlapFlag);
  h.U8(s->quickAttackFlag);
  h.U8(s->holdBackLineFlag);
  h.I32(s->lengthMode);
  h.I32(s->situation);
  h.I32(s->mentality);
  for (const StrategyLine& l : s->lines) {
    h.I32(l.index);
    h.F32(l.depth);
    h.F32(l.depthFraction);
    h.F32(l.gapToNext);
    h.F32(l.spacing);
    h.I32(l.type);
    hashSet(h, l.current);
    hashSet(h, l.assigned);
    h.I32(l.memberCount);
  }
  h.I32(s->pendingCount);
  for (const PendingLineMove& m : s->pendingMoves) {
    h.U8(m.active);
    h.I32(m.delay);
    h.I32(m.kind);
    h.Player(m.player);
    // Lines are pointers, so their type is hashed instead of an address, which could differ
    // between runs; -1 stands for no line.
    h.I32(m.fromLine ? m.fromLine->type : -1);
    h.Player(m.otherPlayer);
    h.I32(m.toLine ? m.toLine->type : -1);
  }
}

}  // namespace

void TEAMAI_hashRecords(StateHasher& h) {
  // The order of the calls is part of the hash: two runs can be compared only if both feed the
  // same fields in the same sequence.
  TacticManager::HashRecords(h);
  const AIManager& m = *AIManager::Instance();
  h.Team(m.attackingTeam);
  h.Team(m.defendingTeam);
  h.Player(m.firstCandidate);
  h.Player(m.secondCandidate);
  h.Player(m.thirdCandidate);
  h.F32(m.attackingOffsideLine);
  h.F32(m.defendingOffsideLine);
  h.F32(m.attackerDepth);
  h.F32(m.attackingGoalLine);
  h.F32(m.defendingGoalLine);
  h.I32(m.pressState);
  h.I32(m.firstCount);
  h.I32(m.secondCount);
  h.I32(m.thirdCount);
  h.I32(m.lastTackleDecision);
  h.U8(m.attackingTactic0);
  h.I32(m.defendingTactic4);
  h.U8(m.defendingTactic6);
  h.U8(m.defendingTactic5);
  h.U8(m.stepUpActive);
  h.I32(m.stepUpStart);
  h.I32(m.threatCount);
  for (const ThreatEntry& e : m.threats) {
    h.Player(e.attacker);
    h.Player(e.nearestFree);
    h.Player(e.assignedMarker);
    h.Player(e.secondFree);
    h.U8(e.tacticFlag);
    h.F32(e.nearestDistance);
  }
  m.attackDecision.Hash(h);
  for (int32_t t = 0; t < 2; ++t) {
    const AiTeam* team = TEAM_get(t);
    // A missing team is passed on as a null strategy, so both sides always contribute two entries,
    // attack before defence.
    hashStrategy(h, team ? team->attackStrategy : nullptr);
    hashStrategy(h, team ? team->defenceStrategy : nullptr);
  }
  CONTROLLER_hashRecords(h);
  CPUMANAGER_hashRecords(h);
  SetPlayState::Hash(h);
}
