// The match flow's step routines and its 66 presentation sequences.
#include <cstdlib>

#include "match/core/event_bus.h"
#include "platform/core/sys.h"
#include "platform/math/vmath.h"
#include "presentation/flow/flow_internal.h"

namespace {

// Runs the presentation around play (cut-scenes, replays, camera changes, transitions, pop-ups and
// menus) as rows of small step routines. A routine receives its FlowStepState, two numbers from
// its row and the skip request, and answers kDone or kNotDone; longer work keeps its place in
// phase between calls. Steps share g_flow and the host's state, so row order matters:
// startCutscene requests a scene, runCutscene plays it, endCutscene resets the player, and
// resumePlay hands the match back to the engine. The tables at the end join the routines into
// numbered sequences that MATCHFLOW_getSequence looks up.
constexpr int32_t kDone = 1;
constexpr int32_t kNotDone = 0;

// A test switch that makes every cut-scene's shots arrive late (the delay drawn from the platform's
// generator).
Tunable<int32_t> kLaggyAsyncLoad{"LAGGY_ASYNC_LOAD"};

bool superSoak() { return kSuperSoak.Get() != 0; }
bool laggyLoads() { return kLaggyAsyncLoad.Get() != 0; }

// The lock-step checkpoint after a cut-scene of kind 1 in an online tournament final.
void tournamentCheckpoint() {
  // Reached from startCutscene for kind 1 and from runCutscene when its first argument is 1.
  // Sequence 52 passes 1 to both and can checkpoint twice; sequence 47 passes 0 to runCutscene, so
  // there the call comes from startCutscene alone.
  FlowHost& h = flowHost();
  if (FLOW_isOnline() && h.CompetitionMode() == 8 && h.TournamentStage() == 6) h.Checkpoint();
}

// The end of a cut-scene that is cut short.
void dropCutscene() {
  // Stopping is not resetting: runCutscene still waits for the player to reach state 0 after this,
  // and ResetCutscene is left to the endCutscene step.
  FLOW_fire(MEV_CUTSCENE_SKIPPED);
  POPUP_clearAll();
  flowHost().StopCutscene();
}

// The comparison is strict, so n = 25 still waits at counter 25 and ends at 26, and n = 0 ends at
// 1. A negative n is raised to 0 before the cast; otherwise -1 would turn into 4294967295 and the
// wait would practically not end.
int32_t waitDone(const FlowStepState* s, int32_t n, int32_t skip) {
  return (s->counter > static_cast<uint32_t>(n < 0 ? 0 : n) || skip) ? kDone : kNotDone;
}

}  // namespace

int32_t FLOWSTEP_wait(FlowStepState* s, int32_t n, int32_t, int32_t skip) { return waitDone(s, n, skip); }

// Here n is an upper limit, not a fixed delay: the step ends early once a player stands at the
// marker. With the 150 of sequences 21, 25 and 26, a player who does not get there holds the flow
// up to counter 151.
int32_t FLOWSTEP_waitMarker(FlowStepState* s, int32_t n, int32_t, int32_t skip) {
  return waitDone(s, n, skip) || flowHost().AnyPlayerAtMarker() ? kDone : kNotDone;
}

// Ends when the requested scene is ready (3) or there is none to wait for (0), with n as the upper
// limit. Sequence 54 uses it with 20 between requesting a scene and running it, so a slow load
// delays the flow only briefly.
int32_t FLOWSTEP_waitCutsceneIdle(FlowStepState* s, int32_t n, int32_t, int32_t skip) {
  const int32_t state = flowHost().CutsceneState();
  return waitDone(s, n, skip) || state == 0 || state == 3 ? kDone : kNotDone;
}

// The argument reads the opposite way round to the flag: 0 turns flowHold on, 1 turns it off.
// Sequence 20 passes 0 before requesting its scene and 1 once the wait for it is over.
int32_t FLOWSTEP_setHold(FlowStepState*, int32_t v, int32_t, int32_t) {
  g_flow.flowHold = v == 0;
  return kDone;
}

// Compares the ball's touch serial with the one saved in g_flow, so savedBallSerial must have been
// taken before this step starts. A new touch, bit 0 of the ball state, or counter 201 ends the
// wait. A skip request is ignored.
int32_t FLOWSTEP_waitBallMoved(FlowStepState* s, int32_t, int32_t, int32_t) {
  FlowHost& h = flowHost();
  if (h.BallTouchSerial() == g_flow.savedBallSerial && (h.BallStateBits() & 1) == 0 && s->counter <= 200)
    return kNotDone;
  // The replay of the restart is disarmed on the timeout as well as on a real touch.
  g_flow.restartReplayArmed = false;
  return kDone;
}

// Acts only if the game is in state 9 when the step runs and the camera still shows some special
// situation. In another state, such as a new stoppage, the camera and the armed flag are left as
// they are.
int32_t FLOWSTEP_releaseRestartCamera(FlowStepState*, int32_t, int32_t, int32_t) {
  FlowHost& h = flowHost();
  if (h.GameState() == 9 && h.CameraSituation() != 0) {
    g_flow.restartReplayArmed = false;
    h.SetCameraSituation(0, h.CameraScheme() == 1 ? 0 : 2);
  }
  return kDone;
}

