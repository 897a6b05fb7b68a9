// The back-end match flow: the presentation director of a match. The match flow's event handlers answer
// the match's events (kick-offs, stoppages, goals, period ends, pauses) by queuing presentation
// sequences, fixed lists of steps (waits, cut-scenes, replays, highlights, camera cuts, transitions,
// menus, resuming play), that run on two queues once per back-end logic frame before the simulation's
// ticks. Beside them the flow keeps the delayed statistic pop-ups, the pitch-wear steps, the pause rules
// offline and online, and the per-frame duties: the kick-off countdown, the added-time notice, the
// attendance decay, the online pause and quit, the crowd mood and the connection watch.
//
// The game shell calls MATCHFLOW_init at back-end enter, MATCHFLOW_reset at each match start,
// MATCHFLOW_update once per logic frame and MATCHFLOW_shutdown at back-end leave. Everything the flow
// reads or asks of the rest of the game goes through the installed FlowHost (flow_host.h). Game thread
// only.
#pragma once

#include <cstdint>

class FlowHost;

// ---------------------------------------------------------------------------------------------------
// Sequences and queues

// The state a step routine keeps between its calls: frames it has run (raised after every call that
// does not complete it) and a phase of its own. Both are zeroed when a step completes.
struct FlowStepState {
  uint32_t counter;
  uint32_t phase;
};

// A step routine: 1 when the step is done, 0 to be called again next frame. skip is the queue's skip
// request for a skippable step, else 0.
typedef int32_t (*FLOWSTEP_ROUTINE)(FlowStepState* state, int32_t first, int32_t second, int32_t skip);

struct FlowStep {
  FLOWSTEP_ROUTINE routine;
  uint32_t skippable;
  int32_t first;
  int32_t second;
};

struct FlowSequence {
  const FlowStep* steps;
  uint32_t count;
};

constexpr int32_t MATCHFLOW_SEQUENCES = 66;
constexpr int32_t MATCHFLOW_QUEUES = 2;
constexpr int32_t MATCHFLOW_RING = 10;
constexpr int32_t MATCHFLOW_QUEUE_LIMIT = 9;

// Sequence n of the table (null outside 0..65).
const FlowSequence* MATCHFLOW_getSequence(int32_t n);

struct FlowQueue {
  int32_t active;       // at least one sequence is pending
  int32_t skipRequest;  // raised by a pause request while a sequence runs
  int32_t stepIndex;    // the current step of the front sequence
  int32_t pending;      // sequences in the ring, at most 9
  int32_t head;         // ring index of the front sequence
  int32_t ring[MATCHFLOW_RING];  // sequence numbers, -1 when empty
  FlowStepState stepState;
};

// The queue (0 or 1), null for any other number.
const FlowQueue* MATCHFLOW_getQueue(int32_t queue);
// Queues sequence index on the queue: the new pending count, or 0 when the queue holds 9 sequences
// already (or the index or queue is not one). A refused sequence is reported on the alert channel; when
// it would have resumed play, play resumes at once so that the engine never waits for it.
int32_t MATCHFLOW_queueSequence(int32_t index, int32_t queue);
// Drops the queue's front sequence.
void MATCHFLOW_dequeue(int32_t queue);
// Empties both queues (a match restarted from the front end).
void MATCHFLOW_clearQueues();

// ---------------------------------------------------------------------------------------------------
// Life cycle

// Installs the host the flow works through (null: the flow's own over the match engine, offline).
void MATCHFLOW_setHost(FlowHost* host);
FlowHost& MATCHFLOW_host();

void MATCHFLOW_init();
void MATCHFLOW_reset();
void MATCHFLOW_shutdown();
void MATCHFLOW_update();

// ---------------------------------------------------------------------------------------------------
// Queries and small operations

bool MATCHFLOW_isPaused();
// True while a step holds the flow, or before the first update of the match.
bool MATCHFLOW_isIdle();
bool MATCHFLOW_isHighlightReelOn();
// The simulation's time scale (16.16): 0 while a replay plays back, else 1.0.
int32_t MATCHFLOW_getTimeScale();
bool MATCHFLOW_restartSceneAllowed();
// Replay frames the front end may show: 0 with the replay system off or in a penalty shoot-out.
int32_t MATCHFLOW_getReplayFrames();
int32_t MATCHFLOW_getLastCameraMode();
void MATCHFLOW_setLastCameraMode(int32_t mode);
int32_t MATCHFLOW_getGoalSide();

