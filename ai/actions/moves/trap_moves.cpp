#include "ai/actions/moves/trap_moves.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "ai/actions/instances/trap_instance.h"
#include "ai/actions/interface.h"
#include "ai/actions/moves/contact_bins.h"
#include "ai/actions/states/action_maths.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/actions/states/contest.h"
#include "ai/actions/states/dribble_state.h"
#include "ai/actions/states/strike.h"
#include "ai/actions/states/trap_state.h"
#include "ai/actions/states/open_play.h"
#include "ai/kicks/commands/action_commands.h"
#include "ai/kicks/passing/pass_queries.h"
#include "animation/canned_instance.h"
#include "animation/contact.h"
#include "animation/match_actor.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "foundation/system/tunable.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/determinism/random.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"

using Animation::Sequence;

// The chance that a first-time trap turned sharply comes off as a stumble, by the player's rating of
// ball control.
Tunable<float> kStumbleRatePoor{"TRAP_FTSTUMBLE_RATE_POOR", 0.0f, "First-time trap stumble chance, poor control"};
Tunable<float> kStumbleRateAvg{"TRAP_FTSTUMBLE_RATE_AVG", 0.0f, "First-time trap stumble chance, average control"};
Tunable<float> kStumbleRateGood{"TRAP_FTSTUMBLE_RATE_GOOD", 0.0f, "First-time trap stumble chance, good control"};
Tunable<float> kStumbleRateEx{"TRAP_FTSTUMBLE_RATE_EX", 0.0f, "First-time trap stumble chance, excellent control"};

ContactMove g_trapMoves[TRAP_MOVE_COUNT];

const char* const g_trapMoveNames[TRAP_MOVE_COUNT] = {
    // Foot traps: 9SP, 7SP, 3SP.
    "9SP_FOOT_TRAPG_BI_CHASE", "9SP_FT_FOOT_TRAPG_BI_CHASE", "9SP_FOOT_TRAPG_BIL", "9SP_FT_FOOT_TRAPG_BIL",
    "9SP_FOOT_TRAPG_BIR", "9SP_FT_FOOT_TRAPG_BIR",
    "7SP_FOOT_TRAPG_BI_CHASE", "7SP_FT_FOOT_TRAPG_BI_CHASE", "7SP_FOOT_TRAPG_BIL", "7SP_FT_FOOT_TRAPG_BIL",
    "7SP_FOOT_TRAPG_BIR", "7SP_FT_FOOT_TRAPG_BIR",
    "3SP_FOOT_TRAPG_BI_CHASE", "3SP_FT_FOOT_TRAPG_BI_CHASE", "3SP_FOOT_TRAPG_BIL", "3SP_FT_FOOT_TRAPG_BIL",
    "3SP_FOOT_TRAPG_BIR", "3SP_FT_FOOT_TRAPG_BIR",
    // Leg traps.
    "9SP_FOOT_TRAP_RLEG_BI_CHASE", "9SP_FT_FOOT_TRAP_BI_CHASE", "9SP_FOOT_TRAP_RLEG_BIL", "9SP_FT_FOOT_TRAP_BIL",
    "9SP_FOOT_TRAP_RLEG_BIR", "9SP_FT_FOOT_TRAP_BIR",
    "7SP_FOOT_TRAP_RLEG_BI_CHASE", "7SP_FT_FOOT_TRAP_BI_CHASE", "7SP_FOOT_TRAP_RLEG_BIL", "7SP_FT_FOOT_TRAP_BIL",
    "7SP_FOOT_TRAP_RLEG_BIR", "7SP_FT_FOOT_TRAP_BIR",
    "3SP_FOOT_TRAP_RLEG_BI_CHASE", "3SP_FT_FOOT_TRAP_RLEG_BI_CHASE", "3SP_FOOT_TRAP_RLEG_BIL",
    "3SP_FT_FOOT_TRAP_RLEG_BIL", "3SP_FOOT_TRAP_RLEG_BIR", "3SP_FT_FOOT_TRAP_RLEG_BIR",
    // Close traps.
    "9SP_CLOSE_TRAP_BI_CHASE", "9SP_FT_CLOSE_TRAP_BI_CHASE", "9SP_CLOSE_TRAP_BIL", "9SP_FT_CLOSE_TRAP_BIL",
    "9SP_CLOSE_TRAP_BIR", "9SP_FT_CLOSE_TRAP_BIR",
    "7SP_CLOSE_TRAP_BI_CHASE", "7SP_FT_CLOSE_TRAP_BI_CHASE", "7SP_CLOSE_TRAP_BIL", "7SP_FT_CLOSE_TRAP_BIL",
    "7SP_CLOSE_TRAP_BIR", "7SP_FT_CLOSE_TRAP_BIR",
    "3SP_CLOSE_TRAP_RLEG_BI_CHASE", "3SP_FT_CLOSE_TRAP_RLEG_BI_CHASE", "3SP_CLOSE_TRAP_BIL", "3SP_FT_CLOSE_TRAP_BIL",
    "3SP_CLOSE_TRAP_BIR", "3SP_FT_CLOSE_TRAP_BIR",
    // Ball from behind, sliding, overhead.
    "9SP_FOOT_TRAPG_BIBL", "9SP_FOOT_TRAPG_BIBR", "7SP_FOOT_TRAPG_BIBL", "7SP_FOOT_TRAPG_BIBR",
    "9SP_SLIDING_FOOT_TRAPG_BI_CHASE", "9SP_SLIDING_FOOT_TRAPG_BIL", "9SP_SLIDING_FOOT_TRAPG_BIR",
    "7SP_OVERHEAD_LFOOT_TRAP_CP", "7SP_OVERHEAD_RFOOT_TRAP_CP", "9SP_OVERHEAD_LFOOT_TRAP_CP",
    "9SP_OVERHEAD_RFOOT_TRAP_CP",
    // Standing.
    "0SP_FOOT_TRAPG", "0SP_FT_FOOT_TRAPG", "0SP_CLOSE_TRAP", "0SP_FT_CLOSE_TRAP", "0SP_DEAD_TRAP",
    "0SP_LFOOT_TRAP_FACE_0_TO_180L_CP", "0SP_RFOOT_TRAP_FACE_0_TO_180R_CP",
    // Sidesteps, backwards, tight, other.
    "SSL_FOOT_TRAPG", "SSL_CLOSE_FOOT_TRAPG", "SSL_FOOT_TRAP_CP", "SSL_FOOT_TRAP_TIGHT_CP", "SSL_CHEST_TRAP_CP",
    "SSR_FOOT_TRAPG", "SSR_CLOSE_FOOT_TRAPG", "SSR_FOOT_TRAP_CP", "SSR_FOOT_TRAP_TIGHT_CP", "SSR_CHEST_TRAP_CP",
    "BP_TRAP_CP", "S_TRAP_TIGHT_CP", "S_FT_TRAP_TIGHT_CP", "S_FOOT_TRAP_0_CLOSE", "7SP_FAKE_SHOT_TRAPG",
};