// Shows the recorded passage from one angle after another. Phase 0 clears the once-only flags, 1
// prepares an angle, 2 starts it and 3 runs it; a finished angle goes back to 1, and the step ends
// when PrepareChoreography has nothing more to give or a skip arrives.
int32_t FLOWSTEP_playReplay(FlowStepState* s, int32_t, int32_t, int32_t skip) {
  FlowHost& h = flowHost();
  if (h.CutsceneActive()) h.StopCutscene();
  // Tested before the clock is held, so a step that starts without recorded frames leaves the
  // clock alone.
  if (h.ReplayFrameCount() <= 0) return kDone;
  // Repeated on every call that gets this far, so an exit below it must release the clock again,
  // as the skip and the failed preparation do. A new exit without HoldClock(false) would leave the
  // match clock held.
  h.HoldClock(true);
  if (skip) {
    h.StopChoreography();
    h.HoldClock(false);
    return kDone;
  }
  switch (s->phase) {
    case 0:
      h.ResetChoreographyCursor();
      // These three flags are cleared here and not in phase 1, so the notes and cues below come
      // once per replay step, not once per angle.
      g_flow.cueDone = false;
      g_flow.cue161Done = false;
      g_flow.replayEventDone = false;
      s->phase = 1;
      return kNotDone;
    case 1:
      // The reel flag picks the source: the highlight store while the reel is on, the live
      // recording otherwise.
      if (!h.PrepareChoreography(g_flow.highlightReelOn)) {
        h.StopChoreography();
        h.HoldClock(false);
        return kDone;
      }
      s->phase = 2;
      return kNotDone;
    case 2:
      h.StartChoreography(g_flow.highlightReelOn);
      s->phase = 3;
      return kNotDone;
    default:
      break;
  }
  // Phase 3: the running pass, with its commentary notes; a finished pass prepares the next angle.
  const int32_t kind = h.ChoreographyKind();
  // The kind of the angle running at this moment decides which event goes out; later angles of the
  // same step send none, even if their kind differs.
  if (s->counter > 0 && !g_flow.replayEventDone) {
    g_flow.replayEventDone = true;
    if (kind == 0) {
      // Marking the cue as done here keeps the timed cue below silent for a replay that opens with
      // kind 0.
      g_flow.cueDone = true;
    } else if (kind == 1) {
      h.Notify(4, 1, h.RestartValue());
      FLOW_fire(MEV_CHOREO_CUE_1);
    } else if (kind == 2) {
      FLOW_fire(MEV_CHOREO_CUE_2);
    } else if (kind == 3) {
      FLOW_fire(MEV_CHOREO_CUE_3);
    }
  }
  // The flag is set whatever the kind, so an angle of kind 1 or 5 running when the counter passes
  // 100 uses up the cue without firing one.
  if (s->counter > 100 && !g_flow.cueDone) {
    g_flow.cueDone = true;
    if (kind == 2) MATCHEVENT_fireCue(CUE_REPLAY_NEAR_GOAL, nullptr, nullptr);
    else if (kind == 3) MATCHEVENT_fireCue(CUE_REPLAY_KIND3, nullptr, nullptr);
    else if (kind == 0)
      MATCHEVENT_fireCue(g_flow.stopKind == 1 ? CUE_REPLAY_AFTER_STOP_CUE : CUE_REPLAY_PLAIN, nullptr, nullptr);
  }
  const int32_t speech = kSpeechSwitch.Get();
  // The celebration event depends on the speech setting being 0 or 1 and on an angle of kind 5. It
  // has its own flag because that angle can come after the other notes were sent.
  if ((speech == 0 || speech == 1) && s->counter > 0 && kind == 5 && !g_flow.cue161Done) {
    g_flow.cue161Done = true;
    FLOW_fire(MEV_GOAL_CELEBRATION_ENDED);
  }
  // Back to phase 1 and not 0: the cursor must keep its place so that the next angle is prepared
  // instead of the first one again.
  if (h.RunChoreography()) s->phase = 1;
  return kNotDone;
}

// Requests a scene of the given kind and ends as soon as the request is accepted, not when the
// scene has loaded. The rows therefore usually put a wait between this step and runCutscene. Phase
// 0 means nothing is requested yet, phase 1 that a script was handed to the player.
int32_t FLOWSTEP_startCutscene(FlowStepState* s, int32_t kind, int32_t limit, int32_t skip) {
  FlowHost& h = flowHost();
  // Clears an end mark left by an earlier scene, which runCutscene would otherwise take for the
  // end of the new one.
  g_flow.cutsceneEnded = false;
  // Online, the scene of kind 1 cannot be skipped until the counter reaches 100.
  const bool shortOnline = FLOW_isOnline() && kind == 1 && s->counter < 100;
  int32_t done = kNotDone;
  if (skip && !shortOnline && s->phase >= 1) {
    dropCutscene();
    done = kDone;
  } else {
    // A skip that comes before a script was asked for lets the request happen first: the next call
    // ends it. (Holding the step here would hold the skip request, and the queue, for ever.)
    if (s->phase == 0) {
      // The mask drops the sign bit, so the remainder lies in 0 to 59 and the delay in 60 to 119.
      if (laggyLoads()) g_flow.shotDelay = static_cast<int32_t>(MATH_rand() & 0x7FFFFFFF) % 60 + 60;
      // An earlier scene must have left the player before a new script is chosen. The phase stays
      // 0, so the whole request is tried again on the next call.
      if (h.CutsceneActive()) return kNotDone;
      ScriptEntry* script = nullptr;
      const bool found = h.ChooseCutscene(kind, &script);
      // Kept for transitionIfCutscene, which sequence 54 uses to leave out its transition when no
      // scene was chosen.
      g_flow.cutsceneFound = found;
      if (!found) {
        FLOW_fire(MEV_CUTSCENE_SKIPPED);
        h.StopCutscene();
        done = kDone;
      } else if (h.StartCutscene(script)) {
        s->phase = 1;
        // From here the counter measures the time since the request, which is what the limit and
        // the 100 of the online rule are compared with.
        s->counter = 0;
      } else {
        h.StopCutscene();
        done = kDone;
      }
    }
    // Also runs in the call that made the request, so an accepted scene can end the step without
    // costing another frame.
    if (s->phase >= 1 && done == kNotDone) {
      const int32_t state = h.CutsceneState();
      // A limit of 0 means no limit, and that is what the rows below pass.
      if (limit > 0 && s->counter > static_cast<uint32_t>(limit)) {
        h.StopCutscene();
        done = kDone;
      } else if (state == 1 || state == 3) {
        // Test delay: the value is lowered by one per call and the step holds while the old value
        // is 2 or more. A delay of 60 gives 59 held calls and ends on the 60th. Without the switch
        // the value has no effect on the result.
        const int32_t was = g_flow.shotDelay;
        g_flow.shotDelay = was - 1;
        if (!(laggyLoads() && was >= 2)) done = kDone;
      } else if (state == 0 || h.CutscenePlaying()) {
        done = kDone;
      }
    }
  }
  if (done == kDone && kind == 1) tournamentCheckpoint();
  return done;
}

