#include "match/squads/subs.h"

#include <initializer_list>

#include "ai/team/interface.h"
#include "foundation/system/tunable.h"
#include "match/analysis/stats.h"
#include "match/rules/clock.h"
#include "match/determinism/command_stream.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/players/players.h"
#include "match/squads/situation.h"
#include "match/squads/team_sheet.h"

namespace {

// The match's substitutions: the queue of requests, each side's allowance left, and whether any
// request waits for the next stoppage.
struct SubsState {
  SubsQueueSlot queue[SUBS_QUEUE_SLOTS];
  int32_t remaining[2] = {SUBS_DEFAULT_ALLOWANCE, SUBS_DEFAULT_ALLOWANCE};
  bool pending = false;
};
SubsState g_subs{};

// Party mode: each side's own number of substitutions, home [0] and away [1].
Tunable<int32_t> kPartyMode{"PARTY_TRICKS/PARTY_MODE"};
Tunable<int32_t> kPartyCustomSubs[2] = {Tunable<int32_t>{"PARTY_TRICKS/CUSTOM_SUBS_HOME"},
                                        Tunable<int32_t>{"PARTY_TRICKS/CUSTOM_SUBS_AWAY"}};

bool validTeam(int32_t team) { return team == 0 || team == 1; }

int32_t activeCount(const AiTeam* t) {
  return t->playerCount < 0 ? 0 : t->playerCount > TEAM_PLAYERS ? TEAM_PLAYERS : t->playerCount;
}

// A player on the pitch: among the team's active player objects.
AiPlayer* onPitch(int32_t team, int32_t id) {
  AiPlayer* p = TEAM_findPlayerById(team, id);
  return p && p->index < activeCount(TEAM_get(team)) ? p : nullptr;
}

void strategiesChanged(int32_t team) {
  TeamStrategy::Init(team);
}

void markBoth(int32_t team, const SubsQueueSlot& s, uint8_t v) {
  TeamSheet* sheet = TEAMSHEET_get(team);
  for (int32_t id : {s.out, s.in}) {
    if (TeamSheetPlayer* e = sheet->FindPlayerById(id)) {
      e->substitutionPending = v;
      e->substituted = v;
    }
  }
}

bool anyActive() {
  for (const SubsQueueSlot& s : g_subs.queue)
    if (s.active) return true;
  return false;
}

SubsQueueSlot* queuedOut(int32_t team, int32_t outId) {
  for (SubsQueueSlot& s : g_subs.queue)
    if (s.active && s.team == team && s.out == outId) return &s;
  return nullptr;
}

// Exchanges the positions of two players on the pitch (sheet slots and roles).
void swapOnPitch(int32_t team, AiPlayer* a, AiPlayer* b) {
  TeamSheet* sheet = TEAMSHEET_get(team);
  if (TeamSheetPlayer* e = sheet->FindPlayerById(a->playerId)) e->slot = b->role;
  if (TeamSheetPlayer* e = sheet->FindPlayerById(b->playerId)) e->slot = a->role;
  const int32_t role = a->role;
  a->role = b->role;
  b->role = role;
  strategiesChanged(team);
}

// A custom allowance from the settings, kept to what a team can use: no fewer than none and no more
// than the queue can hold at once.
int32_t clampAllowance(int32_t v) { return v < 0 ? 0 : v > SUBS_QUEUE_SLOTS ? SUBS_QUEUE_SLOTS : v; }

}  // namespace

namespace {
// A situation being played sets each team's substitutions left.
bool situationAllowance(int32_t allowance[2]) {
  if (!SituationMode::GetActive()) return false;
  allowance[0] = g_situationRecord.subsLeft[0];
  allowance[1] = g_situationRecord.subsLeft[1];
  return true;
}
}  // namespace


void SUBS_reset() {
  g_subs = SubsState{};
  int32_t situation[2];
  if (situationAllowance(situation)) {
    g_subs.remaining[0] = clampAllowance(situation[0]);
    g_subs.remaining[1] = clampAllowance(situation[1]);
  } else if (kPartyMode.Get() == 1) {
    g_subs.remaining[0] = clampAllowance(kPartyCustomSubs[0].Get());
    g_subs.remaining[1] = clampAllowance(kPartyCustomSubs[1].Get());
  } else {
    for (int32_t t = 0; t < 2; ++t) {
      const int32_t used = STATS_countSubstitutions(t);
      g_subs.remaining[t] = SUBS_DEFAULT_ALLOWANCE - (used > 0 ? used : 0);
      if (g_subs.remaining[t] < 0) g_subs.remaining[t] = 0;
    }
  }
}

