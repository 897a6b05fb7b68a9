/*
 * Folds the state of the match into one 64-bit value, so that two runs can be compared tick by
 * tick and the first difference found. MATCH_hashState starts a fresh hasher and walks the engine,
 * random generator, teams, controllers, ball, rules and statistics, then lets other modules add
 * their own records. The HASH_ functions pass fields one at a time to StateHasher, which breaks
 * them into bytes in a fixed order. Pointers into the player, team and controller tables go in as
 * table numbers, since addresses may differ between runs. The order of the fields is part of the
 * result: adding, removing or moving one makes the hashes incomparable with those made before.
 */
#include "match/determinism/state_hash.h"

#include <cstring>

#include "ai/actions/interface.h"
#include "ai/defence/body_contact.h"
#include "ai/defence/chase.h"
#include "ai/defence/separation.h"
#include "ai/team/interface.h"

#include "match/analysis/analysis.h"
#include "match/ball/ball.h"
#include "match/determinism/command_stream.h"
#include "match/players/controllers.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/analysis/momentum.h"
#include "match/rules/officials.h"
#include "match/players/players.h"
#include "match/determinism/random.h"
#include "match/rules/rules.h"
#include "match/analysis/stats.h"
#include "match/squads/team_sheet.h"

// Takes memory as it lies, so it suits byte arrays. A struct passed here would bring in its
// padding, and a pointer its address, and both can differ between runs that agree.
void StateHasher::Bytes(const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) Byte(p[i]);
}

// The low byte goes first by shifting, not by reading memory, so the machine's byte order has no
// influence: 0x1234 is fed as 0x34, 0x12.
void StateHasher::U16(uint16_t v) {
  Byte(static_cast<uint8_t>(v));
  Byte(static_cast<uint8_t>(v >> 8));
}

// Four bytes, lowest first: 0x0A0B0C0D is fed as 0x0D, 0x0C, 0x0B, 0x0A.
void StateHasher::U32(uint32_t v) {
  for (int i = 0; i < 4; ++i) Byte(static_cast<uint8_t>(v >> (8 * i)));
}

// Eight bytes, lowest first, on the same pattern as U32.
void StateHasher::U64(uint64_t v) {
  for (int i = 0; i < 8; ++i) Byte(static_cast<uint8_t>(v >> (8 * i)));
}

void StateHasher::F32(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  U32(bits);
}

// The components go in singly, so that nothing else the struct might hold, padding included,
// reaches the hash.
void StateHasher::Vec(const Vec3& v) {
  F32(v.x);
  F32(v.y);
  F32(v.z);
}

// Compares components, not the rotation they describe: q and -q turn a body the same way but hash
// differently.
void StateHasher::Rotation(const Quat& q) {
  F32(q.x);
  F32(q.y);
  F32(q.z);
  F32(q.w);
}

// Turns a player pointer into a number that is the same in both runs: 0 for null, otherwise 1 +
// team x TEAM_PLAYERS + index. Player 3 of team 1 becomes 4 + TEAM_PLAYERS. The player's own
// fields are not followed from here, so players may point at one another without a loop.
void StateHasher::Player(const AiPlayer* p) {
  if (p == nullptr) return U32(0);
  // Compared by address value: the players are one fixed table, so a match is exact.
  const uintptr_t at = reinterpret_cast<uintptr_t>(p);
  for (int32_t team = 0; team < 2; ++team)
    for (int32_t i = 0; i < TEAM_PLAYERS; ++i)
      if (reinterpret_cast<uintptr_t>(TEAM_getPlayer(team, i)) == at) return U32(static_cast<uint32_t>(1 + team * TEAM_PLAYERS + i));
  // A pointer outside the table gets a mark of its own, distinct from null and from the table
  // numbers. Two different pointers of that kind hash alike.
  U32(~0u);
}

// 0 for null, 1 or 2 for the two teams, and all bits set for a pointer that is neither.
void StateHasher::Team(const AiTeam* t) {
  if (t == nullptr) return U32(0);
  for (int32_t team = 0; team < 2; ++team)
    if (TEAM_get(team) == t) return U32(static_cast<uint32_t>(1 + team));
  U32(~0u);
}

// 0 for null, 1 to 25 for the controllers of the command stream, and all bits set for a pointer
// that is none of them.
void StateHasher::Controller(const HumanController* c) {
  if (c == nullptr) return U32(0);
  for (int i = 0; i < AICMD_CONTROLLERS; ++i)
    if (CONTROLLER_get(i) == c) return U32(static_cast<uint32_t>(1 + i));
  U32(~0u);
}

// ---------------------------------------------------------------------------------------------------
// Parts