// Plays the scene that startCutscene requested until the player is idle or the end mark is set. A
// first argument of 1 goes on to AdvanceCutscene, exempts the scene from the drill rule below and
// asks for the tournament checkpoint at the end.
int32_t FLOWSTEP_runCutscene(FlowStepState* s, int32_t first, int32_t, int32_t skip) {
  FlowHost& h = flowHost();
  h.SetReplayHold(true);
  // In drill 3 scenes are dropped at once, apart from one run with first = 1. The step ends
  // without waiting for the player to become idle.
  if (h.PracticeDrill() == 3 && first != 1) {
    dropCutscene();
    g_flow.cutsceneEnded = false;
    h.StartTransition(4, 45, false);
    return kDone;
  }
  // A soak run skips scenes by itself once the counter passes 120. The online rule after this line
  // overrides both this and a real skip request while the counter is below 100.
  bool skipping = skip != 0 || (superSoak() && s->counter > 120);
  if (FLOW_isOnline() && h.CutsceneSituation() == 1 && s->counter < 100) skipping = false;
  int32_t done = kNotDone;
  if (!skipping) {
    if (h.CutsceneState() == 3) {
      h.AdvanceCutscene(first == 1);
    } else if (h.CutsceneState() == 0) {
      done = kDone;
    }
    // The mark is consumed when read, so that it cannot end the next scene too.
    if (g_flow.cutsceneEnded) {
      g_flow.cutsceneEnded = false;
      done = kDone;
    }
  } else {
    // The phase makes sure the scene is dropped and its skip event fired once, however many calls
    // the stop takes. The step then holds until the player reports state 0, so that the following
    // steps do not start over a scene still stopping.
    if (s->phase == 0) {
      dropCutscene();
      s->phase = 1;
      g_flow.cutsceneEnded = false;
    }
    if (h.CutsceneState() == 0) done = kDone;
  }
  if (done == kDone && first == 1) tournamentCheckpoint();
  return done;
}

// Gives control back to the match engine. FLOW_sequenceResumesPlay recognises this routine by its
// address, so a row that resumes play in some other way does not count there.
int32_t FLOWSTEP_resumePlay(FlowStepState*, int32_t, int32_t, int32_t) {
  FlowHost& h = flowHost();
  if (g_flow.playLog >= 1) PRINT_alert("Flow %d: play resumes\n", h.MatchTick());
  g_flow.restartReplayArmed = false;
  h.ResumeAfterPresentation();
  return kDone;
}

// Sets a situation named by the row, whatever the camera shows now. It writes 50 to parameter 1,
// where restartCamera writes 10.
int32_t FLOWSTEP_cameraSituation(FlowStepState*, int32_t situation, int32_t blend, int32_t) {
  FlowHost& h = flowHost();
  h.SetCameraParam(1, 50);
  h.SetCameraParam(2, 0);
  h.SetCameraSituation(situation, blend);
  return kDone;
}

namespace {

// The camera situation that shows the restart being taken.
int32_t restartSituation(FlowHost& h) {
  // The game state selects the group, then the restart's place, taker or direction selects the
  // situation in it. In state 3, a spot with x above 0 gives 4, or 5 when the taker's sheet flag
  // is 0; the other side gives 6 or 7 in the same way.
  const int32_t state = h.GameState();
  const int32_t direction = h.SideDirection(h.RestartSide());
  switch (state) {
    // Situation 30 is kept for the first kick-off of the match; a kick-off after a goal or in a
    // later period gets 29.
    case 0: return h.PeriodIndex() == 0 && h.ClockSeconds() == 0 ? 30 : 29;
    case 1: return h.RestartSpot().x > 0.0f ? 2 : 3;
    case 2: return 34;
    case 3: return (h.RestartSpot().x > 0.0f ? 4 : 6) + (h.RestartSheetFlag() == 0 ? 1 : 0);
    case 4: return 23;
    case 5: {
      const int32_t marker = h.RestartMarker();
      // The marker is tested before the drill, so a restart with '-' or '*' keeps its own camera
      // even in drills 7 to 12.
      if (marker == '-') return 22;
      if (marker == '*') return direction == 1 ? 20 : 21;
      const int32_t drill = h.PracticeDrill();
      if (drill >= 7 && drill <= 12) return 35;
      return direction == 1 ? 18 : 19;
    }
    case 6:
    case 7: return 24;
    // States above 7 get the normal situation 0, unless the period is of kind 4, which keeps 24.
    default: return state > 7 && h.PeriodKind() != 4 ? 0 : 24;
  }
}

}  // namespace

int32_t FLOWSTEP_restartCamera(FlowStepState*, int32_t blend, int32_t, int32_t) {
  FlowHost& h = flowHost();
  const int32_t situation = restartSituation(h);
  h.SetCameraParam(1, 10);
  h.SetCameraParam(2, 0);
  // The situation is set only when it changes, so a row may repeat this step without starting the
  // same blend again; the two parameters are written either way.
  if (h.CameraSituation() != situation) h.SetCameraSituation(situation, blend);
  return kDone;
}

int32_t FLOWSTEP_transition(FlowStepState*, int32_t kind, int32_t duration, int32_t) {
  // Kind 2 is the one started with hold on. Sequence 63 shows the use: 2 for 10, then the
  // substitutions and the camera change, then 1 for 30.
  flowHost().StartTransition(kind, duration, kind == 2);
  return kDone;
}

int32_t FLOWSTEP_transitionIfCutscene(FlowStepState* s, int32_t kind, int32_t duration, int32_t skip) {
  // Relies on the latest startCutscene, since cutsceneFound keeps its value until the next
  // request.
  if (g_flow.cutsceneFound) FLOWSTEP_transition(s, kind, duration, skip);
  return kDone;
}

int32_t FLOWSTEP_transitionSubs(FlowStepState* s, int32_t kind, int32_t duration, int32_t skip) {
  // With substitutions waiting, the row's kind gives way to the held kind 2 but its duration
  // stays: the 8, 45 of sequence 17 becomes 2, 45.
  return FLOWSTEP_transition(s, flowHost().SubsPending() ? 2 : kind, duration, skip);
}

int32_t FLOWSTEP_clearPopups(FlowStepState*, int32_t, int32_t, int32_t) {
  POPUP_clearAll();
  return kDone;
}