bool SUBS_isPending() { return g_subs.pending; }

int32_t SUBS_getRemaining(int32_t team) { return validTeam(team) ? g_subs.remaining[team] : 0; }

bool SUBS_make(int32_t team, int32_t playerA, int32_t playerB) {
  AiTeam* t = TEAM_get(team);
  if (!t || !validTeam(team)) return false;
  AiPlayer* a = onPitch(team, playerA);
  AiPlayer* b = onPitch(team, playerB);
  if (a == b) return false;
  TeamSheet* sheet = TEAMSHEET_get(team);
  // The player coming on must be in the squad: a peer's command may name anybody.
  if ((!a && !sheet->FindPlayerById(playerA)) || (!b && !sheet->FindPlayerById(playerB))) return false;
  t->actionWord = -1;
  if (a && b) {
    swapOnPitch(team, a, b);
    return true;
  }
  if (queuedOut(team, playerA) || queuedOut(team, playerB)) return false;
  // Only a named substitute comes on, and only once: a player already queued to come on, one who was
  // taken off or sent off, or one outside the match squad would otherwise play twice or return.
  const TeamSheetPlayer* coming = sheet->FindPlayerById(a ? playerB : playerA);
  if (coming->slot != POSITION_SUB1 || coming->substituted || coming->substitutionPending || coming->offPitch)
    return false;
  // A substitution the team has no allowance for is refused here, whoever asks for it.
  if (g_subs.remaining[team] <= 0) return false;
  SubsQueueSlot* slot = nullptr;
  for (SubsQueueSlot& s : g_subs.queue)
    if (!s.active) {
      slot = &s;
      break;
    }
  // A full queue refuses the request rather than lose one already made.
  if (!slot) return false;
  slot->active = 1;
  slot->team = team;
  slot->out = a ? playerA : playerB;
  slot->in = a ? playerB : playerA;
  --g_subs.remaining[team];
  g_subs.pending = true;
  markBoth(team, *slot, 1);
  return true;
}

void SUBS_makePreMatch(int32_t team, int32_t playerA, int32_t playerB) {
  AiTeam* t = TEAM_get(team);
  if (!t || !validTeam(team)) return;
  AiPlayer* a = onPitch(team, playerA);
  AiPlayer* b = onPitch(team, playerB);
  if (a == b) return;
  TeamSheet* sheet = TEAMSHEET_get(team);
  if ((!a && !sheet->FindPlayerById(playerA)) || (!b && !sheet->FindPlayerById(playerB))) return;
  t->actionWord = -1;
  if (a && b) {
    swapOnPitch(team, a, b);
    return;
  }
  SUBS_execute(team, a ? playerA : playerB, a ? playerB : playerA, true);
}

void SUBS_cancel(int32_t team, int32_t outPlayerId) {
  SubsQueueSlot* s = queuedOut(team, outPlayerId);
  if (!s) return;
  markBoth(team, *s, 0);
  ++g_subs.remaining[team];
  *s = SubsQueueSlot{};
  if (!anyActive()) g_subs.pending = false;
}

const SubsQueueSlot* SUBS_findQueued(int32_t team, int32_t outPlayerId) { return queuedOut(team, outPlayerId); }

int32_t SUBS_getQueuedCpuTeam() {
  for (const SubsQueueSlot& s : g_subs.queue) {
    if (!s.active) continue;
    const AiTeam* t = TEAM_get(s.team);
    if (t && t->humanCount == 0) return s.team;
  }
  return 2;
}

bool SUBS_execute(int32_t team, int32_t outId, int32_t inId, bool silent) {
  AiPlayer* p = TEAM_findPlayerById(team, outId);
  TeamSheet* sheet = TEAMSHEET_get(team);
  if (!p || !sheet) return false;
  const int32_t inIndex = sheet->IndexOfPlayer(inId);
  if (inIndex < 0) return false;
  // The player himself is the payload: the bus copies the registered size out of him.
  static_assert(sizeof(AiPlayer) >= MATCHEVENT_RECORD_SIZE);
  if (!silent) MATCHEVENT_fire(MEV_PLAYER_GOING_OFF, p);
  p->playerId = inId;
  p->sheetIndex = inIndex;
  AiPlayer::RefreshMaxSpeed(p);
  AiPlayer::Reset(p, nullptr, 8, true);
  AiPlayer::InitFitness(p);
  strategiesChanged(team);
  TeamSheetPlayer* in = sheet->GetPlayer(inIndex);
  in->substitutionPending = 0;
  in->slot = p->role;
  in->markingTarget = 0;
  if (TeamSheetPlayer* out = sheet->FindPlayerById(outId)) {
    out->slot = POSITION_SUB1;
    out->markingTarget = 0;
    if (silent) out->substituted = out->substitutionPending = 0;
  }
  if (!silent) {
    int32_t shown = 0, added = 0;
    MATCH_getClock(&shown, &added);
    STATS_recordSubstitution(team, inId, outId, shown);
  }
  LINEUP_rebuildForMatch(team);
  TEAMSHEET_validateKickTakers(team);
  TEAMSHEET_clearMarkingOf(1 - team, outId);
  if (!silent) {
    SubstitutionPayload payload{team, outId, inId, 0};
    MATCHEVENT_fire(MEV_SUBSTITUTION_MADE, &payload);
  }
  return true;
}

