// JOSTLE (action state 39): the defender's entry, his per-tick jostle beside the carrier with its
// tackles, push-off, engagement and reaction pairs, the automatic tackle and the stumble at a touch.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ai/actions/instances/dribble_instance.h"
#include "ai/actions/interface.h"
#include "ai/actions/states/action_maths.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/block_state.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/actions/states/dribble_plan.h"
#include "ai/actions/states/dribble_state.h"
#include "ai/actions/states/jostle.h"
#include "ai/actions/states/open_play.h"
#include "ai/defence/interface.h"
#include "ai/defence/tackle.h"
#include "ai/kicks/interface.h"
#include "animation/canned_instance.h"
#include "animation/match_actor.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "match/analysis/difficulty.h"
#include "match/analysis/stats.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/determinism/random.h"
#include "match/determinism/state_hash.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "match/squads/team_sheet.h"

using Animation::Sequence;

static_assert(sizeof(JostleScratch) <= ACTION_SCRATCH_BYTES, "the jostle's view fits the work area");

namespace {

JostleBlocks g_blocks[2][TEAM_PLAYERS];

// The jostle's shape, in turns and units.
constexpr float kAimDistance = 32.0f;
constexpr float kStartOffset = 0.375f;
constexpr float kEngagedOffset = 0.125f;
constexpr float kSteerLead = 160.0f;

int32_t now() { return g_aiEngine.matchTick; }
float wrap(float a) { return ANGLE_wrap(a); }
float absf(float v) { return v < 0.0f ? -v : v; }
bool usable(const AiPlayer* p) { return p != nullptr && p->team != nullptr && p->actor != nullptr; }
int32_t stateOf(const AiPlayer* p) { return p != nullptr ? p->actionState.state : -1; }
const Vec3& pos(const AiPlayer* p) { return *p->Position(); }
float headingFromTo(const Vec3& a, const Vec3& b) { return ANGLE_headingXZ(&a, &b); }
float distXZ(const Vec3& a, const Vec3& b) { return std::sqrt(MATH_distSqXZ(&a, &b)); }
float toBall(const AiPlayer* p) { return AiPlayer::GetHeadingToBall(p); }
float moveHeading(const AiPlayer* p) { return PLAYER_bodyMoveHeading(p); }
float speedOf(const AiPlayer* p) { return PLAYER_bodySpeed(p); }
float facingOf(const AiPlayer* p) { return p->actor->heading; }
int32_t wholeTicks(float t) { return static_cast<int32_t>(t); }
bool humanTeam(const AiPlayer* p) { return p->team != nullptr && p->team->humanCount > 0; }
int32_t sheetFlags(const AiPlayer* p) {
  const TeamSheetPlayer* e = p != nullptr ? p->Entry() : nullptr;
  return e != nullptr ? e->flags : 0;
}
float strength(const AiPlayer* p) { return static_cast<float>(AiPlayer::GetAttribute(p, 18, false)); }

Sequence* named(const char* name) { return ACTION_sequenceNamed(name); }
Animation::SequenceInstance* playing(const AiPlayer* p) { return ACTION_playing(p); }
bool playsCanned(const AiPlayer* p) {
  const Animation::SequenceInstance* i = playing(p);
  return i != nullptr && i->TypeId() == Animation::CannedSequenceInstance::StaticTypeId();
}

bool playClip(AiPlayer* p, Sequence* clip, float heading, bool mirror) {
  Animation::MatchActor* a = ACTION_actor(p);
  if (a == nullptr || Animation::SEQ_asCanned(clip) == nullptr) return false;
  a->PlayClip(clip, heading, 1.0f, 0.0f, 8.0f, mirror, nullptr, nullptr, 0, clip->motion.blendCurve, 0);
  return true;
}

// The carrier's dribble touches the ball with a canned clip inside his dribble instance. A canned clip
// played on the body in place of the dribble (a skill move, or his half of a reaction pair) is not this:
// read as that, every jostle was left the tick the carrier started his half of a pair, before the
// defender could start his own.
bool carrierInCannedMove(const AiPlayer* c) { return AiPlayer::IsDribbleTouchCanned(const_cast<AiPlayer*>(c)); }

// The human contest test of the kick buttons: no contact with a goalkeeper holding the ball in his hands,
// with a player whom contacts may not start against, or after a team-mate touched it last.
bool humanMayContest(const AiPlayer* d) {
  const AiPlayer* h = g_ballSim.holder;
  if (h != nullptr && h->team != nullptr && h == h->team->goalkeeper && g_ballSim.livePos.y > 40.0f) return false;
  if (h != nullptr && !CONTACT_isAllowed(h)) return false;
  const AiPlayer* last = g_ballSim.lastToucher;
  return last == nullptr || last->team != d->team;
}

// The leave conditions that hold at both checks of the jostling phase.
bool mustLeave(const AiPlayer* d, const AiPlayer* c) {
  if (g_ballSim.holder != c) return true;
  return d->controller != nullptr && !humanMayContest(d);
}

// Beyond a sixth of the pitch length from the halfway line towards his own goal.
bool inOwnThird(const AiPlayer* p) {
  return pos(p).z * AiPlayer::GetAttackDirSign(p) < -g_fieldGeometry.halfLength / 3.0f;
}

// Set while a start runs its first update: a jostle left at once must not run the block's update from
// inside the start, since that update may start the same jostle again, and so on without end.
bool g_inStart = false;

// Back to closing the carrier down.
void leave(AiPlayer* d) {
  if (stateOf(d) != ACTIONSTATE_JOSTLE) return;
  if (g_inStart) {
    // Back to BLOCK, which decides again on its next tick.
    AiPlayer::SetActionState(d, ACTIONSTATE_BLOCK, false, 0, 0);
    return;
  }
  BLOCK_enter(d);
}

float rel(const AiPlayer* d, const AiPlayer* c) { return wrap(headingFromTo(pos(c), pos(d)) - toBall(c)); }

// Phase 0's tackle requests: a human's standing or aggressive tackle button, or the computer's choice.
void updateTackleRequest(AiPlayer* d, JostleScratch& s) {
  if (AiPlayer::IsPadInput7Active(d)) {
    s.tackleRequested = 1;
    s.aggressiveTackle = 0;
  } else if (AiPlayer::IsPadInput9Recent(d) || JOSTLE_cpuWantsAggressiveTackle(d)) {
    s.tackleRequested = 1;
    s.aggressiveTackle = 1;
  }
}

bool startPair(AiPlayer* d, AiPlayer* c, JostleScratch& s) {
  if (s.pendingBin < 0 || s.pendingBin >= JOSTLE_BINS || s.pendingRow < 0 ||
      s.pendingRow >= g_jostleTable.bins[s.pendingBin].count)
    return false;
  const JostleRow& r = g_jostleTable.bins[s.pendingBin].rows[s.pendingRow];
  const Animation::SequenceInstance* ci = playing(c);
  if (!playsCanned(c) || ci->GetSequence() != r.carrierSequence || r.carrierSequence == nullptr) return false;
  playClip(d, r.defenderSequence, moveHeading(c), r.defenderMirror != 0);
  const int32_t e = wholeTicks(r.defenderEndTime);
  JostleBlocks* cb = JOSTLE_blocks(c);
  JostleBlocks* db = JOSTLE_blocks(d);
  cb->jostlePairBlockedUntil = now() + e + 100;
  db->jostlePairBlockedUntil = now() + e + 200;
  db->jostleBlockedUntil = now() + e + 50;
  if (r.outcome.carrierChallenge) {
    s.challengeReported = 1;
    CONTACT_reportFoul(c, d, r.carrierSequence, FOUL_KIND_JOSTLE_CONTACT, 0, 0, 0, 0);
  } else if (r.outcome.defenderChallenge) {
    s.challengeReported = 1;
    CONTACT_reportFoul(d, c, r.defenderSequence, FOUL_KIND_JOSTLE_CONTACT, 0, 0, 0, 0);
  }
  s.pendingBin = s.pendingRow = -1;
  ++g_jostleCounts.pairs;
  d->actionState.ticksInState = 0;
  d->actionState.phase = 2;
  return true;
}

void updateJostling(AiPlayer* d, AiPlayer* c, JostleScratch& s) {
  updateTackleRequest(d, s);
  if (s.tackleRequested) {
    // Not yet shoulder to shoulder, with the ball there to be won cleanly: a standing tackle, a
    // ball-contact move onto the carrier, never a slide.
    if (!s.engaged && TACKLE_judgeContact(d, c, 0, false) == TACKLE_CLEAN) {
      if (TACKLE_startStandingTackle(d, false)) ++g_jostleCounts.standingTackles;
      return;
    }
    Sequence* ds = nullptr;
    Sequence* cs = nullptr;
    int32_t kind = -1;
    JOSTLE_pickAggressiveTackle(d, &ds, &cs, &kind);
    if (kind >= 0) {
      // The tackle tables' move of that kind for where he stands against the carrier is the pair played
      // when one fits; the named pair only when none does. Played by name alone, the tables' pairs
      // (the moves the judgement predicts) never started.
      Sequence* m = nullptr;
      Sequence* w = nullptr;
      TACKLE_predictMove(d, c, &m, &w, kind);
      if (m != nullptr) {
        ds = m;
        cs = w;
      }
      if (CONTACT_startTackleMove(d, c, ds, cs)) {
        ++g_jostleCounts.aggressiveTackles;
        return;
      }
    }
  }
  if (s.engaged) s.offsetAngle -= JOSTLE_getOffsetStep(d, c);
  const float r = rel(d, c);
  if (mustLeave(d, c) || carrierInCannedMove(c) || AiPlayer::HasStruckBall(c)) {
    leave(d);
    return;
  }
  // The automatic tackle once he is round at the ball side, sooner for a good marker.
  int32_t wait = wholeTicks(AIMATH_remapClamped(static_cast<float>(AiPlayer::GetAttribute(d, 10, false)), 50.0f, 90.0f,
                                                60.0f, 40.0f));
  if (inOwnThird(d)) wait -= 10;
  if ((s.offsetAngle < kEngagedOffset && absf(r) < 1.0f / 6.0f) ||
      (now() - s.jostleStartTick > wait && s.offsetAngle < 85.0f / 360.0f && absf(r) < 85.0f / 360.0f)) {
    JOSTLE_autoTackle(d);
    return;
  }
  // A stronger carrier pushes him off.
  if (s.engaged && absf(r) < 100.0f / 360.0f &&
      AiPlayer::GetAttributeRating(c, 18) - AiPlayer::GetAttributeRating(d, 18) >= 2) {
    Sequence* push = named("JOSTLE_DRIBBLER_PUSH_RIGHT");
    playClip(d, push, toBall(c), s.side > 0);
    ++g_jostleCounts.pushOffs;
    AiPlayer::SetActionState(d, ACTIONSTATE_FALLEN, false, wholeTicks(JOSTLE_endTime(push)), 0);
    return;
  }
  if (s.offsetAngle < kEngagedOffset) s.offsetAngle = kEngagedOffset;
  // He must still be able to step in front: the block's step-in test, widened, given how far he has
  // worked round since the start.
  if (mustLeave(d, c) || !BLOCK_canStepInFront(d, c, wrap(kStartOffset - s.offsetAngle), true)) {
    leave(d);
    return;
  }
  Vec3 target{};
  float speed = 0.0f;
  const float toAim = JOSTLE_steer(d, &target, &speed);
  Animation::MatchActor* a = ACTION_actor(d);
  // The body's record carries the target and speed into its step: a speed written only on the
  // animated body is overwritten from the record before the body moves, and he ran on at full pace.
  BODY_setMoveTarget(d->actor, &target, 0);
  BODY_setDesiredSpeed(d->actor, speed);
  if (a != nullptr) {
    const Vec3 face = s.engaged ? pos(c) : target;
    a->FacePoint(&face);
  }
  // Engagement: alongside, running the carrier's way, while he runs in his move group.
  const Animation::MatchActor* ca = ACTION_actor(c);
  const Sequence* cseq = ca != nullptr ? ca->GetCurrentSequence() : nullptr;
  if (!s.engaged && absf(wrap(moveHeading(d) - moveHeading(c))) < 1.0f / 6.0f && toAim < kAimDistance &&
      cseq != nullptr && cseq->GetKind() == 6) {
    SKILL_setJostle(c, true, d, s.side);
    if (CARRIER_onBall(c) && CARRIER_state(c)->jostling != 0) {
      s.engaged = 1;
      ++g_jostleCounts.engaged;
      if (Sequence* group = named("TACKLE_JOSTLE_MG_05")) ACTION_playMoveGroup(d, group, 8.0f);
      if (a != nullptr) {
        const Vec3 face = pos(c);
        a->FacePoint(&face);
      }
    }
  }
  const int32_t bin = JOSTLE_pickPair(d);
  if (bin >= 0 && s.pendingRow >= 0) {
    const JostleRow& row = g_jostleTable.bins[s.pendingBin].rows[s.pendingRow];
    // The carrier plans his half as a move bound to the jostle: played at his next touch while the
    // defender still stands in the bin, at his movement heading now and mirrored as the row says.
    AiPlayer::PlanContactMove(c, d, bin, row.carrierSequence, moveHeading(c), row.carrierMirror != 0);
  }
  startPair(d, c, s);
}

// Phase 1: the tackle sequence plays out; then he plays on, or carries the ball he won.
void afterAutoTackle(AiPlayer* d, JostleScratch& s) {
  if (now() < s.tackleEndTick) return;
  if (g_ballSim.lastToucher != d) {
    AiPlayer::SetActionState(d, ACTIONSTATE_PLAY, true, 0, 0);
    return;
  }
  BALL_giveToPlayer(d, false);
  DRIBBLE_start(d, speedOf(d), 0.0f, nullptr);
}

// Phase 2: the reaction pair plays out; a carrier still on the ball and farther from it is tackled.
void afterPair(AiPlayer* d, AiPlayer* c, JostleScratch& s) {
  if (playsCanned(d)) return;
  const float dc = distXZ(pos(c), g_ballSim.livePos), dd = distXZ(pos(d), g_ballSim.livePos);
  if (g_ballSim.holder == c && !carrierInCannedMove(c) && !AiPlayer::HasStruckBall(c) && dc > dd &&
      !s.challengeReported) {
    JOSTLE_autoTackle(d);
    AiPlayer::GainBallControl(d, 0);
    return;
  }
  leave(d);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Records

JostleScratch* JOSTLE_scratch(AiPlayer* d) { return reinterpret_cast<JostleScratch*>(d->scratch); }

JostleBlocks* JOSTLE_blocks(const AiPlayer* p) {
  static JostleBlocks none;
  if (p == nullptr || p->team == nullptr || p->index < 0 || p->index >= TEAM_PLAYERS) {
    none = JostleBlocks{};
    return &none;
  }
  return &g_blocks[p->team->index & 1][p->index];
}

void JOSTLE_matchStart() {
  for (auto& side : g_blocks)
    for (JostleBlocks& b : side) b = JostleBlocks{};
}

void JOSTLE_hashRecords(StateHasher& h) {
  for (const auto& side : g_blocks)
    for (const JostleBlocks& b : side) {
      h.I32(b.jostleBlockedUntil);
      h.I32(b.jostlePairBlockedUntil);
      h.I32(b.contestStartTick);
    }
}

// ---------------------------------------------------------------------------------------------------
// Geometry

int32_t JOSTLE_getSide(const AiPlayer* d, const AiPlayer* c) {
  if (!usable(d) || !usable(c)) return 0;
  const float r = rel(d, c);
  if (absf(r) <= 0.375f) return r > 0.0f ? 1 : r < 0.0f ? -1 : 0;
  // Behind him, seen from the ball: the side nearer the goal he attacks.
  const float h = toBall(c), g = AiPlayer::GetHeadingToAttackGoal(c);
  return absf(wrap(h - 0.25f - g)) <= absf(wrap(h + 0.25f - g)) ? -1 : 1;
}

void JOSTLE_getSidePoint(const AiPlayer* d, const AiPlayer* c, float angle, Vec3* out) {
  if (out == nullptr) return;
  if (!usable(c)) {
    *out = g_ballSim.livePos;
    return;
  }
  const float h = toBall(c) + static_cast<float>(JOSTLE_getSide(d, c)) * angle;
  MATH_pointAtHeading(c->Position(), kAimDistance, h, out);
}

int32_t JOSTLE_getBin(const AiPlayer* c, const AiPlayer* d) {
  if (!usable(c) || !usable(d) || stateOf(d) != ACTIONSTATE_JOSTLE) return -1;
  if (absf(wrap(moveHeading(d) - moveHeading(c))) > 1.0f / 12.0f) return -1;
  if (distXZ(pos(c), pos(d)) > 48.0f) return -1;
  return ANGLE_toOctant(wrap(headingFromTo(pos(c), pos(d)) - moveHeading(c)));
}

bool JOSTLE_isBehind(const AiPlayer* carrier, const AiPlayer* p) {
  if (!usable(carrier) || !usable(p)) return false;
  return absf(wrap(moveHeading(carrier) - headingFromTo(pos(carrier), pos(p)))) > 1.0f / 3.0f;
}

bool JOSTLE_isBehindCarrier(const AiPlayer* p) { return JOSTLE_isBehind(g_ballSim.holder, p); }

// ---------------------------------------------------------------------------------------------------
// Entry

bool JOSTLE_start(AiPlayer* d, AiPlayer* c) {
  if (!usable(d) || !usable(c)) return false;
  JostleBlocks* b = JOSTLE_blocks(d);
  if (!CONTACT_noMateContesting(d) || now() < b->jostleBlockedUntil) return false;
  if (now() >= b->jostlePairBlockedUntil && SIMRAND_range(0, 100) < 25) b->jostlePairBlockedUntil = now() + 100;
  AiPlayer::SetActionState(d, ACTIONSTATE_JOSTLE, false, 0, 0);
  if (stateOf(d) != ACTIONSTATE_JOSTLE) return false;
  JostleScratch& s = *JOSTLE_scratch(d);
  std::memset(&s, 0, sizeof s);
  s.opponent = PLAYER_code(c);
  s.offsetAngle = kStartOffset;
  s.jostleStartTick = now();
  s.pendingBin = s.pendingRow = -1;
  const int32_t tackling = AiPlayer::GetAttribute(d, 19, false);
  const int32_t a = humanTeam(d) ? 100 : DIFFICULTY_getValue(4, d->team->index) + 60;
  s.aggressiveWait = a * tackling / 100 + 30;
  // The computer goes in hard unless the ball is in his own box, he is booked, his side has given away
  // too many fouls, or his tackling roll fails.
  s.forceAggressive = 1;
  const TeamSheet* sheet = TEAMSHEET_get(d->team->index);
  const int32_t fouls = sheet != nullptr ? sheet->stats[STAT_FOULS] : 0;
  const int32_t cards = sheet != nullptr ? sheet->stats[STAT_YELLOW_CARDS] + sheet->stats[STAT_RED_CARDS] : 0;
  if (FIELD_inTeamPenaltyArea(d->team->side, &g_ballSim.livePos, 0.0f) || STATS_hasYellowCard(d) ||
      fouls + cards > 7 || cards > 3 || SIMRAND_range(0, 100) > (125 - tackling) / 5)
    s.forceAggressive = 0;
  ++g_jostleCounts.started;
  g_inStart = true;
  JOSTLE_update(d);
  g_inStart = false;
  return true;
}

// ---------------------------------------------------------------------------------------------------
// The update

void JOSTLE_update(AiPlayer* d) {
  if (!usable(d) || stateOf(d) != ACTIONSTATE_JOSTLE) return;
  JostleScratch& s = *JOSTLE_scratch(d);
  AiPlayer* c = PLAYER_byCode(s.opponent);
  if (!usable(c)) {
    leave(d);
    return;
  }
  s.side = JOSTLE_getSide(d, c);
  switch (d->actionState.phase) {
    case 0: updateJostling(d, c, s); break;
    case 1: afterAutoTackle(d, s); break;
    case 2: afterPair(d, c, s); break;
    default: leave(d); break;
  }
}

void JOSTLE_exit(AiPlayer* d) {
  if (!usable(d)) return;
  JostleScratch& s = *JOSTLE_scratch(d);
  Animation::MatchActor* a = ACTION_actor(d);
  const Sequence* cur = a != nullptr ? a->GetCurrentSequence() : nullptr;
  Sequence* own = ACTION_groupOf(d->actor->locomotionGroup);
  if (cur != nullptr && cur->GetKind() == 6 && cur != own && own != nullptr) {
    if (s.engaged) a->SetHeading(moveHeading(d));
    ACTION_playMoveGroup(d, own, 8.0f);
  }
  if (AiPlayer* c = PLAYER_byCode(s.opponent)) SKILL_setJostle(c, false, nullptr, 0);
}

// ---------------------------------------------------------------------------------------------------
// The pieces

// The tackling attribute's reach angle: 60 degrees for the poorest tackler to 135 for the best.
float JOSTLE_getTackleAngleLimit(const AiPlayer* p) { return TRAP_reachAngle(const_cast<AiPlayer*>(p)); }

float JOSTLE_getOffsetStep(const AiPlayer* d, const AiPlayer* c) {
  float base = 1.0f / 225.0f;
  if (!humanTeam(d)) base += 1.0f / 300.0f - static_cast<float>(DIFFICULTY_getValue(4, d->team->index)) / 18000.0f;
  return base + (strength(d) - strength(c)) / 9000.0f;
}

bool JOSTLE_cpuWantsAggressiveTackle(AiPlayer* d) {
  if (humanTeam(d) || stateOf(d) != ACTIONSTATE_JOSTLE) return false;
  JostleScratch& s = *JOSTLE_scratch(d);
  if (d->actionState.ticksInState < s.aggressiveWait) return false;
  if (s.forceAggressive) return true;
  const AiPlayer* c = PLAYER_byCode(s.opponent);
  return usable(c) && rel(d, c) < JOSTLE_getTackleAngleLimit(d);
}

float JOSTLE_steer(AiPlayer* d, Vec3* outTarget, float* outSpeed) {
  JostleScratch& s = *JOSTLE_scratch(d);
  const AiPlayer* c = PLAYER_byCode(s.opponent);
  if (!usable(c)) {
    *outTarget = pos(d);
    *outSpeed = 0.0f;
    return 0.0f;
  }
  Vec3 aim{};
  MATH_pointAtHeading(c->Position(), kAimDistance, toBall(c) + static_cast<float>(s.side) * s.offsetAngle, &aim);
  const float d2aim = distXZ(pos(d), aim);
  // The carrier's velocity less a pull of up to 8 from the aim point towards the defender.
  const float vh = moveHeading(c), v = speedOf(c);
  const float ph = headingFromTo(aim, pos(d));
  float pull = d2aim / 96.0f;
  pull = pull < 0.0f ? 0.0f : pull > 1.0f ? 1.0f : pull;
  pull *= 8.0f;
  Vec3 vel{}, pv{};
  const Vec3 origin{0.0f, 0.0f, 0.0f};
  MATH_pointAtHeading(&origin, v, vh, &vel);
  MATH_pointAtHeading(&origin, pull, ph, &pv);
  const Vec3 dv{vel.x - pv.x, 0.0f, vel.z - pv.z};
  const float dh = headingFromTo(origin, dv);
  MATH_pointAtHeading(d->Position(), kSteerLead, dh, outTarget);
  outTarget->y = 0.0f;
  *outSpeed = std::sqrt(dv.x * dv.x + dv.z * dv.z);
  return d2aim;
}

bool JOSTLE_pickAggressiveTackle(AiPlayer* d, Sequence** outD, Sequence** outC, int32_t* outKind) {
  JostleScratch& s = *JOSTLE_scratch(d);
  if (!s.aggressiveTackle) return false;
  const AiPlayer* c = PLAYER_byCode(s.opponent);
  if (!usable(c)) return false;
  *outKind = 2;
  const bool right = s.side < 0;
  const char* side = right ? "RIGHT" : "LEFT";
  char first[64], second[64];
  // A clean tackle when he comes from the ball side and the ball can be met at the contact.
  std::snprintf(first, sizeof first, "JOSTLE_AGGR_TACKLE_%s", side);
  Sequence* clean = named(first);
  const Animation::SequenceEvent* e = clean != nullptr ? clean->FindEvent(27) : nullptr;
  if (e != nullptr && rel(d, c) < JOSTLE_getTackleAngleLimit(d)) {
    Vec3 contact{}, ball{};
    MATH_pointAtHeading(d->Position(), static_cast<float>(e->ContactX()), moveHeading(d) + e->ContactY(), &contact);
    BALL_getFuturePos(e->tick, true, &ball);
    const float lead = static_cast<float>(e->tick > 0 ? e->tick : 1);
    if (distXZ(contact, ball) < 3.0f * lead) {
      std::snprintf(second, sizeof second, "JOSTLE_AGGR_TACKLE_%s_2", side);
      *outD = clean;
      *outC = named(second);
      return *outD != nullptr;
    }
  }
  const int32_t r = SIMRAND_range(0, 100);
  const char* foul = r < 25 ? "FOUL" : r < 50 ? "FOUL_2" : r < 75 ? "FOUL_3" : "FOUL_4";
  std::snprintf(first, sizeof first, "JOSTLE_AGGR_TACKLE_%s_%s", foul, side);
  std::snprintf(second, sizeof second, "JOSTLE_AGGR_TACKLE_%s_%s_2", foul, side);
  *outD = named(first);
  *outC = named(second);
  return *outD != nullptr;
}

void JOSTLE_autoTackle(AiPlayer* d) {
  JostleScratch& s = *JOSTLE_scratch(d);
  AiPlayer* c = PLAYER_byCode(s.opponent);
  if (!usable(c)) return;
  if (g_ballSim.holder == c) BALL_release(c, true);
  BALL_giveToPlayer(d, false);
  Sequence* tackle = named("JOSTLE_AUTO_TACKLE_RIGHT_EVEN");
  Sequence* fall = named("JOSTLE_AUTO_TACKLE_RIGHT_EVEN_2");
  const bool mirror = s.side > 0;
  const float play = toBall(c);
  playClip(d, tackle, play, mirror);
  AiPlayer::SetActionState(c, ACTIONSTATE_WINDED, true, wholeTicks(JOSTLE_endTime(fall)), 0);
  playClip(c, fall, play, mirror);
  ++g_jostleCounts.autoTackles;
  d->actionState.phase = 1;
  d->actionState.ticksInState = 0;
  const float end = JOSTLE_endTime(tackle);
  s.tackleEndTick = now() + wholeTicks(end);
  s.tackleValue = tackle != nullptr ? tackle->Handle() : 0;
  // Poke the ball on to where his foot ends up, 48 beyond the tackle's travel. The travel is turned by
  // the heading the clip plays at: his body still faces the carrier here, often a quarter turn away.
  Vec3 poke = pos(d);
  if (const Animation::CannedSequence* cs = Animation::SEQ_asCanned(tackle)) {
    float dist = 0.0f, dir = 0.0f;
    cs->GetDisplacement(0.0f, cs->GetEndTime(), 0.0f, mirror, &dist, &dir);
    MATH_pointAtHeading(d->Position(), dist, play + dir, &poke);
  }
  MATH_pointAtHeading(&poke, 48.0f, moveHeading(d), &poke);
  poke.y = 0.0f;
  Vec3 future{};
  BALL_getFuturePos(wholeTicks(end), true, &future);
  if (!FIELD_isOnPitch(&future, 0.0f)) return;
  const float a = wrap(headingFromTo(poke, future) - moveHeading(d));
  if (absf(a) > 0.25f || (absf(a) < 0.25f && distXZ(pos(d), poke) > distXZ(pos(d), future)))
    BALL_kickFromTable(d, &poke, s.tackleEndTick > now() ? s.tackleEndTick - now() : 1, 0.0f, 0.0f, 0, true);
}

// ---------------------------------------------------------------------------------------------------
// Reaction pairs

JostleOutcome JOSTLE_rollOutcome(const AiPlayer* c, const AiPlayer* d, int32_t bin) {
  JostleOutcome o{0, 0, 0, 0};
  const int32_t r30 = g_simRandPeriodic[0].value % 100;
  const int32_t r100 = g_simRandPeriodic[2].value % 100;
  const float cs = strength(c), ds = strength(d);
  float A = 0.0f, B = 0.0f;
  if (cs > ds) {
    const float x = std::fmax((cs - ds) * 0.1f, 1.0f);
    A = 10.0f * x;
    B = 5.0f / x;
  } else {
    const float x = std::fmax((ds - cs) * 0.1f, 1.0f);
    A = 10.0f / x;
    B = 5.0f * x;
  }
  A = std::fmin(A, 40.0f);
  B = std::fmin(B, 20.0f);
  const bool strongCarrier = (sheetFlags(c) & 0x100) != 0, strongDefender = (sheetFlags(d) & 0x200) != 0;
  if (strongCarrier && !strongDefender) {
    A = 75.0f;
    B = 0.0f;
  } else if (!strongCarrier && strongDefender) {
    A = 0.0f;
    B = 40.0f;
  }
  const float r = static_cast<float>(r30);
  if (r < A) {
    o.defenderStumbles = 1;
  } else if (r < A + B) {
    o.carrierGoesDown = 1;
    if (bin == 4) o.defenderChallenge = 1;
  }
  if (bin == 4 && r100 < 20) o = JostleOutcome{1, 0, 0, 1};
  const bool inOpponentsHalf = pos(c).z * AiPlayer::GetAttackDirSign(c) > 0.0f;
  if (bin != 4 && r100 < 3 && inOpponentsHalf) o = JostleOutcome{0, 1, 1, 0};
  return o;
}

int32_t JOSTLE_pickPair(AiPlayer* d) {
  JostleScratch& s = *JOSTLE_scratch(d);
  AiPlayer* h = g_ballSim.holder;
  const int32_t bin = JOSTLE_getBin(h, d);
  if (bin < 0) return -1;
  if (bin != 4 && d->actionState.ticksInState < 15) return -1;
  const AiPlayer* last = g_ballSim.lastToucher;
  const float ownGoal = -AiPlayer::GetAttackDirSign(d) * g_fieldGeometry.halfLength;
  if ((sheetFlags(last) & 0x100) == 0 && absf(g_ballSim.livePos.z - ownGoal) < 1152.0f) return -1;
  if (now() < JOSTLE_blocks(d)->jostlePairBlockedUntil) return -1;
  if (s.pendingRow >= 0 && s.pendingRowTick < now() + 10) return -1;
  const JostleBin& b = g_jostleTable.bins[bin];
  if (b.count <= 0) return -1;
  const JostleOutcome o = JOSTLE_rollOutcome(h, d, bin);
  int32_t matches[JOSTLE_ROWS_MAX];
  int32_t n = 0;
  for (int32_t i = 0; i < b.count; ++i)
    if (std::memcmp(&b.rows[i].outcome, &o, sizeof o) == 0) matches[n++] = i;
  const int32_t row = n > 0 ? matches[SIMRAND_get() % n] : SIMRAND_get() % b.count;
  s.pendingBin = bin;
  s.pendingRow = row;
  s.pendingRowTick = now();
  return bin;
}

// ---------------------------------------------------------------------------------------------------
// The stumble at a touch

void JOSTLE_checkDefenderStumble(int32_t touchArgument) {
  const AiPlayer* last = g_ballSim.lastToucher;
  if (last == nullptr || last->team == nullptr || last->team->opponent == nullptr) return;
  AiTeam* t = last->team->opponent;
  AiPlayer* h = g_ballSim.holder;
  // The carrier's touch is the one his dribble instance has under way, when it started within the last
  // 4 ticks; its point is where the touch clip takes his body.
  const DribbleInstance* di = usable(h) ? DRIBBLE_asInstance(playing(h)) : nullptr;
  if (di != nullptr && (di->touchStartTick < now() - 4 || di->touchStartTick > now())) di = nullptr;
  for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
    AiPlayer* p = t->players[i];
    if (!usable(p) || stateOf(p) != ACTIONSTATE_JOSTLE) continue;
    // Every jostler but one tripped here goes back to closing the carrier down, wherever he is: the
    // touch sends the ball on, and the block reads its new line afresh. Left in the jostle, one beside
    // or well behind him was still shouldering at his old line after it.
    bool stumbles = false;
    float u = 0.0f;
    if (di != nullptr && JOSTLE_isBehindCarrier(p) && distXZ(pos(p), pos(h)) < 8.0f) {
      u = wrap(moveHeading(p) - headingFromTo(pos(p), pos(h)));
      const float w = wrap(moveHeading(p) - headingFromTo(pos(p), di->touchEndPosition));
      stumbles = u * w < 0.0f;
    }
    if (stumbles) {
      // The carrier cuts the ball across him: he stumbles over it.
      Sequence* clip = named(u > 0.0f ? "DEF_STUMBLE_FROM_JOSTLE_RIGHTA" : "DEF_STUMBLE_FROM_JOSTLE_LEFTA");
      playClip(p, clip, facingOf(p) + (u > 0.0f ? 5.0f : -5.0f) / 360.0f, false);
      ++g_jostleCounts.stumbles;
      AiPlayer::SetActionState(p, ACTIONSTATE_FALLEN, false, wholeTicks(JOSTLE_endTime(clip)), 0);
      continue;
    }
    BLOCK_enterWithTurn(p, touchArgument);
  }
}