namespace {

int32_t now() { return g_aiEngine.matchTick; }
float wrap(float a) { return Animation::SEQ_wrap(a); }
float absf(float v) { return v < 0.0f ? -v : v; }
Vec3 along(const Vec3& from, float d, float h) {
  Vec3 out = from;
  MATH_pointAtHeading(&from, d, h, &out);
  return out;
}
float ballSpeedXZ() {
  const Vec3& v = g_ballSim.velocity;
  return std::sqrt(v.x * v.x + v.z * v.z);
}
float ballTravelHeading() { return MATH_atan2(g_ballSim.velocity.x, g_ballSim.velocity.z); }
float ballTopHeight() { return std::fmax(g_ballSim.livePos.y, BALL_getPeakHeight()); }
float headingOf(float x, float z) { return MATH_atan2(x, z); }
float facingOf(const AiPlayer* p) { return p->actor->heading; }

// The ball predicted to go out of play within 1 to `within` ticks of flight.
bool outOfPlayWithin(int32_t within) {
  const BallSim& b = g_ballSim;
  const int32_t out = b.ring.eventTick[BALL_EV_OUT];
  return out >= 0 && out - b.flightAge >= 1 && out - b.flightAge <= within;
}
bool goalWithinRing() { return g_ballSim.ring.eventTick[BALL_EV_GOAL] >= 0; }

// The body already plays the first touch of a trap move.
bool playsTrapInstance(const AiPlayer* p) {
  static const uint32_t kTrapInstanceId = Animation::SEQ_typeHash("TrapInstance");
  const Animation::MatchActor* a = ACTION_actor(p);
  const Animation::SequenceInstance* i = a != nullptr ? a->Pending().Get() : nullptr;
  return i != nullptr && i->TypeId() == kTrapInstanceId;
}

// The way the player wants the ball to go: his carrier view's wanted heading in a ball state, else his
// facing.
float wantedHeadingOf(AiPlayer* p) { return CARRIER_onBall(p) ? CARRIER_state(p)->wantedHeading : facingOf(p); }

float stridePhase(const AiPlayer* p) {
  const Animation::MatchActor* a = ACTION_actor(p);
  return a != nullptr ? a->movePhase : 0.0f;
}

// The player in his attacking third.
bool inAttackingThird(const AiPlayer* p) {
  return p->Position()->z * AiPlayer::GetAttackDirSign(p) > g_fieldGeometry.halfLength / 3.0f;
}

const ContactMove* record(int32_t id) { return id >= 0 && id < TRAP_MOVE_COUNT ? &g_trapMoves[id] : nullptr; }

bool tryIds(AiPlayer* p, std::initializer_list<int32_t> ids, bool checkDirection) {
  for (int32_t id : ids)
    if (TRAP_tryMove(p, id, checkDirection)) return true;
  return false;
}

// A pole group's clips are keyed by the height they meet the ball at for a player of standard height;
// the reach test stretches the window by the player's jump factor, so a ball's height is brought into
// the clips' frame the same way before a pole is picked.
float poleValue(AiPlayer* p, float ballHeight) { return ballHeight / PLAYER_jumpFactor(p); }

bool tryRunning(AiPlayer* p, int32_t family, int32_t index) {
  return TRAP_tryMove(p, family * TRAP_FAMILY_SIZE + index, true);
}

}  // namespace

