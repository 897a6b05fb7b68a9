/*
 * Turns the ball carrier's movement, along with play events, cues and timers, into commentary sent
 * through AiAUDIO_say. AiAUDIO_evaluateplay starts a run when the holder changes; on later
 * evaluations evaluateSameHolder gathers bits in the run's flags and kind, and sendRun sends them
 * when they differ from the last sent. Event handlers store their facts in g_aiAudio for timers to
 * read later, so a newer event can replace them first. Said marks and tick stamps there hold back
 * repeats. The lull remarks depend on AiAUDIO_initcrowdtimes having run in period 0, which sets
 * the period length and chances.
 */
#include "audio/game/play_evaluation.h"

#include <cmath>
#include <cstring>

#include "audio/game/audio_system.h"
#include "audio/game/director.h"
#include "audio/game/flag_words.h"
#include "audio/game/tournament_context.h"
#include "audio/game/triggers.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/ball/field.h"
#include "match/core/geometry.h"
#include "match/core/match_events.h"
#include "match/players/players.h"
#include "match/squads/subs.h"
#include "match/squads/team_sheet.h"
#include "presentation/interface.h"
#include "shell/language/language.h"

namespace {

// The press remark's chance in percent.
constexpr int32_t kPressChance = 30;


int32_t now() { return g_aiEngine.matchTick; }
bool inPlay() { return g_aiEngine.gameState == AI_GS_IN_PLAY; }
AiAudioRun& run() { return g_aiAudio.run; }
const FieldGeometry& field() { return g_fieldGeometry; }

// Once-per-match marks of the lull and the remarks that feed it.
enum : uint32_t {
  ONCE_EXTRA_512 = 1u << 0,
  ONCE_EXTRA_800 = 1u << 1,
  ONCE_EXTRA_400 = 1u << 2,
  ONCE_EARLY_GOAL = 1u << 3,
  ONCE_TEAM = 1u << 4,
  ONCE_LATE_80 = 1u << 5,
  ONCE_LATE_100 = 1u << 6,
  ONCE_HOME_2000 = 1u << 7,
  ONCE_1000 = 1u << 8,
  ONCE_CHATTER_1 = 1u << 9,
  ONCE_CHATTER_2 = 1u << 10,
  ONCE_CHATTER_4 = 1u << 11,
  ONCE_CHATTER_8 = 1u << 12,
  ONCE_TIRED = 1u << 13,
  ONCE_RUN_131 = 1u << 14,
  // remarkedB: the remarks the lull's crowd chatter follows.
  SEEN_PRESS = 1u << 0,
  SEEN_NO_SUBS = 1u << 1,
  SEEN_ATTITUDE = 1u << 2,
};

AiPlayer* nearestOpponentToBall(const AiPlayer* p) {
  if (!p || !p->team || !p->team->opponent) return nullptr;
  return TEAM_findNearestToBall(p->team->opponent->index, 0);
}

float distTo(const AiPlayer* a, const AiPlayer* b) {
  return AiAUDIO_distance(AiAUDIO_position(a), AiAUDIO_position(b));
}

// Compares distance from the halfway line with that of the last evaluation, so moving towards
// either goal counts. Callers add a check on the third to fix the direction.
bool advancing(const AiPlayer* p, float z) {
  return std::fabs(z) > std::fabs(run().lastZ) && GetPlayerAnimValue(p) > 4.0f;
}

// Maps the score, seen from the given team, to one bit: 0-0 gives 8 and any other draw 1. Leading
// 3-1 is a difference of 2 and gives 16, while trailing 1-2 gives 4.
int32_t scoreWordFor(int32_t team) {
  const int32_t g = AiAUDIO_goals(team), o = AiAUDIO_goals(1 - team);
  if (g == 0 && o == 0) return 8;
  const int32_t d = g - o;
  if (d == 0) return 1;
  if (d == 1) return 32;
  if (d == -1) return 4;
  return d >= 2 ? 16 : 2;
}

void startRun(AiPlayer* p) {
  AiAudioRun& r = run();
  // Must be read before r.holder is overwritten. A pass between teammates keeps zoneTicks, so time
  // in a zone adds up over several carriers; a change of team or a keeper taking the ball restarts
  // it.
  const bool teamChanged = !r.holder || r.holder->team != p->team;
  if (teamChanged || AiAUDIO_iskeeper(p)) r.zoneTicks = 0;
  AiPlayer* solo = r.soloRunner;
  r.previousHolder = r.holder;
  r.holder = p;
  const Vec3* at = AiAUDIO_position(p);
  r.startZ = at ? int32_t(at->z) : 0;
  r.lastZ = at ? at->z : 0.0f;
  r.ticks = 0;
  r.wideEntryZ = 0;
  r.standingTicks = 0;
  // Re-arms the remarks allowed once a run. The late-period and tired marks are left out on
  // purpose of their scope: they last until AiAUDIO_resetplayflags.
  r.touchline = r.crossSaid = r.breakoutSaid = r.longCarrySaid = r.longRunSaid = r.beatenSaid = r.throughSaid =
      r.kindSaid = r.handled = r.holdingSaid = r.insideArmed = 0;
  r.flags = r.kind = r.sentFlags = r.sentKind = 0;
  r.throughRunner = r.defenderRunner = r.keeperRunner = r.soloRunner = nullptr;
  r.previousSolo = solo;
}

void sendRun(AiAudioRun& r) {
  // Bits build up during a run, so a later send repeats the earlier ones: after 0x400 has gone
  // out, adding 8 sends 0x408. Unchanged words fall through to the late-match remark below.
  if ((r.flags || r.kind) && (r.flags != r.sentFlags || r.kind != r.sentKind)) {
    AiAUDIO_say(102, 2, r.flags, r.kind);
    r.sentFlags = r.flags;
    r.sentKind = r.kind;
    return;
  }
  AiAudioContext& c = g_aiAudio;
  const int32_t minute = AiAUDIO_matchminute();
  if (!(c.remarkedA & ONCE_RUN_131) && minute > 75 && minute <= 85 && r.ticks > 50) {
    c.remarkedA |= ONCE_RUN_131;
    const int32_t team = AiAUDIO_teamof(r.holder);
    const int32_t lead = AiAUDIO_leadingteam();
    // A leading team of 2 means the score is level and sends 4; otherwise the carrier's side sends
    // 1 when ahead and 2 when behind.
    AiAUDIO_say(131, 2, AiAUDIO_competitionflags(), lead == 2 ? 4 : lead == team ? 1 : 2);
  }
}

// The carrier's steps a. to n.; true when a step ends the evaluation for this tick.
bool evaluateSameHolder(AiPlayer* p, const Vec3& at, bool closed, bool near, AiPlayer* n) {
  AiAudioContext& c = g_aiAudio;
  AiAudioRun& r = run();
  const FieldGeometry& f = field();
  const int32_t team = AiAUDIO_teamof(p);
  // The steps below read 0 as the attacking third, 1 as the carrier's own and 2 as the middle.
  const int32_t third = AiAUDIO_playerthird(p);
  const bool inArea = FIELD_inPenaltyArea(&at);
  // a.
  r.ticks += AiAUDIO_tickstep();
  // Net distance along the pitch since the run began, not the path covered: running forward and
  // back again brings it down to zero.
  const float length = std::fabs(float(r.startZ) - at.z);
  const bool adv = advancing(p, at.z);
  if (std::fabs(at.x) > 1056.0f) {
    // Keeps the z at which the carrier first went wide, and 0 stands for not being wide. Coming
    // back inside 1056 clears it, so the wide-run tests measure one unbroken spell on the flank.
    if (r.wideEntryZ == 0) r.wideEntryZ = int32_t(at.z);
  } else {
    r.wideEntryZ = 0;
  }
  const float speed = p->actor ? std::sqrt(p->actor->velocity.x * p->actor->velocity.x + p->actor->velocity.z * p->actor->velocity.z) : 0.0f;
  r.standingTicks = speed <= 3.0f ? r.standingTicks + AiAUDIO_tickstep() : 0;
  // b. late in the second half, once a period.
  if (!r.latePeriodSaid && now() - r.lateRemarkTick > 2250 && g_aiEngine.clock.currentPeriod == 1 &&
      AiAUDIO_periodclock() < 2640 && AiAUDIO_matchminute() > 69 && third == 2 && !closed && r.standingTicks < 100 &&
      r.ticks > 49) {
    // Outlives the run, as startRun leaves it set; the tick stamp adds a gap of more than 2250
    // ticks between two such remarks.
    r.latePeriodSaid = 1;
    r.lateRemarkTick = now();
    AiAUDIO_say(29, 4, scoreWordFor(team), 0, 0, AiAUDIO_teamflagsC(team));
  }
  // c. beaten defenders.
  if (r.ticks > 100 && third == 0 && std::fabs(at.x) < f.halfWidth * 0.5f && !r.throughSaid && !r.keeperRunner) {
    // Results 4 to 6 mean an outfield opponent was passed, and defenderRunner lets the first of
    // them count for the run. Results 9 and 10 mean the keeper was passed and end this step by
    // setting keeperRunner; 10 also sets throughSaid, which stops the through lines in
    // AiAUDIO_evaluateplay.
    switch (AiAUDIO_classifyrun(p)) {
      case 4: if (!r.defenderRunner) { r.flags |= 1; r.defenderRunner = p; } break;
      case 5: if (!r.defenderRunner) { r.flags |= 0x2001; r.defenderRunner = p; } break;
      case 6: if (!r.defenderRunner) { r.flags |= 0x101; r.defenderRunner = p; } break;
      case 9: r.flags |= 512; r.keeperRunner = p; break;
      case 10: r.flags |= 768; r.keeperRunner = p; r.throughSaid = 1; break;
      default: break;
    }
  }
  // d. through on goal, once a run.
  if (r.ticks > 50 && !(r.flags & 0x800) && std::fabs(at.x) < f.halfWidth * 0.5f && p->team && p->team->opponent) {
    const int32_t opp = p->team->opponent->index;
    const AiPlayer* keeper = p->team->opponent->goalkeeper;
    // Finds the nearest outfield opponent on the goal side, then looks for a second one with the
    // keeper and the first left out. The flag is raised when there is exactly one: with none,
    // first is null and the step does nothing.
    AiPlayer* first = AiAUDIO_findgoalside(opp, keeper, nullptr, 1, 50);
    if (first && !AiAUDIO_findgoalside(opp, first, keeper, 8, 80)) r.flags |= 0x800;
  }
  // e. cutting inside from the touchline on the positive-x side.
  if (at.x >= f.halfWidth - 48.0f) r.insideArmed = 1;
  else if (r.insideArmed && at.x < f.halfWidth - 96.0f) {
    r.flags |= 0x10000;
    r.insideArmed = 0;
  }
  // f. cross chance.
  if (!r.crossSaid && r.ticks > 50 && third == 0 && std::fabs(at.z) > f.halfLength * 0.75f && std::fabs(at.x) > 1056.0f) {
    for (int32_t i = 0; p->team && i < TEAM_countedPlayers(p->team); ++i) {
      const AiPlayer* m = p->team->players[i];
      // The attacking-third test is needed beside the area test, which by itself does not tell the
      // two penalty areas apart here.
      if (m && m != p && AiAUDIO_inattackingthird(m) && AiAUDIO_inpenaltyarea(m)) {
        r.crossSaid = 1;
        AiAUDIO_say(99, 0);
        break;
      }
    }
  }
  // g. breakout.
  if (!r.breakoutSaid && r.ticks > 100 && third == 1 && adv && closed && !inArea) {
    r.breakoutSaid = 1;
    r.flags |= 0x80000;
  }
  // h. long carry.
  if (!r.longCarrySaid && r.ticks > 150 && !inArea && adv && !r.throughRunner) {
    if (closed) {
      // Stays negative when no covering opponent is found, so the test for more than 320 units
      // below fails.
      float d = -1.0f;
      if (n && p->team) {
        const AiPlayer* cover = TEAM_findNearestPlayer(AiAUDIO_position(n), n->team ? n->team->index : 0, SKIP_NOBODY, nullptr);
        // The search starts from n's own position and can return n himself, so it is repeated
        // without him to get the distance to the next defender.
        if (cover == n && n->team) cover = TEAM_findNearestFreeExcept(AiAUDIO_position(n), n->team->index, SKIP_NOBODY, -1, false);
        if (cover) d = distTo(p, cover);
      }
      if (third == 0 && r.wideEntryZ && std::fabs(float(r.wideEntryZ) - at.z) > 1119.0f && d > 320.0f) {
        r.flags |= 0x100000;
        r.longCarrySaid = 1;
      } else if (third != 1 && AiAUDIO_chance(15)) {
        // Until it succeeds, the 15 percent draw is repeated on each evaluation that gets here, so
        // a long closed carry becomes ever more likely to be remarked.
        r.flags |= 0x200000;
        r.longCarrySaid = 1;
      }
    } else if (third == 0) {
      // The longest run is tested first. A carry of 1500 units that has not stayed wide matches
      // neither of the first two cases and waits until the run passes 200 ticks, when it raises
      // 16.
      if (length >= 1920.0f) {
        r.soloRunner = p;
        r.flags |= 0x40;
        r.longCarrySaid = 1;
      } else if (r.wideEntryZ && std::fabs(float(r.wideEntryZ) - at.z) > 1119.0f) {
        r.flags |= 0x20000;
        r.longCarrySaid = 1;
      } else if (length > 1119.0f && r.ticks > 200) {
        r.flags |= 16;
        r.longCarrySaid = 1;
      }
      // The count takes in the carrier himself. This bit leaves longCarrySaid alone, so it can
      // come up before the carry itself is remarked.
      int32_t forward = 0;
      for (int32_t i = 0; p->team && i < TEAM_countedPlayers(p->team); ++i)
        if (AiAUDIO_inattackingthird(p->team->players[i])) ++forward;
      if (forward >= 7) r.flags |= 128;
    }
  }
  // i. holding the ball.
  if (r.ticks > 750 && AiAUDIO_inownhalf(p) && r.standingTicks < 250 && !closed && !r.holdingSaid) {
    r.holdingSaid = 1;
    r.flags |= 0x400;
  }
  if (r.standingTicks > 750 && r.standingTicks < 1000) {
    r.flags |= 0x1000;
    // Falls back to 20 rather than 0. That is under the limit of 100 in steps b and j, so a long
    // stand does not go on blocking them.
    r.standingTicks = 20;
  }
  // j. long run.
  if (!r.longRunSaid && r.ticks > 400 && third == 2 && r.standingTicks < 100 && !closed) {
    r.longRunSaid = 1;
    r.flags |= 8;
  }
  // k. an injured carrier, once per player.
  AiAudioPlayerRecord* rec = AiAUDIO_playerrecord(p);
  if (p->injured && third != 1 && !inArea && r.ticks > 50 && rec && !(rec->runSaid & 2)) {
    rec->runSaid |= 2;
    r.flags |= 0x20;
  }
  // l. run kind.
  if (!r.kindSaid && r.ticks >= 150 && r.ticks <= 200 && r.zoneTicks >= 450 && r.zoneTicks <= 600 && !closed) {
    // The two windows together ask for a team spell, not a solo one: 160 ticks in this run with
    // 500 in the zone means about 340 came from teammates before him. The kind is 1 in the own
    // third, 2 in the rest of the own half and 4 beyond it.
    r.kindSaid = 1;
    if (third != 0 || inArea)
      r.kind = third == 1 ? 1 : AiAUDIO_inownhalf(p) ? 2 : 4;
    else
      r.kind = 4;
  }
  // m. into a penalty area.
  const int32_t prev = g_aiEngine.previousGameState;
  AiPlayer* o = r.previousHolder;
  if (inArea && prev != 2 && prev != 5 && o && r.freeTicksBefore <= 150 && !r.handled && !r.throughRunner) {
    if (third == 0) {
      // Within the first 25 ticks the ball counts as having just arrived, so the line is about the
      // delivery. Later it is about the carrier, if he is still short of the last 288 units or
      // took the ball from the kicker.
      if (r.ticks <= 25) {
        if (AiAUDIO_checkcross(p, o)) r.handled = 1;
      } else if ((std::fabs(at.z) < f.halfLength - 288.0f && r.ticks > 24) || o == c.kicker) {
        r.handled = 1;
        r.flags = r.kind = r.sentFlags = r.sentKind = 0;
        AiAUDIO_say(115, 0);
      }
    } else if (third == 1 && r.ticks <= 25 && o == c.kicker) {
      // AiAUDIO_checkcross fails when the previous holder is an opponent, so a defender who wins
      // the ball under pressure goes on to the next case.
      if (AiAUDIO_checkcross(p, o)) {
        r.handled = 1;
      } else if (closed) {
        r.handled = 1;
        if (AiAUDIO_chance(25) && o->team != p->team) {
          int32_t w = 0x24000;
          if (c.foulGiven && c.foulGivenTeam != team) {
            // Equals 0x24000 with 0x100000 added. Clearing foulGiven uses the foul up, so one foul
            // colours one line.
            w = 0x124000;
            c.foulGiven = 0;
          }
          AiAUDIO_say(1, 5, 1, w, AiAUDIO_speechname(p), 0, 0);
        } else {
          // Zeroing the sent words makes sendRun speak again even if 2 was the last word sent.
          r.sentFlags = r.sentKind = 0;
          r.kind = 0;
          r.flags = 2;
        }
      }
    }
  }
  // n. a tired player, once a period.
  if (!r.tiredSaid && g_aiEngine.clock.currentPeriod == 1 && r.ticks > 150 && p->stamina < 0.4f &&
      SUBS_getRemaining(AiAUDIO_userteam()) > 0) {
    // The mark is shared by both teams' carriers, while the substitutions checked are those of the
    // user's team.
    r.tiredSaid = 1;
    AiAUDIO_say(113, 0);
  }
  (void)near;
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Goal-side search and run classification

AiPlayer* AiAUDIO_findgoalside(int32_t team, const AiPlayer* exceptA, const AiPlayer* exceptB, int32_t radius,
                               int32_t angle) {
  const AiTeam* t = TEAM_get(team);
  if (!t) return nullptr;
  const Vec3& b = g_ballSim.livePos;
  const Vec3 goal{0.0f, 0.0f, t->side == 0 ? -field().halfLength : field().halfLength};
  // A player standing between this goal and the ball sees the ball along nearly the same heading
  // as the goal does, so a small difference between the two headings means he is goal-side.
  const float toBall = ANGLE_headingXZ(&goal, &b);
  AiPlayer* best = nullptr;
  // Shrinks to the distance of each accepted player, so the result is the qualifying player
  // nearest the ball. Players 16000 units away or more are not considered.
  float bound = 16000.0f;
  for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
    AiPlayer* p = t->players[i];
    const Vec3* at = AiAUDIO_position(p);
    if (!p || !at || p == exceptA || p == exceptB) continue;
    const float d = std::sqrt((at->x - b.x) * (at->x - b.x) + (at->z - b.z) * (at->z - b.z));
    if (d >= bound) continue;
    // The radius counts steps of 16 units, so 5 reaches 80. Inside it a player is taken whatever
    // his angle; beyond it his angle must fit. Headings are fractions of a turn: a difference of
    // 0.1 is 36 degrees and passes a limit of 60.
    bool take = d <= float(radius) * 16.0f;
    if (!take) {
      const float heading = AiPlayer::GetHeadingToBall(p);
      take = ANGLE_absWrap(heading - toBall) * 360.0f <= float(angle);
    }
    if (take) {
      best = p;
      bound = d;
    }
  }
  return best;
}

// Works across several calls. One call remembers in beatenDefender a close opponent who is no
// nearer the halfway line than the carrier; later calls return 0 until the carrier is more than 80
// units beyond him, then report what still stands ahead and forget him.
int32_t AiAUDIO_classifyrun(AiPlayer* h) {
  AiAudioRun& r = run();
  if (!h || !h->team || !h->team->opponent) return 0;
  const int32_t opp = h->team->opponent->index;
  const Vec3* at = AiAUDIO_position(h);
  if (!at) return 0;
  if (!r.beatenDefender) {
    r.beatenDefender = AiAUDIO_findgoalside(opp, nullptr, nullptr, 2, 90);
    if (!r.beatenDefender) return 0;
    const Vec3* d = AiAUDIO_position(r.beatenDefender);
    if (!d || std::fabs(d->z) < std::fabs(at->z)) {
      r.beatenDefender = nullptr;
      return 0;
    }
  }
  // With an angle of 0 this amounts to the nearest opponent within 160 units. If that is now
  // someone else or nobody, the duel is dropped and a new one can start on the next call.
  if (AiAUDIO_findgoalside(opp, nullptr, nullptr, 10, 0) != r.beatenDefender) {
    r.beatenDefender = nullptr;
    return 0;
  }
  const Vec3* d = AiAUDIO_position(r.beatenDefender);
  // Returning here keeps beatenDefender, so the duel stays open. With the carrier at 1500 from
  // halfway and the defender at 1400, the lead of 100 completes it.
  if (!d || std::fabs(at->z) - std::fabs(d->z) <= 80.0f) return 0;
  AiPlayer* next = AiAUDIO_findgoalside(opp, r.beatenDefender, nullptr, 5, 60);
  int32_t result;
  if (!AiAUDIO_iskeeper(r.beatenDefender))
    result = !next ? 6 : AiAUDIO_iskeeper(next) ? 5 : 4;
  else
    result = next ? 9 : 10;
  r.beatenDefender = nullptr;
  return result;
}

// ---------------------------------------------------------------------------------------------------
// Run evaluation

void AiAUDIO_resetplayflags() {
  AiAudioRun& r = run();
  r.crossSaid = r.breakoutSaid = r.longRunSaid = r.latePeriodSaid = r.tiredSaid = 0;
  g_aiAudio.attitudeReady = 1;
}

void AiAUDIO_evaluateplay() {
  AiAudioContext& c = g_aiAudio;
  AiAudioRun& r = run();
  if (!inPlay()) {
    r.zoneTicks = 0;
    return;
  }
  AiPlayer* p = g_ballSim.holder;
  if (p && p->team && AiAUDIO_position(p)) {
    const Vec3 at = *AiAUDIO_position(p);
    // Keeps the loose-ball time before it is cleared. On the next evaluation with a holder it
    // reads 0 again.
    r.freeTicksBefore = r.freeTicks;
    r.freeTicks = 0;
    AiPlayer* n = nearestOpponentToBall(p);
    // With no opponent found the distance is huge, so the carrier counts as neither closed nor
    // near.
    const float dn = n ? distTo(n, p) : 1e9f;
    const bool closed = dn <= 96.0f, near = dn <= 144.0f;
    if (p != r.holder) {
      // The first evaluation with a new holder just records the start. The steps begin with the
      // next one, and a keeper's run is not evaluated at all.
      startRun(p);
    } else if (!AiAUDIO_iskeeper(p)) {
      evaluateSameHolder(p, at, closed, near, n);
      if (r.ticks > 200) r.previousSolo = nullptr;
      const int32_t third = AiAUDIO_thirdof(at.z, AiAUDIO_sideof(p));
      // Updated after the steps, so step l sees the zone time as it stood at the previous
      // evaluation.
      if (third == r.zone) r.zoneTicks += AiAUDIO_tickstep();
      else {
        r.zoneTicks = 0;
        r.zone = third;
      }
      bool done = false;
      if (r.ticks > 50 && third == 0 && !r.throughSaid) {
        if (AiPlayer::HasClearRunOnGoal(p) && !closed) {
          AiAUDIO_say(102, 2, 256, 0);
          r.throughRunner = p;
          r.throughSaid = 1;
          done = true;
        } else if (AiPlayer::IsInAttackingRange(p, nullptr) && !near && !r.throughRunner) {
          // Leaves throughSaid unset, so the stronger clear-run line can still follow in the same
          // run. A set throughRunner also shuts off the long-carry and penalty-area steps.
          r.throughRunner = p;
          AiAUDIO_say(101, 0);
          done = true;
        }
      }
      // When a through line went out, the gathered words wait: they still differ from the sent
      // ones and go out on a later evaluation.
      if (!done) sendRun(r);
      // Must come after the steps, since advancing compares the new position with this one.
      r.lastZ = at.z;
    }
  } else {
    r.freeTicks += AiAUDIO_tickstep();
  }

  // The lull: the ball idling in the middle half while the crowd is quiet.
  const float bz = std::fabs(g_ballSim.livePos.z);
  r.lullTicks = bz < g_fieldGeometry.length * 0.25f ? r.lullTicks + AiAUDIO_tickstep() : 0;
  r.elapsed = g_aiEngine.clock.periodSeconds * 60;
  if (r.lullTicks <= 1500 || r.periodLength <= 0) return;
  // Limits the lull to the middle of a period, from one quarter to three quarters; in a period of
  // 600 seconds that is from 150 to 450.
  if (r.elapsed * 4 < r.periodLength || r.elapsed * 4 > r.periodLength * 3) return;
  if (Audio::GetExcitementLevel() >= 0.4f) return;
  const int32_t period = g_aiEngine.clock.currentPeriod;
  const int32_t lead = AiAUDIO_leadingteam();
  int32_t flags = 0, fw = 0, e = 0;
  auto once = [&](uint32_t bit, int32_t chance) {
    // The mark is checked before the draw and set after it succeeds, so a failed draw leaves the
    // remark open for a later lull.
    if (c.remarkedA & bit) return false;
    // The lull remark reads the crowd's excitement, which is cosmetic; so its draw comes from the
    // presentation's generator and it writes nothing that the rest of the director reads.
    if (!Audio::Chance(chance)) return false;
    c.remarkedA |= bit;
    return true;
  };
  if (period == 2 || period == 3) {
    if (g_aiAudioContext.finalGame) {
      if (once(ONCE_EXTRA_512, r.crowdChance[0])) flags |= 512;
      if (lead == 2 && once(ONCE_EXTRA_800, r.crowdChance[0])) flags |= 0x800;
      // Shares its mark with the branch for other games, so the 0x400 remark comes once a match
      // either way.
      if (lead == 2 && once(ONCE_EXTRA_400, r.crowdChance[0])) flags |= 0x400;
    } else if (lead == 2 && once(ONCE_EXTRA_400, 100)) {
      flags |= 0x400;
    }
  } else if (period <= 1) {
    if (!(c.remarkedA & ONCE_EARLY_GOAL) && c.goalFollowUpTick == 0 && c.triggerWords[3] && AiAUDIO_matchminute() < 10 &&
        AiAUDIO_goals(0) + AiAUDIO_goals(1) == 1) {
      c.remarkedA |= ONCE_EARLY_GOAL;
      e = 1;
    }
    if (once(ONCE_TEAM, r.crowdChance[0])) fw = AiAUDIO_teamflagsD(AiAUDIO_userteam());
    if (AiAUDIO_matchminute() > 87 && lead == 2) {
      if (once(ONCE_LATE_80, 100)) flags |= 0x80;
      if (g_aiAudioContext.finalGame && once(ONCE_LATE_100, 100)) flags |= 0x100;
    } else if (AiAUDIO_goals(0) - AiAUDIO_goals(1) > 3 && once(ONCE_HOME_2000, 100)) {
      flags |= 0x2000;
    }
    if (once(ONCE_1000, r.crowdChance[0])) flags |= 0x1000;
  }
  if (flags || fw || e) {
    AiAUDIO_say(128, 3, flags, fw, e);
  } else {
    // The chatter is a fallback for a lull with no main remark. Bits 1, 2 and 4 each need the
    // matching earlier remark in remarkedB, and 8 is tried when none of them came up.
    int32_t g = 0;
    if ((c.remarkedB & SEEN_PRESS) && once(ONCE_CHATTER_1, r.crowdChance[1])) g |= 1;
    if ((c.remarkedB & SEEN_NO_SUBS) && once(ONCE_CHATTER_2, r.crowdChance[2])) g |= 2;
    if ((c.remarkedB & SEEN_ATTITUDE) && once(ONCE_CHATTER_4, r.crowdChance[3])) g |= 4;
    if (g)
      AiAUDIO_say(108, 6, g, 0, 0, 0, 0, 0);
    else if (once(ONCE_CHATTER_8, r.crowdChance[0]))
      AiAUDIO_say(108, 6, 8, 0, 0, 0, 0, 0);
  }
  // Restarts the wait even when nothing was said, so failed draws are not retried until the ball
  // has idled for more than 1500 ticks again.
  r.lullTicks = 0;
}

bool AiAUDIO_checkcross(AiPlayer* holder, AiPlayer* previous) {
  if (!holder || !previous || previous->team != holder->team) return false;
  const Vec3* from = AiAUDIO_position(previous);
  if (!from || std::fabs(g_aiAudio.kickOrigin.x) <= 1056.0f) return false;
  // The flank depends on the end the team occupies: a kick from x = 1200 gives 1 for side 1 but 2
  // for side 0.
  const int32_t flank = (AiAUDIO_sideof(previous) == 1) == (g_aiAudio.kickOrigin.x > 0.0f) ? 1 : 2;
  AiAUDIO_say(100, 5, 1, AiAUDIO_teambit(AiAUDIO_teamof(previous)), flank, 4, 0);
  return true;
}

// Sets a base by period length and draws each chance from the base to just under twice it. 360
// seconds gives 3, so a base of 30 and chances of 30 to 59; 2700 gives 22, outside 1 to 5, so 25
// to 49.
void AiAUDIO_pickcrowdtimes(int32_t periodSeconds) {
  const int32_t u = periodSeconds / 120;
  const int32_t b = u >= 1 && u <= 5 ? 10 * u : 25;
  for (int32_t& chance : run().crowdChance) chance = b + int32_t(AiAUDIO_rand() % uint32_t(b));
}

void AiAUDIO_initcrowdtimes() {
  AiAudioContext& c = g_aiAudio;
  c.run.lullTicks = 0;
  c.run.elapsed = 0;
  // The marks and chances are renewed in period 0 alone, so they hold for the whole match; the
  // idle count restarts on each call.
  if (g_aiEngine.clock.currentPeriod == 0) {
    c.remarkedA = c.remarkedB = 0;
    c.run.periodLength = g_aiEngine.clock.periodLength * 60;
    AiAUDIO_pickcrowdtimes(g_aiEngine.clock.periodLength);
  }
}

void AiAUDIO_markreplayline() { g_aiAudio.replayLineSaid = 1; }

// ---------------------------------------------------------------------------------------------------
// Naming

void AiAUDIO_nameplayer(AiPlayer* p, bool forced) {
  AiAudioContext& c = g_aiAudio;
  const int32_t name = AiAUDIO_speechname(p);
  if (!p || !name || !c.kicker || c.inFoulSequence || now() - c.foulTick < 100 || c.goalFollowUpTick != 0 ||
      p == c.kicker || AiAUDIO_iskeeper(p) || AiAUDIO_periodclock() < 5 || AiAUDIO_inpenaltyarea(p))
    return;
  // Headings are fractions of a turn, so the limit below is 60 degrees either way. A player
  // without an actor gets half a turn and counts as not facing the goal.
  const float h = p->actor ? ANGLE_wrap(p->actor->heading - AiPlayer::GetHeadingToAttackGoal(p)) : 0.5f;
  const bool facing = std::fabs(h) < 1.0f / 6.0f;
  uint8_t kind;
  if (!AiAUDIO_inattackingthird(p)) {
    kind = 1;
  } else {
    static const uint16_t kAfter[] = {850, 1354, 1356, 1383, 1473, 1527, 1748, 1749};
    bool after = false;
    for (uint16_t id : kAfter) after = after || c.lastPhraseId == id;
    const float d = AiAUDIO_distancetogoal(p), ax = std::fabs(AiAUDIO_position(p)->x);
    // The zone narrows towards the goal: at a distance of 1000 the player may be up to 1536 off
    // centre, at 500 up to 1056 and at 400 up to 576.
    const bool shooting = (ax < 1536.0f && d >= 864.0f && d <= 1680.0f) || (ax < 1056.0f && d >= 432.0f && d < 864.0f) ||
                          (ax < 576.0f && d < 432.0f);
    if (after && facing)
      kind = 2;
    else if (p != c.namedPlayer && !forced && !shooting)
      kind = AiAUDIO_chance(20) ? 1 : 0;
    else
      kind = facing ? 2 : AiAUDIO_chance(20) ? 1 : 0;
  }
  if (AiAUDIO_isremarkedrunner(p)) kind = 2;
  const int32_t since = now() - c.namedTick;
  // Skips the repeat limits until someone has been named, so the first name is not held back at a
  // low tick.
  if (c.namedTick != 0 || c.namedPlayer) {
    // The same player in the same form waits 1000 ticks, but in a new form just 100. Form 1 also
    // waits 75 ticks after anyone's name.
    if (kind == c.namedKind && p == c.namedPlayer && since < 1000) return;
    if (kind == 1 && since < 75) return;
    if (p == c.namedPlayer && since < 100) return;
  }
  // Catches a return pass: the player named before last is about to receive from the teammate
  // named last, who kicked the ball. It stands before the kind 0 exit, so it can speak where no
  // name would.
  if (since < 250 && p == c.namedBefore && c.namedPlayer && c.namedPlayer->team == p->team &&
      c.namedPlayer == c.kicker && c.namedPlayer == g_ballSim.lastToucher && p == g_aiEngine.designatedReceiver) {
    AiAUDIO_notephrase(1479);
    AiAUDIO_say(15, 3, 1, 0x10000, 0);
    return;
  }
  if (kind == 0) return;
  AiAUDIO_say(83, 2, name, kind == 2 || ::Language::Instance().Is("jpn") ? 2 : 1);
  c.pendingName = p;
  // The pending fields must be filled before AiAUDIO_notenamed, which moves them into the history.
  c.pendingKind = kind;
  // The name counts as said when it is sent: what the director decides never waits on the speech.
  AiAUDIO_notenamed();
}

void AiAUDIO_notenamed() {
  AiAudioContext& c = g_aiAudio;
  // With nothing pending the history stays as it is; a second call would otherwise push the same
  // player into namedBefore.
  if (!c.pendingName) return;
  c.namedBefore = c.namedPlayer;
  c.namedPlayer = c.pendingName;
  c.namedKind = c.pendingKind;
  c.namedTick = now();
  c.pendingName = nullptr;
}

bool AiAUDIO_starskill(AiPlayer* p, int32_t kind) {
  AiAudioContext& c = g_aiAudio;
  const int32_t clock = AiAUDIO_periodclock();
  // Keeps these lines between 301 and 2399 on the period clock and at least 500 ticks apart.
  if (!p || clock < 301 || clock > 2399 || now() - c.triggerWords[7] <= 499) return false;
  struct Skill {
    int32_t kind, attribute, phrase, k, phrase2, d;
  };
  static const Skill kSkills[] = {{0, 16, 684, 8, 1522, 8192},
                                  {2, 19, 686, 32, 1524, 0x8000},
                                  {4, 12, 683, 4, 1521, 4096},
                                  {8, 8, 682, 2, 1520, 2048},
                                  {9, 11, 685, 16, 1523, 0x4000}};
  for (const Skill& s : kSkills) {
    if (s.kind != kind) continue;
    if (AiPlayer::GetAttribute(p, s.attribute, false) != 100) return false;
    c.triggerWords[7] = now();
    // These lines are sent directly rather than through AiAUDIO_pickphrase, so their use is
    // counted by hand.
    AiAUDIO_notephrase(s.phrase);
    AiAUDIO_say(42, 4, 1, s.k, 0, 0);
    if (AiAUDIO_chance(50)) {
      AiAUDIO_notephrase(1344);
      AiAUDIO_say(9, 1, 1);
    }
    AiAUDIO_notephrase(s.phrase2);
    AiAUDIO_say(17, 3, 2, s.d, 0);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------------
// Play events and cues

// The play events carry the event record; the flag bytes the design puts after a 4-byte player (bytes 4
// to 7 of events 83, 138, 140 and 141) are the record's flag bytes 0 to 3, and the header flag of a struck
// ball (byte 69) is flag byte 1.
void AiAUDIO_onplayevent(int32_t id, void* payload) {
  AiAudioContext& c = g_aiAudio;
  const MatchEventRecord* rec = static_cast<const MatchEventRecord*>(payload);
  AiPlayer* p = rec ? rec->player : nullptr;
  switch (id) {
    case MEV_BALL_GAINED: AiAUDIO_evaluateplay(); break;
    case MEV_HIGH_BALL_TOUCH:
    case MEV_LOW_BALL_TOUCH: {
      if (!rec) break;
      c.toucher = p;
      if (!p) break;
      if (!AiAUDIO_iskeeper(p)) {
        // The flag set by the last struck ball is used up here, so a second touch does not repeat
        // the line.
        if (c.headerFlag && (c.kickFlags & 0x2) && c.kicker && c.kicker != p && c.kicker->team == p->team) {
          AiAUDIO_say(15, 3, 1, 0x8000000, 0);
          c.headerFlag = 0;
          break;
        }
        const int32_t prev = g_aiEngine.previousGameState;
        // Outside the middle third, touches are remarked only when the previous game state was 8
        // or 5.
        if (!AiAUDIO_inmiddlethird(p) && prev != 8 && prev != 5) break;
        int32_t h = 0;
        if (id == MEV_HIGH_BALL_TOUCH && rec->ballPosition.y < 96.0f) {
          h = 8;
        } else if (id == MEV_LOW_BALL_TOUCH) {
          if (rec->ballPosition.y > 16.0f)
            h = 0x10000;
          else if (rec->speed > 5.0f && p->teamAiValue < 50 && AiAUDIO_chance(15))
            h = 0x100000;
          else
            h = 0x20000;
        }
        // The tick is stamped after the draw succeeds, so a failed one in ten leaves the next
        // touch free to try.
        if (h && now() - c.lastTouchRemarkTick > 15000 && AiAUDIO_chance(10)) {
          c.lastTouchRemarkTick = now();
          AiAUDIO_say(12, 2, 1, h);
        }
      } else if ((c.kickFlags & 0x2) && (c.kickFlags & 0x8) && c.kicker && c.kicker->team == p->team) {
        AiAUDIO_say(15, 3, 1, 0x2000000, 0);
      }
      break;
    }
    case MEV_PASS_RECEIVED: {
      if (!p || !p->team || !rec) break;
      const uint8_t* b = rec->bytes;
      if (b[3] && p->team->humanCount > 0 && now() - c.lastPassReceivedRemarkTick > 500) {
        // Byte 1 wins over byte 2 when both are set; with neither, no line goes out and the
        // 500-tick limit is not restarted.
        const int32_t w = b[1] ? 0x80000 : b[2] ? 0x40000 : 0;
        if (w) {
          c.lastPassReceivedRemarkTick = now();
          AiAUDIO_say(12, 2, 1, w);
        }
      }
      break;
    }
    case MEV_BALL_STRUCK:
      if (!rec) break;
      c.headerFlag = rec->bytes[1];
      // The follow-up judges the kick from the ball's state when the timer runs, not at the moment
      // of the strike.
      if (p && !AiAUDIO_iskeeper(p) && (rec->flags & 0x4)) AiAUDIO_addtimer(AiAUDIO_kickfollowuptimer, 12);
      break;
    case MEV_REPEAT_TOUCH: {
      if (!p || !p->team || p->team->humanCount <= 0 || !rec) break;
      const uint8_t* b = rec->bytes;
      c.pressPlayer = p;
      c.pressTick = now();
      c.pressSuccess = b[0] && !b[1];
      // Opens the matching chatter in the lull, whether or not the timer's own remark is made.
      if (c.pressSuccess) c.remarkedB |= SEEN_PRESS;
      AiAUDIO_addtimer(AiAUDIO_presstimer, 12);
      break;
    }
    case MEV_ATTACKING_TOUCH: {
      if (!rec) break;
      const uint8_t* b = rec->bytes;
      if (b[2]) {
        // The facts are stored even when the ball is not in play; just the spoken line depends on
        // that.
        c.oneOnOneToucher = g_ballSim.lastToucher;
        c.oneOnOnePlayer = p;
        c.oneOnOneFlag = 1;
        c.oneOnOneTick = now();
        c.oneOnOneFlightTicks = g_ballSim.flightAge;
        if (inPlay()) AiAUDIO_say(15, 3, 8, 128, 0);
      } else if (b[3]) {
        AiAUDIO_say(15, 3, 1, 0x1000000, 0);
      }
      break;
    }
    case MEV_SKILL_MOVE_ENDED: {
      if (!p || !rec) break;
      const uint8_t flag = rec->bytes[0];
      if (AiPlayer::GetOpponentPressure(p, 0, nullptr, nullptr, -1) > 0.3f && p->actor &&
          (p->actor->velocity.x != 0.0f || p->actor->velocity.z != 0.0f)) {
        // Counts on while the same player's flag stays set. Three flagged moves in a row give 0, 1
        // and 2, and AiAUDIO_repeattimer changes its word once the count reaches 2.
        c.repeatCount = p == c.repeatPlayer && flag && c.repeatFlag ? c.repeatCount + 1 : 0;
        c.repeatPlayer = p;
        c.repeatFlag = flag;
        c.repeatTick = now();
        AiAUDIO_addtimer(AiAUDIO_repeattimer, 12);
      }
      break;
    }
    case MEV_SKILL_MOVE_FLIP:
      if (now() - c.lastFlipRemarkTick > 1000 && AiAUDIO_chance(30)) {
        c.lastFlipRemarkTick = now();
        AiAUDIO_say(12, 2, 1, 32);
      }
      break;
    default: break;
  }
}

void AiAUDIO_oncue(int32_t, void* payload) {
  AiAudioContext& c = g_aiAudio;
  const MatchCuePayload* cue = static_cast<const MatchCuePayload*>(payload);
  if (!cue) return;
  AiPlayer* h = g_ballSim.holder;
  switch (cue->cue) {
    case CUE_ATTITUDE_UP: case CUE_ATTITUDE_DOWN: case CUE_ATTITUDE_LOWEST: {
      // Speaks while the cued player's team has the ball outside its attacking third.
      if (!h || !cue->player || AiAUDIO_inattackingthird(h) || h->team != cue->player->team) break;
      const int32_t a = cue->cue == CUE_ATTITUDE_UP ? 1 : cue->cue == CUE_ATTITUDE_DOWN ? 2 : 32;
      if (!AiAUDIO_islate()) AiAUDIO_say(51, 1, a);
      break;
    }
    case CUE_REPLAY_PLAIN: AiAUDIO_say(19, 1, 2); break;
    case CUE_REPLAY_AFTER_STOP_CUE: AiAUDIO_say(19, 1, 1); break;
    case CUE_REPLAY_KIND3: AiAUDIO_say(19, 1, 0x4000); break;
    case CUE_REPLAY_NEAR_GOAL: {
      if (AiAUDIO_inshootout() || g_aiEngine.restartState == 4) break;
      const Vec3& at = g_ballSim.outPoint;
      const FieldGeometry& f = field();
      const bool wide = std::fabs(at.x) >= f.goalHalfWidth;
      // Accepts a ball up to 48 above the bar or up to 64 outside a post, but not both at once,
      // which leaves out the corners of the frame.
      if (at.y < f.goalHeight + 48.0f && std::fabs(at.x) < f.goalHalfWidth + 64.0f && !(at.y > f.goalHeight && wide))
        AiAUDIO_say(19, 1, 0x8000);
      break;
    }
    case CUE_PERIOD_HIGHLIGHTS:
      if (g_aiEngine.clock.currentPeriod > 0) {
        if (c.cueFlags[0]) break;
        // Set before the tests below, so the first cue after period 0 uses up the chance even when
        // there are no highlights.
        c.cueFlags[0] = 1;
        if (c.finalWhistleSaid && REPLAY_getNumHighlights() > 0 && g_aiAudioContext.cupType < 5) {
          AiAUDIO_say(77, 3, 0x200000, 0, 0);
          const bool level = AiAUDIO_leadingteam() == 2;
          if (!(level && (g_aiAudioContext.cupType == 0 || g_aiAudioContext.challenge))) AiAUDIO_say(74, 2, 1, 0);
        }
      } else if (!c.cueFlags[1] && (g_aiEngine.matchFlags & 0x8) && REPLAY_getNumHighlights() > 0) {
        c.cueFlags[1] = 1;
        AiAUDIO_say(80, 6, 0x40000, 0, 0, 0, 0, 0);
      }
      break;
    case CUE_OFFSIDE_IN_AREA: case CUE_OFFSIDE: {
      c.triggerWords[0] = c.triggerWords[1] = 0;
      AiPlayer* cp = cue->player;
      AiPlayer* n = cp && cp->team && cp->team->opponent ? TEAM_findNearestToBall(cp->team->opponent->index, 0) : nullptr;
      int32_t w;
      if (g_ballSim.ballFlags & 0x2) {
        w = 0x200000;
      } else if (cue->cue == CUE_OFFSIDE_IN_AREA) {
        w = 0x400000;
      } else {
        // With no opponent found the distance is huge and the player counts as clear. In the
        // attacking third, more than 352 units and less than 240 have their own words; 300 falls
        // between them and takes the last case.
        const float d = n ? distTo(n, cp) : 1e9f;
        if (AiAUDIO_inattackingthird(cp) && d > 352.0f) {
          w = 0x80000;
        } else if (AiAUDIO_inattackingthird(cp) && d < 240.0f) {
          AiAUDIO_say(2, 2, 64, 0x100000);
          AiAUDIO_say(34, 4, 4, 384, 0, 0);
          break;
        } else {
          AiAUDIO_say(2, 2, 64, 8);
          AiAUDIO_say(34, 4, 4, 128, 0, 0);
          break;
        }
      }
      AiAUDIO_say(2, 2, 64, w);
      break;
    }
    case CUE_OFFSIDE_NOT_GIVEN:
      if (!h || !AiAUDIO_iskeeper(h)) AiAUDIO_say(2, 2, 64, 0x40000);
      break;
    default: break;
  }
}

// ---------------------------------------------------------------------------------------------------
// Timers

bool AiAUDIO_longballtimer() {
  AiAudioContext& c = g_aiAudio;
  const AiPlayer* p = c.longBallPlayer;
  // Play may have stopped since the timer was set, so that is tested when it runs.
  if (p && p->keeperWord && now() - c.lastLongBallRemarkTick > 500 && inPlay()) {
    c.lastLongBallRemarkTick = now();
    AiAUDIO_say(15, 3, 1, 8192, 0);
  }
  return true;
}

bool AiAUDIO_repeattimer() {
  AiAudioContext& c = g_aiAudio;
  AiPlayer* h = g_ballSim.holder;
  // The first line needs the holder to be still the player who made the move; the second needs the
  // other team to have the ball. A teammate holding it, or a loose ball, brings no remark.
  if (c.repeatFlag && h && c.repeatPlayer && AiAUDIO_speechname(h) == c.repeatPlayer->playerId) {
    int32_t w;
    if (AiAUDIO_inattackingthird(h) && !AiAUDIO_inpenaltyarea(h)) w = 4;
    else if (AiAUDIO_inownthird(h)) w = 1;
    else w = AiAUDIO_inownhalf(h) ? 2 : 0;
    AiAUDIO_say(102, 2, c.repeatCount <= 1 ? 0x48000 : 0x8000, w);
  } else if (h && c.repeatPlayer && h->team != c.repeatPlayer->team) {
    AiAUDIO_say(1, 5, 1, 0x400000, AiAUDIO_speechname(h), 0, 0);
  }
  return true;
}

bool AiAUDIO_kickresulttimer() {
  AiAudioContext& c = g_aiAudio;
  // The kick result takes precedence, and crossWord is used when it is empty. A value of 10 holds
  // bits 2 and 8, so the line gets 1 for the first argument and 2 for the fourth.
  const int32_t f = c.kickResultFlags ? c.kickResultFlags : c.crossWord;
  if (!f || !c.kicker || !inPlay()) return true;
  const int32_t side = AiAUDIO_sideof(c.kicker);
  const int32_t flank = (side == 1 && c.kickOrigin.x > 0.0f) || (side == 0 && c.kickOrigin.x < 0.0f) ? 1 : 2;
  AiAUDIO_say(100, 5, (f & 2) ? 1 : 2, AiAUDIO_teambit(AiAUDIO_teamof(c.kicker)), flank, (f & 4) ? 1 : (f & 8) ? 2 : 4, 0);
  return true;
}

bool AiAUDIO_kickfollowuptimer() {
  AiAudioContext& c = g_aiAudio;
  AiPlayer* k = c.kicker;
  const int32_t state = g_aiEngine.restartState;
  if (!inPlay() || !k || state == 2 || state == 4) return true;
  // A ball about to cross the goal line counts only when its exit point is in the last 400 units;
  // failing that, the ball must already be in a penalty area.
  const bool crossing = std::fabs(g_ballSim.outPoint.z) > g_fieldGeometry.halfLength - 400.0f && BALL_willCrossGoalLine();
  if (!crossing && !FIELD_inPenaltyArea(&g_ballSim.livePos)) return true;
  const float d = AiAUDIO_distancetogoal(k);
  if (d > 2400.0f) return true;
  int32_t w;
  if (d >= 1056.0f) {
    w = 8;
  } else {
    // The parts share no bits, so adding them works as a set of flags. From 800 units with 0x80
    // and 0x100 in the kind word and 0x8 in the kick flags, the sum is 20 + 2 + 32 = 54; 0x200
    // makes it 55 unless the restart state is 3.
    w = (c.kickKindWord & 0x80) ? 20 : 16;
    if (c.kickKindWord & 0x100) w += 2;
    if (c.kickFlags & 0x8) w += 0x20;
  }
  if ((c.kickKindWord & 0x200) && state != 3) w += 1;
  AiAUDIO_say(103, 2, w, k->playerId);
  return true;
}

bool AiAUDIO_presstimer() {
  AiAudioContext& c = g_aiAudio;
  AiPlayer* p = c.pressPlayer;
  if (!p || AiAUDIO_inattackingthird(p) || AiPlayer::GetOpponentPressure(p, 0, nullptr, nullptr, -1) > 0.0f) return true;
  if (now() - c.lastPressRemarkTick <= 3000 || !AiAUDIO_chance(kPressChance)) return true;
  // A success is remarked only if the player still has the ball when the timer runs.
  if (c.pressSuccess && g_ballSim.holder != p) return true;
  c.lastPressRemarkTick = now();
  AiAUDIO_say(111, 1, c.pressSuccess ? 1 : 2);
  return true;
}

bool AiAUDIO_attitudetimer() {
  AiAudioContext& c = g_aiAudio;
  const int32_t u = AiAUDIO_userteam();
  const TeamSheet* sheet = TEAMSHEET_get(u);
  const int32_t mentality = sheet ? sheet->mentality : 0;
  // This local hides the now() helper for the rest of the function, so a tick cannot be read by
  // that name here.
  const int32_t now = AiAUDIO_attitude(mentality);
  // Compares with the last attitude announced, so several changes that end where they began bring
  // no line.
  if (now != c.announcedAttitude) {
    c.announcedAttitude = now;
    c.attitude[u] = now;
    AiAUDIO_say(116, 2, mentality == 1 ? 4 : mentality == 2 ? 8 : 0, AiAUDIO_scoreflags(u));
    c.remarkedB |= SEEN_ATTITUDE;
  }
  c.attitudeReady = 1;
  return true;
}

bool AiAUDIO_sanctiontimer() {
  AiAudioContext& c = g_aiAudio;
  AiPlayer* s = c.sanctionedPlayer;
  if (s && c.sanctionLineFlags) {
    AiPlayer* h = g_ballSim.holder;
    // With a holder, the line needs the other team to have the ball. With the ball loose, it is
    // held back if the sanctioned player was both last toucher and kicker and touchKind is set.
    const bool applies = h ? h->team != s->team && h != s
                           : !(s == g_ballSim.lastToucher && s == g_ballSim.kicker && g_ballSim.touchKind);
    if (applies) {
      int32_t w = 0;
      // Each bit adds its own word: flags of 5 give 16 + 0x4000000.
      if (c.sanctionLineFlags & 1) w += 16;
      if (c.sanctionLineFlags & 2) w += 0x20000;
      if (c.sanctionLineFlags & 4) w += 0x4000000;
      c.sanctionLinePending = 1;
      AiAUDIO_say(28, 3, 1, w, 0);
    } else {
      c.sanctionLinePending = 0;
    }
  }
  // Cleared whether or not the line was sent, so one sanction is judged once.
  c.sanctionLineFlags = 0;
  c.sanctionLineReady = 1;
  return true;
}