void HASH_engine(StateHasher& h, const AiEngineState& e) {
  // Fields are listed by hand here and in the functions below. A new field of the state stays out
  // of the hash until it gets its own line, and a run that differs in it alone would go unnoticed.
  h.I32(e.gameState);
  h.I32(e.restartState);
  h.I32(e.periodEndState);
  h.I32(e.previousGameState);
  h.I32(e.stateChangeTick);
  h.U8(e.teamUpdateParity);
  h.U8(e.restartDrillFlag);
  h.I32(e.practiceMode);
  h.I32(e.practicePlayers);
  h.I32(e.practicePlayersCpu);
  h.I32(e.oneOnOne);
  h.I32(e.drillRestartTick);
  h.I32(e.restartTeam);
  h.I32(e.restartSide);
  h.I32(e.lastHolderTeam);
  // The player pointers of the engine state are fed as table numbers; what those players hold is
  // fed once, by HASH_player.
  h.Player(e.restartTaker);
  h.Player(e.thinkingPlayer);
  h.Player(e.scorer);
  h.Player(e.ownGoalScorer);
  h.I32s(e.goalWords);
  h.Player(e.designatedReceiver);
  h.I32(e.shootoutKicker);
  h.I32(e.previousShootoutKicker);
  h.I32s(e.setPieceWords);
  h.I32(e.setPieceRestartPending);
  h.I32(e.gameFlowFlags);
  h.U8(e.shortRestartLimits);
  h.I32(e.pendingShotMarker);
  h.I32(e.pendingShotTeam);
  h.I32(e.pendingShotUntil);
  h.I32(e.lastActingController);
  h.I32(e.previousActingController);
  h.I32(e.holdingTicks);
  h.I32(e.slowHoldingTicks);
  h.Present(e.cameraFocus);
  h.Vec(e.restartSpot);
  h.Vec(e.restartOrigin);
  h.Vec(e.ballFallback);
  h.Vec(e.ballPlacement);
  h.I32s(e.teamSide);
  h.I32(e.engineFlags);
  h.I32(e.matchFlags);
  h.I32(e.matchTick);
  h.I32(e.stepTicks);
  h.I32(e.stepSixtieths);
  h.I32(e.tickAccumulator);
  h.I32(e.sixtiethsAccumulator);
  h.I32(e.restartKickCountdown);
  h.I32(e.stoppageCountdown);
  h.U8(e.refereeShown);
  h.U8(e.linesmenShown);
  h.U8(e.online);
  h.I32(e.tacticsEnabled);
  h.I32(e.tickRate);
  h.I32(e.refereePhase);
  h.I32(e.matchCategory);
  h.I32s(e.morale);
  h.I32(e.possessionTeam);
  h.I32(e.possessionPlayer);
  h.I32(e.foulRecordTick);
  h.Player(e.lookAtPlayer);
  // The clock is a nested struct and gets its own lines; feeding the engine's fields does not
  // bring it in by itself.
  const AiClock& c = e.clock;
  h.I32(c.currentPeriod);
  h.I32(c.nextPeriod);
  h.I32(c.periodLength);
  h.I32(c.periodKind);
  h.I32(c.matchSeconds);
  h.I32(c.periodSeconds);
  h.I32(c.secondTicks);
  h.I32(c.stoppageSeconds);
  h.I32(c.endNoted);
  h.I32(c.refereeTimer);
  h.I32(c.resultKind);
  h.I32(c.winner);
  h.I32(c.kickOffTeam);
  h.I32(c.shootoutPeriod);
}

// Shared by the players, the referee and the linesmen. It takes a reference, so the caller tests
// the pointer first. The animation object behind anim is not walked here.
void HASH_body(StateHasher& h, const PlayerBody& b) {
  h.Vec(b.position);
  h.F32(b.heading);
  h.Vec(b.velocity);
  h.Vec(b.moveTarget);
  h.I32(b.moveTargetMode);
  h.F32(b.maxSpeed);
  h.F32(b.desiredSpeed);
  h.F32s(b.turnGains);
  h.U8(b.headTracking);
  h.U16(b.locomotionGroup);
  h.I32(b.cacheFlushes);
  h.Present(b.anim);
  h.F32(b.acceleration);
  h.U8(b.turnClipsEnabled);
  h.U8(b.turnOption);
  h.U8(b.idlesEnabled);
  h.U32(b.idleFlags);
  h.U8(b.headingSnap);
  h.U8(b.locomotionOn);
}