bool SUBS_applyPending() {
  // Online play applies its queue too: every machine runs the same commands, so each makes the
  // same substitutions at the same stoppage.
  if (!g_subs.pending) return false;
  bool result = false;
  for (SubsQueueSlot& s : g_subs.queue) {
    if (!s.active) continue;
    if (TEAM_findPlayerById(s.team, s.out)) result = SUBS_execute(s.team, s.out, s.in, false);
    s = SubsQueueSlot{};
  }
  g_subs.pending = false;
  return result;
}

bool TEAM_hasLeftPitch(int32_t team, int32_t playerId) {
  const AiTeam* t = TEAM_get(team);
  if (!t) return false;
  for (int32_t i = activeCount(t); i < TEAM_PLAYERS; ++i)
    if (t->players[i] && t->players[i]->playerId == playerId) return true;
  return false;
}

bool TEAM_removePlayer(int32_t team, int32_t id) {
  AiTeam* t = TEAM_get(team);
  TeamSheet* sheet = TEAMSHEET_get(team);
  if (!t || !sheet || TEAM_hasLeftPitch(team, id)) return false;
  const int32_t count = activeCount(t);
  int32_t i = 0;
  while (i < count && t->players[i]->playerId != id) ++i;
  if (i >= count) return false;
  const int32_t mode = g_aiEngine.practiceMode;
  const int32_t minimum = team == 1 && mode >= 2 && mode <= 4 ? 0 : TEAM_MIN_ACTIVE;
  // Too few left: refused, and the count stays as it was (the rules end the match by forfeit).
  if (count - 1 < minimum) return false;
  // The goalkeeper holds the first place; taking him out would leave the last outfield player out
  // instead, so he stays.
  if (i == 0) return false;
  t->playerCount = count - 1;
  SUBS_cancel(team, id);
  AiPlayer* removed = t->players[i];
  for (int32_t k = i; k + 1 < TEAM_PLAYERS; ++k) {
    t->players[k] = t->players[k + 1];
    t->players[k]->index = k;
  }
  t->players[TEAM_PLAYERS - 1] = removed;
  removed->index = TEAM_PLAYERS - 1;
  if (TeamSheetPlayer* e = sheet->FindPlayerById(id)) {
    e->offPitch = 1;
    e->markingTarget = 0;
  }
  LINEUP_rebuildForMatch(team);
  TEAMSHEET_validateKickTakers(team);
  TEAMSHEET_validateCaptain(team);
  TEAMSHEET_clearMarkingOf(1 - team, id);
  strategiesChanged(team);
  return true;
}

void TEAM_removeSentOffPlayers() {
  int32_t noted[2][SHEET_PLAYERS];
  int32_t n[2] = {0, 0};
  for (int32_t team = 0; team < 2; ++team) {
    TeamSheet* sheet = TEAMSHEET_get(team);
    for (int32_t i = 0; i < sheet->Count(); ++i) {
      const TeamSheetPlayer& e = sheet->players[i];
      if (e.slot < POSITION_SUB1 && e.offPitch) noted[team][n[team]++] = e.playerId;
    }
  }
  for (int32_t team = 0; team < 2; ++team)
    for (int32_t k = 0; k < n[team]; ++k)
      if (TEAM_indexOfPlayerId(team, noted[team][k]) >= 0) TEAM_removePlayer(team, noted[team][k]);
}

void TEAMSHEET_clearMarkingOf(int32_t team, int32_t playerId) {
  TeamSheet* sheet = TEAMSHEET_get(team);
  if (!sheet) return;
  for (int32_t i = 0; i < sheet->Count(); ++i)
    if (sheet->players[i].markingTarget == playerId) sheet->players[i].markingTarget = 0;
}

int32_t TEAMSHEET_pickBenchPlayer(int32_t team, int32_t positionCode) {
  return TEAMSHEET_pickPlayer(team, positionCode, true);
}