void TRAP_initMoves() {
  for (int32_t i = 0; i < TRAP_MOVE_COUNT; ++i) {
    // A right-leg name has the left-leg name of the same move as its alternate.
    const char* name = g_trapMoveNames[i];
    char alternate[64] = {};
    const char* right = std::strstr(name, "RLEG");
    if (right != nullptr && std::strlen(name) < sizeof alternate) {
      std::strcpy(alternate, name);
      alternate[right - name] = 'L';
    }
    CONTACTMOVE_bind(name, &g_trapMoves[i], alternate[0] != '\0' ? alternate : nullptr);
  }
  // The tight traps take a ball down to the ground.
  for (int32_t id : {TM_S_TIGHT, TM_S_FT_TIGHT, TM_S_FOOT_0_CLOSE}) g_trapMoves[id].minBallHeight = 0.0f;
  TRAP_initContestTables();
}

void TRAP_clearMoves() {
  for (ContactMove& m : g_trapMoves) m = ContactMove{};
}

float TRAP_stumbleRate(int32_t rating) {
  switch (rating) {
    case 0: return kStumbleRatePoor.Get();
    case 1: return kStumbleRateAvg.Get();
    case 2: return kStumbleRateGood.Get();
    default: return kStumbleRateEx.Get();
  }
}

bool CONTACTMOVE_reachTest(AiPlayer* p, const ContactMove* m, bool ignoreHeights, ReachResult* out,
                           int32_t tickOffset) {
  if (p == nullptr || p->actor == nullptr || m == nullptr || m->contactEvent == nullptr) return false;
  const Animation::SequenceEvent* e = m->contactEvent;
  const int32_t frame = e->tick;
  Vec3 ball{};
  BALL_getFuturePos(frame + tickOffset, true, &ball);
  if (out != nullptr) out->ballHeight = ball.y;
  const Vec3 here = *p->Position();

  // The height window, stretched by the player's jump above head height; a move that would have him
  // turn his back on the ball cannot reach above 108.8 whatever its clip says.
  const float jump = PLAYER_jumpFactor(p);
  float top = m->maxBallHeight;
  const float toBall = ANGLE_headingXZ(&here, &g_ballSim.livePos);
  if (!m->footContact && absf(wrap(wantedHeadingOf(p) - toBall)) > 0.25f && top > 108.8f)
    top = 108.8f * jump;
  else if (top > 48.0f)
    top *= jump;
  float bottom = m->minBallHeight;
  if (bottom > 48.0f) bottom *= jump;
  if (!ignoreHeights && (ball.y > top || (ball.y < bottom && bottom > 8.0f))) return false;

  // Where the body will be and how it must move to put its root where the clip meets the ball.
  float s = PLAYER_bodySpeed(p);
  const float h = PLAYER_bodyMoveHeading(p);
  Vec3 pos = here;
  MATH_pointAtHeading(&here, static_cast<float>(tickOffset) * s, h, &pos);
  const float play = CONTACTMOVE_getPlayHeading(p, m);
  Vec3 root{};
  MATH_pointAtHeading(&ball, -static_cast<float>(e->ContactX()), play + e->ContactY(), &root);
  const float dx = root.x - pos.x, dz = root.z - pos.z;
  float vx = frame > 0 ? dx / static_cast<float>(frame) : 0.0f;
  float vz = frame > 0 ? dz / static_cast<float>(frame) : 0.0f;
  const float turnErr = wrap(play - facingOf(p));
  const float dist = std::sqrt(MATH_distSqXZ(&here, &g_ballSim.livePos));
  const bool trapping = playsTrapInstance(p);
  float headingErr = 0.0f, speedErr = 0.0f;

  if (!m->standingStart) {
    vx += m->startSpeed * MATH_sin(play + m->startMoveTurn);
    vz += m->startSpeed * MATH_cos(play + m->startMoveTurn);
    if (m->footContact && CARRIER_onBall(p) && CARRIER_state(p)->kickQueued && s > 7.0f) {
      const ActionCommandSlot* slot = ActionCommandSlot::Get(p);
      if (slot != nullptr && slot->active && slot->kind == 0) s = 7.0f;
    }
    const float len = std::sqrt(vx * vx + vz * vz);
    headingErr = wrap(headingOf(vx, vz) - h);
    speedErr = len - s;
    const float lenErr = absf(len - m->startSpeed);
    if (!m->footContact) {
      float tol = s < 3.5f ? 7.0f / 36.0f : 3.5f / 36.0f;
      if (dist < 48.0f)
        tol += 1.0f / 6.0f;
      else if (dist < 64.0f)
        tol += 1.0f / 9.0f;
      if (absf(turnErr) > 11.0f / 36.0f || lenErr > 4.5f || len > 10.5f || absf(headingErr) > tol ||
          speedErr < -4.0f || speedErr > 3.5f)
        return false;
    } else {
      float maxSpeedErr = s < 3.5f ? 3.5f : 3.25f;
      float headTol = s < 4.5f ? 7.0f / 36.0f : 3.5f / 36.0f;
      float turnTol = 11.0f / 36.0f;
      if (CARRIER_onBall(p) && CARRIER_state(p)->sprintOn) {
        headTol = 13.0f / 36.0f;
        turnTol = 15.0f / 36.0f;
      }
      float lenTol = 3.25f, maxLen = 10.5f;
      if (trapping) {
        headTol += 1.0f / 6.0f;
        if (ball.y <= 48.0f) {
          maxSpeedErr += 2.0f, lenTol = 5.25f, maxLen = 12.5f;
        } else {
          maxSpeedErr += 3.0f, lenTol = 6.25f, maxLen = 13.5f;
        }
      } else if (dist < 48.0f) {
        maxSpeedErr += 2.0f, lenTol = 5.25f, maxLen = 12.5f;
      } else if (dist < 56.0f) {
        maxSpeedErr += 1.5f, lenTol = 4.75f, maxLen = 12.0f;
      } else if (dist < 64.0f) {
        maxSpeedErr += 1.0f, lenTol = 4.25f, maxLen = 11.5f;
      }
      if (std::sqrt(dx * dx + dz * dz) > 80.0f || absf(turnErr) > turnTol || absf(headingErr) > headTol ||
          lenErr > lenTol || len > maxLen || speedErr < -4.0f || speedErr > maxSpeedErr)
        return false;
    }
  } else {
    if (absf(turnErr) > 0.25f) return false;
    const float len = std::sqrt(vx * vx + vz * vz);
    if (s > 3.0f) {
      headingErr = wrap(headingOf(vx, vz) - h);
      if (absf(headingErr) > 0.25f) return false;
    }
    const float limit = trapping ? (ball.y > 48.0f ? 8.0f : 6.0f) : 4.0f;
    if (len > limit) return false;
    speedErr = len;
  }
  if (out != nullptr) {
    out->headingError = headingErr;
    out->speedError = speedErr;
  }
  return true;
}