// Feeds one player: the fields of its own, its body when it has one, then the team AI block, the
// positioning and run orders and the contact plan. Links to other players, the team and the
// controller go in as table numbers.
void HASH_player(StateHasher& h, const AiPlayer& p) {
  h.I32(p.index);
  h.I32(p.playerId);
  h.I32(p.sheetIndex);
  h.I32(p.role);
  h.I32(p.teamAiValue);
  h.Team(p.team);
  h.I32s(p.runToPoint);
  h.I32(p.restartFlag);
  h.U8(p.setPieceByte);
  h.I32s(p.runToPointWords);
  h.I32(p.resetMark);
  h.I32(p.teamAiWord);
  // The size comes from the array itself, so a change of its length is followed here without an
  // edit. That holds only while the member is an array: for a pointer, sizeof would give the
  // pointer's own size.
  h.Bytes(p.contactBlock, sizeof p.contactBlock);
  h.U8(p.contactByte);
  h.I32(p.substitutionRequested);
  h.F32(p.stamina);
  h.F32(p.recoveryRate);
  h.F32(p.energy);
  h.F32(p.fatigueFactor);
  h.F32(p.sprintDistance);
  h.I32(p.keeperWord);
  // The callbacks are code addresses, which can change from one start of the program to the next.
  // Fed as plain numbers they would make equal runs look different.
  h.Present(reinterpret_cast<const void*>(p.stateUpdateFn));
  h.Present(reinterpret_cast<const void*>(p.stateExitFn));
  h.Present(reinterpret_cast<const void*>(p.timedCallback));
  h.I32(p.timedCallbackTick);
  h.Controller(p.controller);
  h.I32(p.controlTick);
  h.U8(p.controlReason);
  h.I32s(p.perStateWords);
  h.I32(p.actionState.previousState);
  h.I32(p.actionState.state);
  h.I32(p.actionState.phase);
  h.I32(p.actionState.ticksInState);
  h.I32(p.actionState.startTick);
  h.I32(p.actionState.argA);
  h.I32(p.actionState.argB);
  // The whole scratch area counts, including bytes that an earlier use left behind. Storing an
  // address in it would make the hash differ from run to run.
  h.Bytes(p.scratch, sizeof p.scratch);
  h.I32(p.remainingMoveTicks);
  h.U8(p.headLookOverride);
  h.U8(p.restartPending);
  h.U8(p.bodyBallOff);
  h.U8(p.playerCollision);
  h.I32(p.setPieceStep);
  h.Present(p.actor);
  // The fields of the body follow only when there is one; the Present call just before is made in
  // both cases.
  if (p.actor != nullptr) HASH_body(h, *p.actor);
  h.Bytes(p.keeperSwitches, sizeof p.keeperSwitches);
  h.I32(p.lookMode);
  h.I32(p.lookCountdown);
  h.Player(p.lookPlayer);
  h.U8(p.lookSuppressed);
  h.I32s(p.actionMarks);
  h.I32(p.defenceTick);
  h.I32s(p.kickTicks);
  h.I32(p.resetWord);
  h.U8(p.injured);
  h.I32(p.contactResult);
  h.U8(p.searchExcluded);
  h.U8(p.stateByte);
  // Empty slots are fed too, as 0, so the same targets held in other slots give another hash.
  for (const AiPlayer* q : p.markTargets) h.Player(q);
  h.Player(p.markObject);
  h.Player(p.markedBy);
  h.U8(p.markedFlag);
  h.I32(p.lastInputTick);
  h.I32(p.keeperThinkTick);
  h.I32s(p.defenceBlock);
  h.U8(p.actionByte);
  h.I32s(p.actionWords);
  h.U8(p.keeperIdleShown);
  h.I32(p.keeperIdleKind);
  h.U8(p.resetByte);
  h.I32s(p.resetWords);
  h.I32(p.contactStrength);
  h.Player(p.lookObject);
  h.I32s(p.resetPair);
  // From here to closeSupportRadius and the strategy places, the fields belong to the player's
  // team AI block. The alias only shortens the lines.
  const TeamAiBlock& ai = p.teamAi;
  h.Player(ai.assignedManMark);
  h.U8(ai.assignedInRange);
  h.Vec(ai.orderTarget);
  h.Vec(ai.orderLookAt);
  h.Vec(ai.strategyPosition);
  h.F32(ai.orderSpeed);
  h.F32(ai.orderTurn);
  h.U8(ai.orderValid);
  h.I32(ai.duty);
  h.I32(ai.ticksInDuty);
  h.F32(ai.releaseRadius);
  h.F32(ai.markRadius);
  h.F32(ai.homeRadius);
  h.F32(ai.viewAngle);
  h.I32(ai.reactionTicks);
  h.I32(ai.stepUpDelay);
  h.I32(ai.offsideCount);
  h.I32(ai.positioningKind);
  h.U8(ai.nearHolder);
  h.I32(ai.laneSide);
  h.I32(ai.mode);
  h.Player(ai.supported);
  h.Player(ai.markedPlayer);
  h.U8(ai.closeSupport);
  h.F32(ai.closeSupportRadius);
  h.I32(ai.strategy.homeLine);
  h.I32(ai.strategy.homeSlot);
  h.I32(ai.strategy.currentLine);
  h.I32(ai.strategy.currentSlot);
  h.I32(ai.strategy.assignedLine);
  h.I32(ai.strategy.assignedSlot);
  h.I32(ai.strategy.wideFlag);
  h.I32s(p.resetPair2);
  h.U16(p.phaseMoveGroup);
  h.I32(p.setPieceWord);
  h.Vec(p.positioning.target);
  h.Vec(p.positioning.facePoint);
  h.F32(p.positioning.speed);
  h.F32(p.positioning.accel);
  h.I32(p.positioning.moveMode);
  h.I32(p.positioning.holdUntil);
  h.F32(p.positioning.markRange);
  h.I32(p.runOrder.active);
  h.Vec(p.runOrder.target);
  h.I32(p.runOrder.kind);
  h.I32(p.runOrder.onsideHoldTicks);
  h.I32(p.runOrder.runOn);
  h.I32(p.collisionOffUntil);
  h.I32(p.teamRunPlan);
  // The team AI's run order, by value: every field whatever its class (the four share one record).
  const RunOrder& run = p.teamRunOrder.Record();
  // The class goes in beside the record, because two orders of different classes can hold equal
  // fields.
  h.I32(p.teamRunOrder.ClassIndex());
  h.Player(run.runner);
  h.I32(run.kind);
  h.Player(run.supported);
  h.Vec(run.target);
  h.Vec(run.start);
  h.Vec(run.working);
  h.F32(run.distanceSq);
  h.I32(run.delay);
  h.I32(run.ticks);
  h.U8(run.flag);
  h.I32(run.wideTicks);
  h.I32(run.jitterTick);
  h.F32(run.earlierZ);
  h.Player(p.contact.tackleTarget);
  h.I32(p.contact.ballTouchLockoutTick);
  h.I32(p.contact.lastTouchSerial);
  h.I32(p.contact.lastReactionTick);
  h.I32(p.contact.contactMiss);
  h.I32(p.contact.planValid);
  h.I32(p.contact.planTick);
  h.I32(p.contact.planContactTick);
  h.Vec(p.contact.planContactPoint);
  // The cast settles the width at 32 bits, whatever type the field is declared with.
  h.I32(static_cast<int32_t>(p.contact.interceptSequence));
  h.Vec(p.contact.interceptKey);
  h.I32(p.contact.interceptStartTick);
  h.F32(p.contact.interceptFacing);
  h.Vec(p.contact.interceptRoot);
  h.Vec(p.contact.interceptNeededRoot);
  h.F32(p.contact.interceptMoveHeading);
  h.Vec(p.contact.interceptContactRoot);
  h.Vec(p.contact.interceptAsidePoint);
  h.I32(p.contact.interceptAside);
  h.I32(p.contact.shotDuelPercent);
}

