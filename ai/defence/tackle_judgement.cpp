// The tackle move tables, the judgement of a contact with the ball carrier, the admission tests, the
// start of the tackle state and the contact reports.
#include <cmath>
#include <cstring>

#include "ai/actions/interface.h"
#include "ai/actions/moves/contact_bins.h"
#include "ai/defence/interface.h"
#include "ai/defence/tackle.h"
#include "ai/defence/tackle_internal.h"
#include "ai/kicks/interface.h"
#include "ai/actions/states/open_play.h"
#include "animation/canned_instance.h"
#include "animation/match_actor.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "foundation/system/tunable.h"
#include "match/analysis/stats.h"
#include "match/analysis/tallies.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/core/geometry.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"

using Animation::Sequence;
using Animation::SequenceEvent;

// Indexed by kind, then by bearing bin x TACKLE_DISTANCE_BINS + distance bin. A cell holds the
// tackler's half of one pair, or null when the bank has no move for that geometry; the victim's
// half is looked up from it when needed.
TackleMoveTables g_tackleMoveTables;

namespace {

// Zeroed by TACKLE_matchStart. The reports below add to it directly, the pair and state files
// through TACKLE_mutableCounts.
TackleCounts g_counts;

// The farthest distance bin has no upper end of its own, so this limit keeps a distant tackler
// from being given a move out of it.
constexpr float kMaxPairDistance = 246.0f;

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Shared pieces of the tackle states

float TACKLE_wrap(float a) { return ANGLE_wrap(a); }
// Height is left out, so a ball high above a player measures as near. Where that matters the
// caller tests y itself, as TACKLE_judgeContact does.
float TACKLE_dist(const Vec3& a, const Vec3& b) { return std::sqrt(MATH_distSqXZ(&a, &b)); }
float TACKLE_heading(const Vec3& from, const Vec3& to) { return ANGLE_headingXZ(&from, &to); }
int32_t TACKLE_now() { return g_aiEngine.matchTick; }
TackleCounts& TACKLE_mutableCounts() { return g_counts; }
const TackleCounts& TACKLE_counts() { return g_counts; }
void TACKLE_matchStart() { g_counts = TackleCounts{}; }

// A reference into the body, not a copy: it changes when the body moves, so take a Vec3 to
// remember where someone stood. Neither the player nor his actor is tested here; call
// TACKLE_usable first.
const Vec3& TACKLE_pos(const AiPlayer* p) { return p->actor->position; }

Vec3 TACKLE_ballAhead(int32_t ticks) {
  Vec3 b = g_ballSim.livePos;
  if (ticks > 0) BALL_getFuturePos(ticks, true, &b);
  return b;
}

bool TACKLE_usable(const AiPlayer* p) { return p != nullptr && p->team != nullptr && p->actor != nullptr; }

// ---------------------------------------------------------------------------------------------------
// The move tables

void TACKLE_binContact(float bearing, float distance, int32_t* outBearingBin, int32_t* outDistanceBin) {
  // Angles are fractions of a turn, so wrapping first makes 0.9 and -0.1 fall in the same bin.
  // Distances below 62 give bin 0, below 214 bin 1, and the rest bin 2.
  const float w = ANGLE_wrap(bearing);
  const float a = std::fabs(w);
  // The edges are 23, 68, 113 and 158 degrees. A bearing of 0.2 (72 degrees) falls in bin 2.
  int32_t bin = a < 0.0638889f ? 0 : a < 0.188889f ? 1 : a < 0.313889f ? 2 : a < 0.438889f ? 3 : 4;
  // The negative side is numbered backwards, which gives ten bins round the circle: -0.2 is 9 - 2
  // = 7, a hair left of zero is 9, and straight behind from that side is 5.
  if (w < 0.0f) bin = 9 - bin;
  *outBearingBin = bin;
  *outDistanceBin = distance >= 214.0f ? 2 : distance >= 62.0f ? 1 : 0;
}

Sequence* TACKLE_victimMove(const Sequence* move) { return move != nullptr ? move->GetVariant(1) : nullptr; }

// Files a move under the offset between its two halves, so that TACKLE_predictMove can find it
// from where two players stand. Where two moves share a kind and a cell, the one added last stays.
void TACKLE_addMove(Sequence* move) {
  Sequence* victim = TACKLE_victimMove(move);
  // Without a victim's half there is no offset to bin, and nobody could play the other part of the
  // pair.
  if (victim == nullptr) return;
  float distance = 0.0f, heading = 0.0f;
  move->GetOffsetTo(victim, &distance, &heading);
  int32_t b = 0, d = 0;
  TACKLE_binContact(heading, distance, &b, &d);
  // TACKLE_predictMove builds its index with the same formula; change both together. Bearing 0.2
  // at distance 100 gives 2 x TACKLE_DISTANCE_BINS + 1.
  const int32_t cell = b * TACKLE_DISTANCE_BINS + d;
  // The three tests are independent: a move flagged for several kinds is entered in each of their
  // tables.
  if (move->flags & TACKLEFLAG_KIND1) g_tackleMoveTables.moves[1][cell] = move;
  if (move->flags & TACKLEFLAG_KIND2) g_tackleMoveTables.moves[2][cell] = move;
  if (move->flags & TACKLEFLAG_KIND0) g_tackleMoveTables.moves[0][cell] = move;
}

void TACKLE_initMoveTables() {
  // Cleared before the bank is looked at, so without a bank the lookups find null cells and no
  // moves from an earlier fill.
  std::memset(&g_tackleMoveTables, 0, sizeof g_tackleMoveTables);
  Animation::SequenceBank* bank = Animation::g_globalSequenceBank;
  if (bank == nullptr) return;
  // The bank keeps the state of the scan itself, so nothing called from this loop may start
  // another search on it.
  for (Sequence* s = bank->FindFirst(1, 17, -1, false); s != nullptr; s = bank->FindNext()) {
    // Only the first half of a pair is filed; the second is reached from it as variant 1.
    if (!s->IsFirstVariant() || (s->flags & TACKLEFLAG_MOVE) == 0) continue;
    // A move marked neither clean nor foul has no verdict for TACKLE_judgeContact and no branch in
    // CONTACT_startTackleMove, so it is kept out of the tables.
    if ((s->flags & (TACKLEFLAG_CLEAN | TACKLEFLAG_FOUL)) == 0) continue;
    TACKLE_addMove(s);
  }
}

// ---------------------------------------------------------------------------------------------------
// Prediction and judgement

void TACKLE_predictMove(AiPlayer* tackler, AiPlayer* carrier, Sequence** outMove, Sequence** outVariant,
                        int32_t kind) {
  if (!TACKLE_usable(tackler) || !TACKLE_usable(carrier)) {
    *outMove = *outVariant = nullptr;
    return;
  }
  const Vec3& c = TACKLE_pos(carrier);
  // The carrier's reference direction is toward the ball six ticks from now, the same lead
  // CONTACT_startTackleMove uses to turn the victim, so the chosen cell and the played pair agree.
  const float p = TACKLE_heading(c, TACKLE_ballAhead(6));
  const float q = TACKLE_heading(c, TACKLE_pos(tackler));
  // Where the tackler stands as seen from the carrier, with 0 on the ball's side and half a turn
  // behind him. Ball at heading 0.1 and tackler at 0.9 give 0.8, wrapped to -0.2, which is bin 7.
  const float bearing = ANGLE_wrap(q - p);
  const float d = TACKLE_dist(c, TACKLE_pos(tackler));
  if (d > kMaxPairDistance) {
    *outMove = *outVariant = nullptr;
    return;
  }
  // An unknown kind leaves both outputs as the caller set them, so start them at null as
  // TACKLE_judgeContact does.
  if (kind < 0 || kind >= TACKLE_TABLES) return;
  int32_t b = 0, db = 0;
  TACKLE_binContact(bearing, d, &b, &db);
  Sequence* move = g_tackleMoveTables.moves[kind][b * TACKLE_DISTANCE_BINS + db];
  *outMove = move;
  *outVariant = TACKLE_victimMove(move);
  // A foul move needs no more than the matching geometry, since it does not have to meet the ball.
  if (move == nullptr || (move->flags & TACKLEFLAG_CLEAN) == 0) return;
  // A clean move must also find the ball where the carrier will have it at its contact.
  const SequenceEvent* e = move->FindEvent(27);
  // Without a contact event the test below is made with the positions of this tick.
  const int32_t t = e != nullptr ? e->tick : 0;
  const Vec3 ballAt = TACKLE_ballAhead(t);
  Vec3 carrierAt = c;
  AiPlayer::PredictPosition(carrier, static_cast<float>(t), &carrierAt);
  const float g = TACKLE_dist(ballAt, carrierAt);
  // How far the ball's direction from the carrier at the contact has turned away from the
  // direction the cell was chosen with.
  const float h = ANGLE_wrap(p - TACKLE_heading(carrierAt, ballAt));
  const float k = std::fabs(ANGLE_wrap(g_ballSim.heading - PLAYER_bodyMoveHeading(carrier)));
  const bool withBall = TACKLE_dist(c, g_ballSim.livePos) <= 80.0f;
  // Either the ball is travelling with him (within 45 degrees of his movement, within 80 now and
  // 128 at the contact), or at the contact it lies within 45 degrees of the expected direction and
  // no more than 80 away. A gap of 100 can pass only the first way. Failing both clears the pair,
  // and TACKLE_judgeContact goes on to the intercept plan.
  if ((k < 0.125f && withBall && g < 128.0f) || (std::fabs(h) <= 0.125f && g <= 80.0f)) return;
  *outMove = *outVariant = nullptr;
}

bool CONTACT_planBallContact(AiPlayer* p, int32_t* outContactTick, bool plannerFlag) {
  // This refusal leaves outContactTick unwritten.
  if (p == nullptr || p->actionState.state == ACTIONSTATE_CONTACT35) return false;
  const bool ok = TRANSITION_findInterceptMove(p, plannerFlag);
  // Copied even when no move was found, so the tick means something only together with a true
  // result.
  if (outContactTick != nullptr) *outContactTick = p->contact.planContactTick;
  return ok;
}

// The pair tables are asked first; only when they give no move is the contact judged from the
// tackler's own intercept plan and the angles at the carrier.
int32_t TACKLE_judgeContact(AiPlayer* tackler, AiPlayer* carrier, int32_t kind, bool plannerFlag) {
  if (!TACKLE_usable(tackler)) return TACKLE_NO_CONTACT;
  // With no opponent to foul, all that counts is whether the ball can be met.
  if (!TACKLE_usable(carrier))
    return CONTACT_planBallContact(tackler, nullptr, plannerFlag) ? TACKLE_CLEAN : TACKLE_NO_CONTACT;
  Sequence* move = nullptr;
  Sequence* variant = nullptr;
  TACKLE_predictMove(tackler, carrier, &move, &variant, kind);
  if (move != nullptr) {
    if (const SequenceEvent* e = move->FindEvent(27)) {
      // A ball above 32 at the move's contact tick is out of a tackle's reach. This ends the
      // judgement; the intercept plan is not tried instead.
      if (TACKLE_ballAhead(e->tick).y > 32.0f) return TACKLE_NO_CONTACT;
    }
    // Tested before the foul flag, so a move carrying both is judged clean.
    if (move->flags & TACKLEFLAG_CLEAN) return TACKLE_CLEAN;
    if (move->flags & TACKLEFLAG_FOUL) return TACKLE_FOUL_TYPE;
    return TACKLE_NO_CONTACT;
  }
  // The order matters: this call works out the plan whose contact point is read below.
  if (!CONTACT_planBallContact(tackler, nullptr, plannerFlag)) return TACKLE_NO_CONTACT;
  // A dribbler who holds the ball and has almost stopped can be tackled cleanly from any angle
  // once the avoidance delay has passed.
  if (BLOCK_isAvoidanceDelayOver() && g_ballSim.holder == carrier &&
      carrier->actionState.state == ACTIONSTATE_DRIBBLE && PLAYER_bodySpeed(carrier) < 3.0f)
    return TACKLE_CLEAN;
  const Vec3& c = TACKLE_pos(carrier);
  const Vec3& planned = tackler->contact.planContactPoint;
  // Both angles are taken at the carrier: a between the tackler and the planned contact point, b
  // between that point and the ball now.
  const float a = ANGLE_wrap(TACKLE_heading(c, TACKLE_pos(tackler)) - TACKLE_heading(c, planned));
  const float b = ANGLE_wrap(TACKLE_heading(c, planned) - TACKLE_heading(c, g_ballSim.livePos));
  const float d = TACKLE_dist(c, TACKLE_pos(tackler));
  // Clean needs the contact point within 80 degrees of the tackler's side and 90 of the ball, and
  // the bodies at least 24 apart.
  if (std::fabs(a) <= 0.222222f && std::fabs(b) <= 0.25f && d >= 24.0f) return TACKLE_CLEAN;
  // Up to 110 degrees is a foul, which also takes in contacts that failed only on b or on the
  // distance. With a = 0.1, b = 0.3 gives a foul; with a = 0.35 there is no contact.
  if (std::fabs(a) <= 0.305556f) return TACKLE_FOUL_TYPE;
  return TACKLE_NO_CONTACT;
}

// ---------------------------------------------------------------------------------------------------
// Admission

bool CONTACT_isAllowed(const AiPlayer* p) {
  if (p == nullptr) return false;
  // A goalkeeper of either team can rule out contact for every player, his own side and himself
  // included.
  for (int32_t t = 0; t < 2; ++t) {
    const AiTeam* team = TEAM_get(t);
    const AiPlayer* k = team != nullptr ? team->goalkeeper : nullptr;
    if (k == nullptr) continue;
    const bool holds = g_ballSim.holder == k;
    if (holds && (g_ballSim.ballFlags & 0x20) != 0) return false;
    const int32_t s = k->actionState.state;
    if (s == ACTIONSTATE_KEEPER_WITH_BALL || s == ACTIONSTATE_KEEPER_DISTRIBUTE || s == ACTIONSTATE_PENALTY_KEEPER ||
        s == ACTIONSTATE_PENALTY_COMPOSURE)
      return false;
    // A keeper's own tackle blocks contact for its first 10 ticks, and after that only while he
    // holds the ball.
    if (s == ACTIONSTATE_TACKLE && (holds || k->actionState.ticksInState < 10)) return false;
  }
  if (ACTION_stateFlags(p) & ACTIONFLAG_NO_CONTACT) return false;
  // Twenty ticks must pass after a reaction; before that only a recorded miss lets him make
  // contact again.
  if (TACKLE_now() - p->contact.lastReactionTick >= 20) return true;
  return p->contact.contactMiss != 0;
}

// CONTACT_startTackleMove refuses the pair when this is false, so a team does not send a second
// man into a duel. With no player or no team there is no mate to find, hence true.
bool CONTACT_noMateContesting(const AiPlayer* p) {
  if (p == nullptr || p->team == nullptr) return true;
  for (int32_t i = 0; i < TEAM_countedPlayers(p->team); ++i) {
    const AiPlayer* q = p->team->players[i];
    if (q == nullptr || q == p) continue;
    const int32_t s = q->actionState.state;
    if (s == ACTIONSTATE_JOSTLE || s == ACTIONSTATE_CONTACT34) return false;
  }
  return true;
}

// Reads the state he came from, so it has to be asked after he has been moved out of his dribble,
// as the tackle state's victim contact does.
bool CONTACT_usesMoveHeading(const AiPlayer* p) {
  if (p == nullptr || p->actionState.previousState != ACTIONSTATE_DRIBBLE) return false;
  Animation::MatchActor* a = TACKLE_actor(p);
  if (a == nullptr) return false;
  const Sequence* s = a->GetCurrentSequence();
  if (s != nullptr && s->GetKind() == 6 && PLAYER_bodySpeed(p) > 1.0f) return true;
  const Animation::SequenceInstance* i = a->Pending().Get();
  return i != nullptr && i->TimeLeft() <= 0.0f;
}

// ---------------------------------------------------------------------------------------------------
// Starting a tackle

namespace {

// The aggressive tackle's reach is the passing queries' (the angle at the ball counted by its size).
bool inReach(const AiPlayer* p, const AiPlayer* target) { return TACKLE_inAggressiveRange(p, target); }

}  // namespace

// True does not promise that a tackle began: with an opponent on the ball out of reach, the target
// is recorded and the state stays as it was.
bool TACKLE_start(AiPlayer* p, int32_t kind) {
  if (!TACKLE_usable(p)) return false;
  if (g_aiEngine.gameState != AI_GS_IN_PLAY || SITUATION_getActive() == SITUATION_FOUL_WHISTLE) return false;
  AiPlayer* target = g_ballSim.holder;
  // A team-mate on the ball is no target. A null target skips the reach test below, so a slide at
  // a loose ball starts at any distance.
  if (target != nullptr && target->team == p->team) target = nullptr;
  if (target != nullptr && !TACKLE_usable(target)) target = nullptr;
  p->contact.tackleTarget = target;
  int32_t argument = 0;
  if (kind == 1) {
    argument = 1;
  } else if (kind == 5) {
    // The tackle state reads argument 4 as the goalkeeper's strip.
    argument = 4;
  } else {
    return false;
  }
  if (target != nullptr && !inReach(p, target)) return true;
  AiPlayer::SetActionState(p, ACTIONSTATE_TACKLE, true, argument, 0);
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Reports

void CONTACT_reportTackle(AiPlayer* p, AiPlayer* target, int32_t kindCode) {
  if (p == nullptr) return;
  ContactReport r{};
  r.offender = p;
  r.victim = target;
  r.foulType = kindCode;
  // Bookable when the tackler stands more than a quarter turn off the victim's facing. A victim
  // facing 0.1 with the tackler at heading 0.45 from him gives 0.35, hence 1. Without both bodies
  // it stays 0.
  if (TACKLE_usable(target) && TACKLE_usable(p))
    r.bookable = std::fabs(ANGLE_wrap(TACKLE_heading(TACKLE_pos(target), TACKLE_pos(p)) - target->actor->heading)) > 0.25f
                     ? 1
                     : 0;
  MATCHEVENT_fire(MEV_TACKLE, &r);
  MATCHEVENT_fire(MEV_TACKLE_KIND, &r);
  if (kindCode == TACKLE_KIND_ORDINARY) MATCHEVENT_fire(MEV_ORDINARY_TACKLE, &r);
  if (p->team != nullptr) STATS_recordTackleAttempt(p->team->index, p->index);
  TALLY_tackleStarted(p, target);
  ++g_counts.started;
}

void CONTACT_reportContact(AiPlayer* p, AiPlayer* other, int32_t contactCode, int32_t reactionCode) {
  if (p == nullptr) return;
  ContactReport r{};
  r.offender = p;
  r.victim = other;
  r.contactResult = 0;
  r.reaction = reactionCode;
  r.contactCode = contactCode;
  if (reactionCode != 0) MATCHEVENT_fire(MEV_CONTACT_FALL, &r);
  MATCHEVENT_fire(MEV_CONTACT_RESULT, &r);
  MATCHEVENT_fire(MEV_CONTACT_OUTCOME, &r);
  // Closes the decision at once, as no foul can follow a fair contact. CONTACT_reportFoul sends
  // MEV_POSSIBLE_FOUL instead.
  MATCHEVENT_fire(MEV_FOUL_DECISION_DONE, nullptr);
  if (p->team != nullptr) STATS_recordTackleWon(p->team->index, p->index, true);
  ++g_counts.contacts;
}

// Shares its contact code with a foul but closes the decision like a fair contact, and records no
// tackle as won or lost.
void CONTACT_reportMiss(AiPlayer* p, AiPlayer* other) {
  if (p == nullptr) return;
  ContactReport r{};
  r.offender = p;
  r.victim = other;
  r.contactResult = 0;
  r.reaction = 0;
  r.contactCode = CONTACT_CODE_FOUL_OR_MISS;
  MATCHEVENT_fire(MEV_CONTACT_RESULT, &r);
  MATCHEVENT_fire(MEV_CONTACT_OUTCOME, &r);
  MATCHEVENT_fire(MEV_FOUL_DECISION_DONE, nullptr);
  ++g_counts.misses;
}

void CONTACT_reportFoul(AiPlayer* p, AiPlayer* victim, const Sequence*, int32_t kindCode, int32_t injuryResult,
                        int32_t injuryDataA, int32_t injuryDataB, int32_t reactionCode) {
  if (p == nullptr) return;
  // Contact between team-mates is never reported as a foul: no events, no injury, no tally.
  if (victim != nullptr && p->team != nullptr && victim->team == p->team) return;
  ContactReport r{};
  r.offender = p;
  r.victim = victim;
  float a = 0.0f;
  if (TACKLE_usable(victim) && TACKLE_usable(p)) {
    a = ANGLE_wrap(TACKLE_heading(TACKLE_pos(victim), TACKLE_pos(p)) - victim->actor->heading);
    const float facing = victim->actor->heading;
    // Copies the float's bits unconverted, so a reader has to take them back as a float. Without
    // both bodies the field stays zero.
    std::memcpy(&r.offendingSide, &facing, sizeof facing);
  }
  r.severity = std::fabs(a);
  r.foulType = kindCode;
  r.flagA = 0;
  r.flagB = 1;
  if (reactionCode != 0) MATCHEVENT_fire(MEV_CONTACT_FALL, &r);
  // Applied before the result events go out, so their listeners find the victim's injury already
  // dealt with.
  if (injuryResult != 0 && victim != nullptr) INJURY_applyFoulResult(injuryResult, victim, injuryDataB, injuryDataA);
  // Stricter than in CONTACT_reportTackle: the tackler must be more than 120 degrees off the
  // victim's facing.
  r.bookable = std::fabs(a) > 1.0f / 3.0f ? 1 : 0;
  r.contactResult = injuryResult;
  r.reaction = reactionCode;
  MATCHEVENT_fire(MEV_CONTACT_RESULT, &r);
  // Filled in between the two events: MEV_CONTACT_RESULT carries a contact code of 0, the later
  // ones the foul code.
  r.contactCode = CONTACT_CODE_FOUL_OR_MISS;
  MATCHEVENT_fire(MEV_CONTACT_OUTCOME, &r);
  MATCHEVENT_fire(MEV_POSSIBLE_FOUL, &r);
  if (p->team != nullptr) STATS_recordTackleWon(p->team->index, p->index, false);
  ++g_counts.fouls;
}

void CONTACT_reportKeeperClaim(AiPlayer* p) {
  if (p == nullptr) return;
  MatchEventRecord r{};
  r.player = p;
  r.flags = 8;
  r.value = 1;
  r.speed = BALL_getSpeed();
  r.ballPosition = g_ballSim.livePos;
  MATCHEVENT_fire(MEV_KEEPER_SAVE, &r);
}

// ---------------------------------------------------------------------------------------------------
// Events 57 and 58

bool SEQ_findEvent57(const Sequence* s, const SequenceEvent** out) {
  *out = s != nullptr ? s->FindEvent(57) : nullptr;
  return *out != nullptr;
}

// As with event 57, the output is written on failure too, so trying 57 and then 58 leaves either
// the event that was found or null.
bool SEQ_findEvent58(const Sequence* s, const SequenceEvent** out) {
  *out = s != nullptr ? s->FindEvent(58) : nullptr;
  return *out != nullptr;
}

// ---------------------------------------------------------------------------------------------------
// Bodies and clips

Animation::MatchActor* TACKLE_actor(const AiPlayer* p) { return p != nullptr ? ACTION_actor(p) : nullptr; }

int32_t TACKLE_playerRef(const AiPlayer* p) { return PLAYER_ref(p); }
AiPlayer* TACKLE_player(int32_t ref) { return PLAYER_byRef(ref); }

// Leaves the action state alone. Callers that need a new state set it themselves and decide what a
// false result means.
bool TACKLE_playClip(AiPlayer* p, Sequence* clip, float heading, float blend, bool mirror) {
  Animation::MatchActor* a = TACKLE_actor(p);
  Animation::CannedSequence* canned = Animation::SEQ_asCanned(clip);
  if (a == nullptr || canned == nullptr) return false;
  Animation::InstanceRef made;
  // A pool without a free block plays nothing; the state goes on with its ticks.
  if (!Animation::SEQ_makeInstance<Animation::CannedSequenceInstance>(&made, canned, 1.0f, 0.0f, mirror)) return false;
  a->Play(made, heading, blend, nullptr, nullptr, 0, clip->motion.blendCurve, 0);
  return true;
}