bool CONTACTMOVE_canReach(AiPlayer* player, const ContactMoveChoice* choice, bool ignoreHeights, float* outHeight) {
  ReachResult r{};
  const bool ok = choice != nullptr && CONTACTMOVE_reachTest(player, &choice->move, ignoreHeights, &r, 0);
  if (outHeight != nullptr) *outHeight = r.ballHeight;
  return ok;
}

void TRAP_classifyIncoming(AiPlayer* p, int32_t* outSide, int32_t* outKind) {
  int32_t side = 0, kind = 2;
  if (p != nullptr && p->actor != nullptr) {
    const float s = std::fmax(PLAYER_bodySpeed(p), 5.0f);
    const float d = wrap(ballTravelHeading() - PLAYER_bodyMoveHeading(p));
    if (absf(d) < 0.375f && ballSpeedXZ() >= s) {
      side = d < 0.0f ? 1 : 2;
      if (absf(d) < 1.0f / 12.0f) kind = d < 0.0f ? 0 : 1;
    }
  }
  if (outSide != nullptr) *outSide = side;
  if (outKind != nullptr) *outKind = kind;
}

Sequence* TRAP_pickGroupMember(const ContactMove* move, float wantedTurn, float phase, bool takeSpecial) {
  if (move == nullptr || move->sequence == nullptr || move->sequence->GetKind() != 7) return nullptr;
  const auto* g = static_cast<const Animation::SequenceGroup*>(move->sequence);
  Sequence* best = nullptr;
  float bestDiff = 0.125f;
  for (int32_t i = 0; i < g->memberCount; ++i) {
    Sequence* m = g->members[i];
    if (m == nullptr) continue;
    if (m->category == 5 && (m->flags & 0x100u) != 0) {
      if (takeSpecial) return m;
      continue;
    }
    const Animation::SequenceEvent* e = m->FindEvent(21);
    if (e == nullptr) continue;
    const float diff = absf(wrap(e->Float(0) - wantedTurn));
    if (diff < bestDiff) {
      bestDiff = diff;
      best = m;
    }
  }
  return best != nullptr ? SEQ_pickCompatibleVariantByAngle(best, phase) : nullptr;
}

bool TRAP_tryMove(AiPlayer* p, int32_t id, bool checkDirection) {
  const ContactMove* m = record(id);
  if (p == nullptr || m == nullptr || !CARRIER_onBall(p)) return false;
  BallCarrierState* s = CARRIER_state(p);
  const bool wasPending = s->pendingTrapMove == id + 1;
  if (s->pendingTrapMove != 0 && !wasPending) return false;
  ReachResult nowFit{};
  if (!CONTACTMOVE_reachTest(p, m, false, &nowFit, 0)) {
    // A held move that stopped fitting is dropped, not started.
    s->pendingTrapMove = 0;
    return false;
  }
  if (checkDirection && m->kind == CONTACTMOVE_POLE_GROUP) {
    const float wanted = s->firstTimeKick ? s->firstTimeHeading : s->wantedHeading;
    const auto* group = static_cast<const Animation::ContactPoleSequence*>(m->sequence);
    bool ok = false;
    if (group == nullptr || group->GetKind() != 3) return false;
    group->FindPole(poleValue(p, nowFit.ballHeight), wrap(wanted - CONTACTMOVE_getPlayHeading(p, m)), &ok);
    if (!ok) return false;
  }
  // A move that fits better a tick from now waits for it, once.
  if (p->actionState.phase != 5 && !wasPending) {
    ReachResult next{};
    if (CONTACTMOVE_reachTest(p, m, false, &next, 1) && absf(next.headingError) < absf(nowFit.headingError) &&
        absf(next.speedError) < absf(nowFit.speedError)) {
      s->pendingTrapMove = id + 1;
      return false;
    }
  }
  s->pendingTrapMove = 0;
  if (TRAP_ballBehindAndSlow(p)) {
    s->takenWithoutTrap = 1;
    AiPlayer::GainBallControl(p, 20);
    return false;
  }
  if (DRIBBLE_startQueuedKick(p)) return true;
  return TRAP_startMove(p, id);
}