// Feeds what the team itself holds. MATCH_hashState feeds the players' contents right after it, so
// here they appear only as numbers.
void HASH_team(StateHasher& h, const AiTeam& t) {
  h.I32(t.index);
  h.I32(t.side);
  // Just the opponent's number: following the pointer would lead back to this team without end.
  h.Team(t.opponent);
  // The slots are fed in order, so two players who trade places in the list change the hash.
  for (const AiPlayer* p : t.players) h.Player(p);
  h.Player(t.onBallPlayer);
  h.Player(t.lastDefender);
  h.Player(t.mostAdvanced);
  h.Player(t.nearestToBall);
  h.Player(t.chaser);
  h.Player(t.goalSideDefender);
  h.Player(t.lossPlayer);
  h.Player(t.goalkeeper);
  h.Player(t.firstToBall);
  h.I32s(t.words);
  h.Player(t.throwInTaker);
  h.Player(t.ballPathPlayer);
  h.I32(t.actionWord);
  h.I32(t.subSuggestionIndex);
  h.I32(t.possessionState);
  h.I32(t.previousPossessionState);
  h.I32(t.possessionStateTicks);
  h.I32(t.possessionTicks);
  h.I32(t.outfieldTouchFlag);
  h.I32(t.playerCount);
  h.I32(t.humanCount);
  h.I32(t.injuryCount);
  h.I32(t.restartControlCount);
  h.F32(t.offsideLine);
  h.F32(t.ownGoalGuardDistance);
  h.I32(t.formationId);
  h.I32(t.possessionHookFlag);
  h.I32(t.offsideFlag);
  h.U8(t.subSuggestionDirty);
  h.I32(t.presentationWord);
  h.Present(t.attackStrategy);
  h.Present(t.defenceStrategy);
  h.F32(t.storedBaseLine);
  h.I32(t.setupWord);
  // Here the value behind the pointer is fed, not the pointer. A missing cell counts as -1, the
  // same as a cell that holds -1.
  h.I32(t.sideCell != nullptr ? *t.sideCell : -1);
  h.Present(t.controller);
}

// What changes in a sheet during a match: its players' counters, cards, fitness and places, the team's
// statistics and tactics. Names and looks are fixed at the set-up and left out.
void HASH_sheet(StateHasher& h, const TeamSheet& s) {
  // The number of entries walked below depends on the sheet, so the stored player count goes in
  // ahead of them.
  h.I32(s.teamId);
  h.I32(s.playerCount);
  for (int32_t i = 0; i < s.Count(); ++i) {
    const TeamSheetPlayer& p = s.players[i];
    h.I32(p.playerId);
    h.I32(p.slot);
    h.I32(p.side);
    h.I32s(p.firstCounters);
    h.I32s(p.secondCounters);
    h.I32(p.foulsSuffered);
    h.I32(p.yellowCard);
    h.I32(p.secondYellow);
    h.I32s(p.thirdCounters);
    h.U8(p.suspended);
    h.U8(p.substituted);
    h.U8(p.substitutionPending);
    h.U8(p.offPitch);
    h.U8(p.started);
    h.U8(p.injured);
    h.I32(p.injurySeverity);
    h.I32(p.sendingOffTime);
    h.I32(p.fatigue);
    h.I32(p.morale);
    h.I32(p.injuryKind);
    // Signed bytes, passed singly with I8, in the order of the array.
    for (int8_t a : p.matchAttributes) h.I8(a);
    h.I32(p.markingTarget);
    h.I32(p.style);
    h.I32(p.styleRating);
  }
  h.I32(s.captain);
  h.I32(s.injuredCount);
  h.I32(s.suspendedCount);
  h.U8(s.forfeited);
  h.I32s(s.stats);
  h.I32(s.outcome);
  h.I32(s.formationId);
  h.I32(s.mentality);
  h.I32(s.defenceTactic);
  h.I32(s.attackTactic);
  h.I32s(s.kickTakers);
  h.I32(s.shootoutCount);
  h.I32s(s.shootoutOrder);
  h.I32s(s.tacticSwitches);
  // Both halves of an entry are fed, so that a tactic with the same value behind another switch
  // still shows.
  for (const QuickTactic& q : s.quickTactics) {
    h.I32(q.switchIndex);
    h.I32(q.value);
  }
}