int32_t FLOWSTEP_waitUnpaused(FlowStepState*, int32_t, int32_t, int32_t) {
  return flowHost().IsPaused() ? kNotDone : kDone;
}

// Opens the back-end menu of the given kind. Kind 5, at the end of a period, has special cases
// tried in this order: a deliberate quit, a session entered online, and a networked match in which
// the two sides get their menus in turn.
int32_t FLOWSTEP_periodMenu(FlowStepState* s, int32_t kind, int32_t, int32_t) {
  FlowHost& h = flowHost();
  MatchFlowOnline& o = g_flowOnline;
  // A menu is already open, so a second one is not stacked on it.
  if (h.IsPaused()) return kDone;
  if (kind == 5 && kJustQuitOnline.Get() != 0) {
    // Clearing the switch makes it suppress one menu only; the next period end opens its menu
    // again.
    Mirelin::Instance().SetInt(kJustQuitOnline.Key(), 0);
    return kDone;
  }
  if (kind == 5 && h.EnteredOnline()) {
    const int32_t period = h.PeriodIndex();
    // After period 1 or 3 a leader gets the menu, while a level score extends the match: the
    // period setup changes to kind 3, and after period 3 the match moves on to period 4 with setup
    // 2. Other periods simply resume.
    if (period == 1 || period == 3) {
      if (h.LeadingTeam() != 2) {
        FLOW_openMenu(5, 0, 0, 0, 0);
        return kDone;
      }
      h.SetupPeriods(3);
      if (period == 3) {
        h.SetPeriod(4);
        h.SetupPeriods(2);
      }
    }
    h.ResumeGame();
    return kDone;
  }
  if (kind == 5 && FLOW_isOnline()) {
    // The machines choose their sides: the home side's machine first, then the away side's.
    if (s->phase == 0) {
      // Both start at -1 so that a side without a machine can be told apart from machine 0. If
      // several machines report the same side, the highest number is kept.
      o.sideSelectLocal = -1;
      o.sideSelectRemote = -1;
      for (int32_t machine = 0; machine < 4; ++machine) {
        const int32_t side = h.MachineSide(machine);
        if (side == 0) o.sideSelectLocal = machine;
        if (side == 1) o.sideSelectRemote = machine;
      }
      // Without a home machine nobody would answer the first menu, so the step goes straight to
      // the away side's.
      if (o.sideSelectLocal < 0) {
        s->phase = 2;
        return kNotDone;
      }
      // The two numbers are the pauses used and the total: 1 used and 2 left are sent as 1 and 3.
      FLOW_openMenu(5, o.pausesUsed[0], o.pausesUsed[0] + o.pausesLeft[0], 0, 0);
      h.SetControlMachine(o.sideSelectLocal);
      s->phase = 1;
      if (!o.periodMenuResumed) return kNotDone;
    }
    if (s->phase == 1) {
      // Holds until the home side has closed its menu, so that control is not passed to the away
      // machine while it is still in use.
      if (!o.periodMenuResumed) return kNotDone;
      s->phase = 2;
    }
    if (o.sideSelectRemote >= 0) {
      FLOW_openMenu(5, o.pausesUsed[1], o.pausesUsed[1] + o.pausesLeft[1], 1, 0);
      h.SetControlMachine(o.sideSelectRemote);
    }
    return kDone;
  }
  FLOW_openMenu(kind, 0, 0, 0, 0);
  return kDone;
}

int32_t FLOWSTEP_endCutscene(FlowStepState*, int32_t, int32_t, int32_t) {
  flowHost().ResetCutscene();
  POPUP_clearAll();
  return kDone;
}

// Plays the whole substitution scene as one step by driving startCutscene and runCutscene on a
// private FlowStepState. With substitutions waiting it takes at least five calls, because the
// phases mostly hand over by returning kNotDone; with none waiting it ends on the first.
int32_t FLOWSTEP_substitution(FlowStepState* s, int32_t, int32_t, int32_t skip) {
  FlowHost& h = flowHost();
  FlowStepState& inner = g_flow.substitutionInner;
  switch (s->phase) {
    case 0:
      if (!h.SubsPending()) return kDone;
      s->phase = 1;
      return kNotDone;
    case 1:
      h.StartTransition(4, 1, false);
      s->phase = 2;
      return kNotDone;
    case 2:
    case 3:
      // Done before the scene is requested, as the script shows these players. A side without a
      // substitution gives null.
      h.SetSubstitutes(h.PendingSubstitute(0), h.PendingSubstitute(1));
      inner = FlowStepState{};
      s->phase = 4;
      [[fallthrough]];
    case 4:
      // The skip request is replaced by 0 here, so loading is not cut short; it takes effect once
      // the scene runs in phase 5.
      if (FLOWSTEP_startCutscene(&inner, 7, 0, 0) != kDone) {
        // The inner state belongs to no queue, so its counter has to be advanced here. Without
        // this the timed rules inside the two routines would not see time pass.
        inner.counter += 1;
        return kNotDone;
      }
      // A fresh state is essential: runCutscene would take the phase 1 left by startCutscene as a
      // scene already dropped.
      inner = FlowStepState{};
      s->phase = 5;
      return kNotDone;
    case 5: {
      if (FLOWSTEP_runCutscene(&inner, 0, 0, skip) != kDone) {
        inner.counter += 1;
        // A skip in the frame right after a step ended jumps to the scene's last shot.
        if (skip && g_flow.framesSinceStep <= 1) h.SkipCutsceneToLastShot();
        return kNotDone;
      }
      inner = FlowStepState{};
      s->phase = 6;
      return kNotDone;
    }
    default:
      h.StartTransition(4, 1, false);
      h.ResetCutscene();
      POPUP_clearAll();
      FLOW_fire(MEV_SUBSTITUTIONS_DONE);
      return kDone;
  }
}

int32_t FLOWSTEP_notify153(FlowStepState*, int32_t value, int32_t, int32_t) {
  FLOW_fireInt(MEV_FLOW_NOTE, value);
  return kDone;
}

// The length and importance come from g_flow and must be set before the sequence gets here; the
// row supplies just the filter.
int32_t FLOWSTEP_storeHighlight(FlowStepState*, int32_t filter, int32_t, int32_t) {
  flowHost().StoreHighlight(g_flow.replayFrames, g_flow.replayImportance, filter);
  return kDone;
}

