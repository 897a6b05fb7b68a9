// The tackle state (action state 38): an outfield player's slide tackle, the aggressive block turned
// toward an opponent behind him, and the goalkeeper's strip of the ball from an attacker's feet. The
// move is chosen and steered toward the ball; each tick the body may win the ball and may reach the
// opponent's legs (a fair contact or a foul, with his reaction); the move's follow-on is chained, and
// the state ends in PLAY, or in KEEPER_WITH_BALL when the strip gathers the ball.
#include <cmath>
#include <cstring>

#include "ai/actions/interface.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/actions/states/open_play.h"
#include "ai/defence/contact_moves.h"
#include "ai/defence/interface.h"
#include "ai/defence/keeper_record.h"
#include "ai/defence/tackle.h"
#include "ai/defence/tackle_internal.h"
#include "ai/kicks/interface.h"
#include "animation/canned_instance.h"
#include "animation/match_actor.h"
#include "animation/part_eval.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "foundation/system/tunable.h"
#include "match/analysis/difficulty.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/determinism/random.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "match/squads/situation.h"

using Animation::Sequence;
using Animation::SequenceEvent;

namespace {

// Every target at any distance, and every contact window meets its target: a test switch, read once
// a match from the tunables' copy made at its start.
Tunable<int32_t> kEasyTackle{"EASY_TACKLE", 0, TunableFlags::kCreatedAtLoad};
// Refreshed by TACKLE_update on the first tick of a tackle and shared by all tacklers.
int32_t g_easyTackle = 0;

constexpr float kTargetRange = 240.0f;
// Real windows are match ticks, so a negative start can stand for none.
constexpr int32_t kNoWindow = -1;

// The state's work area.
struct TackleScratch {
  // Kept as a reference and turned back into a sequence when the follow-on is due.
  uint32_t sequence;  // CARRIER_sequenceRef of the move being played
  // A match tick, like the other ticks here except strikeEventTick and strikeEndTick, which count
  // from the start of the move.
  int32_t endTick;
  // 1 plays the move as it is, -1 mirrored. Angles taken from the move's events are multiplied by
  // it, so that they mirror with the clip.
  float side;
  int32_t windowStart, windowEnd;  // kNoWindow: the move has no contact window
  int32_t strikeEventTick;         // -1: no strike event
  int32_t strikeEndTick;
  Vec3 strikeTarget;
  // Set only for a move with a strike event. Phase 2 reads ballGainTick, and ballStep enters that
  // phase only for such a move.
  int32_t strikeTick, ballGainTick;
  // Compared each tick with the ball's serial. A difference means the ball has begun another
  // flight, and the prepared strike is dropped.
  int32_t flightSerialAtStart;
  int32_t followOnTick;
  int32_t injuryResult, injuryDataA, injuryDataB;
  // canWinBall governs only the strike of a won ball; contact can still win the ball when it is 0.
  // ballWon decides between fair and foul, and victimReached limits the tackle to one contact with
  // the opponent.
  uint8_t ballWon, victimReached, foulReported, keeperStyle, canWinBall, foulAllowed, special, block;
};
static_assert(sizeof(TackleScratch) <= ACTION_SCRATCH_BYTES);

// These bytes mean a tackle only while the player is in the tackle state. After changing his
// state, do not read them through this view.
TackleScratch& view(AiPlayer* p) { return *reinterpret_cast<TackleScratch*>(p->scratch); }

int32_t now() { return TACKLE_now(); }

Animation::SequenceBank* bank() { return Animation::g_globalSequenceBank; }
// Null without a bank or without such a move, so a chosen sequence may be null; the steps after
// the choice allow for that.
Sequence* named(const char* n) { return bank() != nullptr ? bank()->FindByName(n) : nullptr; }

float endTime(const Sequence* s) { return s != nullptr ? Animation::SEQ_getEndTime(s) : 0.0f; }

// Zero stays zero. TACKLE_chooseMove relies on this to notice that the ball favours neither side.
float signOf(float v) { return v > 0.0f ? 1.0f : v < 0.0f ? -1.0f : 0.0f; }

// A random sequence of the global bank's cell (1, column) with the mask.
Sequence* randomInCell(int32_t column, int32_t mask) {
  Animation::SequenceBank* b = bank();
  if (b == nullptr) return nullptr;
  int32_t n = 0;
  for (Sequence* s = b->FindFirst(1, column, mask, false); s != nullptr; s = b->FindNext()) ++n;
  if (n == 0) return nullptr;
  // One draw whenever the cell has a sequence, even a single one, and none when it is empty.
  // Changing that would shift the later draws of the match's random stream.
  int32_t pick = SIMRAND_range(0, n - 1);
  // The second pass must visit the same sequences in the same order as the count. With three found
  // and a pick of 1, the first is passed over and the second returned.
  for (Sequence* s = b->FindFirst(1, column, mask, false); s != nullptr; s = b->FindNext())
    if (pick-- == 0) {
      // End the scan so that the bank is free for the next one.
      while (b->FindNext() != nullptr) {
      }
      return s;
    }
  return nullptr;
}

// The joint's world position (false without an animated body).
bool jointAt(const AiPlayer* p, int32_t joint, Vec3* out) {
  Animation::MatchActor* a = TACKLE_actor(p);
  if (a == nullptr) return false;
  const float* pose = a->GetWorldPose();
  // On failure the output is not written, so a caller can load it with a fallback first.
  if (pose == nullptr) return false;
  *out = POSE_jointPosition(pose, joint);
  return true;
}

}  // namespace