// Runs for the 25 controllers whether or not one is in use, so an assignment or a stray input on
// an idle controller shows as well.
void HASH_controller(StateHasher& h, const HumanController& c) {
  h.I32(c.index);
  h.I32(c.currentFrame);
  // The input history goes in as stored, not from the newest frame back. Together with
  // currentFrame above, this means both runs must keep the same input in the same slot.
  for (const auto& frame : c.frames)
    for (int16_t v : frame) h.I16(v);
  // The button maps are part of the state because the same input under another map would mean
  // another action.
  for (const auto& map : c.buttonMaps) h.I32s(map);
  h.I32(c.preset);
  h.I32(c.forcedDirTick);
  h.F32(c.forcedDir);
  h.F32(c.stickMagnitude);
  h.F32(c.stickDir);
  h.F32(c.stickRawDir);
  h.I32(c.setPieceValue);
  h.Player(c.player);
  h.F32(c.smoothedHeading);
  h.F32(c.headingTarget);
  h.F32(c.previousHeadingTarget);
  h.I32(c.headingChangeTick);
  h.U8(c.headingReset);
  h.I32(c.switchTick);
  h.I32(c.switchValue);
  h.I32(c.flickTick);
  h.I32(c.flickTicks);
  h.I32(c.neutralTicks);
  h.F32(c.autoSwitchLevel);
  h.I32(c.previousMap);
  h.I32(c.currentMap);
}

