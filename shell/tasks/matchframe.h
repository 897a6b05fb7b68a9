// The body of the match task: one simulation step of the match, the 16.16 fixed-point frame stepper
// that drives the fixed-rate match simulation (50 ticks per second by default) from the task's 60
// simulation steps per second, suspension for the pause menu and instant replays, the hot keys read
// every logic step, the replay viewer's position and speed, the match (re)start and the pads'
// vibration.
#pragma once

#include <cstdint>

#include "foundation/tunables/game_keys.h"

// ---------------------------------------------------------------------------------------------------
// Match flow: 0 play, 2 saved highlights or replay viewer, 3 suspended for an instant replay

int BE_getFlowState();
void BE_setFlowState(int state);
bool BE_isFlowSuspended();
bool BE_isFlowReplayOrSuspended();
bool BE_isFlowViewing();
bool BE_isFlowPlay();

constexpr int BE_FLOWREQUESTS = 4;
enum { BE_FLOW_SUSPEND = 1, BE_FLOW_REPLAYENDED = 5 };
// Queues a request; the fifth and later requests of a frame are dropped.
void BE_queueFlowRequest(int kind);
int BE_flowRequestCount();
// Applies the queued requests in order and empties the queue; answers whether the state changed.
bool BE_applyFlowRequests();
// Match events 149 (instant replay starts) and 144 (replay ended).
void BE_onFlowEvent(int32_t id, void* payload);

void BE_pause();
void BE_unpause();
bool BE_isPaused();
// A timed pause: the match resumes by itself after this many match frames of pause (0 or less: no
// timer, the pause lasts until BE_unpause). Any unpause clears the timer.
void BE_setPauseTimer(int32_t frames);
int32_t BE_getPauseTimer();
void BE_setSettleFrames(int frames);
int BE_getSettleFrames();

// ---------------------------------------------------------------------------------------------------
// Frame stepper (all 16.16)

// trunc(a / b) << 16 + ((a mod b) << 16) / b, in 64 bits; 0 for b = 0.
int32_t FixedDiv(int32_t a, int32_t b);
int32_t BE_getTickRateBase();
void BE_setTickRateBase(int32_t base);
int32_t BE_getTickAccumulator();
void BE_setTickAccumulator(int32_t value);
int32_t BE_getTickRemainder();
int32_t BE_getTacticCountdown();

bool BE_matchFrame();
int32_t BE_stepMatch();
int32_t BE_advanceTicks();
// Called right after each engine tick the stepper runs, for a tool that measures matches (nothing in the
// game listens); null removes it. The engine holds some ticks (paused, before a period starts): a
// listener that counts ticks of play looks for a new match tick.
using BeTickListener = void (*)();
void BE_setTickListener(BeTickListener listener);
// The x87 precision switch around the match frame; SSE2 arithmetic is single precision per operation
// already, so these only keep the pairing.
void BE_setSinglePrecision();
void BE_restorePrecision();
void BE_startPeriod();
int BE_syncCheckValue();
int BE_hotKeys();
// Online score submission, the automatic exit and the soak switches, after each match render.
void BE_postRender();
// The match-input record: whether saved highlights play (read at match entry), the payload of match
// event 153 (registered for here) and two words cleared at every match start.
void BE_initMatchInput();
bool BE_isPlayingSavedHighlights();
int32_t BE_matchInputEvent153();
void BE_clearMatchInputWords();

// ---------------------------------------------------------------------------------------------------
// Replay viewer

void REPLAYVIEW_start();
void REPLAYVIEW_stop();
bool REPLAYVIEW_isActive();
void REPLAYVIEW_setSpeed(int32_t speed);
int32_t REPLAYVIEW_getSpeed();
bool REPLAYVIEW_seekBy(int32_t delta);
int REPLAYVIEW_getPosition();
void REPLAYVIEW_seekTo(int percent);
void REPLAYVIEW_step();
int32_t REPLAYVIEW_position();
int32_t REPLAYVIEW_length();

// Back to the state of a fresh match task (flow 0, nothing queued, viewer stopped, accumulators 0).
void BE_resetMatchFrame();
