// The stoppage handlers: every interruption of play (a foul, an offside, a goal, the ball going out, a
// substitution, a period's end, a shoot-out kick, advantage) runs as one of 18 handlers, one at a time.
// The rules start a handler with SITUATION_start; their per-tick step (SITUATION_update) advances the
// handler's tick and runs it until it clears itself. Game thread only.
#pragma once

#include <cstdint>

#include "ai/kicks/interface.h"
#include "platform/math/vmath.h"

class AiPlayer;

using SituationHandler = void (*)();

// The one running stoppage: the index started last, its routine (null: none runs), the ticks since it
// started and its own step counter.
struct SituationState {
  int32_t index;
  SituationHandler handler;
  uint32_t tick;
  int32_t phase;
};
extern SituationState g_situationState;

extern const SituationHandler g_situationHandlers[SITUATION_COUNT];

void SITUATION_deadBall();
void SITUATION_restartSetup();
void SITUATION_foulWhistle();
void SITUATION_sendOff();
void SITUATION_offside();
void SITUATION_goal();
void SITUATION_periodEnd();
void SITUATION_shootoutKick();
void SITUATION_substitution();
void SITUATION_ballOut();
void SITUATION_matchOver();
void SITUATION_advantage();
// Advantage ends: the foul is waved on (events 118 with the offending side, then 117).
void SITUATION_playOn();

// Whether the player was noted in the offside list at the last pass.
bool RULES_isOffsideCandidate(const AiPlayer* p);
// The advantage test: the player is in attacking range, the point is in a penalty area, or nobody
// presses him and the point is within 1120 of a goal.
bool RULES_hasClearAdvantage(const AiPlayer* p, const Vec3* position);
// A shoot-out kick that can no longer score: wide of the posts, beyond the line, or coming back out.
bool SHOOTOUT_isKickDead();

// The throw-in's offside exemption: no offside positions are noted while it runs (50 ticks from the
// receiver settling); the rules' step counts it down.
constexpr int32_t THROWIN_OFFSIDE_EXEMPTION_TICKS = 50;
void RULES_startThrowInOffsideExemption();
bool RULES_throwInExemptionRunning();

// The play log of the headless match ("STANDIN_PLAY_LOG", read at match start): 1 restarts, shots,
// goals, fouls, cards, offsides and period ends; 2 also passes, handlers and the state of play every
// 100 ticks.
void STOPPAGE_playLog(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The play log prints lines of this level (a costly line is worked out only then).
bool STOPPAGE_playLogLevel(int32_t level);
// Registers the log's listeners (the restart taken, every struck ball) and reads its level.
void STOPPAGE_startPlayLog();
void STOPPAGE_logStateOfPlay();