namespace {

void hashRing(StateHasher& h, const BallPredictRing& r) {
  // The entries still ahead of the live ball are the prediction; the consumed ones are history that
  // the ring overwrites, and both runs must agree on them too.
  for (const BallRingEntry& e : r.entries) {
    h.F32(e.x);
    h.F32(e.y);
    h.F32(e.z);
    h.U32(e.flags);
  }
  // The entries were fed in storage order, so these slots tell where the path starts and ends.
  // Equal entries with another start slot give another hash.
  h.I32(r.startSlot);
  h.I32(r.lastSlot);
  h.I32(r.freeEntries);
  h.I32(r.aheadCount);
  h.I32(r.flightStartTick);
  h.I32(r.predictedTicks);
  h.I32(r.firstEventTick);
  h.I32(r.collisionCountdown);
  h.I32(r.collisionMode);
  h.I32(r.collisionData);
  h.Vec(r.launchPos);
  h.Vec(r.launchVel);
  h.F32(r.launchSpinSide);
  h.F32(r.launchSpinBack);
  h.Vec(r.netContact);
  h.F32(r.netEntrySpeed);
  h.U32(r.netLastFlags);
  h.Vec(r.vel);
  h.Vec(r.pos);
  h.Vec(r.prevPos);
  h.F32(r.absX);
  h.F32(r.absZ);
  h.F32(r.absPrevX);
  h.F32(r.absPrevZ);
  h.F32(r.spinSide);
  h.F32(r.spinBack);
  h.I32(r.bounces);
  for (int16_t v : r.eventTick) h.I16(v);
  h.I16(r.crossingCount);
  h.I16(r.bounceListCount);
  h.I16(r.apexCount);
  // These lists go in at full length, without regard to the counts just fed, unlike the lists of
  // HASH_stats. Values beyond a count must therefore agree between the runs too.
  for (int16_t v : r.crossingTicks) h.I16(v);
  for (int16_t v : r.bounceTicks) h.I16(v);
  for (int16_t v : r.apexTicks) h.I16(v);
  h.I32(r.atRest);
}

// Feeds the phase of play with the players linked to it, who go in as numbers, so the current ball
// player and the earlier ones remain told apart by their place in the order.
void hashPlayPhase(StateHasher& h, const PlayPhaseRecord& r) {
  h.I32(r.phase);
  h.I32(r.previousPhase);
  h.Player(r.lastKicker);
  h.I32(r.lastKickKind);
  h.Player(r.ballPlayer);
  h.Player(r.previousBallPlayer);
  h.Player(r.lastBallPlayer);
  h.I32(r.situationFlag);
  h.I32(r.looseLowTicks);
  h.I32(r.holderTicks);
  h.Player(r.heldBy);
  h.I32(r.chainCount);
  h.I32(r.chainValue);
  h.U8(r.chainOpen);
  // Both sides and their touch slots are fed, touched or not, which keeps the amount of data the
  // same from tick to tick.
  for (const auto& side : r.touches)
    for (const PlayPhaseTouch& t : side) {
      h.I32(t.a);
      h.I32(t.b);
      h.U8(t.touched);
    }
  h.U8(r.kickKind4Seen);
  h.U8(r.touchesStarted);
  h.I32(r.touchCount);
  h.Player(r.trackerPrevHolder);
  h.Player(r.trackerHolder);
}

// Called twice by HASH_rules, for the foul and for the referee's copy. A copy that is made in one
// run and not in the other shows even though the foul itself agrees.
void hashFoul(StateHasher& h, const CurrentFoul& f) {
  h.I32(f.decision);
  h.I32(f.card);
  h.I32(f.penalty);
  h.I32(f.tick);
  h.I32(f.foulType);
  h.Vec(f.position);
  h.Player(f.defender);
  h.Player(f.offender);
  h.Player(f.victim);
  h.Controller(f.offenderController);
  h.Controller(f.victimController);
  h.U8(f.handball);
  h.I32(f.advantagePending);
  h.I32(f.punishing);
  h.I32(f.bookingPending);
  h.I32(f.secondYellow);
  h.U8(f.dive);
  h.U8(f.serious);
}

// Reads the referee and linesmen from their globals, so it needs no argument but the hasher.
void hashOfficials(StateHasher& h) {
  const RefereeState& r = g_referee;
  h.Present(r.body);
  // The officials' bodies are optional, like the players': without one, its fields are skipped.
  if (r.body != nullptr) HASH_body(h, *r.body);
  h.Vec(r.lastBall);
  h.F32(r.lastDistance);
  h.F32(r.previousDistance);
  h.Vec(r.lastTarget);
  h.I32(r.officialsTicks);
  h.I32(r.stateWord);
  h.I32(r.flags);
  h.U8(r.keeperFlag);
  h.I32(r.keeperCounter);
  h.I32(r.restartTeam);
  h.I32(r.notificationWord);
  for (const Linesman& l : g_linesmen) {
    h.I32(l.state);
    h.I32(l.subState);
    h.I32s(l.words);
    h.Present(l.body);
    if (l.body != nullptr) HASH_body(h, *l.body);
  }
}

// The pace rows are walked side by side after the single values; I32s takes one row at a time.
void hashMomentum(StateHasher& h) {
  const Momentum& m = g_momentum;
  h.I32s(m.teamCategory);
  h.I32(m.matchCategory);
  h.I32s(m.level);
  h.F32s(m.returnFactor);
  h.I32s(m.lastChange);
  h.I32(m.clock);
  h.I32(m.firstGoalIndex);
  for (const auto& side : m.pace) h.I32s(side);
}

void hashAnalysis(StateHasher& h) {
  const SituationAnalysis& a = g_situationAnalysis;
  h.I32(a.lastFoulTick);
  h.Vec(a.ballAhead);
  h.I32(a.ballAheadTick);
  h.I32(a.shotVerdict);
  // The rows go in whole and the count after them, so rows beyond tableCount are compared too.
  for (const auto& row : a.table) h.I32s(row);
  h.I32(a.tableCount);
}

}  // namespace