float TACKLE_clipSpeed(const Sequence* s) {
  const Animation::CannedSequence* c = Animation::SEQ_asCanned(s);
  const float end = c != nullptr ? c->GetEndTime() : 0.0f;
  // Covers both a sequence that is not canned and one without length, which would otherwise divide
  // by zero.
  if (end <= 0.0f) return 0.0f;
  float distance = 0.0f, direction = 0.0f;
  c->GetDisplacement(0.0f, end, 0.0f, false, &distance, &direction);
  // The displacement from start to end over the ticks taken: 90 units in 30 ticks is a speed of 3,
  // comparable with PLAYER_bodySpeed.
  return distance / end;
}

namespace {

float clipSpeed(const Sequence* s) { return TACKLE_clipSpeed(s); }

// Has to run in the tick the move starts, as the event counts from there. An event at tick 6 with
// length 9, set at tick 1000, opens the window from 1006 to 1015, both included. A move without
// the event closes any earlier window.
void setWindow(TackleScratch& s, const Sequence* seq) {
  const SequenceEvent* w = seq != nullptr ? seq->FindEvent(45) : nullptr;
  if (w == nullptr) {
    s.windowStart = s.windowEnd = kNoWindow;
    return;
  }
  s.windowStart = now() + w->tick;
  s.windowEnd = s.windowStart + w->Int(0);
}

bool inWindow(const TackleScratch& s) { return s.windowStart != kNoWindow && now() >= s.windowStart && now() <= s.windowEnd; }

// The target for this tick: kept within 240, else the nearest opponent (at any distance with the test
// switch).
void refreshTarget(AiPlayer* p) {
  // Holding on to a target in range keeps the tackle on one opponent even if another comes nearer
  // during the slide.
  AiPlayer* t = p->contact.tackleTarget;
  if (t != nullptr && TACKLE_usable(t) && g_easyTackle == 0 && TACKLE_dist(TACKLE_pos(p), TACKLE_pos(t)) <= kTargetRange)
    return;
  // Both this search and the range test can leave the target null; the steps that use it check for
  // that.
  AiPlayer* n = PLAYER_findNearestOpponent(p);
  if (n != nullptr && g_easyTackle == 0 && TACKLE_dist(TACKLE_pos(p), TACKLE_pos(n)) > kTargetRange) n = nullptr;
  p->contact.tackleTarget = n;
}

// The stick direction of a human (the body facing with the stick centred) within a quarter turn of the
// ball; otherwise the heading to the ball.
float chooseHeading(AiPlayer* p, bool* aimedAtBall) {
  const float toBall = AiPlayer::GetHeadingToBall(p);
  if (p->controller != nullptr) {
    float stick = p->actor->heading;
    AiPlayer::GetMoveDirection(p, &stick);
    const float d = std::fabs(stick - toBall);
    // Within 5 degrees of the ball the stick counts as aiming at it, and beyond a quarter turn it
    // is ignored. The flag then selects how TACKLE_aimHeading turns the move and whether an
    // outfield player drifts.
    if (d >= 0.0138889f && d <= 0.25f) {
      *aimedAtBall = false;
      return stick;
    }
  }
  *aimedAtBall = true;
  return toBall;
}

void playMove(AiPlayer* p, Sequence* seq, float heading, float blend, float side) {
  // A side of 0 plays unmirrored, like 1. The slide is counted only if the clip really started.
  if (TACKLE_playClip(p, seq, heading, blend, side < 0.0f)) ++TACKLE_mutableCounts().slides;
}

// The strip against a fake shot or a chip: the last toucher plays one of them within its first 18 ticks.
// A fake shot met by the strip costs both players half their shot duel, except at the easiest level.
Sequence* stripAgainstFake(AiPlayer* tackler, float* side) {
  AiPlayer* toucher = g_ballSim.lastToucher;
  Animation::MatchActor* a = TACKLE_actor(toucher);
  // The actor test also covers a null toucher, as TACKLE_actor gives null for him.
  if (a == nullptr || toucher->team == nullptr || toucher->team->opponent == nullptr) return nullptr;
  const Sequence* s = a->GetCurrentSequence();
  if (s == nullptr || s->GetKind() != 1 || a->GetSequenceTime() >= 18.0f) return nullptr;
  const bool fake = s == named("FAKESHOT_FWD");
  const bool chip = s->category == 2 && (s->flags & 0x4) != 0;
  if (!fake && !chip) return nullptr;
  AiPlayer* first = toucher->team->opponent->players[0];
  if (!TACKLE_usable(first)) return nullptr;
  // Compares the attacker's direction to the ball with his direction to the other team's first
  // player; the sign tells on which side of that player the ball goes.
  const float aAngle = ANGLE_wrap(AiPlayer::GetHeadingToBall(toucher) - AiPlayer::GetHeadingToPlayer(toucher, first));
  *side = aAngle > 0.0f ? 1.0f : -1.0f;
  // Only a chip within 15 degrees of that player changes the move. A wider chip gives null, though
  // the side has been written for the caller.
  if (chip && std::fabs(aAngle) < 0.0416667f) return named("STRIP_0L_CHIP_SAVE");
  if (!fake) return nullptr;
  if (kDifficultyLevel.Get() != 0) {
    toucher->contact.shotDuelPercent /= 2;
    tackler->contact.shotDuelPercent /= 2;
  }
  return named("STRIP_90L_FAKE_SHOT");
}

void enter(AiPlayer* p) {
  TackleScratch& s = view(p);
  s.canWinBall = 1;
  s.flightSerialAtStart = g_ballSim.flightSerial;
  // Argument 4 is what TACKLE_start passes for kind 5.
  s.keeperStyle = p->actionState.argA == 4 ? 1 : 0;
  p->contact.lastTouchSerial = 0;
  bool aimedAtBall = true;
  const float wanted = chooseHeading(p, &aimedAtBall);
  Sequence* seq = nullptr;
  float side = 1.0f;
  bool block = false;
  // The choice comes before the heading and the ticks, since all of them are taken from the chosen
  // sequence.
  TACKLE_chooseMove(&seq, &side, p, p->contact.tackleTarget, s.keeperStyle != 0, wanted, &block);
  s.block = block ? 1 : 0;
  if (!block && s.keeperStyle) {
    // Against a fake shot or a chip the side is the one the attacker sends the ball to, whether or not
    // the strip move changes.
    float stripSide = side;
    Sequence* strip = stripAgainstFake(p, &stripSide);
    side = stripSide;
    if (strip != nullptr) {
      seq = strip;
      s.special = 1;
    }
  }
  s.side = side;
  s.sequence = CARRIER_sequenceRef(seq);
  // Computed after a possible strip replacement, because the contact event and side it uses must
  // be those of the move that will play.
  const float play = TACKLE_aimHeading(p, seq, side, wanted, aimedAtBall, block);
  const float end = endTime(seq);
  // Without a link the follow-on is set 10 ticks past the end, so TACKLE_update reaches endTick
  // first and finishes the state. A move of 40 ticks started at 1000 ends at 1040 and its
  // follow-on tick would be 1050.
  s.followOnTick = seq != nullptr && seq->GetLinkCount() > 0 ? now() + static_cast<int32_t>(seq->GetLinkTime(0))
                                                             : now() + static_cast<int32_t>(end) + 10;
  s.endTick = now() + static_cast<int32_t>(end);
  playMove(p, seq, play, 8.0f, side);
  const SequenceEvent* strike = seq != nullptr ? seq->FindEvent(28) : nullptr;
  s.strikeEventTick = -1;
  if (strike != nullptr) {
    s.strikeEventTick = strike->tick;
    s.strikeEndTick = strike->Int(0);
    // The strike's angle is mirrored with the side and counted from the heading the move plays at,
    // so the target turns with the tackler.
    MATH_pointAtHeading(&TACKLE_pos(p), static_cast<float>(strike->v[3]), strike->Float(1) * side + play,
                        &s.strikeTarget);
    s.strikeTick = now() + strike->tick;
    const SequenceEvent* gain = nullptr;
    // The gain tick tells phase 2 when the struck ball is gathered. A move that never gains the
    // ball has no use for that phase, so its strike is disabled.
    if (SEQ_findEvent57(seq, &gain) || SEQ_findEvent58(seq, &gain)) {
      s.ballGainTick = now() + gain->tick;
    } else {
      s.ballGainTick = s.strikeTick;
      s.canWinBall = 0;
    }
  }
  // A slide aimed straight at the ball already has its heading corrected for the contact point.
  // One steered by the stick, and the keeper's strip, need their body shifted instead.
  if (!block && (!aimedAtBall || s.keeperStyle)) {
    Vec3 drift{};
    int32_t ticks = 0;
    TACKLE_driftToBall(&TACKLE_pos(p), seq, play, side, &drift, &ticks, s.keeperStyle != 0);
    // A drift more than a quarter turn off the body's movement would drag him back against his
    // run, so it is dropped.
    if ((drift.x != 0.0f || drift.z != 0.0f) &&
        std::fabs(ANGLE_wrap(MATH_atan2(drift.x, drift.z) - PLAYER_bodyMoveHeading(p))) > 0.25f)
      drift = {};
    // The target was placed from the body's starting point, so it must shift by the same amount.
    if (strike != nullptr) {
      s.strikeTarget.x += drift.x;
      s.strikeTarget.z += drift.z;
    }
    Animation::MatchActor* a = TACKLE_actor(p);
    // The strip against a fake or chip keeps its own path, though its strike target has been
    // shifted.
    if (!s.special && a != nullptr && ticks > 0) a->SetLocomotion(drift.x, drift.z, static_cast<float>(ticks), false, false);
  }
  p->actionState.phase = 1;
  p->actionState.ticksInState = 0;
  s.ballWon = s.victimReached = s.foulReported = 0;
  s.foulAllowed = 1;
  // A strip can be given as a foul one time in ten; otherwise victimContact reports its contact as
  // fair. This draw follows the one made for the strip move, and their order is part of the random
  // stream.
  if (s.keeperStyle) s.foulAllowed = SIMRAND_get() % 10 == 0 ? 1 : 0;
  CONTACT_reportTackle(p, p->contact.tackleTarget, block ? TACKLE_KIND_BLOCK : TACKLE_KIND_ORDINARY);
  TackleCounts& c = TACKLE_mutableCounts();
  if (block) ++c.blocks;
  if (s.keeperStyle) ++c.strips;
  // Still the tick in which the move was started, as the window requires.
  setWindow(s, seq);
}

// The contact's injury: a scenario's scheduled injury of the target first, else the roll.
void decideContact(AiPlayer* p, AiPlayer* target) {
  TackleScratch& s = view(p);
  if (SituationMode::GetActive() != nullptr) {
    // A scenario's injury is taken off its schedule and applied here, without the roll. It allows
    // the foul even for a strip that drew none, though winning the ball first still makes the
    // contact fair.
    if (const int32_t injury = SituationMode::TakeScheduledInjury(target, true)) {
      s.injuryResult = 2;
      s.injuryDataA = injury;
      s.injuryDataB = 0;
      s.foulAllowed = 1;
      INJURY_apply(2, target, 0, injury, 1, 0);
      return;
    }
  }
  s.injuryResult = INJURY_rollOnContact(p, target, &s.injuryDataA, &s.injuryDataB);
}

// The victim's contact, in the window: a fair contact or a foul, his reaction and his fall.
void victimContact(AiPlayer* p, bool keeperGathers) {
  // Takes effect once per tackle. The phase 1 call comes after the ball step, and phase 2 calls it
  // with keeperGathers set, which changes the state the victim is put in and ignores the test
  // switch.
  TackleScratch& s = view(p);
  AiPlayer* target = p->contact.tackleTarget;
  if (!inWindow(s) || target == nullptr || s.victimReached || !CONTACT_isTackleable(target)) return;
  const bool touch = (!keeperGathers && g_easyTackle != 0) || CONTACT_bodiesTouch(p, target);
  if (!touch) return;
  // From here a ball won later in the slide is no longer struck to the move's target.
  s.canWinBall = 0;
  s.victimReached = 1;
  decideContact(p, target);
  Sequence* reaction = nullptr;
  const int32_t code = TACKLE_chooseVictimReaction(&reaction, p, target, s.ballWon != 0, s.injuryResult, s.injuryDataB);
  // The ball first, then the man: TACKLE_update runs ballStep before this, so reaching both in one
  // tick is fair.
  if (s.ballWon || !s.foulAllowed) {
    CONTACT_reportContact(p, target, CONTACT_CODE_TACKLE, code);
  } else {
    s.foulReported = 1;
    CONTACT_reportFoul(p, target, nullptr, FOUL_KIND_TACKLE, s.injuryResult, s.injuryDataA, s.injuryDataB, code);
  }
  // Without a reaction clip this is 0 ticks, and the state below is still set.
  const int32_t ticks = static_cast<int32_t>(endTime(reaction));
  const int32_t ts = target->actionState.state;
  // A victim waiting for a restart in DRIBBLE or TRAP is put to IDLE_WALK and not made to fall.
  if (!keeperGathers && (ts == ACTIONSTATE_DRIBBLE || ts == ACTIONSTATE_TRAP) && target->restartPending) {
    AiPlayer::SetActionState(target, ACTIONSTATE_IDLE_WALK, true, 0, 0);
  } else {
    AiPlayer::SetActionState(target, keeperGathers ? ACTIONSTATE_WINDED : ACTIONSTATE_FALLEN, true, ticks,
                             keeperGathers ? 0 : 15);
  }
  // Asked once he has left his state, so that a victim brought down out of his dribble is known by the
  // state he came from.
  const float heading =
      !keeperGathers && CONTACT_usesMoveHeading(target) ? PLAYER_bodyMoveHeading(target) : target->actor->heading;
  // Played after the change of state above, so that the reaction is the clip the body ends up
  // with.
  if (reaction != nullptr) TACKLE_playClip(target, reaction, heading, static_cast<float>(reaction->motion.blendTicks), false);
  if (g_ballSim.holder == target) BALL_release(target, true);
  // Keeps a victim who has just been brought down from still counting as the last to play the
  // ball.
  if (g_ballSim.lastToucher == target) BALL_setLastToucher(nullptr);
}

void followOn(AiPlayer* p) {
  TackleScratch& s = view(p);
  // The strike belongs to the first move, so the follow-on can win the ball but not strike it.
  s.canWinBall = 0;
  Sequence* seq = CARRIER_sequence(s.sequence);
  Sequence* next = nullptr;
  if (seq != nullptr && seq->GetLinkCount() > 0) {
    // A link names its target by index in the global bank; without a bank, or without a link, the
    // tackle ends in PLAY.
    if (Animation::MotionRecord* link = seq->GetLink(0, 0)) next = bank() != nullptr ? bank()->At(link->targetIndex) : nullptr;
  }
  if (next == nullptr) {
    AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, true, 0, 0);
    return;
  }
  // The link's turn is mirrored with the side, as the first move was, so a mirrored slide carries
  // on the right way.
  const float heading = p->actor->heading + (seq->GetLink(0, 0) != nullptr ? seq->GetLink(0, 0)->endHeading : 0.0f) * s.side;
  const float blend = seq->GetLink(0, 0) != nullptr ? static_cast<float>(seq->GetLink(0, 0)->blendTicks) : 8.0f;
  TACKLE_playClip(p, next, heading, blend, s.side < 0.0f);
  s.sequence = CARRIER_sequenceRef(next);
  s.endTick = now() + static_cast<int32_t>(endTime(next));
  // The window starts again from the new move's own event. victimReached is kept, so a victim
  // already met is not hit a second time.
  setWindow(s, next);
  // Later than endTick on purpose: the state finishes with this move and does not follow its
  // links.
  s.followOnTick = now() + static_cast<int32_t>(endTime(next)) + 10;
}

