// The match-audio director: its record, timers, deferred call, holder tracking, period reset, team
// records and the two registration tables of its event handlers.
#include "audio/game/director.h"

#include <cmath>
#include <cstdarg>
#include <cstring>

#include "ai/kicks/setpieces/injury.h"
#include "audio/game/audio_system.h"
#include "audio/game/flag_words.h"
#include "audio/game/match_events.h"
#include "audio/game/play_evaluation.h"
#include "audio/game/speech_manager.h"
#include "audio/game/tournament_context.h"
#include "audio/game/triggers.h"
#include "foundation/system/tunable.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/ball/field.h"
#include "match/core/match_events.h"
#include "match/players/players.h"
#include "match/rules/rules.h"
#include "match/analysis/stats.h"
#include "match/squads/subs.h"
#include "match/squads/team_sheet.h"
#include "shell/language/language.h"

// Turns match events into commentary. Handlers bound by two registration tables record facts about
// fouls, restarts, the ball holder and the score in the shared g_aiAudio, then either speak at
// once through AiAUDIO_say or queue a callback to speak some ticks later. AiAUDIO_update is the
// per-tick path: it refreshes the holder first, runs the score and clock scans, then the deferred
// call, the timers and the play evaluation. AiAUDIO_init must come before any of this, because it
// builds the timer pool that AiAUDIO_addtimer draws from. Each period start goes through
// AiAUDIO_reset, which drops pending timers but keeps the team records.
AiAudioContext g_aiAudio;