// The flow's state between frames (cleared by MATCHFLOW_reset).
struct MatchFlowState {
  bool flowHold;
  bool flowStarted;
  int32_t framesSinceStep;
  bool cutsceneEnded;
  bool cutsceneFound;
  bool highlightReelOn;
  bool reelSkip;
  bool reelCancelled;  // the menu behind a queued highlight reel closed before the reel began
  bool cueDone;
  bool cue161Done;
  bool replayEventDone;  // the running replay pass has announced itself
  int32_t stopKind;
  uint16_t replayFrames;
  uint16_t replayImportance;
  bool restartReplayArmed;
  int32_t savedBallSerial;
  int32_t kickoffCountdown;
  int32_t addedTimeNotes;
  int32_t shotDelay;
  int32_t lastCameraMode;
  int32_t goalSide;
  bool playStopped;
  bool substitutionCame;  // event 5 came and its event 7 has not
  int32_t injuries;       // counted since the last stoppage, at most 5
  FlowStepState substitutionInner;
  int32_t playLog;        // "STANDIN_PLAY_LOG": the headless match prints each sequence started
};
const MatchFlowState& MATCHFLOW_getState();

// ---------------------------------------------------------------------------------------------------
// Delayed statistic pop-ups

constexpr int32_t MATCHFLOW_DELAYED_POPUPS = 10;
struct DelayedPopup {
  int32_t type;
  int32_t param;
  int32_t countdown;  // -1 free
};
const DelayedPopup* POPUP_getDelayed();
// Stores the request in the first free entry; dropped when all ten are in use.
void POPUP_queueDelayed(int32_t type, int32_t param, int32_t delay);
// delay > 0 queues; otherwise the pop-up shows at once, unless "PRACTICE_MODE" is above 0.
void POPUP_showOrQueue(int32_t type, int32_t param, int32_t delay);
// Frees every delayed pop-up and stops the one on screen.
void POPUP_clearAll();

// ---------------------------------------------------------------------------------------------------
// Pitch-wear pacing

// The pacing of the mid-match pitch-wear steps: the next step is due once the displayed clock reaches
// nextAt while eventCount (fouls and goals since the last step) is not negative and the texture pool
// has room.
class MatchCheckpoint {
 public:
  int32_t eventCount;
  int32_t nextAt;

  // The record, null before MATCHFLOW_createCheckpoint or when it could not be allocated.
  static MatchCheckpoint* Instance();
  bool IsDue() const;
  // Raises the wear level (at most 2), schedules the next step and begins the asset pass.
  void StartStep();
  static bool LoaderBusy();
  static void ServiceLoader();
  // Services the loader until it is idle, then ends the asset pass.
  static void Finish();
};
constexpr int32_t MATCHCHECKPOINT_FIRST = 1349;
constexpr int32_t MATCHCHECKPOINT_MIN_FREE_PAGES = 14;
void MATCHFLOW_createCheckpoint();

// ---------------------------------------------------------------------------------------------------
// Online pause, quit and crowd duties

struct MatchFlowOnline {
  bool localQuit;
  bool remoteQuit;
  bool quitMenuShown;
  bool dropMenuShown;
  int32_t pausesUsed[2];
  int32_t pausesLeft[2];
  bool pauseTimerOn;
  int32_t pauseTimer;  // frames
  bool noticeDirty;
  bool noticeNoPauses;
  bool noticeNotInPossession;
  int32_t noticeSide;
  int32_t noticeTick;
  bool noticeVisible;
  int32_t noticeTextId;  // 1370 no pauses left, 436 not in possession, 0 none
  char noticeText[128];
  bool periodMenuResumed;
  bool resumeNoticeDue;
  int32_t sideSelectLocal;   // -1 when done
  int32_t sideSelectRemote;  // -1 when done
  int32_t localMachine;
  bool localHost;
  int32_t secondsSeen[2];  // MATCHFLOW_pauseSecondsChanged's two slots
  bool wasConnected;
  int32_t moodA;  // codes 0..2, -1 before the first
  int32_t moodB;  // codes 3..5, -1 before the first
};
const MatchFlowOnline& MATCHFLOW_getOnline();

constexpr int32_t MATCHFLOW_PAUSES_PER_SIDE = 3;
constexpr int32_t MATCHFLOW_PAUSE_FRAMES = 1500;
constexpr int32_t MATCHFLOW_MANAGEMENT_PAUSE_FRAMES = 3000;
constexpr int32_t MATCHFLOW_TEXT_NO_PAUSES = 1370;
constexpr int32_t MATCHFLOW_TEXT_NOT_IN_POSSESSION = 436;

void MATCHFLOW_resetOnline();
int32_t MATCHFLOW_getPauseSecondsLeft();
bool MATCHFLOW_pauseSecondsChanged(int32_t slot);
int32_t MATCHFLOW_getLocalPausesLeft();
void MATCHFLOW_stopPauseTimer();
void MATCHFLOW_openQuitMenu();
void MATCHFLOW_openDropMenu();
void MATCHFLOW_quitOnline();
void MATCHFLOW_opponentQuit();
void MATCHFLOW_updateOnline();
void CROWD_updateMood();
// The crowd's mood as the audio's crowd beds read it, 0 (quiet) to 2 (roaring): the home crowd's mood code
// last sent with event 148 turned round (excited 2, idle 1, dejected 0); idle before the first is sent.
float PRES_getCrowdMood();
// The per-frame duties of MATCHFLOW_update, by name (each is also run there in its place).
void MATCHFLOW_updateKickoffDuty();
void MATCHFLOW_updateAddedTimeNotice();
void MATCHFLOW_updateAttendance();
void MATCHFLOW_watchConnection();