// The tackler's body may win the ball; a won ball is struck to the strike target when the move has one.
void ballStep(AiPlayer* p) {
  TackleScratch& s = view(p);
  // The ball is won at most once in a tackle.
  if (s.ballWon) return;
  // A new flight since the start makes the prepared strike stale. The contact below may still win
  // the ball.
  if (g_ballSim.flightSerial != s.flightSerialAtStart) s.canWinBall = 0;
  if (!CONTACT_ballContactStep(p, true)) return;
  s.ballWon = 1;
  ++TACKLE_mutableCounts().ballsWon;
  BALL_setLastKickStyle(0x80);
  if (!s.keeperStyle) p->contact.ballTouchLockoutTick = now();
  AiPlayer* target = p->contact.tackleTarget;
  // After a strip the opponent's lockout tick lies 20 ticks ahead; after an outfield tackle it is
  // the present tick for both players.
  if (target != nullptr) target->contact.ballTouchLockoutTick = now() + (s.keeperStyle ? 20 : 0);
  bool struck = false;
  if (s.strikeEventTick >= 0 && s.canWinBall) {
    // An outfield player with the ball more than a quarter turn off his facing cannot strike it
    // forward. The strip is exempt.
    const bool facingAway =
        !s.keeperStyle && std::fabs(ANGLE_wrap(AiPlayer::GetHeadingToBall(p) - p->actor->heading)) > 0.25f;
    // A target past the end of the pitch is not struck, which leaves the ball merely won.
    if (!facingAway && std::fabs(s.strikeTarget.z) < g_fieldGeometry.halfLength) {
      // Timed to arrive at the move's strike tick: won at 1004 with the strike at 1010, it gets 6
      // ticks. A strike tick already reached still gets 1.
      BALL_launchKick(p, &s.strikeTarget, std::max(s.strikeTick - now(), 1), 0.0f, 0, false, false);
      if (AiPlayer* h = g_ballSim.holder) BALL_releaseWithEvent(h);
      BALL_giveToPlayer(p, false);
      // Replaces the shorter lockout set above, now that the ball is on its way to the strike
      // target until the move is over.
      p->contact.ballTouchLockoutTick = s.endTick;
      if (target != nullptr) {
        // The opponent goes back to PLAY first and gets his lockout after it. In phase 2
        // victimContact can still take him down.
        AiPlayer::SetActionState(target, ACTIONSTATE_PLAY, false, 0, 0);
        target->contact.ballTouchLockoutTick = s.endTick;
      }
      // Phase 2 waits for ballGainTick; the miss report and the follow-on belong to phase 1 and
      // are left behind.
      p->actionState.phase = 2;
      p->actionState.ticksInState = 0;
      struck = true;
    }
  }
  // Won without a strike: the tackler stays in phase 1 and the move runs to its end.
  if (!struck) s.canWinBall = 0;
}