void TRAP_steerPole(AiPlayer* p, Animation::ContactPoleInstance* pole, float play, const Vec3& contact) {
  if (p == nullptr || pole == nullptr || pole->Pole() == nullptr) return;
  // A header-like pole (column 6, flag 0x100) steers the ball an eighth of a turn off the play heading.
  if (pole->Pole()->category == 6 && (pole->Pole()->flags & 0x100u) != 0)
    pole->Retarget(pole->ContactValue(), play < 0.0f ? 0.125f : -0.125f);
  const BallCarrierState* s = CARRIER_state(p);
  if (!s->outOfPlayRisk) return;
  const float heading = wrap(play + pole->WantedHeading());
  const Vec3 ahead = along(g_ballSim.livePos, 480.0f, heading);
  if (FIELD_isOnPitch(&ahead, 0.0f)) return;
  const bool inAttackedArea = p->team != nullptr && FIELD_inTeamPenaltyArea(1 - p->team->side, &g_ballSim.livePos, 0.0f);
  if (inAttackedArea && absf(contact.x) >= 201.408f) return;
  if (absf(pole->WantedHeading()) <= 0.125f) return;
  // The touch would turn the ball out of play: the nearest of a quarter turn either side, straight on
  // and back whose touch stays on the pitch.
  const float reach = s->firstTimeKick ? 720.0f : 216.0f;
  float best = 0.0f, bestError = 2.0f;
  for (float turn : {0.25f, -0.25f, 0.0f, 0.5f}) {
    const float h = wrap(play + turn);
    const Vec3 to = along(contact, reach, h);
    const float error = absf(wrap(h - heading));
    if (FIELD_isOnPitch(&to, 0.0f) && error < bestError) {
      bestError = error;
      best = turn;
    }
  }
  if (bestError < 2.0f) pole->Retarget(pole->ContactValue(), best);
}

float TRAP_wantedTouchHeading(AiPlayer* p, const ContactMove* m, bool* outAlongLine) {
  if (outAlongLine != nullptr) *outAlongLine = false;
  if (p == nullptr || m == nullptr || !CARRIER_onBall(p)) return 0.0f;
  const BallCarrierState* s = CARRIER_state(p);
  if (s->firstTimeKick) {
    // A player of excellent control finds the clearest way within a sixteenth of a turn of the one asked.
    if (AiPlayer::GetAttributeRating(p, 5) == 3)
      return FREEDIR_Find(p, &g_ballSim.livePos, s->firstTimeHeading, -1.0f / 16.0f, 1.0f / 16.0f, s->firstTimeHeading,
                          nullptr);
    return s->firstTimeHeading;
  }
  if (m->kind == CONTACTMOVE_POLE_GROUP && m->startSpeed > 8.0f && ballSpeedXZ() > 9.0f) {
    // A fast ball met at full speed is taken along its line.
    if (outAlongLine != nullptr) *outAlongLine = true;
    return CONTACTMOVE_getPlayHeading(p, m);
  }
  return TRAP_limitHeadingAtEdges(s->wantedHeading, p);
}