// Feeds the live ball, its predicted path, its tuning values and the record of who touched it. The
// path sits in the middle through hashRing, which keeps its place in the order as fixed as that of
// a plain field.
void HASH_ball(StateHasher& h, const BallSim& b) {
  h.F32(b.spinSide);
  h.F32(b.spinBack);
  h.F32s(b.bounceOffset);
  h.Vec(b.reserved);
  h.Vec(b.velocity);
  h.F32(b.speedXZ);
  h.F32(b.apexHeight);
  h.I32(b.apexTick);
  h.I32(b.landingTick1);
  h.I32(b.flightAge);
  h.I32(b.bestContactTick);
  h.I32(b.landingTick0);
  h.I32(b.flightSerial);
  h.I32(b.flightRandom);
  hashRing(h, b.ring);
  h.Vec(b.livePos);
  h.Vec(b.prevPos);
  h.Vec(b.placePos);
  h.Vec(b.landingPos1);
  h.Vec(b.outPoint);
  h.Vec(b.landingPos0);
  h.Vec(b.restartSpot);
  // Index 0 and 1 are fed apart, so the same two players stored the other way round are a
  // difference.
  h.Player(b.lastTeamToucher[0]);
  h.Player(b.lastTeamToucher[1]);
  h.F32(b.radius);
  h.F32(b.invRadius);
  h.F32(b.heading);
  h.Rotation(b.orientation);
  h.Rotation(b.spinStep);
  h.I32(b.bounceCount);
  h.Vec(b.retarget.target);
  h.I32(b.retarget.targetTick);
  h.I32(b.retarget.serial);
  h.I32(b.retarget.spare);
  // The coefficients are fed although they are settings rather than motion: two runs with
  // different values part at the first hash, before the flight itself has had time to differ.
  h.F32(b.bounceCoeffXZ);
  h.F32(b.rollingCoeff);
  h.F32(b.bounceDamping);
  h.F32(b.nlBounceDampingSpeed);
  h.F32(b.lBounceDamping);
  h.F32(b.maxVelocityXZ);
  h.F32(b.maxVelocityY);
  h.F32(b.airResistanceXZ);
  h.F32(b.airResistanceY);
  h.F32(b.gravity);
  h.F32(b.bumpyMaxVelUp);
  h.F32(b.bumpyMinXZVel);
  h.F32(b.rotationBlendRate);
  h.F32(b.rotationBackspinMin);
  h.U32(b.currentFlags);
  h.I32(b.gainTick);
  h.I32(b.changeTick);
  h.I32(b.prevGainTick);
  h.I32(b.prevChangeTick);
  h.I32(b.contactMode);
  h.I32(b.contactKind);
  h.Player(b.animHolder);
  h.I32(b.recordedKick);
  h.I32(b.kickKind);
  h.I32(b.kickStyle);
  h.I32(b.kickStyleKind);
  h.Player(b.kicker);
  h.I32(b.kickerActionState);
  h.Player(b.holder);
  h.Player(b.lastToucher);
  h.Player(b.prevHolder);
  h.Player(b.prevPrevHolder);
  h.I32(b.teamInPossession);
  h.I32(b.recordedFlightSerial);
  h.I32(b.recordedKickType);
  h.Player(b.recordedReceiver);
  h.Vec(b.recordedTarget);
  h.I32(b.recordedArrivalTick);
  h.U8(b.recordedNote);
  h.I32(b.touchTick);
  h.I32(b.touchKind);
  h.I32(b.passRecord);
  h.I32(b.touchRecord);
  h.I32(b.holderTimer);
  // The request is fed member by member rather than as a block of bytes, which keeps any padding
  // around its two single bytes out of the hash.
  h.I32s(b.touchRequest.words);
  h.U8(b.touchRequest.bytes[0]);
  h.U8(b.touchRequest.bytes[1]);
  h.I32(b.touchRequest.value);
  h.Player(b.carrier);
  h.U32(b.ballFlags);
  h.F32s(b.overrideStore);
  h.U8(b.overrideRequested);
  h.U8(b.overrideActive);
  h.I32(b.animationHook);
  h.I32(b.receiverSerial);
  h.I32(b.receiverValue);
  h.U8(b.receiverFlag1);
  h.U8(b.receiverFlag2);
  h.Player(b.receiver);
}

// Feeds both foul records first, then the tolerances, the offside and appeal records, the
// referee's signals and the shoot-out.
void HASH_rules(StateHasher& h, const RulesState& r) {
  hashFoul(h, r.foul);
  hashFoul(h, r.refereeCopy);
  h.F32(r.tolerance.global);
  h.F32s(r.tolerance.team);
  h.I32s(r.pausePermission);
  // A record is fed whether or not it names a receiver; without one, the player number is 0 and
  // the position still counts.
  for (const OffsideRecord& o : r.offside) {
    h.F32(o.distance);
    h.Vec(o.position);
    h.Player(o.receiver);
  }
  for (const auto& side : r.appealUntil) h.I32s(side);
  h.I32(r.refereeMode);
  h.I32s(r.refereeSignal);
  h.I32(r.refereeClockTicks);
  h.Player(r.setPiecePlayer);
  // The shoot-out is fed in matches that never reach one as well, so a stray write to it is
  // noticed.
  const ShootoutState& s = r.shootout;
  for (const auto& side : s.marks) h.I32s(side);
  h.I32s(s.goals);
  h.I32s(s.kicksLeft);
  h.I32s(s.kickerIndex);
  h.I32(s.pair);
  h.I32(s.firstSide);
  h.I32(s.flags);
  h.I32(s.winner);
  h.Player(s.kicker);
  h.Player(s.previousKicker);
}

