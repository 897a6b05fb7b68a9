// The match flow's queues, life cycle, per-frame update, queries and delayed pop-ups.
#include "presentation/flow/match_flow.h"

#include <cstring>
#include <new>

#include "match/core/event_bus.h"
#include "platform/core/sys.h"
#include "presentation/flow/flow_internal.h"

// Shared by the whole flow: MATCHFLOW_update, the steps it runs and the queue functions all read
// and write this record between frames. MATCHFLOW_reset replaces it as a whole, whereas the
// queues, pop-ups and online record are separate and survive that assignment.
MatchFlowState g_flow;
FlowQueue g_flowQueues[MATCHFLOW_QUEUES];
MatchFlowOnline g_flowOnline;

namespace {

// Borrowed: this code uses the host but does not delete it. Null until MATCHFLOW_setHost is
// called, so entry points that can run early test it first.
FlowHost* g_host = nullptr;
DelayedPopup g_delayed[MATCHFLOW_DELAYED_POPUPS];
// Owned here: allocated by MATCHFLOW_createCheckpoint, freed and nulled by MATCHFLOW_shutdown.
MatchCheckpoint* g_checkpoint = nullptr;
// A soak switch that skips every presentation sequence; created as 0 with the tunables.
Tunable<int32_t> kSkipAllSequences{"CHOREO_SKIP_ALL_SEQUENCES", 0, TunableFlags::kCreatedAtLoad};

void clearQueue(FlowQueue& q) {
  q = FlowQueue{};
  // Zero is a real sequence number, so empty slots need -1, for which the table lookup gives null.
  for (int32_t& r : q.ring) r = -1;
}

// Runs the queue's steps until one is not done or the queue is empty: several instant steps, and the
// first step of the next sequence, run in one frame.
void runQueue(int32_t index) {
  FlowQueue& q = g_flowQueues[index];
  while (q.active) {
    const FlowSequence* seq = MATCHFLOW_getSequence(q.ring[q.head]);
    if (!seq || q.stepIndex < 0 || static_cast<uint32_t>(q.stepIndex) >= seq->count) {
      // Only a damaged ring gets here: drop the entry rather than run past the table.
      MATCHFLOW_dequeue(index);
      continue;
    }
    const FlowStep& step = seq->steps[q.stepIndex];
    const int32_t front = q.head;
    const int32_t atStep = q.stepIndex;
    const int32_t done = step.routine(&q.stepState, step.first, step.second, step.skippable ? q.skipRequest : 0);
    // The step's own events may have emptied or moved the queue; its result then belongs to nobody.
    if (!q.active || q.head != front || q.stepIndex != atStep) continue;
    // The counter rises only after an unfinished call, so a step sees 0 on its first frame, 1 on
    // its second, and so on.
    if (done != 1) {
      q.stepState.counter += 1;
      return;
    }
    q.stepIndex += 1;
    q.stepState = FlowStepState{};
    // A skip request is spent with the step it reached; carried over, it would also skip the next
    // skippable step.
    q.skipRequest = 0;
    g_flow.framesSinceStep = 0;
    if (static_cast<uint32_t>(q.stepIndex) >= seq->count) MATCHFLOW_dequeue(index);
  }
}

void updateDelayedPopups() {
  const bool practice = kPracticeMode.Get() >= 1;
  for (DelayedPopup& p : g_delayed) {
    // The countdown is tested before it is lowered: a delay of 2 goes to 1, then 0, and the pop-up
    // shows on the third update, which also frees the entry at -1. In practice mode the entry
    // still runs out, but unseen.
    if (p.countdown == 0 && !practice) flowHost().ShowPopup(p.type, p.param);
    if (p.countdown >= 0) p.countdown -= 1;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Queues

const FlowQueue* MATCHFLOW_getQueue(int32_t queue) {
  return queue >= 0 && queue < MATCHFLOW_QUEUES ? &g_flowQueues[queue] : nullptr;
}

int32_t MATCHFLOW_queueSequence(int32_t index, int32_t queue) {
  if (!MATCHFLOW_getSequence(index) || queue < 0 || queue >= MATCHFLOW_QUEUES) return 0;
  FlowQueue& q = g_flowQueues[queue];
  if (q.pending >= MATCHFLOW_QUEUE_LIMIT) {
    // A lost sequence that would have resumed play would leave the engine waiting for ever.
    const bool resumes = FLOW_sequenceResumesPlay(index);
    PRINT_alert("Match flow: queue %d is full; sequence %d is dropped%s\n", queue, index,
                resumes ? " and play resumes at once" : "");
    if (resumes) {
      g_flow.restartReplayArmed = false;
      if (g_host) g_host->ResumeAfterPresentation();
    }
    return 0;
  }
  // The free slot follows the last pending entry and wraps round: with head 8 and 3 pending, slots
  // 8, 9 and 0 are taken and the new one goes to slot 1.
  q.ring[(q.head + q.pending) % MATCHFLOW_RING] = index;
  q.pending += 1;
  q.active = 1;
  if (g_flow.playLog >= 1 && g_host)
    PRINT_alert("Flow %d: sequence %d on queue %d\n", g_host->MatchTick(), index, queue);
  return q.pending;
}

// Also safe to repeat on an empty queue, which it leaves untouched. The step index, step state and
// skip request go back to zero so that the next sequence starts afresh.
void MATCHFLOW_dequeue(int32_t queue) {
  if (queue < 0 || queue >= MATCHFLOW_QUEUES) return;
  FlowQueue& q = g_flowQueues[queue];
  if (q.pending < 1) return;
  // A highlight reel marked as skipped before it began is gone once it leaves the queue.
  if (q.ring[q.head] == 65) g_flow.reelCancelled = false;
  q.pending -= 1;
  q.stepIndex = 0;
  q.skipRequest = 0;
  q.ring[q.head] = -1;
  q.stepState = FlowStepState{};
  if (q.pending < 1) {
    // The head stays where it is when the queue empties; the next sequence queued is written to
    // that same slot.
    q.active = 0;
    q.pending = 0;
  } else {
    q.head = (q.head + 1) % MATCHFLOW_RING;
  }
}

void MATCHFLOW_clearQueues() {
  for (int32_t queue = 0; queue < MATCHFLOW_QUEUES; ++queue)
    while (g_flowQueues[queue].pending > 0) MATCHFLOW_dequeue(queue);
}

// ---------------------------------------------------------------------------------------------------
// Life cycle

void MATCHFLOW_setHost(FlowHost* host) { g_host = host; }

FlowHost& MATCHFLOW_host() { return *g_host; }

void MATCHFLOW_init() {
  if (!g_host) {
    PRINT_alert("MATCHFLOW_init: no match flow host is installed; the match runs without a presentation\n");
    return;
  }
  MATCHFLOW_reset();
  MATCHFLOW_registerHandlers();
  for (FlowQueue& q : g_flowQueues) clearQueue(q);
  // A zeroed entry would count as due now and show a pop-up of type 0 on the first update; -1
  // marks it free.
  for (DelayedPopup& p : g_delayed) p = {0, 0, -1};
  g_host->RegisterEventLog();
  g_host->LoadChoreography();
  MATCHFLOW_resetOnline();
  // Must follow MATCHFLOW_reset, which clears the hold. The flow then reports idle until the hold
  // is released and an update has run.
  g_flow.flowHold = true;
  g_flow.flowStarted = false;
  g_flow.goalSide = 0;
  g_flow.cutsceneFound = false;
  g_flow.kickoffCountdown = 0;
  g_host->LoadCrowdIntensity();
  g_flowOnline.moodA = -1;
  g_flowOnline.moodB = -1;
  MATCHFLOW_createCheckpoint();
}

void MATCHFLOW_reset() {
  g_flow = MatchFlowState{};
  // The assignment above wiped the cached setting, so it is read again; MATCHFLOW_queueSequence
  // tests this copy.
  g_flow.playLog = kStandinPlayLog.Get();
  if (!g_host) return;
  g_host->ResetEventLog();
  Mirelin::Instance().SetFloat("CROWD_ATTENDANCE_PERCENT", 100.0f);
  // A checkpoint record kept from an earlier match is rewound, not reallocated, and the pitch
  // starts unworn.
  if (g_checkpoint) {
    g_checkpoint->eventCount = 0;
    g_checkpoint->nextAt = MATCHCHECKPOINT_FIRST;
    g_host->SetPitchWear(0);
  }
}

// Call it while the host is still installed: without one it returns before the checkpoint record
// is freed.
void MATCHFLOW_shutdown() {
  if (!g_host) return;
  MATCHFLOW_resetOnline();
  g_flowOnline.localQuit = false;
  g_flowOnline.quitMenuShown = false;
  g_flowOnline.remoteQuit = false;
  g_flowOnline.dropMenuShown = false;
  delete g_checkpoint;
  g_checkpoint = nullptr;
}

void MATCHFLOW_update() {
  if (!g_host) return;
  MATCHFLOW_updateKickoffDuty();
  // Raised before the queues run, so a step completed in this frame leaves it at 0 and the next
  // update without one makes it 1.
  g_flow.framesSinceStep += 1;
  g_flow.flowStarted = true;
  for (int32_t queue = 0; queue < MATCHFLOW_QUEUES; ++queue) runQueue(queue);
  MATCHFLOW_updateAddedTimeNotice();
  MATCHFLOW_updateAttendance();
  MATCHFLOW_updateOnline();
  CROWD_updateMood();
  // Fired after the queues have run, so a skip it raises reaches the running step at the next
  // update at the earliest.
  if (kSyncTestSoak.Get() != 0 && g_flowQueues[0].active) FLOW_fire(MEV_PAUSE_REQUEST);
  if (kSkipAllSequences.Get() != 0 && g_flowQueues[0].active) FLOW_fire(MEV_PAUSE_REQUEST);
  // Runs after the queues: a pop-up that a step queues with delay 1 is already counted down to 0
  // in the same frame and shows in the next.
  updateDelayedPopups();
  MATCHFLOW_watchConnection();
}

// ---------------------------------------------------------------------------------------------------
// Queries

bool MATCHFLOW_isPaused() { return g_host && g_host->IsPaused(); }
bool MATCHFLOW_isIdle() { return g_flow.flowHold || !g_flow.flowStarted; }
bool MATCHFLOW_isHighlightReelOn() { return g_flow.highlightReelOn; }

int32_t MATCHFLOW_getTimeScale() { return g_host && g_host->ReplayPlaying() ? 0 : 0x10000; }

bool MATCHFLOW_restartSceneAllowed() {
  if (!g_host || !g_flow.playStopped || g_host->CutsceneActive() || g_host->ReplayPlaying()) return false;
  // With bit 0x8 set in the period flags, the scene is allowed only in game state 6.
  return !((g_host->PeriodFlags() & 0x8) && g_host->GameState() != 6);
}

int32_t MATCHFLOW_getReplayFrames() {
  if (!g_host || !g_host->ReplayOn() || g_host->PeriodKind() == 4) return 0;
  return g_host->ReplayFrameCount();
}

int32_t MATCHFLOW_getLastCameraMode() { return g_flow.lastCameraMode; }
void MATCHFLOW_setLastCameraMode(int32_t mode) { g_flow.lastCameraMode = mode; }
int32_t MATCHFLOW_getGoalSide() { return g_flow.goalSide; }
const MatchFlowState& MATCHFLOW_getState() { return g_flow; }
const MatchFlowOnline& MATCHFLOW_getOnline() { return g_flowOnline; }

// The tunable forces the online rules even with no host or connection.
bool FLOW_isOnline() { return (g_host && g_host->Connected()) || kForceOnlineBeMode.Get() != 0; }

void FLOW_fire(MatchEventId id) { MATCHEVENT_fire(id, nullptr); }

void FLOW_fireInt(MatchEventId id, int32_t value) {
  // The bus copies the id's registered size from the payload: give it the largest it may ask for.
  uint8_t payload[MATCHEVENT_MAXPAYLOAD] = {};
  std::memcpy(payload, &value, sizeof value);
  MATCHEVENT_fire(id, payload);
}

void FLOW_openMenu(int32_t kind, int32_t a, int32_t b, int32_t c, int32_t d) {
  PauseMenuPayload menu{kind, a, b, c, d};
  MATCHEVENT_fire(MEV_MENU_OPEN, &menu);
}

// ---------------------------------------------------------------------------------------------------
// Delayed pop-ups

const DelayedPopup* POPUP_getDelayed() { return g_delayed; }

void POPUP_queueDelayed(int32_t type, int32_t param, int32_t delay) {
  for (DelayedPopup& p : g_delayed) {
    // An entry at 0 is still in use, as it is due at the next update; only a negative countdown is
    // free.
    if (p.countdown >= 0) continue;
    p = {type, param, delay};
    return;
  }
}

void POPUP_showOrQueue(int32_t type, int32_t param, int32_t delay) {
  if (delay > 0) {
    POPUP_queueDelayed(type, param, delay);
    return;
  }
  // Practice mode is checked here only for immediate pop-ups; a queued one is judged when its
  // countdown ends.
  if (kPracticeMode.Get() > 0 || !g_host) return;
  g_host->ShowPopup(type, param);
}

void POPUP_clearAll() {
  for (DelayedPopup& p : g_delayed) p.countdown = -1;
  if (g_host) g_host->StopPopup();
}

// ---------------------------------------------------------------------------------------------------
// Pitch-wear pacing

namespace {
void countCheckpointEvent(int32_t, void*) {
  // Events can arrive when there is no record, after a shutdown or a failed allocation.
  if (g_checkpoint) g_checkpoint->eventCount += 1;
}
}  // namespace

MatchCheckpoint* MatchCheckpoint::Instance() { return g_checkpoint; }

bool MatchCheckpoint::IsDue() const {
  FlowHost& h = flowHost();
  return h.FreeTexturePages() >= MATCHCHECKPOINT_MIN_FREE_PAGES && eventCount >= 0 && h.ClockSeconds() >= nextAt;
}

void MatchCheckpoint::StartStep() {
  FlowHost& h = flowHost();
  const int32_t level = h.PitchWear() + 1;
  // The wear level goes 0, 1, 2 and then stays at 2.
  h.SetPitchWear(level > 2 ? 2 : level);
  eventCount = 0;
  const int32_t c = h.ClockSeconds();
  // Picks the next mark from the clock at the time of this step: at 1349 it gives 2699, but a step
  // delayed until 2100 gives 4049 and passes over 2699. From 3375 on, 9999 puts off any further
  // step until the clock reads that much.
  nextAt = c < 675 ? 1349 : c < 2025 ? 2699 : c < 3375 ? 4049 : 9999;
  // Opens the asset pass that Finish must close.
  h.BeginAssetLoad();
}

bool MatchCheckpoint::LoaderBusy() { return flowHost().LoaderBusy(); }
void MatchCheckpoint::ServiceLoader() { flowHost().ServiceLoader(); }

// Blocks the caller until the loader is idle; servicing it inside the loop is what lets the load
// advance.
void MatchCheckpoint::Finish() {
  FlowHost& h = flowHost();
  while (h.LoaderBusy()) h.ServiceLoader();
  h.EndAssetLoad();
}

void MATCHFLOW_createCheckpoint() {
  if (!g_checkpoint) {
    // A failed allocation leaves the pointer null instead of throwing, so users of Instance must
    // check it. An existing record is kept with its count and next mark.
    g_checkpoint = new (std::nothrow) MatchCheckpoint{0, MATCHCHECKPOINT_FIRST};
    if (g_checkpoint && g_host) g_host->SetPitchWear(0);
  }
  MATCHEVENT_register(MEV_GOAL, 24, countCheckpointEvent);
  MATCHEVENT_register(MEV_FOUL_WHISTLE, 0, countCheckpointEvent);
}