bool TRAP_startMove(AiPlayer* p, int32_t id) {
  const ContactMove* m = record(id);
  if (p == nullptr || m == nullptr || m->sequence == nullptr || m->contactEvent == nullptr || !CARRIER_onBall(p)) return false;
  BallCarrierState* s = CARRIER_state(p);
  bool alongLine = false;
  const float wanted = TRAP_wantedTouchHeading(p, m, &alongLine);
  const float play = CONTACTMOVE_getPlayHeading(p, m);
  float turn = wrap(wanted - play);
  const float phase = stridePhase(p);

  Sequence* clip = m->sequence;
  if (m->kind == CONTACTMOVE_POLE_GROUP) {
    if (m->alternate != nullptr && absf(SEQ_headingDifference(phase, m->startPhase)) > 0.125f) clip = m->alternate;
  } else if (m->kind == CONTACTMOVE_GROUP_MEMBER) {
    if (absf(turn) > 4.0f / 9.0f) {
      // Turning the ball round into a close opponent's side is turned the other way.
      const int32_t side = TRAP_nearestOpponentSide(p, play);
      if (side != 0 && (side > 0) == (turn > 0.0f)) turn = -turn;
    }
    const bool slowStand = s->wantedSpeed < 1.0f && !s->firstTimeKick && !s->sprintOn;
    clip = TRAP_pickGroupMember(m, turn, phase, slowStand);
    if (clip == nullptr) return false;
  }

  const int32_t frame = m->contactEvent->tick;
  if (CARRIER_claimBall(p, now() + frame)) return false;

  Vec3 ball{}, root{};
  BALL_getFuturePos(frame, true, &ball);
  MATH_pointAtHeading(&ball, -static_cast<float>(m->contactEvent->ContactX()), play + m->contactEvent->ContactY(),
                      &root);
  root.y = 0.0f;

  // Close control keeps the touch short: the ball taken along its line, a sprint, or a gentle stick;
  // the sidestep traps and the standing close trap are tight.
  const bool closeControl = alongLine || s->sprintOn || (!AiPlayer::IsPadInput11Active(p) && AiPlayer::GetStickMagnitude(p) < 0.5f);
  const bool tightTrap = id == TM_SSL_FOOT_CP || id == TM_SSL_FOOT_TIGHT || id == TM_SSR_FOOT_CP || id == TM_SSR_FOOT_TIGHT ||
                         id == TM_0SP_CLOSE;

  // The clip: a pole group picks its pole for the ball's height and the wanted turn; the others play
  // their sequence as it is. The trap instance around it takes the first touch at the contact frame.
  // What the body meets the ball with is the pole's member for the ball's height, else the clip.
  const Sequence* played = clip;
  if (Animation::MatchActor* a = ACTION_actor(p)) {
    Animation::InstanceRef made;
    if (clip->GetKind() == 3) {
      Animation::SEQ_makeInstance<Animation::ContactPoleInstance>(
          &made, static_cast<Animation::ContactPoleSequence*>(clip), poleValue(p, ball.y), turn, 1.0f, 0.0f,
          false);
      if (made) {
        auto* pole = static_cast<Animation::ContactPoleInstance*>(made.Get());
        TRAP_steerPole(p, pole, play, root);
        if (pole->Pole() != nullptr)
          if (const Sequence* member = pole->Pole()->NearestMember(pole->ContactValue())) played = member;
      }
    } else if (clip->GetKind() == 1) {
      Animation::SEQ_makeInstance<Animation::CannedSequenceInstance>(
          &made, static_cast<Animation::CannedSequence*>(clip), 1.0f, 0.0f, false);
    }
    Animation::InstanceRef trap;
    // An exhausted pool leaves the body's animation: the trap is not started.
    if (!made || !TRAP_createInstance(&trap, p, made.Get(), clip, true, s->firstTimeKick != 0, s->firstTimePower,
                                      closeControl, tightTrap))
      return false;
    float dx = 0.0f, dz = 0.0f;
    Vec3 aligned{};
    PLAYER_alignToFutureBall(p, &aligned, &dx, &dz, static_cast<float>(frame), 1);
    a->Play(trap, play, static_cast<float>(clip->motion.blendTicks), &TRAP_onTrapEnd, p, 0, clip->motion.blendCurve, 0);
    ++g_trapCounts.traps;
  }

  s->moveContactTick = now() + frame;
  s->pendingTrapMove = 0;
  s->trapMoveStarted = 1;
  p->contact.lastTouchSerial = g_ballSim.flightSerial;
  BALL_scheduleTouch(p, s->moveContactTick, &root);
  s->touchTick = s->moveContactTick;
  s->touchPoint = root;
  s->touchSerial = g_ballSim.flightSerial;
  // Announced once his touch is scheduled, which makes him the last toucher: the move is his, heard by
  // his opponents' markers, not the passer's or that of an opponent the ball came off.
  CARRIER_announceMove(frame, 1.0f);

  // A sharp first-time turn may come off as a stumble.
  p->actionState.phase = 0;
  if (s->firstTimeKick && m->kind == CONTACTMOVE_POLE_GROUP) {
    const Animation::SequenceEvent* dir = played->FindEvent(21);
    const AiPlayer* o = PLAYER_findNearestOpponent(p);
    if (dir != nullptr && absf(dir->Float(0)) > 5.0f / 18.0f) {
      const float draw = static_cast<float>(SIMRAND_get()) / 65535.0f;
      const bool close = o != nullptr && o->actor != nullptr &&
                         MATH_approxDist2D(o->Position()->x - p->Position()->x, o->Position()->z - p->Position()->z) <
                             48.0f;
      if (draw < TRAP_stumbleRate(AiPlayer::GetAttributeRating(p, 5)) && close) {
        s->moveContactTick += 15;
        p->actionState.phase = 8;
      }
    }
  }
  p->actionState.ticksInState = 0;
  if (s->contestingPlayer >= 0) {
    const int32_t c = s->contestingPlayer;
    STRIKE_resolveContest(PLAYER_byCode(c));
  }
  s->trapCommitted = 1;
  return true;
}

// ---------------------------------------------------------------------------------------------------
// The choice orders

bool TRAP_chooseOverheadMove(AiPlayer* p, float rel) {
  if (p == nullptr || p->actor == nullptr) return false;
  if (absf(wrap(ballTravelHeading() - facingOf(p))) > 0.125f) return false;
  if (ballTopHeight() < 8.0f || ballSpeedXZ() < PLAYER_bodySpeed(p)) return false;
  const bool right = rel <= 0.0f;
  const int32_t slow = right ? TM_OVERHEAD_7SP_R : TM_OVERHEAD_7SP_L;
  const int32_t fast = right ? TM_OVERHEAD_9SP_R : TM_OVERHEAD_9SP_L;
  return PLAYER_bodySpeed(p) <= 8.0f ? tryIds(p, {slow, fast}, true) : tryIds(p, {fast, slow}, true);
}