int32_t FLOWSTEP_applySubs(FlowStepState*, int32_t, int32_t, int32_t) {
  FlowHost& h = flowHost();
  // Substitutions are applied only if the game is still in state 14; otherwise they are left
  // pending.
  if (h.GameState() == 14) h.ApplySubs();
  return kDone;
}

// Loops over the stored highlights until a skip, a cancel or a soak run ends it; there is no end
// of its own once highlights exist. Phase 0 sets up, phase 1 finds and starts the next playable
// pass, phase 2 runs it.
int32_t FLOWSTEP_highlightReel(FlowStepState* s, int32_t, int32_t, int32_t skip) {
  FlowHost& h = flowHost();
  // In demo mode, or after the user's team has won the tournament final, the step only sends the
  // event with 1 and shows no reel.
  if (kDemoVar.Get() != 0 ||
      (h.CompetitionMode() == 8 && h.TournamentStage() == 6 && (h.PeriodFlags() & 0x10) && h.DidUserTeamWin())) {
    FLOW_fireInt(MEV_HIGHLIGHT_REEL, 1);
    return kDone;
  }
  if (FLOW_isOnline() && h.IsPaused()) return kDone;
  const int32_t count = h.HighlightCount();
  if (!skip && !g_flow.reelCancelled && !superSoak() && count > 0) {
    if (s->phase == 0) {
      g_flow.cueDone = false;
      g_flow.cue161Done = false;
      // playReplay reads the same flag to choose its source, so the closing part below must clear
      // it.
      g_flow.highlightReelOn = true;
      h.RewindHighlights();
      FLOW_fireInt(MEV_HIGHLIGHT_REEL, 1);
      h.SetOverlayInput(true);
      h.SetOnlineClientMouse(false);
      h.StartTransition(4, 45, false);
      h.ResetChoreographyCursor();
      s->phase = 1;
      return kNotDone;
    }
    bool finished = false;
    if (s->phase == 1) {
      // Tries a highlight's next angle and moves to the following highlight when it has none left.
      // The bound of twice the count, 6 tries for 3 highlights, keeps the search from running for
      // ever when nothing can be prepared.
      for (int32_t i = 0; i < 2 * count; ++i) {
        if (h.PrepareChoreography(true)) {
          h.StartChoreography(true);
          break;
        }
        h.NextHighlight();
        h.ResetChoreographyCursor();
      }
      s->phase = 2;
      finished = h.RunChoreography();
    } else {
      if (s->counter > 100 && !g_flow.cueDone) {
        g_flow.cueDone = true;
        MATCHEVENT_fireCue(CUE_PERIOD_HIGHLIGHTS, nullptr, nullptr);
      }
      finished = h.RunChoreography();
    }
    // A reel skip ends just the current pass and goes on to the next, unlike the skip request,
    // which ends the whole reel.
    if (finished || g_flow.reelSkip) {
      g_flow.reelSkip = false;
      s->phase = 1;
      h.StartTransition(4, 30, false);
    }
    return kNotDone;
  }
  // Also reached when there are no highlights at all; then the event goes out with 0 without a 1
  // before it.
  if (h.HighlightPlaying() && count > 0) h.StopChoreography();
  g_flow.highlightReelOn = false;
  g_flow.reelCancelled = false;
  FLOW_fireInt(MEV_HIGHLIGHT_REEL, 0);
  return kDone;
}

int32_t FLOWSTEP_resetReplay(FlowStepState*, int32_t, int32_t, int32_t) {
  flowHost().ResetReplay();
  return kDone;
}

int32_t FLOWSTEP_holdReplay(FlowStepState*, int32_t, int32_t, int32_t) {
  flowHost().SetReplayHold(true);
  return kDone;
}

// Does its work over two calls when a checkpoint is due, and ends at once online or when none is
// due. The row's first number is not read; the second decides whether the step brings its own
// transitions. Sequence 63 passes 0 because it has its own.
int32_t FLOWSTEP_checkpoint(FlowStepState* s, int32_t, int32_t fade, int32_t) {
  MatchCheckpoint* c = MatchCheckpoint::Instance();
  if (FLOW_isOnline() || !c) return kDone;
  FlowHost& h = flowHost();
  if (s->phase == 0) {
    if (!c->IsDue()) return kDone;
    // Starts the held transition one call before the reload, which is completed by the second
    // call.
    if (fade) h.StartTransition(2, 30, true);
    c->StartStep();
    s->phase = 1;
    s->counter = 0;
    return kNotDone;
  }
  // The reload completes inside the step, however long the disk takes, so that the step always takes
  // the same frames and the match after it does not depend on the loader's speed.
  MatchCheckpoint::Finish();
  if (fade) h.StartTransition(1, 45, false);
  return kDone;
}

int32_t FLOWSTEP_resetCrowdStage(FlowStepState*, int32_t, int32_t, int32_t) {
  flowHost().ResetStadiumVariant();
  return kDone;
}

int32_t FLOWSTEP_nextCrowdStage(FlowStepState*, int32_t, int32_t, int32_t) {
  flowHost().AdvanceStadiumVariant();
  return kDone;
}

int32_t FLOWSTEP_otherResults(FlowStepState*, int32_t, int32_t, int32_t) {
  flowHost().AnnounceResults();
  return kDone;
}

int32_t FLOWSTEP_fireEvent(FlowStepState*, int32_t id, int32_t, int32_t) {
  FLOW_fire(static_cast<MatchEventId>(id));
  return kDone;
}

int32_t FLOWSTEP_nop(FlowStepState*, int32_t, int32_t, int32_t) { return kDone; }

// ---------------------------------------------------------------------------------------------------
// The sequences