void keeperGathers(AiPlayer* p) {
  GK_setHoldingBall(p, 1);
  BALL_giveToPlayer(p, true);
  BALL_setHandsHolder(p);
  GK_setPickUpFlag(p, 0);
  CONTROL_pullToPlayer(p, nullptr);
  // Ends the tackle, so the work area must not be read after this call.
  AiPlayer::SetActionState(p, ACTIONSTATE_KEEPER_WITH_BALL, true, 0, 0);
  CONTACT_reportKeeperClaim(p);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------

void TACKLE_chooseMove(Sequence** outSequence, float* outSide, AiPlayer* tackler, AiPlayer*, bool keeperStyle,
                       float wanted, bool* outBlock) {
  *outBlock = false;
  const float facing = tackler->actor->heading;
  const float d = ANGLE_wrap(facing - wanted);
  // An opponent or ball more than 120 degrees from the facing is met with the turning block. It
  // skips the variant choice further down.
  if (std::fabs(d) > 1.0f / 3.0f) {
    *outSequence = named("7SP_BLOCK_180_AGGRESSIVE");
    *outBlock = true;
    *outSide = std::fabs(facing - wanted) > 0.5f ? 1.0f : -1.0f;
    return;
  }
  float g = 0.0f;
  // Compares the ball's travel with the direction back toward the tackler: 0 is a ball coming
  // straight at him, half a turn one running away. With a wanted heading of 0, a ball travelling
  // at 0.25 gives 0.25, the 90 degree slide. A ball at speed 0.5 or less counts as coming straight
  // on.
  if (BALL_getSpeed() > 0.5f) g = ANGLE_wrap(wanted + 0.5f - g_ballSim.heading);
  Sequence* seq = nullptr;
  if (keeperStyle) {
    *outSide = signOf(g);
    // The strip's side may stay 0 here, in which case the angles of its events count for nothing.
    seq = randomInCell(10, 1);
  } else {
    const float m = std::fabs(g);
    const float speed = PLAYER_bodySpeed(tackler);
    if (m < 0.125f) {
      // The short slide is for a slow tackler, for one running more than 120 degrees off the ball,
      // or for one below speed 7.5 close to a held ball. Close grows with the ball's speed: at
      // speed 4 the limit is 8 x 4 + 96 = 128.
      const float toBall = AiPlayer::GetDistanceToBall(tackler);
      const bool shortSlide =
          speed < 3.0f || (g_ballSim.holder != nullptr && speed < 7.5f && toBall < 8.0f * BALL_getSpeed() + 96.0f) ||
          std::fabs(ANGLE_wrap(AiPlayer::GetHeadingToBall(tackler) - PLAYER_bodyMoveHeading(tackler))) > 1.0f / 3.0f;
      seq = named(shortSlide ? "SLIDETACKLE_0L_SHORT" : "SLIDETACKLE_0L");
      *outSide = signOf(g);
    } else if (m < 0.375f) {
      seq = named("SLIDETACKLE_90L");
      *outSide = -signOf(g);
    } else {
      seq = named("SLIDETACKLE_180L");
      *outSide = -signOf(g);
    }
  }
  // A side of 0 plays the move as it is.
  if (*outSide == 0.0f && !keeperStyle) *outSide = 1.0f;
  // The body's stride phase picks the variant, so that the slide starts near the pose he is in.
  Animation::MatchActor* a = TACKLE_actor(tackler);
  *outSequence = seq != nullptr ? SEQ_pickVariantByAngle(seq, a != nullptr ? a->movePhase : 0.0f) : nullptr;
  // With no fitting variant the named move itself is played.
  if (*outSequence == nullptr) *outSequence = seq;
}

float TACKLE_aimHeading(AiPlayer* p, const Sequence* seq, float side, float x, bool aimedAtBall, bool block) {
  float result = x;
  const SequenceEvent* e = seq != nullptr ? seq->FindEvent(27) : nullptr;
  // Without a contact event there is nothing to line up, and the wanted heading goes straight to
  // the turn limit.
  if (e != nullptr) {
    const int32_t t = e->tick;
    const float h = e->ContactY();
    const float r = static_cast<float>(e->ContactX());
    const Vec3& body = TACKLE_pos(p);
    const bool loose = g_ballSim.holder == nullptr;
    const bool keeper = p->team != nullptr && p->team->goalkeeper == p;
    // A goalkeeper aiming at a loose ball is left to the last branch, as if the ball were held.
    if (loose && (!keeper || !aimedAtBall)) {
      const Vec3 b = TACKLE_ballAhead(t);
      const float d = TACKLE_heading(body, b);
      Vec3 q{};
      MATH_pointAtHeading(&body, r, d, &q);
      // The second corner lies toward the ball at the move's contact distance, so being in the box
      // means the ball will be within reach at the contact tick.
      const bool inBox = b.x >= std::fmin(body.x, q.x) && b.x <= std::fmax(body.x, q.x) &&
                         b.z >= std::fmin(body.z, q.z) && b.z <= std::fmax(body.z, q.z);
      if (inBox) {
        result = ANGLE_wrap(side * h + d);
      } else {
        const Vec3 b5 = TACKLE_ballAhead(5);
        const Vec3& now = g_ballSim.livePos;
        // A ball that does not move gives no line to drop a perpendicular on, so the wanted
        // heading stays. Otherwise the aim is the nearest point of its path over the next 5 ticks.
        if (b5.x != now.x || b5.z != now.z) {
          Vec3 foot{};
          AIMATH_perpendicularFoot(&foot, &now, &b5, &body);
          result = ANGLE_wrap(TACKLE_heading(body, foot) - side * h);
        }
      }
    } else if (!aimedAtBall) {
      // Turns the body so that the contact point, not the body, lies along the stick. Stick at
      // 0.20 and a contact angle of 0.05 play the move at 0.15.
      result = ANGLE_wrap(x - side * h);
    } else {
      Vec3 q{};
      MATH_pointAtHeading(&body, r, ANGLE_wrap(side * h + x), &q);
      const Vec3 b = TACKLE_ballAhead(t);
      // Finds where the contact would fall at the wanted heading and turns by what is missing.
      // Wanted 0.20, contact at 0.25 and ball at 0.22 give 0.17.
      result = ANGLE_wrap(ANGLE_wrap(TACKLE_heading(body, b) - TACKLE_heading(body, q)) + x);
    }
  }
  // The block meets an opponent behind the body, so its heading is half a turn from the direction
  // of the contact.
  if (block) result = ANGLE_wrap(result + 0.5f);
  // The aim is approached from the present facing with a step of 0.0916667, 33 degrees, so the
  // body does not snap round to it.
  return AIMATH_approachAngle(p->actor->heading, result, 0.0916667f);
}

void TACKLE_driftToBall(const Vec3* body, const Sequence* seq, float play, float side, Vec3* out, int32_t* outTicks,
                        bool keeperStyle) {
  *out = {};
  *outTicks = 0;
  const SequenceEvent* e = seq != nullptr ? seq->FindEvent(27) : nullptr;
  // Zero ticks tell the caller that there is no drift to start.
  if (e == nullptr) return;
  const int32_t t = e->tick;
  Vec3 b = TACKLE_ballAhead(t);
  if (keeperStyle) {
    AiPlayer* who = nullptr;
    int32_t tick = 0;
    Vec3 point{};
    // If someone is due to touch the ball before the strip arrives, its predicted path ends there,
    // so the strip goes to the place of that touch.
    if (BALL_getScheduledTouch(&who, &tick, &point) && tick <= now() + t) b = point;
  }
  Vec3 p{};
  MATH_pointAtHeading(body, static_cast<float>(e->ContactX()), ANGLE_wrap(side * e->ContactY() + play), &p);
  Vec3 v{b.x - p.x, 0.0f, b.z - p.z};
  // Allows 4 units a tick, 8 for the strip, so the body does not visibly glide. With a contact at
  // tick 10, an outfield drift of (60, 80), length 100, is cut to 40 and becomes (24, 32).
  const float cap = static_cast<float>(t) * (keeperStyle ? 8.0f : 4.0f);
  const float len = std::sqrt(v.x * v.x + v.z * v.z);
  if (len > cap && len > 0.0f) {
    v.x *= cap / len;
    v.z *= cap / len;
  }
  *out = v;
  *outTicks = t;
}

int32_t TACKLE_chooseVictimReaction(Sequence** out, AiPlayer* tackler, AiPlayer* victim, bool ballWon,
                                    int32_t injuryResult, int32_t injuryDataB) {
  *out = nullptr;
  Vec3 left{}, right{};
  // With both ankles above 16 he is off the ground, and the usual choice by direction and speed is
  // passed over, the injury result included.
  if (jointAt(victim, POSE_JOINT_LEFT_ANKLE, &left) && jointAt(victim, POSE_JOINT_RIGHT_ANKLE, &right) && std::fmin(left.y, right.y) > 16.0f) {
    *out = randomInCell(24, 8);
    return 2;
  }
  int32_t mask = ballWon ? 1 : 2;
  int32_t code = 2;
  if (injuryResult != 0) {
    code = 3;
    // An injury overrides the mask chosen by whether the ball was won.
    mask = injuryDataB < 1 ? 1 : 4;
  }
  Vec3 spine = TACKLE_pos(tackler);
  // If the joint cannot be read, the tackler's body position loaded above is used.
  jointAt(tackler, 2, &spine);
  const float h = TACKLE_heading(TACKLE_pos(victim), spine);
  const float facing = victim->actor->heading;
  const float speed = PLAYER_bodySpeed(victim);
  float bestTurn = 1.0f, bestSpeed = 9.0f;
  Animation::SequenceBank* b = bank();
  if (b == nullptr) return code;
  for (Sequence* s = b->FindFirst(1, 24, mask, false); s != nullptr; s = b->FindNext()) {
    const SequenceEvent* e = s->FindEvent(20);
    if (e == nullptr) continue;
    // The event gives the direction a clip expects the blow from, relative to the victim's facing;
    // this is how far the real one is off.
    const float turn = std::fabs(ANGLE_wrap(h - ANGLE_wrap(facing + e->Float(0))));
    if (turn >= 1.0f) continue;
    const float diff = std::fabs(clipSpeed(s) - speed);
    // Speed comes first: a clip closer by more than 0.5 wins whatever its direction, and within
    // 0.5 the better direction wins. With a best of 1.0 off in speed and 0.3 in turn, a clip at
    // 1.3 and 0.1 replaces it. The outcome can depend on the bank's order, and with no match the
    // output stays null.
    if (diff < bestSpeed - 0.5f || (std::fabs(diff - bestSpeed) <= 0.5f && turn < bestTurn)) {
      bestSpeed = diff;
      bestTurn = turn;
      *out = s;
    }
  }
  return code;
}

void TACKLE_update(AiPlayer* p) {
  if (!TACKLE_usable(p)) return;
  if (p->actionState.phase == 0 && p->actionState.ticksInState == 0) g_easyTackle = kEasyTackle.Get();
  // Refreshed before the phase runs, so each step of this tick works on the same target.
  refreshTarget(p);
  TackleScratch& s = view(p);
  switch (p->actionState.phase) {
    // Entering takes the whole tick; contacts are tested from the next one.
    case 0: enter(p); break;
    case 1:
      if (now() >= s.followOnTick) {
        followOn(p);
        // The follow-on may have ended the state, and then the work area and phase no longer
        // belong to this tackle.
        if (p->actionState.state != ACTIONSTATE_TACKLE) return;
      }
      // The ball comes before the opponent: this order is what makes a tackle that reaches both in
      // one tick fair.
      ballStep(p);
      // The ball was struck and phase 2 begins next tick, so the opponent and the end of the move
      // are not looked at now.
      if (p->actionState.phase != 1) break;
      victimContact(p, false);
      if (now() >= s.endTick) {
        // A miss means neither ball nor opponent was reached. It is reported before the state
        // change, while the work area still holds the flags.
        if (!s.ballWon && !s.victimReached) CONTACT_reportMiss(p, p->contact.tackleTarget);
        AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, true, 0, 0);
      }
      break;
    case 2:
      victimContact(p, true);
      // The opponent can still be reached while the struck ball is on its way to the gain tick.
      if (now() < s.ballGainTick) break;
      // Only the goalkeeper gathers the struck ball into his hands (and his team's record); an outfield
      // winner plays on with it at his feet.
      if (p->team != nullptr && p == p->team->goalkeeper)
        keeperGathers(p);
      else
        AiPlayer::GainBallControl(p, 0);
      break;
    default: break;
  }
}