bool TRAP_trySlideTackle(AiPlayer* p) {
  if (p == nullptr || p->actor == nullptr || p->role == 0 || !inAttackingThird(p)) return false;
  if (!outOfPlayWithin(30) || !goalWithinRing()) return false;
  const float rel = wrap(AiPlayer::GetHeadingToBall(p) - facingOf(p));
  const char* name = nullptr;
  bool mirror = false;
  if (rel > 0.0f && rel < 1.0f / 6.0f) {
    name = "SLIDETACKLE_180L";
  } else if (rel < 0.0f && rel > -1.0f / 6.0f) {
    name = "SLIDETACKLE_0L";
    mirror = true;
  } else if (rel < -1.0f / 6.0f && rel > -1.0f / 3.0f) {
    name = "SLIDETACKLE_90L";
  }
  Animation::SequenceBank* bank = Animation::g_globalSequenceBank;
  Sequence* clip = name != nullptr && bank != nullptr ? bank->FindByName(name) : nullptr;
  Animation::MatchActor* a = ACTION_actor(p);
  if (clip == nullptr || a == nullptr) return false;
  a->PlayClip(clip, facingOf(p), 1.0f, 0.0f, static_cast<float>(clip->motion.blendTicks), mirror, nullptr, nullptr, 0,
              clip->motion.blendCurve, 0);
  if (p->actionState.phase != 0) {
    p->actionState.phase = 0;
    p->actionState.ticksInState = 0;
  }
  return true;
}

bool TRAP_trySlidingTrap(AiPlayer* p, int32_t side) {
  const BallSim& b = g_ballSim;
  if (p == nullptr || p->actor == nullptr || p->team == nullptr || b.kicker == nullptr) return false;
  const AiPlayer* o = PLAYER_findNearestOpponent(p);
  const float oppDist = o != nullptr && o->actor != nullptr ? std::sqrt(MATH_distSqXZ(o->Position(), p->Position()))
                                                            : 1e9f;
  const Vec3* at = p->Position();
  const int32_t ownEnd = p->team->side;
  bool allowed = false;
  if (b.kicker->team == p->team && outOfPlayWithin(20)) {
    allowed = inAttackingThird(p) && !FIELD_inTeamGoalArea(1 - ownEnd, at) ? oppDist > 192.0f
                                                                            : !FIELD_inTeamGoalArea(ownEnd, at);
  } else if ((side == 1 || side == 2) && b.kicker->team != p->team) {
    const float limit =
        inAttackingThird(p) && absf(at->z) > 1440.0f ? 480.0f : 288.0f;
    const AiTeam* opp = p->team->opponent;
    const bool carrier = opp != nullptr && TEAM_getPlayerWithBallAtFeet(const_cast<AiTeam*>(opp)) != nullptr;
    allowed = carrier && oppDist > limit && std::sqrt(MATH_distSqXZ(at, &b.livePos)) > 288.0f;
  }
  const bool forced = outOfPlayWithin(20) && goalWithinRing() && inAttackingThird(p);
  if (!allowed && !forced) return false;
  if (DRIBBLE_trySlidingPass(p)) return true;
  return TRAP_tryMove(p, TM_SLIDING + (side >= 0 && side <= 2 ? side : 0), true);
}

bool TRAP_chooseRunningMove(AiPlayer* p, int32_t side, int32_t kind, int32_t firstTime, bool risk) {
  const int32_t i = side * 2 + firstTime;
  const float speed = PLAYER_bodySpeed(p);
  const int32_t k = kind == 1 ? 1 : 0;
  if (speed > 8.0f) {
    if (kind == 2) {
      if (TRAP_trySlidingTrap(p, side)) return true;
    } else if (tryIds(p, {TM_BEHIND_9SP_L + k, TM_BEHIND_7SP_L + k}, true)) {
      return true;
    }
    if (TRAP_trySlideTackle(p)) return true;
    if (!(risk && ballSpeedXZ() >= 6.0f) && tryRunning(p, TRAPFAM_FOOT_9SP, i)) return true;
    return tryRunning(p, TRAPFAM_FOOT_7SP, i);
  }
  if (speed > 5.0f) {
    if (kind != 2 && tryIds(p, {TM_BEHIND_7SP_L + k, TM_BEHIND_9SP_L + k}, true)) return true;
    if (TRAP_trySlideTackle(p)) return true;
    return tryRunning(p, TRAPFAM_FOOT_7SP, i) || tryRunning(p, TRAPFAM_FOOT_3SP, i);
  }
  if (TRAP_trySlideTackle(p)) return true;
  return tryRunning(p, TRAPFAM_FOOT_3SP, i) || tryRunning(p, TRAPFAM_FOOT_7SP, i);
}

bool TRAP_chooseStandingMove(AiPlayer* p, int32_t firstTime) {
  return tryIds(p, {firstTime ? TM_0SP_FT_FOOT : TM_0SP_FOOT, TRAP_runningId(TRAPFAM_FOOT_3SP, 0, firstTime), TM_SSL_FOOT,
                    TM_SSL_CLOSE_FOOT, TM_SSR_FOOT, TM_SSR_CLOSE_FOOT},
                true);
}