// ---------------------------------------------------------------------------------------------------
// Event handlers and pause rules

void MATCHFLOW_registerHandlers();
void MATCHFLOW_onRestartEvent(int32_t id, void* payload);
void MATCHFLOW_onStoppageEvent(int32_t id, void* payload);
void MATCHFLOW_onKickoffEvent(int32_t id, void* payload);
void MATCHFLOW_onControlEvent(int32_t id, void* payload);

// ---------------------------------------------------------------------------------------------------
// Step routines

int32_t FLOWSTEP_wait(FlowStepState* s, int32_t n, int32_t, int32_t skip);
int32_t FLOWSTEP_waitMarker(FlowStepState* s, int32_t n, int32_t, int32_t skip);
int32_t FLOWSTEP_waitCutsceneIdle(FlowStepState* s, int32_t n, int32_t, int32_t skip);
int32_t FLOWSTEP_setHold(FlowStepState* s, int32_t v, int32_t, int32_t skip);
int32_t FLOWSTEP_waitBallMoved(FlowStepState* s, int32_t, int32_t, int32_t skip);
int32_t FLOWSTEP_releaseRestartCamera(FlowStepState* s, int32_t, int32_t, int32_t skip);
int32_t FLOWSTEP_playReplay(FlowStepState* s, int32_t, int32_t, int32_t skip);
int32_t FLOWSTEP_startCutscene(FlowStepState* s, int32_t kind, int32_t limit, int32_t skip);
int32_t FLOWSTEP_runCutscene(FlowStepState* s, int32_t first, int32_t, int32_t skip);
int32_t FLOWSTEP_resumePlay(FlowStepState* s, int32_t, int32_t, int32_t skip);
int32_t FLOWSTEP_cameraSituation(FlowStepState* s, int32_t situation, int32_t blend, int32_t skip);
int32_t FLOWSTEP_restartCamera(FlowStepState* s, int32_t blend, int32_t, int32_t skip);
int32_t FLOWSTEP_transition(FlowStepState* s, int32_t kind, int32_t duration, int32_t skip);
int32_t FLOWSTEP_transitionIfCutscene(FlowStepState* s, int32_t kind, int32_t duration, int32_t skip);
int32_t FLOWSTEP_transitionSubs(FlowStepState* s, int32_t kind, int32_t duration, int32_t skip);
int32_t FLOWSTEP_clearPopups(FlowStepState* s, int32_t, int32_t, int32_t skip);
int32_t FLOWSTEP_waitUnpaused(FlowStepState* s, int32_t, int32_t, int32_t skip);
int32_t FLOWSTEP_periodMenu(FlowStepState* s, int32_t kind, int32_t, int32_t skip);
int32_t FLOWSTEP_endCutscene(FlowStepState* s, int32_t, int32_t, int32_t skip);
int32_t FLOWSTEP_substitution(FlowStepState* s, int32_t, int32_t, int32_t skip);
int32_t FLOWSTEP_notify153(FlowStepState* s, int32_t value, int32_t, int32_t skip);
int32_t FLOWSTEP_storeHighlight(FlowStepState* s, int32_t filter, int32_t, int32_t skip);
int32_t FLOWSTEP_applySubs(FlowStepState* s, int32_t, int32_t, int32_t skip);
int32_t FLOWSTEP_highlightReel(FlowStepState* s, int32_t, int32_t, int32_t skip);
int32_t FLOWSTEP_resetReplay(FlowStepState* s, int32_t, int32_t, int32_t skip);
int32_t FLOWSTEP_holdReplay(FlowStepState* s, int32_t, int32_t, int32_t skip);
int32_t FLOWSTEP_checkpoint(FlowStepState* s, int32_t limit, int32_t fade, int32_t skip);
int32_t FLOWSTEP_resetCrowdStage(FlowStepState* s, int32_t, int32_t, int32_t skip);
int32_t FLOWSTEP_nextCrowdStage(FlowStepState* s, int32_t, int32_t, int32_t skip);
int32_t FLOWSTEP_otherResults(FlowStepState* s, int32_t, int32_t, int32_t skip);
int32_t FLOWSTEP_fireEvent(FlowStepState* s, int32_t id, int32_t, int32_t skip);
int32_t FLOWSTEP_nop(FlowStepState* s, int32_t, int32_t, int32_t skip);