namespace {

int32_t tournamentIntro(FlowStepState* s, int32_t, int32_t, int32_t) { return flowHost().TournamentIntro(s); }

// The number after the routine is 0 for STEP and 1 for SKIP; the two after it are the routine's
// arguments. The routine name is pasted onto FLOWSTEP_, so the tournament intro in sequence 47,
// which lacks that prefix, is written out in full.
#define STEP(routine, ...) FlowStep{FLOWSTEP_##routine, 0, __VA_ARGS__}
#define SKIP(routine, ...) FlowStep{FLOWSTEP_##routine, 1, __VA_ARGS__}

const FlowStep s0[] = {STEP(resumePlay, 0, 0)};
const FlowStep s1[] = {STEP(setHold, 1, 0), STEP(resumePlay, 0, 0), STEP(restartCamera, 0, 0),
                       STEP(resetReplay, 0, 0), STEP(transition, 0, 0)};
const FlowStep s2[] = {STEP(resumePlay, 0, 0), STEP(restartCamera, 0, 0), STEP(resetReplay, 0, 0),
                       STEP(setHold, 1, 0), STEP(transition, 1, 45)};
const FlowStep s3[] = {STEP(resumePlay, 0, 0), STEP(restartCamera, 0, 0), STEP(resetReplay, 0, 0)};
const FlowStep s4[] = {SKIP(substitution, 0, 0), STEP(resumePlay, 0, 0), STEP(resetReplay, 0, 0),
                       STEP(restartCamera, 0, 0)};
// The usual shape of a scene: request it, wait while it loads, use the wait's end for the
// checkpoint, run it, reset the player, and only then resume play and set the camera.
const FlowStep s5[] = {STEP(startCutscene, 10, 0), STEP(wait, 150, 0), STEP(checkpoint, 120, 1),
                       STEP(otherResults, 0, 0), SKIP(runCutscene, 0, 0), STEP(endCutscene, 0, 0),
                       STEP(resumePlay, 0, 0), STEP(restartCamera, 0, 0)};
const FlowStep s6[] = {STEP(startCutscene, 13, 0), STEP(wait, 150, 0), STEP(checkpoint, 120, 1),
                       SKIP(runCutscene, 0, 0), STEP(endCutscene, 0, 0), STEP(transition, 8, 45),
                       STEP(resumePlay, 0, 0), STEP(restartCamera, 0, 0)};
const FlowStep s7[] = {STEP(wait, 150, 0), STEP(transition, 8, 45), STEP(resumePlay, 0, 0),
                       STEP(restartCamera, 0, 0)};
const FlowStep s8[] = {STEP(holdReplay, 0, 0), STEP(startCutscene, 8, 0), STEP(wait, 150, 0),
                       STEP(checkpoint, 120, 1), SKIP(runCutscene, 0, 0), STEP(endCutscene, 0, 0),
                       STEP(transition, 4, 45), STEP(resumePlay, 0, 0)};
const FlowStep s9[] = {STEP(holdReplay, 0, 0), STEP(transition, 4, 45), STEP(cameraSituation, 29, 0),
                       STEP(resumePlay, 0, 0)};
const FlowStep s10[] = {STEP(holdReplay, 0, 0), STEP(wait, 150, 0), STEP(transition, 4, 45),
                        STEP(resumePlay, 0, 0), STEP(restartCamera, 0, 0)};
const FlowStep s11[] = {STEP(holdReplay, 0, 0), STEP(transition, 4, 45), STEP(resumePlay, 0, 0),
                        STEP(restartCamera, 0, 0)};
const FlowStep s16[] = {STEP(startCutscene, 14, 0), STEP(wait, 150, 0), STEP(checkpoint, 120, 1),
                        SKIP(runCutscene, 0, 0), STEP(endCutscene, 0, 0), STEP(transition, 8, 45),
                        STEP(resumePlay, 0, 0)};
const FlowStep s17[] = {STEP(startCutscene, 12, 0), STEP(wait, 150, 0), STEP(storeHighlight, 1, 0),
                        STEP(checkpoint, 120, 1), SKIP(runCutscene, 0, 0), STEP(endCutscene, 0, 0),
                        SKIP(playReplay, 0, 0), STEP(transitionSubs, 8, 45), STEP(resumePlay, 0, 0)};
const FlowStep s18[] = {STEP(wait, 150, 0), STEP(storeHighlight, 1, 0), STEP(transition, 8, 45),
                        SKIP(playReplay, 0, 0), STEP(transitionSubs, 1, 30), STEP(resumePlay, 0, 0)};
const FlowStep s19[] = {STEP(wait, 25, 0), STEP(storeHighlight, 0, 0)};
// The hold is on while the scene loads and is released before it runs; sequence 23 does the same
// after a transition of its own.
const FlowStep s20[] = {STEP(setHold, 0, 0), STEP(startCutscene, 3, 0), STEP(wait, 25, 0), STEP(setHold, 1, 0),
                        STEP(transition, 1, 30), SKIP(runCutscene, 0, 0), STEP(endCutscene, 0, 0),
                        STEP(cameraSituation, 23, 0), STEP(resumePlay, 0, 0), STEP(transition, 1, 30)};
const FlowStep s21[] = {STEP(waitMarker, 150, 0), STEP(transition, 4, 45), STEP(cameraSituation, 24, 0),
                        STEP(resumePlay, 0, 0)};
const FlowStep s23[] = {STEP(transition, 1, 30), STEP(wait, 2, 0), STEP(setHold, 0, 0), STEP(startCutscene, 3, 0),
                        STEP(wait, 25, 0), STEP(setHold, 1, 0), STEP(transition, 14, 30), SKIP(runCutscene, 0, 0),
                        STEP(endCutscene, 0, 0), STEP(cameraSituation, 23, 0), STEP(resumePlay, 0, 0),
                        STEP(transition, 1, 30)};
const FlowStep s24[] = {STEP(setHold, 1, 0), STEP(cameraSituation, 23, 0), STEP(resumePlay, 0, 0),
                        STEP(transition, 1, 30)};
// Two scenes in a row: the first is reset before the second is requested, since startCutscene
// waits while one is active. Sequence 26 differs only in its first scene, 17 instead of 18.
const FlowStep s25[] = {STEP(waitMarker, 150, 0), STEP(startCutscene, 18, 0), SKIP(runCutscene, 0, 0),
                        STEP(endCutscene, 0, 0), STEP(startCutscene, 16, 0), STEP(transition, 2, 15),
                        STEP(fireEvent, MEV_SHOOTOUT_KICKER_UP, 0), STEP(wait, 25, 0), STEP(transition, 14, 15),
                        SKIP(runCutscene, 0, 0), STEP(endCutscene, 0, 0), STEP(transition, 4, 45),
                        STEP(cameraSituation, 24, 0), STEP(resumePlay, 0, 0)};
const FlowStep s26[] = {STEP(waitMarker, 150, 0), STEP(startCutscene, 17, 0), SKIP(runCutscene, 0, 0),
                        STEP(endCutscene, 0, 0), STEP(startCutscene, 16, 0), STEP(transition, 2, 15),
                        STEP(fireEvent, MEV_SHOOTOUT_KICKER_UP, 0), STEP(wait, 25, 0), STEP(transition, 14, 15),
                        SKIP(runCutscene, 0, 0), STEP(endCutscene, 0, 0), STEP(transition, 4, 45),
                        STEP(cameraSituation, 24, 0), STEP(resumePlay, 0, 0)};
const FlowStep s27[] = {STEP(wait, 37, 0), STEP(restartCamera, 0, 0)};
const FlowStep s28[] = {STEP(wait, 12, 0), STEP(restartCamera, 0, 0)};
const FlowStep s29[] = {STEP(wait, 37, 0), STEP(restartCamera, 2, 0)};
const FlowStep s30[] = {STEP(restartCamera, 0, 0)};
const FlowStep s31[] = {STEP(restartCamera, 2, 0)};
const FlowStep s32[] = {STEP(waitBallMoved, 0, 0), STEP(wait, 37, 0), STEP(restartCamera, 0, 0)};
const FlowStep s33[] = {STEP(waitBallMoved, 0, 0), STEP(wait, 10, 0), STEP(restartCamera, 0, 0)};
const FlowStep s34[] = {STEP(waitBallMoved, 0, 0), STEP(wait, 10, 0), STEP(restartCamera, 2, 0)};
const FlowStep s35[] = {STEP(wait, 125, 0), STEP(releaseRestartCamera, 0, 0)};
const FlowStep s36[] = {STEP(wait, 75, 0), STEP(transition, 4, 45), STEP(cameraSituation, 29, 0),
                        STEP(resumePlay, 0, 0)};
const FlowStep s37[] = {STEP(wait, 90, 0), STEP(storeHighlight, 1, 0), STEP(startCutscene, 5, 0), STEP(wait, 65, 0),
                        STEP(checkpoint, 120, 1), SKIP(runCutscene, 0, 0), STEP(clearPopups, 0, 0),
                        STEP(endCutscene, 0, 0), SKIP(playReplay, 0, 0), STEP(transitionSubs, 8, 45),
                        STEP(cameraSituation, 29, 0), STEP(resumePlay, 0, 0)};
// The hold is turned on just before play resumes and is not released by this sequence; sequence 46
// ends the same way.
const FlowStep s38[] = {STEP(startCutscene, 5, 0), STEP(wait, 90, 0), STEP(storeHighlight, 1, 0),
                        SKIP(runCutscene, 0, 0), STEP(clearPopups, 0, 0), STEP(endCutscene, 0, 0),
                        STEP(transition, 8, 45), SKIP(playReplay, 0, 0), STEP(setHold, 0, 0), STEP(resumePlay, 0, 0)};
const FlowStep s39[] = {STEP(nextCrowdStage, 0, 0), STEP(startCutscene, 4, 0), STEP(setHold, 1, 0),
                        SKIP(runCutscene, 0, 0), STEP(clearPopups, 0, 0), STEP(endCutscene, 0, 0),
                        STEP(periodMenu, 5, 0)};
const FlowStep s40[] = {STEP(startCutscene, 6, 0), STEP(wait, 75, 0), STEP(checkpoint, 120, 1),
                        SKIP(runCutscene, 0, 0), STEP(endCutscene, 0, 0), SKIP(playReplay, 0, 0),
                        STEP(transition, 8, 45)};
const FlowStep s41[] = {STEP(startCutscene, 11, 0), STEP(wait, 75, 0), STEP(checkpoint, 120, 1),
                        SKIP(runCutscene, 0, 0), STEP(endCutscene, 0, 0), STEP(transition, 8, 45)};
const FlowStep s42[] = {STEP(startCutscene, 6, 0), STEP(wait, 75, 0), STEP(checkpoint, 120, 1),
                        SKIP(runCutscene, 0, 0), STEP(transition, 7, 45), STEP(endCutscene, 0, 0),
                        SKIP(startCutscene, 9, 0), SKIP(runCutscene, 0, 0), STEP(endCutscene, 0, 0),
                        STEP(transition, 8, 45), STEP(resumePlay, 0, 0), STEP(restartCamera, 0, 0)};
// Unlike sequence 42, the last transition here starts before the second scene is reset.
const FlowStep s43[] = {STEP(startCutscene, 11, 0), STEP(wait, 75, 0), STEP(checkpoint, 120, 1),
                        SKIP(runCutscene, 0, 0), STEP(transition, 7, 45), STEP(endCutscene, 0, 0),
                        SKIP(startCutscene, 9, 0), SKIP(runCutscene, 0, 0), STEP(transition, 8, 45),
                        STEP(endCutscene, 0, 0), STEP(resumePlay, 0, 0), STEP(restartCamera, 0, 0)};
const FlowStep s44[] = {STEP(wait, 100, 0), SKIP(playReplay, 0, 0), STEP(transition, 8, 45), STEP(resumePlay, 0, 0),
                        STEP(restartCamera, 0, 0)};
const FlowStep s45[] = {STEP(wait, 100, 0), STEP(nop, 0, 0), SKIP(playReplay, 0, 0), STEP(transition, 8, 45),
                        STEP(resumePlay, 0, 0), STEP(restartCamera, 0, 0)};
const FlowStep s46[] = {STEP(wait, 100, 0), STEP(nop, 0, 0), SKIP(playReplay, 0, 0), STEP(transition, 2, 30),
                        STEP(wait, 30, 0), STEP(setHold, 0, 0), STEP(resumePlay, 0, 0)};
const FlowStep s47[] = {STEP(transition, 2, 0), STEP(clearPopups, 0, 0), STEP(resetCrowdStage, 0, 0),
                        STEP(notify153, 0, 0), FlowStep{tournamentIntro, 0, 0, 0}, STEP(startCutscene, 1, 0),
                        STEP(setHold, 1, 0), SKIP(runCutscene, 0, 0), STEP(clearPopups, 0, 0), STEP(wait, 1, 0),
                        STEP(endCutscene, 0, 0), STEP(cameraSituation, 30, 0), STEP(resumePlay, 0, 0)};
const FlowStep s48[] = {STEP(transition, 2, 0), STEP(setHold, 0, 0), STEP(clearPopups, 0, 0), STEP(transition, 1, 30),
                        STEP(wait, 1, 0), STEP(resumePlay, 0, 0), STEP(restartCamera, 0, 0), STEP(setHold, 1, 0)};
const FlowStep s49[] = {STEP(setHold, 0, 0), STEP(clearPopups, 0, 0), STEP(notify153, 0, 0), STEP(wait, 1, 0),
                        STEP(cameraSituation, 29, 0), STEP(setHold, 1, 0), STEP(clearPopups, 0, 0),
                        STEP(transition, 1, 30), STEP(resumePlay, 0, 0)};
const FlowStep s50[] = {SKIP(wait, 50, 0), STEP(periodMenu, 3, 0)};
const FlowStep s51[] = {SKIP(wait, 250, 0), STEP(periodMenu, 0, 0)};
// The opening scene run with first = 1 and as a STEP row. The sequence has no resumePlay, so the
// match is not handed back from here.
const FlowStep s52[] = {STEP(setHold, 0, 0), STEP(clearPopups, 0, 0), STEP(notify153, 0, 0), STEP(startCutscene, 1, 0),
                        STEP(wait, 25, 0), STEP(setHold, 1, 0), STEP(runCutscene, 1, 0), STEP(endCutscene, 0, 0)};
const FlowStep s53[] = {STEP(setHold, 1, 0), STEP(periodMenu, 6, 0), STEP(waitUnpaused, 0, 0)};
const FlowStep s54[] = {STEP(notify153, 0, 0), STEP(setHold, 0, 0), STEP(startCutscene, 19, 0),
                        STEP(waitCutsceneIdle, 20, 0), STEP(setHold, 1, 0), SKIP(runCutscene, 0, 0),
                        STEP(endCutscene, 0, 0), STEP(transitionIfCutscene, 4, 45), STEP(cameraSituation, 29, 0),
                        STEP(resumePlay, 0, 0)};
const FlowStep s55[] = {STEP(transition, 1, 30)};
const FlowStep s56[] = {STEP(wait, 15, 0), STEP(cameraSituation, 0, 0)};
const FlowStep s57[] = {STEP(cameraSituation, 0, 2)};
const FlowStep s58[] = {STEP(nextCrowdStage, 0, 0), STEP(startCutscene, 2, 0), STEP(wait, 20, 0), STEP(transition, 4, 45),
                        SKIP(runCutscene, 0, 0), STEP(endCutscene, 0, 0), STEP(transition, 4, 45),
                        STEP(periodMenu, 5, 0)};
const FlowStep s59[] = {STEP(nextCrowdStage, 0, 0), STEP(startCutscene, 4, 0), STEP(wait, 150, 0),
                        STEP(transition, 4, 45), SKIP(runCutscene, 0, 0), STEP(endCutscene, 0, 0),
                        STEP(transition, 4, 45), STEP(periodMenu, 5, 0)};
const FlowStep s61[] = {STEP(wait, 75, 0)};
const FlowStep s62[] = {STEP(clearPopups, 0, 0)};
const FlowStep s63[] = {STEP(checkpoint, 120, 0), STEP(transition, 2, 10), STEP(applySubs, 0, 0),
                        STEP(restartCamera, 0, 0), STEP(transition, 1, 30)};
const FlowStep s64[] = {STEP(transition, 2, 10), STEP(applySubs, 0, 0), STEP(restartCamera, 0, 0),
                        STEP(transition, 1, 60)};
const FlowStep s65[] = {STEP(wait, 20, 0), SKIP(highlightReel, 0, 0)};

#undef STEP
#undef SKIP

// Takes the row count from the array type, so adding or removing a row needs no second change.
template <size_t N>
constexpr FlowSequence seq(const FlowStep (&steps)[N]) {
  return FlowSequence{steps, static_cast<uint32_t>(N)};
}

// Sequences 11 to 15, 21 and 22, and 0 and 60 share their rows.
const FlowSequence kSequences[MATCHFLOW_SEQUENCES] = {
    seq(s0),  seq(s1),  seq(s2),  seq(s3),  seq(s4),  seq(s5),  seq(s6),  seq(s7),  seq(s8),  seq(s9),
    seq(s10), seq(s11), seq(s11), seq(s11), seq(s11), seq(s11), seq(s16), seq(s17), seq(s18), seq(s19),
    seq(s20), seq(s21), seq(s21), seq(s23), seq(s24), seq(s25), seq(s26), seq(s27), seq(s28), seq(s29),
    seq(s30), seq(s31), seq(s32), seq(s33), seq(s34), seq(s35), seq(s36), seq(s37), seq(s38), seq(s39),
    seq(s40), seq(s41), seq(s42), seq(s43), seq(s44), seq(s45), seq(s46), seq(s47), seq(s48), seq(s49),
    seq(s50), seq(s51), seq(s52), seq(s53), seq(s54), seq(s55), seq(s56), seq(s57), seq(s58), seq(s59),
    seq(s0),  seq(s61), seq(s62), seq(s63), seq(s64), seq(s65),
};

}  // namespace

// The number is the position in kSequences, so entries must keep their order and a new one belongs
// at the end. An index outside the table gives null, which callers have to test.
const FlowSequence* MATCHFLOW_getSequence(int32_t n) {
  return n >= 0 && n < MATCHFLOW_SEQUENCES ? &kSequences[n] : nullptr;
}

// Looks for the resumePlay routine among the rows: sequence 44 answers true, 61 false. Sequence 39
// also answers false, although its periodMenu step can resume the game by itself. An invalid index
// counts as false.
bool FLOW_sequenceResumesPlay(int32_t index) {
  const FlowSequence* seq = MATCHFLOW_getSequence(index);
  if (!seq) return false;
  for (uint32_t i = 0; i < seq->count; ++i)
    if (seq->steps[i].routine == FLOWSTEP_resumePlay) return true;
  return false;
}