namespace {

MathRandState g_commentaryRandom = {{0xF22D0E56u, 0x883126E9u, 0xC624DD2Fu, 0x0702C49Cu, 0x9E353F7Du, 0x6FDF3B64u}, 0};
// Stored by AiAUDIO_setseed and read in AiAUDIO_init, so a new seed has no effect on the draws
// until the next init.
int32_t g_seed = 0;

int32_t now() { return g_aiEngine.matchTick; }
bool inPlay() { return g_aiEngine.gameState == AI_GS_IN_PLAY; }
BallSim& ball() { return g_ballSim; }

// The eight words the referee handler's common end clears, and the two pairs most handlers clear.
void clearTriggerWords(int first, int count) {
  // The second bound keeps a range from running past the eight words. For example, first 4 and
  // count 2 clears words 4 and 5.
  for (int i = first; i < first + count && i < 8; ++i) g_aiAudio.triggerWords[i] = 0;
}

// Ends a referee passage: reached from onRestartDue, and already from onDecisionComplete when the
// sanction code is 5 or more. Besides the words it forgets who last played the ball and where the
// holder gained it.
void refereeCommonEnd() {
  AiAudioContext& c = g_aiAudio;
  clearTriggerWords(0, 8);
  c.lastPlayed = nullptr;
  c.holderGainZ = 0;
  c.holderWord = 0;
}

// Without full, the sanctioned player and the counts of serious fouls and injuries survive, so
// those counts keep adding up from one tackle to the next. The resting values that are not zero, 4
// for foulKind and 2 for foulGivenTeam, must match the ones AiAUDIO_clearcontext sets; teams are 0
// and 1, so 2 names neither.
void clearFoulSequence(bool full) {
  AiAudioContext& c = g_aiAudio;
  c.offender = c.victim = nullptr;
  c.foulKind = 4;
  c.victimInjury = 0;
  c.sanctionKind = 0;
  c.foulDetail = 0;
  c.advantage = 0;
  c.advantageTick = 0;
  c.foulGiven = 0;
  c.foulGivenTick = 0;
  c.foulGivenTeam = 2;
  c.victimHadBall = c.victimInjured = c.inFoulSequence = c.stoppageFlag = c.foulSeen = 0;
  c.foulTick = 0;
  if (full) {
    c.sanctionedPlayer = nullptr;
    c.seriousFouls = c.injuries = 0;
    c.sanctionLineReady = 1;
    c.sanctionLinePending = 0;
    c.sanctionLineFlags = 0;
  }
}

// ---------------------------------------------------------------------------------------------------
// Event handlers

const MatchEventRecord* record(void* payload) { return static_cast<const MatchEventRecord*>(payload); }
AiPlayer* recordPlayer(void* payload) { return payload ? record(payload)->player : nullptr; }

// A post hit is passed on only while nobody holds the ball, whereas a bar hit is passed on in
// either case. A missing payload sends 0.
void onBallOut(int32_t id, void* payload) {
  const BallHitPayload* hit = static_cast<const BallHitPayload*>(payload);
  // The first word of a frame hit is the ball's speed (the typed record's first field), passed on as its
  // bits as the triggers read them.
  int32_t word = 0;
  if (hit) std::memcpy(&word, &hit->speed, sizeof word);
  if (id == MEV_BALL_HIT_POST) {
    if (!ball().holder) AiAUDIO_onframe63(word);
  } else if (id == MEV_BALL_HIT_BAR) {
    AiAUDIO_onframe64(word);
  }
}

// Marks the player coming on in the record table. The side indexes a two-entry array and the sheet
// index a fixed-size one, so both are range-checked first, and a player the sheet does not list is
// ignored.
void onSubstitutionMade(const SubstitutionPayload* s) {
  if (!s || s->side < 0 || s->side > 1) return;
  TeamSheet* sheet = TEAMSHEET_get(s->side);
  if (!sheet) return;
  const int32_t index = sheet->IndexOfPlayer(s->inId);
  if (index >= 0 && index < kAiAudioSheetPlayers) g_aiAudio.teams[s->side].players[index].substitute = 1;
}

// AiAUDIO_reset has to run before the AiAUDIO_addtimer calls, since it empties the timer pool and
// would throw away anything queued earlier. Periods count from 0, so the attitude timer is queued
// from the second period on.
void onPeriodStart() {
  AiAudioContext& c = g_aiAudio;
  c.cueFlags[0] = c.cueFlags[1] = 0;
  clearTriggerWords(0, 2);
  AiAUDIO_reset();
  AiAUDIO_initcrowdtimes();
  if (g_aiAudioContext.challenge && !c.introSent) AiAUDIO_matchintro();
  if (g_aiEngine.clock.periodSeconds == 0) AiAUDIO_addtimer(AiAUDIO_periodreminder, 50);
  if (g_aiEngine.clock.currentPeriod > 0) AiAUDIO_addtimer(AiAUDIO_attitudetimer, 600);
}

// Remembers a runner who may receive a long ball, provided the holder is outside his own third and
// the penalty area and his team has a human player. newHolder zeroes longBallPairTick if an
// outfield player other than this runner gains the ball in the meantime.
void onSupportRun(AiPlayer* p) {
  AiAudioContext& c = g_aiAudio;
  AiPlayer* h = ball().holder;
  if (!h || !h->team || AiAUDIO_inownthird(h) || AiAUDIO_inpenaltyarea(h) || h->team->humanCount <= 0) return;
  c.longBallPlayer = p;
  c.longBallPairTick = now();
  AiAUDIO_addtimer(AiAUDIO_longballtimer, 37);
}

void onNearMissRemark() {
  AiAudioContext& c = g_aiAudio;
  if (AiAUDIO_inshootout() || g_aiEngine.restartState == 4) return;
  const Vec3& at = ball().outPoint;
  const FieldGeometry& f = g_fieldGeometry;
  // Keeps balls that went out close to the goal: lower than 48 units above goalHeight and less
  // than 64 units outside either post, with x measured from the middle of the goal.
  if (!(at.y < f.goalHeight + 48.0f && std::fabs(at.x) < f.goalHalfWidth + 64.0f)) return;
  // The first remark has to win a 60 percent draw. Once nearMiss is set, a lost draw no longer
  // stops the phrase, so later near misses are remarked on until the flag is cleared.
  if (AiAUDIO_chance(60)) {
    c.nearMiss = 1;
  } else if (!c.nearMiss) {
    return;
  }
  AiAUDIO_notephrase(1376);
  AiAUDIO_say(10, 3, 0x80000, 0, 0);
}

// Handles the general match events. Many cases clear trigger words 0 and 1 before calling on, and
// cases that end a passage of play also drop advantage or foulGiven, so a foul from before the
// restart is not carried into it.
void onEvent(int32_t id, void* payload) {
  AiAudioContext& c = g_aiAudio;
  switch (id) {
    case MEV_GOAL: {
      const GoalRecord* g = static_cast<const GoalRecord*>(payload);
      c.goalCelebration = 1;
      AiAUDIO_ongoal(g ? g->keeper : nullptr, g ? g->scorer : nullptr);
      c.advantage = 0;
      break;
    }
    case MEV_THROW_IN_INTO_GOAL: c.throwInIntoGoalSeen = 1; break;
    case MEV_PERIOD_START: onPeriodStart(); break;
    case MEV_CORNER_SIGNALLED:
      clearTriggerWords(0, 2);
      c.sanctionLineFlags = 0;
      c.restartPosition = AiAUDIO_restartposition(ball().holder);
      // Leaves the corner line owed. Either MEV_CORNER_READY or a skipped cutscene pays it,
      // whichever arrives first, and clears the flag so it is not spoken twice.
      c.cornerPending = 1;
      c.foulGiven = 0;
      break;
    case MEV_THROW_IN_SIGNALLED:
      clearTriggerWords(0, 2);
      c.sanctionLineFlags = 0;
      c.restartPosition = AiAUDIO_restartposition(ball().holder);
      AiAUDIO_onthrowin();
      c.foulGiven = 0;
      break;
    case MEV_GOAL_KICK_SIGNALLED:
      clearTriggerWords(0, 2);
      c.sanctionLineFlags = 0;
      // Uses the last player to play the ball, where the corner and throw-in cases use the current
      // holder.
      c.restartPosition = AiAUDIO_restartposition(c.lastPlayed);
      if (!AiAUDIO_inshootout()) AiAUDIO_onballoverline();
      c.advantage = 0;
      c.foulGiven = 0;
      break;
    case MEV_KEEPER_TOUCH:
      clearTriggerWords(0, 2);
      AiAUDIO_onkeeperevent(recordPlayer(payload), 0);
      break;
    case MEV_HIGH_BALL_TOUCH:
      if (payload && record(payload)->ballPosition.y < 96.0f) c.shortTouch = 1;
      break;
    case MEV_BALL_STRUCK:
      if (payload) {
        const MatchEventRecord* r = record(payload);
        AiAUDIO_onballstruck(r->player, r->flags);
        if (r->flags & 0x4) c.kickKindWord = r->zoneFlags;
      }
      break;
    case MEV_BALL_GAINED: AiAUDIO_trackholder(); break;
    case MEV_KEEPER_SAVE:
      clearTriggerWords(0, 2);
      if (payload) {
        const MatchEventRecord* r = record(payload);
        AiAUDIO_onsave(r->player, r->flags, r->value, r->zoneFlags & 0xFF);
      }
      c.advantage = 0;
      c.foulGiven = 0;
      break;
    case MEV_KICKOFF_TAKEN:
      c.advantage = 0;
      c.foulGiven = 0;
      clearTriggerWords(0, 2);
      AiAUDIO_onkickoff();
      break;
    case MEV_PENALTY_RUN_UP:
      // Ends the foul sequence once the kick is under way. onFoulDecision returns early while
      // inFoulSequence is set, so leaving it set would keep the next decision from being recorded,
      // unless a new tackle cleared it first.
      c.inFoulSequence = 0;
      AiAUDIO_onpenaltytaken(recordPlayer(payload));
      break;
    case MEV_FREE_KICK_TAKEN:
    case MEV_KEEPER_RESTART_TAKEN: c.inFoulSequence = 0; break;
    case MEV_PERIOD_LENGTH_REACHED:
      // Period numbers start at 0, so this is the end of the second period; other periods reach
      // their length without a word from here.
      if (g_aiEngine.clock.currentPeriod == 1) {
        c.lateFlag = 1;
        AiAUDIO_onaddedtime();
      }
      break;
    case MEV_RESTART_WHISTLE: c.advantage = 0; break;
    case MEV_PLAYER_GOING_OFF: AiAUDIO_onsubstitution(static_cast<AiPlayer*>(payload)); break;
    case MEV_SUBSTITUTIONS_DONE: AiAUDIO_addtimer(AiAUDIO_substitutionline, 50); break;
    case MEV_SUBSTITUTION_MADE: onSubstitutionMade(static_cast<const SubstitutionPayload*>(payload)); break;
    case MEV_BALL_TOUCHED:
      if (!SUBS_isPending()) AiAUDIO_notephrase(25);
      break;
    case MEV_CORNER_OR_GOAL_KICK_LINE:
      if (g_aiEngine.gameState == AI_GS_GOALKICK) {
        AiAUDIO_notephrase(1443);
        AiAUDIO_say(14, 4, 4, 16, 0, 0);
      } else if (g_aiEngine.gameState == AI_GS_CORNER) {
        AiAUDIO_notephrase(1437);
        AiAUDIO_say(14, 4, 1, 16, 0, 0);
      }
      break;
    case MEV_BALL_DEFLECTED:
      clearTriggerWords(0, 2);
      AiAUDIO_onkeeperevent(recordPlayer(payload), 2);
      break;
    case MEV_KEEPER_DIVING_SAVE:
      clearTriggerWords(0, 2);
      AiAUDIO_onkeeperevent(recordPlayer(payload), 1);
      break;
    case MEV_PERIOD_ENDED:
      // Both pending callbacks are dropped before AiAUDIO_onperiodend runs, so that anything it
      // installs itself is not wiped afterwards.
      c.deferredCallback = nullptr;
      c.oneShotHook = nullptr;
      AiAUDIO_onperiodend();
      break;
    case MEV_GOAL_CELEBRATION_ENDED:
      c.goalCelebration = 0;
      AiAUDIO_ongoalcelebrationend();
      break;
    case MEV_CHOREO_REPLAY_STOPPED: c.goalDescription = 0; break;
    case MEV_SHOOTOUT_KICK_MISSED:
      // After the decisive kick an end state that is already set is kept. Otherwise the miss is
      // spoken only if at least 150 ticks have passed since the last save: with a save at tick
      // 1000, an event at 1100 stays quiet and one at 1150 may speak. This keeps a saved kick from
      // being called a miss as well.
      if (g_rules.shootout.flags & SHOOTOUT_DECIDED) {
        if (c.shootoutEndState == 0) c.shootoutEndState = 3;
      } else if (now() - c.lastSaveTick >= 150 && g_aiEngine.restartState != 1 && g_aiEngine.restartState != 2) {
        AiAUDIO_onballoverline();
      }
      break;
    case MEV_SUPPORT_RUN: onSupportRun(recordPlayer(payload)); break;
    case MEV_NEAR_MISS_REMARK: onNearMissRemark(); break;
    case MEV_CORNER_READY:
      if (c.cornerPending) {
        AiAUDIO_cornerline();
        c.cornerPending = 0;
      }
      break;
    default: break;
  }
}

void onRestartKind(int32_t, void* payload) {
  // Copies four bytes, which matches the size of 4 registered for this event. Without a payload
  // the earlier kind stays.
  if (payload) std::memcpy(&g_aiAudio.restartKind, payload, sizeof(int32_t));
}

const FoulRecord* foul(void* payload) { return static_cast<const FoulRecord*>(payload); }

// Opens a foul sequence. The later referee handlers build on the offender and victim stored here,
// so the old sequence is cleared before they are filled in. victimHadBall and victimInjured
// capture the moment of the tackle; onContactResult uses the latter to avoid counting an existing
// injury as a new one.
void onFoulStart(const FoulRecord* r) {
  AiAudioContext& c = g_aiAudio;
  clearFoulSequence(false);
  c.foulTick = now();
  c.offender = r ? r->offender : nullptr;
  c.victim = r ? r->victim : nullptr;
  c.victimHadBall = c.victim && c.victim == ball().holder;
  c.victimInjured = c.victim && c.victim->injured;
}

void onContactResult(const FoulRecord* r) {
  AiAudioContext& c = g_aiAudio;
  // A result for anyone but the victim of the open tackle is ignored, so the tackle event has to
  // come first.
  if (!r || !c.victim || r->victim != c.victim) return;
  // The injury level, a 16-bit value: 3 is an injury, unless injuries are off or the contact only winded.
  int16_t level = int16_t(r->reaction);
  if (level == 3 && (kInjuriesOption.Get() == 0 || r->contactResult == 1)) level = 2;
  c.victimInjury = level;
  // Tests the raw reaction, not the lowered level. With reaction 3 and injuries off, victimInjury
  // becomes 2 and seriousFouls still rises, but injuries does not.
  if (int16_t(r->reaction) > 1) ++c.seriousFouls;
  if (level == 3 && !c.victimInjured) ++c.injuries;
}

// Stores the sanction code that steers the rest of the sequence: 5 and above name a sanctioned
// player and make onDecisionComplete close the passage early, and 5 or 6 also forget the kicker.
void onContactOutcome(const FoulRecord* r) {
  AiAudioContext& c = g_aiAudio;
  if (!r) return;
  c.sanctionKind = int16_t(r->contactCode);
  if (c.sanctionKind == 5 || c.sanctionKind == 6) c.kicker = nullptr;
  // Set before the check below, which puts code 5 back to 0 when the outcome's offender is the
  // tackle's victim or one of his teammates. The sanctioned player therefore stays recorded in
  // that case.
  c.sanctionedPlayer = c.sanctionKind >= 5 ? r->victim : nullptr;
  // The second player of the outcome is the typed record's offender field.
  if (c.sanctionKind == 5 && r->offender && c.victim &&
      (r->offender == c.victim || r->offender->team == c.victim->team))
    c.sanctionKind = 0;
}

void onFoulDecision(const FoulDecisionPayload* d) {
  AiAudioContext& c = g_aiAudio;
  clearTriggerWords(0, 2);
  // A repeated decision within one sequence changes nothing beyond the trigger words. The
  // kick-taken events or a new tackle open the gate again.
  if (c.inFoulSequence) return;
  c.inFoulSequence = 1;
  c.foulDetail = d ? int16_t(d->code) : 0;
  c.foulSeen = c.victim != nullptr;
  c.advantage = g_rules.foul.advantagePending != 0;
}

void onDecisionComplete() {
  AiAudioContext& c = g_aiAudio;
  c.foulDetail = 0;
  // With advantage played, the foul is recorded against the victim's team at once. Without it,
  // AiAUDIO_foulfollowup gets its turn 25 ticks later through the timer pool.
  if (g_rules.foul.advantagePending && c.victim) {
    c.foulGiven = 1;
    // Spaces out repeated advantage lines within one tackle. With foulGivenTick at 1000, a second
    // decision at 1200 is silent and one at 1201 speaks. The tick is stamped either way, so a
    // silent decision also restarts the wait.
    if (now() - c.foulGivenTick > 200) AiAUDIO_say(2, 2, 32, 0x10000);
    c.foulGivenTick = now();
    c.foulGivenTeam = AiAUDIO_teamof(c.victim);
  } else {
    AiAUDIO_addtimer(AiAUDIO_foulfollowup, 25);
  }
  if (c.sanctionKind >= 5) refereeCommonEnd();
}

void onRestartDue() {
  AiAudioContext& c = g_aiAudio;
  const bool penalty = g_rules.foul.penalty != 0;
  const bool penaltyKick = g_aiEngine.restartState == AI_GS_PENALTY;
  // The else branch is the special case: in the first period of a match between rivals, one foul
  // gets the rivalry lines in place of the usual award, and rivalrySaid keeps that from happening
  // again.
  if (!g_aiAudioContext.rivals || g_aiEngine.clock.currentPeriod != 0 || c.rivalrySaid) {
    if (penalty && !penaltyKick && c.offender) {
      // The conditional takes both tests together, so 0x8000 needs the offender to be in his own
      // third and also in a penalty area; failing either gives 0x4000.
      const int32_t f = AiAUDIO_inownthird(c.offender) && AiAUDIO_inpenaltyarea(c.offender) ? 0x8000 : 0x4000;
      AiAUDIO_say(2, 2, 16, f);
      AiAUDIO_say(34, 4, 1, 0, AiAUDIO_chance(25) ? 2 : 1, 0);
    } else if ((g_aiEngine.restartState == 2 || g_aiEngine.restartState == 3) && !penaltyKick && c.victimInjury == 0) {
      AiAUDIO_say(2, 2, 32, 0x4000000);
    } else {
      AiAUDIO_foulaward();
    }
  } else {
    AiAUDIO_say(2, 2, 4096, 0);
    c.rivalrySaid = 1;
    AiAUDIO_say(34, 4, 32, 0, 0, AiAUDIO_rivalryflags());
  }
  refereeCommonEnd();
}

// Catches up on lines whose usual moment was cut short when a cutscene is skipped: the intro, the
// corner line and the goal summary. Each is guarded by its own flag, so one already delivered is
// not sent again.
void onPresentationStep() {
  AiAudioContext& c = g_aiAudio;
  if (g_aiEngine.gameState == AI_GS_SETPIECE_A && g_rules.foul.penalty) AiAUDIO_onsanctionstep();
  if (g_aiEngine.gameState == AI_GS_PERIOD_START && g_aiEngine.clock.currentPeriod == 0 && !c.introSent)
    AiAUDIO_matchintro();
  if (c.cornerPending) {
    AiAUDIO_cornerline();
    c.cornerPending = 0;
  }
  if (c.goalSummaryPending) {
    // Cleared before the call, so a request raised while the summary is being sent would be kept.
    c.goalSummaryPending = 0;
    AiAUDIO_sendgoalsummary();
  }
}

// Follows one foul through its stages: tackle, contact result, outcome, decision, decision done,
// restart due. The stages share fields in g_aiAudio and are not independent, because results are
// matched against the victim stored by the tackle and the closing steps read the sanction code
// from the outcome.
void onRefereeEvent(int32_t id, void* payload) {
  AiAudioContext& c = g_aiAudio;
  switch (id) {
    case MEV_TACKLE: onFoulStart(foul(payload)); break;
    case MEV_TACKLE_KIND:
      if (payload) c.foulKind = int16_t(foul(payload)->foulType);
      break;
    case MEV_CONTACT_RESULT: onContactResult(foul(payload)); break;
    case MEV_SERIOUS_FOUL: c.stoppageFlag = 1; break;
    case MEV_CONTACT_OUTCOME: onContactOutcome(foul(payload)); break;
    case MEV_FOUL_DECISION: onFoulDecision(static_cast<const FoulDecisionPayload*>(payload)); break;
    case MEV_FOUL_DECISION_DONE: onDecisionComplete(); break;
    case MEV_ADVANTAGE:
      // Advantage means something only for a tackle that named both players, so an event without
      // an open tackle is dropped.
      if (c.offender && c.victim) {
        c.advantage = 1;
        c.advantageTick = now();
        c.foulSeen = 1;
      }
      break;
    case MEV_FOUL_RESTART_DUE: onRestartDue(); break;
    case MEV_RESERVED_126:
      if (!FIELD_inPenaltyArea(&ball().livePos) && !(g_aiEngine.engineFlags & AI_EF_RESTARTED)) {
        AiAUDIO_notephrase(1384);
        AiAUDIO_say(12, 2, 1, 1);
      }
      break;
    case MEV_CUTSCENE_SKIPPED: onPresentationStep(); break;
    default: break;
  }
}

void onCueEvent(int32_t id, void* payload) { AiAUDIO_oncue(id, payload); }
void onPlayEvent(int32_t id, void* payload) { AiAUDIO_onplayevent(id, payload); }

// One row of a registration table. The size goes to the bus beside the handler, and in kEvents the
// handlers of rows with size 0 do not read the payload. Handlers cast the payload to a fixed type,
// so a row's id, size and handler have to change together.
struct Registration {
  MatchEventId id;
  int32_t size;
  Audio::AudioEventHandler handler;
};

// The director's handlers, in the order they go on the bus.
const Registration kEvents[] = {
    {MEV_BALL_HIT_POST, 24, onBallOut},
    {MEV_BALL_HIT_BAR, 24, onBallOut},
    {MEV_BALL_HIT_NET, 24, onBallOut},
    {MEV_GOAL, 24, onEvent},
    {MEV_THROW_IN_INTO_GOAL, 28, onEvent},
    {MEV_PERIOD_START, 8, onEvent},
    {MEV_CORNER_SIGNALLED, 76, onEvent},
    {MEV_THROW_IN_SIGNALLED, 76, onEvent},
    {MEV_GOAL_KICK_SIGNALLED, 76, onEvent},
    {MEV_KEEPER_TOUCH, 76, onEvent},
    {MEV_HIGH_BALL_TOUCH, 76, onEvent},
    {MEV_BALL_STRUCK, 76, onEvent},
    {MEV_BALL_GAINED, 76, onEvent},
    {MEV_KEEPER_SAVE, 40, onEvent},
    {MEV_KICKOFF_TAKEN, 4, onEvent},
    {MEV_PENALTY_RUN_UP, 76, onEvent},
    {MEV_FREE_KICK_TAKEN, 76, onEvent},
    {MEV_RUN_UP_REACHED, 0, onEvent},
    {MEV_PERIOD_LENGTH_REACHED, 76, onEvent},
    {MEV_RESTART_WHISTLE, 76, onEvent},
    {MEV_PLAYER_GOING_OFF, 76, onEvent},
    {MEV_SUBSTITUTION_DUE, 4, onRestartKind},
    {MEV_SUBSTITUTIONS_DONE, 0, onEvent},
    {MEV_SUBSTITUTION_MADE, 16, onEvent},
    {MEV_BALL_TOUCHED, 76, onEvent},
    {MEV_CORNER_OR_GOAL_KICK_LINE, 0, onEvent},
    {MEV_KEEPER_RESTART_TAKEN, 76, onEvent},
    {MEV_BALL_DEFLECTED, 40, onEvent},
    {MEV_KEEPER_DIVING_SAVE, 76, onEvent},
    {MEV_PERIOD_ENDED, 16, onEvent},
    {MEV_GOAL_CELEBRATION_ENDED, 0, onEvent},
    {MEV_CHOREO_CUE_1, 0, onEvent},
    {MEV_CHOREO_REPLAY_STOPPED, 0, onEvent},
    {MEV_SHOOTOUT_KICK_MISSED, 0, onEvent},
    {MEV_TACKLE, 64, onRefereeEvent},
    {MEV_TACKLE_KIND, 64, onRefereeEvent},
    {MEV_CONTACT_RESULT, 64, onRefereeEvent},
    {MEV_SERIOUS_FOUL, 0, onRefereeEvent},
    {MEV_CONTACT_OUTCOME, 64, onRefereeEvent},
    {MEV_FOUL_DECISION, 64, onRefereeEvent},
    {MEV_FOUL_DECISION_DONE, 0, onRefereeEvent},
    {MEV_ADVANTAGE, 0, onRefereeEvent},
    {MEV_FOUL_RESTART_DUE, 0, onRefereeEvent},
    {MEV_RESERVED_126, 0, onRefereeEvent},
    {MEV_CUTSCENE_SKIPPED, 0, onRefereeEvent},
    {MEV_SUPPORT_RUN, 76, onEvent},
    {MEV_NEAR_MISS_REMARK, 0, onEvent},
    {MEV_CUE, 12, onCueEvent},
    {MEV_CORNER_READY, 0, onEvent},
};

// Goals, the end of the celebration, struck and gained balls and high touches also appear in
// kEvents. Here they are registered with a second handler, so a change to one of these events has
// to be checked against both tables.
const Registration kPlayEvents[] = {
    {MEV_GOAL, 24, AiAUDIO_ongoalevent},
    {MEV_GOAL_CELEBRATION_ENDED, 0, AiAUDIO_ongoalevent},
    {MEV_GOAL_REPLAY, 0, AiAUDIO_ongoalevent},
    {MEV_PRESENTATION_STEP, 4, AiAUDIO_onpresentation},
    {MEV_BALL_STRUCK, 76, onPlayEvent},
    {MEV_BALL_GAINED, 76, onPlayEvent},
    {MEV_SKILL_MOVE_ENDED, 8, onPlayEvent},
    {MEV_ATTACKING_TOUCH, 8, onPlayEvent},
    {MEV_REPEAT_TOUCH, 8, onPlayEvent},
    {MEV_LOW_BALL_TOUCH, 76, onPlayEvent},
    {MEV_HIGH_BALL_TOUCH, 76, onPlayEvent},
    {MEV_SKILL_MOVE_FLIP, 4, onPlayEvent},
    {MEV_PASS_RECEIVED, 8, onPlayEvent},
    {MEV_OTHER_RESULTS, 36, AiAUDIO_onresults},
};

// ---------------------------------------------------------------------------------------------------
// Holder tracking

void trackWithoutHolder() {
  AiAudioContext& c = g_aiAudio;
  // A keeper can only be beaten by a loose ball with a known kicker that is on course to cross the
  // goal line. When that stops being true the flag drops, so a later shot is judged afresh.
  if (!c.kicker || !c.kicker->team || !BALL_willCrossGoalLine()) {
    c.keeperBeaten = 0;
    return;
  }
  const AiTeam* opponents = c.kicker->team->opponent;
  AiPlayer* keeper = opponents ? opponents->goalkeeper : nullptr;
  const Vec3* k = AiAUDIO_position(keeper);
  if (!k) {
    c.keeperBeaten = 0;
    return;
  }
  const Vec3& b = ball().livePos;
  // A keeper whose team attacks towards -z guards the goal at +z.
  const bool goalSide = opponents->side == 1 ? b.z > k->z : b.z < k->z;
  // For a keeper on side 1 at z 2000, a ball at z 2050 is behind him and one at 1950 is still in
  // front. The other side uses the mirrored test.
  if (!goalSide) {
    c.keeperBeaten = 0;
    return;
  }
  // Latches on the first tick the ball is past the keeper, so the side and width describe that
  // moment and not where the ball goes later. AiAUDIO_trackholder clears all four flags once
  // somebody holds the ball.
  if (c.keeperBeaten) return;
  c.keeperBeaten = 1;
  const float dx = std::fabs(b.x - k->x);
  // A ball within 32 units of the keeper sets no side. Sides are mirrored between the two ends:
  // with the keeper at x -50 and the ball at x 100, z 2000 gives beatenSideB and z -2000 gives
  // beatenSideA. The distance of 150 also reaches 128, so beatenWide is set.
  if (dx >= 32.0f) {
    if ((b.x < k->x && k->z > 0.0f) || (b.x > k->x && k->z < 0.0f))
      c.beatenSideA = 1;
    else
      c.beatenSideB = 1;
    if (dx >= 128.0f) c.beatenWide = 1;
  }
}

// Moves the holder state to a player who has just gained the ball. The previous holder is
// remembered through loose balls, so a pass between teammates keeps zoneTicks running, while a
// change of team or a keeper gaining the ball restarts it.
void newHolder(AiPlayer* h) {
  AiAudioContext& c = g_aiAudio;
  AiPlayer* old = c.holder;
  c.holderConsidered = 0;
  if (!old || old->team != h->team) c.zoneTicks = 0;
  if (AiAUDIO_iskeeper(h)) {
    c.zoneTicks = 0;
    clearTriggerWords(2, 2);
  }
  if (old && old->team != h->team) clearTriggerWords(2, 2);
  // Has to be worked out before lastPlayed is cleared below. The previous player is kept only if
  // he was also the last holder and shares a team with the new one, and the game state before this
  // one was 6.
  c.lastPlayedBefore = c.lastPlayed && c.lastPlayed == old && g_aiEngine.previousGameState == 6 && old &&
                               old->team == h->team
                           ? c.lastPlayed
                           : nullptr;
  c.holder = h;
  c.holderWord = 0;
  const Vec3* p = AiAUDIO_position(h);
  c.holderGainZ = p ? int32_t(p->z) : 0;
  c.lastPlayed = nullptr;
  clearTriggerWords(4, 2);
  // A keeper's gain leaves these ticks alone. For an outfield player, the one-on-one and long-ball
  // ticks survive only if he is the player they were noted for: a run by one player noted at tick
  // 500 stays at 500 if he receives the ball and becomes 0 if another outfield player does.
  if (!AiAUDIO_iskeeper(h)) {
    c.lastThroughBallTick = 0;
    if (c.oneOnOnePlayer != h) c.oneOnOneTick = 0;
    c.repeatTick = 0;
    if (c.longBallPlayer != h) c.longBallPairTick = 0;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Generator

void AiAUDIO_setseed(int32_t seed) { g_seed = seed; }

namespace {
// Language override of up to three characters and a terminator. While its first character is zero,
// AiAUDIO_languageis asks the shell's language setting instead.
char g_language[4] = {};
}  // namespace

bool AiAUDIO_languageis(const char* code) {
  // Compares all four bytes including the terminator, so an override of "eng" matches "eng" but
  // not "engl". A null code never matches an override.
  if (g_language[0]) return code && std::strncmp(g_language, code, sizeof g_language) == 0;
  return Language::Instance().Is(code);
}

void AiAUDIO_setlanguage(const char* code) {
  g_language[0] = 0;
  // Copies at most three characters, so the last byte stays zero as the terminator. strncpy pads
  // shorter codes with zeros, which removes leftovers of a longer earlier one. A null code just
  // switches the override off.
  if (code) std::strncpy(g_language, code, sizeof g_language - 1);
}
uint32_t AiAUDIO_rand() { return MATH_randfrom(&g_commentaryRandom); }
// The remainder runs from 0 to 99, so 25 succeeds on 0 to 24, 0 never succeeds and 100 always
// does. Each call uses up one draw from the shared state, so adding or removing a call shifts the
// results that follow it.
bool AiAUDIO_chance(int32_t percent) { return int32_t(AiAUDIO_rand() % 100u) < percent; }

// ---------------------------------------------------------------------------------------------------
// Life cycle

void AiAUDIO_init() {
  // Seeding comes first because AiAUDIO_clearcontext already draws a number for moodDelay.
  MATH_seedstate(&g_commentaryRandom, uint32_t(g_seed) ^ 0xC0331E47u);
  // The pool must be built here, since AiAUDIO_clearcontext carries the timers over as they are
  // and does not set them up.
  AiAUDIO_resettimers();
  AiAUDIO_clearcontext();
  AiAUDIO_resetphrases();
  AiAudioContext& c = g_aiAudio;
  // Set after the clear, which would otherwise wipe these values.
  c.namedKind = c.pendingKind = 1;
  c.namedPlayer = c.namedBefore = c.pendingName = nullptr;
  c.namedTick = 0;
}

// Resets the whole record by saving the parts that outlive it, assigning a fresh value and copying
// them back. A field that should survive must be added to both halves. The saved free stack and
// active list hold pointers into timerBlock, which remain valid because the block stays at the
// same address.
void AiAUDIO_clearcontext() {
  AiAudioContext& c = g_aiAudio;
  // The phrase table and the timer pool keep their own life cycles.
  AiAudioPhrase phrases[kAiAudioCategories][kAiAudioCandidates];
  std::memcpy(phrases, c.phrases, sizeof phrases);
  uint16_t counts[kAiAudioCategories];
  std::memcpy(counts, c.phraseCount, sizeof counts);
  uint16_t uses[kAiAudioPhraseIds];
  std::memcpy(uses, c.useCount, sizeof uses);
  const uint16_t lastId = c.lastPhraseId;
  const int32_t lastTick = c.lastPhraseTick;
  AiAudioTimer timers[kAiAudioTimers];
  std::memcpy(timers, c.timerBlock, sizeof timers);
  AiAudioTimer* stack[kAiAudioTimers + 1];
  std::memcpy(stack, c.freeStack, sizeof stack);
  const int32_t top = c.freeTop;
  AiAudioTimer* active = c.activeTimers;

  c = AiAudioContext{};
  std::memcpy(c.phrases, phrases, sizeof phrases);
  std::memcpy(c.phraseCount, counts, sizeof counts);
  std::memcpy(c.useCount, uses, sizeof uses);
  c.lastPhraseId = lastId;
  c.lastPhraseTick = lastTick;
  std::memcpy(c.timerBlock, timers, sizeof timers);
  std::memcpy(c.freeStack, stack, sizeof stack);
  c.freeTop = top;
  c.activeTimers = active;

  c.zone = 2;
  c.foulKind = 4;
  c.foulGivenTeam = 2;
  c.sanctionLineReady = 1;
  c.landingDirection = c.previousLandingDirection = 2;
  c.goalDescription = 1559;
  c.goalScorePhrase = c.goalSecondPhrase = kAiAudioNoPhrase;
  // Teams are 0 and 1, so 2 stands for neither team here and in the team fields below. Zero would
  // wrongly credit the first team.
  c.lastSaveTeam = c.lastScoringTeam = c.previousScoringTeam = c.heavyDefeatTeam = 2;
  c.firstGoalTeam = c.lateGoalTeam = c.fewerPlayersGoalTeam = c.morePlayersGoalTeam = c.penaltyLeadTeam =
      c.ownGoalLeadTeam = c.lastCornerTeam = 2;
  c.lastShootoutRound = 1;
  c.run.zone = 2;
  for (int team = 0; team < 2; ++team) {
    const TeamSheet* sheet = TEAMSHEET_get(team);
    c.attitude[team] = AiAUDIO_attitude(sheet ? sheet->mentality : 0);
  }
  c.announcedAttitude = c.attitude[AiAUDIO_userteam()];
  // Gives a delay from 15 to 29.
  c.moodDelay = 15 + int32_t(AiAUDIO_rand() % 15u);
}

void AiAUDIO_registerevents() {
  for (const Registration& r : kEvents) Audio::RegisterMatchEvent(r.id, r.size, r.handler);
}

void AiAUDIO_registerplayevents() {
  for (const Registration& r : kPlayEvents) Audio::RegisterMatchEvent(r.id, r.size, r.handler);
}

// Holder tracking goes first so the scans, callbacks and play evaluation of this tick see the
// current holder and zone.
void AiAUDIO_update() {
  AiAUDIO_trackholder();
  // The per-tick scans, then the deferred call.
  AiAUDIO_goalfollowup();
  AiAUDIO_latescore();
  AiAUDIO_clockline();
  AiAudioContext& c = g_aiAudio;
  // The elapsed time is compared as unsigned, so if the match tick ever falls below the stored
  // start, the difference wraps to a huge number and the call runs at once.
  if (c.deferredCallback && uint32_t(now() - c.deferredStart) >= uint32_t(c.deferredDelay)) {
    AiAudioCallback call = c.deferredCallback;
    // True means done and empties the slot; false keeps the callback and waits the full delay
    // again. A callback that installs a successor through AiAUDIO_setdeferred must return false,
    // because true clears the slot after it returns.
    if (call())
      c.deferredCallback = nullptr;
    else
      c.deferredStart = now();
  }
  AiAUDIO_servicetimers();
  AiAUDIO_evaluateplay();
}

// Starts a period with no timers, no deferred call and no memory of who last did what. The phrase
// tables and the counts of serious fouls and injuries are not reset directly here.
void AiAUDIO_reset() {
  AiAudioContext& c = g_aiAudio;
  AiAUDIO_resettimers();
  c.goalFollowUpTick = 0;
  c.deferredCallback = nullptr;
  c.deferredStart = c.deferredDelay = 0;
  c.keeperBeaten = c.beatenSideA = c.beatenSideB = c.beatenWide = 0;
  c.kicker = nullptr;
  c.recentPlayers[0] = c.recentPlayers[1] = nullptr;
  clearFoulSequence(false);
  c.oneOnOnePlayer = nullptr;
  c.oneOnOneTick = 0;
  c.pressPlayer = nullptr;
  c.pressTick = 0;
  c.longBallPlayer = nullptr;
  c.longBallPairTick = 0;
  c.repeatPlayer = nullptr;
  c.repeatTick = c.repeatCount = 0;
  clearTriggerWords(0, 8);
  c.lastScoringTeam = 2;
  c.lateFlag = 0;
  c.lateScoreTick = 0;
  // The team records are rebuilt only at tick 0, so goals, misses and saves counted during play
  // carry over into later periods.
  if (now() == 0) {
    AiAUDIO_snapshotteam(0);
    AiAUDIO_snapshotteam(1);
  }
  AiAUDIO_resetplayflags();
  if (g_aiEngine.clock.currentPeriod == 0 && kTournamentDebug.Get() != 0) AiAUDIO_readtournamentdebug();
}

// ---------------------------------------------------------------------------------------------------
// Timers

void AiAUDIO_resettimers() {
  AiAudioContext& c = g_aiAudio;
  // Slot 0 holds a null sentinel and the free timers sit in slots 1 to freeTop. That makes freeTop
  // the number of free timers and is why the stack needs one entry more than the pool.
  c.freeStack[0] = nullptr;
  c.freeTop = 0;
  for (AiAudioTimer& t : c.timerBlock) {
    t = AiAudioTimer{};
    c.freeStack[++c.freeTop] = &t;
  }
  c.activeTimers = nullptr;
}

void AiAUDIO_addtimer(AiAudioCallback callback, int32_t delay) {
  AiAudioContext& c = g_aiAudio;
  // A null callback or an exhausted pool drops the request silently, so the caller cannot tell
  // that its line will not come. Nothing checks for duplicates: adding the same callback twice
  // takes two timers.
  if (!callback || c.freeTop <= 0 || !c.freeStack[c.freeTop]) return;
  AiAudioTimer* t = c.freeStack[c.freeTop];
  c.freeStack[c.freeTop--] = nullptr;
  t->previous = nullptr;
  // New timers go to the head of the list, so one added by a callback during AiAUDIO_servicetimers
  // is not visited until the next pass.
  t->next = c.activeTimers;
  if (c.activeTimers) c.activeTimers->previous = t;
  c.activeTimers = t;
  t->startTick = now();
  t->delay = delay;
  t->callback = callback;
}

void AiAUDIO_servicetimers() {
  AiAudioContext& c = g_aiAudio;
  for (AiAudioTimer* t = c.activeTimers; t;) {
    // Read before the callback runs, because a finished timer is blanked and its own link is lost.
    AiAudioTimer* next = t->next;
    // With a delay of 50 from tick 1000, the callback runs at 1050. If it returns false the start
    // moves to 1050 and it runs again at 1100; if true, the timer goes back to the pool.
    if (uint32_t(now() - t->startTick) >= uint32_t(t->delay) && t->callback) {
      if (t->callback()) {
        // The links are read after the callback on purpose: a timer it added at the head may have
        // become this one's predecessor.
        if (t->previous) t->previous->next = t->next;
        if (t->next) t->next->previous = t->previous;
        if (c.activeTimers == t) c.activeTimers = t->next;
        *t = AiAudioTimer{};
        if (c.freeTop < kAiAudioTimers) c.freeStack[++c.freeTop] = t;
      } else {
        t->startTick = now();
      }
    }
    t = next;
  }
}

int AiAUDIO_activetimers() {
  int n = 0;
  for (const AiAudioTimer* t = g_aiAudio.activeTimers; t; t = t->next) ++n;
  return n;
}

// There is a single slot, so a new deferred call replaces the one still waiting, and a null
// callback cancels it.
void AiAUDIO_setdeferred(AiAudioCallback callback, int32_t delay) {
  AiAudioContext& c = g_aiAudio;
  c.deferredCallback = callback;
  c.deferredDelay = delay;
  c.deferredStart = now();
}

int32_t AiAUDIO_runhook() {
  AiAudioCallback hook = g_aiAudio.oneShotHook;
  // Emptied before the call, so the hook runs once and may install the next hook itself. The
  // result is 1 only if a hook ran and returned true.
  g_aiAudio.oneShotHook = nullptr;
  return hook ? (hook() ? 1 : 0) : 0;
}

// ---------------------------------------------------------------------------------------------------
// Holder tracking

void AiAUDIO_trackholder() {
  AiAudioContext& c = g_aiAudio;
  // Outside open play only the time in the zone is lost; the remembered holder stays for
  // comparison when play resumes.
  if (!inPlay()) {
    c.zoneTicks = 0;
    return;
  }
  AiPlayer* h = ball().holder;
  if (!h || !h->team) {
    trackWithoutHolder();
    return;
  }
  c.keeperBeaten = c.beatenSideA = c.beatenSideB = c.beatenWide = 0;
  const int32_t third = AiAUDIO_playerthird(h);
  if (third == c.zone) {
    c.zoneTicks += AiAUDIO_tickstep();
  } else {
    c.zoneTicks = 0;
    c.zone = third;
  }
  if (h == c.holder) {
    // newHolder clears holderConsidered, so a player is considered for naming on the next call
    // that still finds him on the ball, not at the moment he gains it. Quick touches thus pass
    // without a name. AiAUDIO_onholderchange goes first, and its true result suppresses the
    // naming.
    if (!c.holderConsidered) {
      c.holderConsidered = 1;
      if (!AiAUDIO_onholderchange(h)) AiAUDIO_nameplayer(h, false);
    }
    c.triggerWords[6] = 0;
    for (AiPlayer*& r : c.recentPlayers)
      if (r != h) r = nullptr;
    // Outside third 0 even the current holder is forgotten, so the list lasts only while play
    // stays in that third.
    if (third != 0) c.recentPlayers[0] = c.recentPlayers[1] = nullptr;
    const PlayPhaseRecord& pp = g_playPhase;
    if (pp.heldBy && pp.holderTicks > 50) AiAUDIO_onholderrun(pp.heldBy);
    return;
  }
  // Runs after the zone update above, so it can still zero the ticks just added when possession
  // changes teams.
  newHolder(h);
}

// ---------------------------------------------------------------------------------------------------
// Team records

AiAudioPlayerRecord* AiAUDIO_playerrecord(const AiPlayer* p) {
  // The team index and the sheet index both address fixed arrays, so a player failing either range
  // gets null, and the counting functions then do nothing.
  if (!p || !p->team || p->team->index < 0 || p->team->index > 1) return nullptr;
  if (p->sheetIndex < 0 || p->sheetIndex >= kAiAudioSheetPlayers) return nullptr;
  return &g_aiAudio.teams[p->team->index].players[p->sheetIndex];
}

void AiAUDIO_snapshotteam(int32_t team) {
  if (team < 0 || team > 1) return;
  AiAudioTeamRecord& r = g_aiAudio.teams[team];
  // Cleared before the sheet is looked up, so a team without a sheet ends with an empty record and
  // not an old one.
  r = AiAudioTeamRecord{};
  TeamSheet* sheet = TEAMSHEET_get(team);
  if (!sheet) return;
  // Works backwards from what is left. More substitutions remaining than the default allowance
  // would give a negative number, which the next line turns into 0.
  r.subsMade = int16_t(SUBS_DEFAULT_ALLOWANCE - SUBS_getRemaining(team));
  if (r.subsMade < 0) r.subsMade = 0;
  if (const TeamSheetPlayer* first = sheet->GetPlayer(0)) r.saves = int16_t(first->thirdCounters[4] + first->secondCounters[1]);
  r.sentOff = r.straightReds = int16_t(sheet->stats[STAT_RED_CARDS]);
  r.yellowCards = int16_t(sheet->stats[STAT_YELLOW_CARDS]);
  r.penaltiesConceded = 0;
  r.penaltyGoals = 0;
  if (const AiTeam* t = TEAM_get(team)) r.playerCount = int16_t(TEAM_countedPlayers(t));
  const int32_t n = sheet->Count() < kAiAudioSheetPlayers ? sheet->Count() : kAiAudioSheetPlayers;
  for (int32_t i = 0; i < n; ++i) {
    const TeamSheetPlayer* e = sheet->GetPlayer(i);
    if (!e) continue;
    AiAudioPlayerRecord& pr = r.players[i];
    pr.goals = int16_t(e->firstCounters[3]);
    // The difference of two sheet counters: 5 and 3 give 2 misses.
    pr.misses = int16_t(e->firstCounters[1] - e->firstCounters[2]);
    pr.saved = 0;
    pr.substitute = e->substituted != 0 && e->started == 0;
    pr.runSaid = 0;
  }
}

void AiAUDIO_countgoal(const AiPlayer* p) {
  // An own goal is not credited to the player's record.
  if (AiAudioPlayerRecord* r = AiAUDIO_playerrecord(p))
    if (!g_aiEngine.ownGoalScorer) ++r->goals;
}

void AiAUDIO_countmiss(const AiPlayer* p) {
  // A ball still on course to cross the goal line is not counted as a miss, as it may yet become a
  // goal.
  if (BALL_willCrossGoalLine()) return;
  if (AiAudioPlayerRecord* r = AiAUDIO_playerrecord(p)) ++r->misses;
}

void AiAUDIO_countsave(const AiPlayer* p) {
  if (BALL_willCrossGoalLine()) return;
  if (AiAudioPlayerRecord* r = AiAUDIO_playerrecord(p)) ++r->saved;
}

int32_t AiAUDIO_playercounters(const AiPlayer* p) {
  const AiAudioPlayerRecord* r = AiAUDIO_playerrecord(p);
  return r ? r->goals + r->misses + r->saved : 0;
}

int32_t AiAUDIO_teamcounters(int32_t team) {
  if (team < 0 || team > 1) return 0;
  const TeamSheet* sheet = TEAMSHEET_get(team);
  // Limits the sum to the smaller of the sheet's player count and the record table's size; without
  // a sheet the result is 0.
  const int32_t n = sheet ? (sheet->Count() < kAiAudioSheetPlayers ? sheet->Count() : kAiAudioSheetPlayers) : 0;
  int32_t sum = 0;
  for (int32_t i = 0; i < n; ++i) {
    const AiAudioPlayerRecord& r = g_aiAudio.teams[team].players[i];
    sum += r.goals + r.misses + r.saved;
  }
  return sum;
}

int32_t AiAUDIO_teammisses(int32_t team) {
  if (team < 0 || team > 1) return 0;
  const TeamSheet* sheet = TEAMSHEET_get(team);
  const int32_t n = sheet ? (sheet->Count() < kAiAudioSheetPlayers ? sheet->Count() : kAiAudioSheetPlayers) : 0;
  int32_t sum = 0;
  for (int32_t i = 0; i < n; ++i) sum += g_aiAudio.teams[team].players[i].misses;
  return sum;
}

// ---------------------------------------------------------------------------------------------------
// Speaking

void AiAUDIO_say(int32_t code, int32_t count, ...) {
  int32_t args[Audio::kSpeechMaxArgs];
  // The count must equal the number of values that follow, since nothing else tells the loop when
  // to stop. A count outside the range drops the whole line without speaking.
  if (count < 0 || count > Audio::kSpeechMaxArgs) return;
  va_list list;
  va_start(list, count);
  // Each value is read as a 32-bit integer, so callers must not pass floats or 64-bit values.
  for (int32_t i = 0; i < count; ++i) args[i] = va_arg(list, int32_t);
  va_end(list);
  Audio::SpeechEventArgs(code, count, args);
}

namespace Audio {
bool FinalWhistleSaid() { return g_aiAudio.finalWhistleSaid != 0; }
int32_t ShootoutEndState() { return g_aiAudio.shootoutEndState; }
}  // namespace Audio