bool TRAP_chooseMove(BallCarrierState* block, AiPlayer* p) {
  if (block == nullptr || p == nullptr || p->actor == nullptr) return false;
  // An intercept takes the ball without a trap move, once.
  if (block->receiveMode == 2 && !block->receiveModeVisited) {
    block->receiveModeVisited = 1;
    block->takenWithoutTrap = 1;
    block->contestingPlayer = -1;
    AiPlayer::GainBallControl(p, 20);
    return false;
  }
  // A fast ball met with an aligned receive: asked for by the receive's starter, or a ball he can take
  // in his stride. One that finds no receive to play is trapped as any other.
  if (block->receiveMode == 1 && ballSpeedXZ() > 6.0f) return TRAP_startCannedReceive(p);
  if (!block->firstTimeKick && !block->takenWithoutTrap && TRAP_canTakeInStride(p, block->wantedHeading) &&
      TRAP_startCannedReceive(p))
    return true;
  if (TRAP_isBallLineBlocked(p)) return false;
  Vec3 ahead{};
  BALL_getFuturePos(8, true, &ahead);
  const float dist8 = std::sqrt(MATH_distSqXZ(p->Position(), &ahead));
  // Near his own goal under pressure he clears it: the queued clearance is struck by the steps below.
  KEEPER_tryClearance(p);
  block->pendingTrapMove = 0;
  const int32_t firstTime = block->firstTimeKick ? 1 : 0;
  const float speed = PLAYER_bodySpeed(p);
  bool standing = false;
  if (speed < 3.0f) {
    if (speed > 1.0f && DRIBBLE_startQueuedKick(p)) return true;
    // Standing, a queued kick meets the ball first time.
    if (speed <= 1.0f && (ballTopHeight() > 48.0f ? DRIBBLE_chooseAnticipation(p) : DRIBBLE_tryFirstTimeAnticipation(p)))
      return true;
    if (dist8 > 240.0f) return false;
    const int32_t first = block->wantedSpeed < 1.0f && !firstTime && !block->sprintOn ? TM_0SP_DEAD
                          : firstTime                                                ? TM_0SP_FT_CLOSE
                                                                                     : TM_0SP_CLOSE;
    if (TRAP_tryMove(p, first, true) || TRAP_chooseStandingMove(p, firstTime)) return true;
    standing = true;
  } else {
    if (DRIBBLE_startQueuedKick(p)) return true;
    if (dist8 > 240.0f) return false;
    const int32_t style = AiPlayer::GetMoveStyle(p);
    const AiPlayer* o = PLAYER_findNearestOpponent(p);
    bool running = style == 0;
    if (style == 0 && o != nullptr && o->actor != nullptr &&
        absf(wrap(ANGLE_headingXZ(o->Position(), &ahead) - ANGLE_headingXZ(o->Position(), p->Position()))) >
            1.0f / 3.0f)
      return false;
    if (style == 1 && TRAP_tryMove(p, TM_BP, true)) return true;
    if (style == 2 && tryIds(p, {TM_SSL_CHEST, TM_SSL_FOOT, TM_SSL_CLOSE_FOOT, TM_SSL_FOOT_CP, TM_SSL_FOOT_TIGHT}, true))
      return true;
    if (style == 3 && tryIds(p, {TM_SSR_CHEST, TM_SSR_FOOT, TM_SSR_CLOSE_FOOT, TM_SSR_FOOT_CP, TM_SSR_FOOT_TIGHT}, true))
      return true;
    if (running) {
      int32_t side = 0, kind = 2;
      TRAP_classifyIncoming(p, &side, &kind);
      // Near a touch line a lifted ball is always chased, never taken across the body.
      if (side != 0 && g_fieldGeometry.halfWidth - absf(p->Position()->x) < 480.0f && g_ballSim.livePos.y > 8.0f)
        side = 0;
      if (TRAP_chooseOverheadMove(p, wrap(AiPlayer::GetHeadingToBall(p) - facingOf(p)))) return true;
      const int32_t i = side * 2 + firstTime;
      if (kind == 2 && BALL_getPeakHeight() > 8.0f) {
        int32_t order[4] = {TRAPFAM_LEG_3SP, TRAPFAM_CLOSE_3SP, TRAPFAM_LEG_7SP, TRAPFAM_CLOSE_7SP};
        int32_t n = 4;
        if (speed > 8.0f) {
          const bool fast = AiPlayer::IsPadInput11Active(p) && !block->outOfPlayRisk;
          order[0] = fast ? TRAPFAM_LEG_9SP : TRAPFAM_LEG_7SP;
          order[1] = fast ? TRAPFAM_CLOSE_9SP : TRAPFAM_CLOSE_7SP;
          n = 2;
        } else if (speed > 5.0f) {
          order[0] = TRAPFAM_LEG_7SP, order[1] = TRAPFAM_CLOSE_7SP, order[2] = TRAPFAM_LEG_3SP,
          order[3] = TRAPFAM_CLOSE_3SP;
        }
        for (int32_t j = 0; j < n; ++j)
          if (tryRunning(p, order[j], i)) return true;
      }
      if (TRAP_chooseRunningMove(p, side, kind, firstTime, block->outOfPlayRisk != 0)) return true;
    }
  }
  // The tight traps, last: a slow ball only from a standing player whose ball drops from height.
  if (ballSpeedXZ() <= 10.0f && !(standing && BALL_getPeakHeight() > 32.0f)) return false;
  return tryIds(p, {firstTime ? TM_S_FT_TIGHT : TM_S_TIGHT, TM_S_FOOT_0_CLOSE}, true);
}
