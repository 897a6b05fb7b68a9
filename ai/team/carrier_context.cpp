/*
 * Answers the behaviours' questions about the carrier's situation and repacks it for the option
 * scorers. The view mixes two sources: the plan and analysis as the last think wrote them, and the
 * one-two state and ball holder read at the moment of the call. A missing attack record reads as
 * phase 0 and pressure 0.
 */
#include "ai/team/carrier_context.h"

#include "ai/actions/interface.h"
#include "ai/team/carrier_state.h"
#include "ai/team/controller.h"
#include "ai/team/set_play.h"
#include "match/ball/ball.h"
#include "match/determinism/state_hash.h"
#include "match/players/players.h"

bool CarrierContext::OnBall() const {
  return carrier &&
         (carrier->actionState.state == ACTIONSTATE_DRIBBLE || carrier->actionState.state == ACTIONSTATE_TRAP);
}

int32_t CarrierContext::AttackPhase() const {
  const AttackContext* a = analysis.attack;
  return a && a->phase >= 0 && a->phase < ATTACK_PHASES ? a->phase : 0;
}

OptionCarrierContext CarrierContext::OptionView() const {
  OptionCarrierContext o;
  const PlayAnalysis& a = analysis;
  o.carrier = carrier;
  o.phase = AttackPhase();
  o.pressure = a.attack ? a.attack->pressure : 0.0f;
  o.progress = a.progress;
  o.clearRun = a.clearRun;
  o.openSpaceAhead = a.openSpaceAhead;
  o.offsideZ = a.offsideZ;
  o.targetGoalLineZ = a.targetGoalLineZ;
  o.touchPoint = a.touchPoint;
  o.grid = a.grid;
  o.intervals = a.intervals;
  o.intervalCount = a.intervalCount;
  o.byDepth = a.byDepth;
  o.byDepthCount = a.byDepthCount;
  o.goalDistance = a.shots.goalDistance;
  o.planKind = plan.primaryKind;
  o.planFromTactic = plan.fromTactic;
  // snapshotA is followed only while fromTactic is set. Otherwise its runner could belong to an
  // earlier plan, so the scorers get null.
  o.planTacticRunner = plan.fromTactic ? plan.snapshotA.context.runner : nullptr;
  // The plan's heading is its descriptor's only once a target has been described.
  o.planHeading = plan.hasTarget ? plan.primary.heading : 0.0f;
  const SetPlayState& s = *SetPlayState::Instance();
  o.oneTwo = OneTwoView{s.phase, s.returnAllowed, s.toucherSeen, s.initiator};
  o.ballHolder = g_ballSim.holder;
  return o;
}

void CarrierState::Hash(StateHasher& h) const { h.F32(score); }