// Each count is fed as stored, while the loop over its entries uses it clamped. A count of -1
// feeds -1 and no entry; a count above the maximum feeds that count and just the maximum of
// entries, so the walk stays inside the array.
void HASH_stats(StateHasher& h, const MatchStats& s) {
  // The lists' counts and the entries in use; what lies beyond the count is left over from earlier.
  auto used = [](int32_t count, int32_t max) { return count < 0 ? 0 : count > max ? max : count; };
  h.I32(s.goalCount);
  for (int32_t i = 0; i < used(s.goalCount, STATS_GOALS_MAX); ++i) {
    const GoalEntry& g = s.goals[i];
    h.U8(g.flags);
    h.U8(g.period);
    h.I32(g.scorerId);
    h.I16(g.clock);
    h.U8(g.homeGoals);
    h.U8(g.awayGoals);
    h.Vec(g.position);
    h.I32(g.kind);
  }
  h.I32(s.shotCount);
  for (int32_t i = 0; i < used(s.shotCount, STATS_SHOTS_MAX); ++i) {
    h.U8(s.shots[i].bits);
    h.I32(s.shots[i].playerId);
    h.I16(s.shots[i].clock);
    h.Vec(s.shots[i].position);
  }
  h.I32(s.tackleCount);
  for (int32_t i = 0; i < used(s.tackleCount, STATS_TACKLES_MAX); ++i) {
    h.U8(s.tackles[i].bits);
    h.I16(s.tackles[i].clock);
    h.Vec(s.tackles[i].position);
  }
  h.I32(s.bookingCount);
  for (int32_t i = 0; i < used(s.bookingCount, STATS_BOOKINGS_MAX); ++i) {
    h.U8(s.bookings[i].bits);
    h.I32(s.bookings[i].playerId);
    h.I16(s.bookings[i].minute);
  }
  h.I32(s.injuryCount);
  for (int32_t i = 0; i < used(s.injuryCount, STATS_INJURIES_MAX); ++i) {
    h.U8(s.injuries[i].side);
    h.U8(s.injuries[i].severity);
    h.I16(s.injuries[i].value);
    h.I32(s.injuries[i].playerId);
  }
  h.I32(s.touchCount);
  for (int32_t i = 0; i < used(s.touchCount, STATS_TOUCHES_MAX); ++i) {
    // The touching player is a pointer and goes in as a table number, whereas goals, shots and
    // bookings already hold a player id.
    h.Player(s.touches[i].player);
    h.I32(s.touches[i].kind);
    h.Vec(s.touches[i].position);
  }
  h.Player(s.shotInFlight);
  h.Player(s.goalShot);
  h.I32(s.subCount);
  for (int32_t i = 0; i < used(s.subCount, STATS_SUBS_MAX); ++i) {
    h.U32(s.subs[i].sideAndClock);
    h.I32(s.subs[i].playerOn);
    h.I32(s.subs[i].playerOff);
  }
  h.I32(s.resultsStored);
  h.I32(s.storedClock);
  h.U8(s.undecided);
  h.U8(s.shootoutDecided);
  h.U8(s.forfeited);
  h.I32(s.awayGoalsRule);
  h.I32s(s.zoneTotals);
  h.I32(s.sentOffPending);
  h.I32(s.firstGoalIndex);
}

// MATCHTRACE_tick calls this once per tick while a hash file is open. Both teams' player tables
// and the 25 controllers must exist, since their pointers are followed without a test; a missing
// team or sheet is allowed.
uint64_t MATCH_hashState() {
  StateHasher h;
  HASH_engine(h, g_aiEngine);
  for (const MatchPeriod& p : g_matchPeriods) {
    h.I32(p.minutes);
    h.I32(p.kind);
    h.I32(p.length);
    h.I32(p.side);
    h.I32(p.coin);
  }
  // A copy of the state is read and nothing is drawn. A draw here would shift the generator, and a
  // match run with hashing on would take another course than one without.
  const SimRandState random = SIMRAND_getState();
  h.I32s(random.s);
  // The last value is kept outside the generator state, so it needs its own line.
  h.I32(SIMRAND_getLast());
  for (const SimRandPeriodic& row : g_simRandPeriodic) {
    h.I32(row.period);
    h.I32(row.value);
    h.I32(row.tick);
  }
  for (int32_t team = 0; team < 2; ++team) {
    const AiTeam* t = TEAM_get(team);
    h.Present(t);
    if (t != nullptr) HASH_team(h, *t);
    // The players are fed even when the team pointer is null, because they come from the player
    // table and not from the team's list.
    for (int32_t i = 0; i < TEAM_PLAYERS; ++i) HASH_player(h, *TEAM_getPlayer(team, i));
    const TeamSheet* sheet = TEAMSHEET_get(team);
    h.Present(sheet);
    if (sheet != nullptr) HASH_sheet(h, *sheet);
  }
  for (int i = 0; i < AICMD_CONTROLLERS; ++i) HASH_controller(h, *CONTROLLER_get(i));
  HASH_ball(h, g_ballSim);
  hashPlayPhase(h, g_playPhase);
  HASH_rules(h, g_rules);
  HASH_stats(h, g_matchStats);
  hashOfficials(h);
  hashMomentum(h);
  hashAnalysis(h);
  // The player actions' and kicks' records (the command slots, the scheduled touch).
  ACTION_hashRecords(h);
  // These modules add records that the walk above does not reach, through the same hasher, so the
  // order of the calls counts like the order of fields.
  TEAMAI_hashRecords(h);
  CHASE_hashRecords(h);
  CONTACT_hashRecords(h);
  SPACING_hashRecords(h);
  // The counters of what went through the stream and the bus: a command or event that one run saw and
  // the other did not shows here even when it changed nothing else yet.
  const AicmdStats commands = AICMD_getStats();
  // Two of the stream's counters are taken; the frame being built, the mode and the playback count
  // are left out, since a recorded match and its playback differ in mode.
  h.I32(commands.executedFrames);
  h.I32(commands.refused);
  const MatchEventDrops drops = MATCHEVENT_getDrops();
  h.I32(drops.refusedRegistrations);
  h.I32(drops.ignoredFires);
  h.U32(MATCHEVENT_getFireCount());
  return h.Value();
}
