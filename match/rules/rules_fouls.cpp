// Fouls, cards and advantage, and offside.
#include <cmath>
#include <cstring>

#include "ai/actions/interface.h"
#include "ai/defence/interface.h"
#include "ai/kicks/interface.h"
#include "foundation/tunables/mirelin.h"
#include "match/ball/ball.h"
#include "match/core/engine.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/ball/field.h"
#include "match/players/players.h"
#include "match/determinism/random.h"
#include "match/rules/rules.h"
#include "match/rules/rules_players.h"
#include "match/analysis/stats.h"
#include "match/analysis/tallies.h"

RulesState g_rules;

namespace {

// Test switches of the referee, and the match options he follows.
Tunable<int32_t> kNoImmediateRedCards{"NO_IMMEDIATE_RED_CARDS"};
Tunable<int32_t> kNoSecondYellow{"NO_SECOND_YELLOW"};
Tunable<int32_t> kDebugRedCard{"DEBUG_RED_CARD", 0, "every foul that could be one is a red card"};
Tunable<int32_t> kPreventPenalties{"PREVENT_PENALTIES"};
Tunable<int32_t> kRefereeStrictness{"REFEREE_STRICTNESS"};
Tunable<int32_t> kBookings{"OPTIONS/BOOKINGS"};
// Offside is off when "OFFSIDES_OFF" is there and not 0; when it is not there, when the option is 0.
Tunable<int32_t> kOffsidesOff{"OFFSIDES_OFF"};
Tunable<int32_t> kOffsideOption{"OPTIONS/OFFSIDE", 0, TunableFlags::kCreatedAtLoad};

using namespace rulesplayers;

// An index out of range falls back to 0, so the result can be used as an array subscript.
int32_t i_of(const AiPlayer* p) { return p->index >= 0 && p->index < TEAM_PLAYERS ? p->index : 0; }
int32_t countOnPitch(const AiPlayer* p) { return p && p->team ? p->team->playerCount : 0; }


// A keeper with the ball in his hands is protected.
bool keeperProtected(AiPlayer* victim) {
  return victim && isKeeper(victim) && GK_isHoldingBall(victim);
}

void startAdvantage() {
  MATCHEVENT_fire(MEV_ADVANTAGE, nullptr);
  SITUATION_start(SITUATION_ADVANTAGE);
}

// Decides on a straight red card. A goalkeeper never gets one here, and foul types 0 and 3 lead to
// one only when the victim is a keeper holding the ball. The random draws sit behind other tests,
// so reordering the conditions changes how many numbers are taken from the simulation's generator.
bool redCardDecision(const FoulRecord& f, bool bookings) {
  const AiPlayer* off = f.offender;
  if (kNoImmediateRedCards.Get() != 0 || RULES_protectShortTeam(countOnPitch(off))) return false;
  bool red = false;
  if (keeperProtected(f.victim) && bookings && !isKeeper(off)) red = true;
  if (f.foulType != 0 && f.foulType != 3 && bookings && !isKeeper(off)) {
    if (f.victim && AiPlayer::IsInAttackingRange(f.victim, nullptr)) red = true;
    // Runs even if red is already set, so the draws do not depend on the tests above. Outside the
    // attacking third both draws must succeed, roughly 0.75 times 0.6, or 45 percent.
    if (f.severity >= 4.0f / 9.0f && SIMRAND_range(0, 100) < 75 && GetPlayerAnimValue(off) > 4.0f) {
      // In the attacking third the foul stops a clear chance.
      const AiTeam* vt = f.victim ? f.victim->team : nullptr;
      const float third = g_fieldGeometry.halfLength - g_fieldGeometry.length / 3.0f;
      const float z = positionOf(f.victim).z;
      // Side 1 attacks towards negative z. With a length of 6000 and a half length of 3000, third
      // is 1000, so its attacking third lies below z -1000.
      const bool attackingThird = vt && (vt->side == 1 ? z < -third : z > third);
      if (attackingThird || SIMRAND_range(0, 100) < 60) red = true;
    }
  }
  return red;
}

bool forcedRed() {
  if (!kDebugRedCard.Exists()) Mirelin::Instance().SetInt(kDebugRedCard.Key(), 0);
  return kDebugRedCard.Get() != 0;
}


}  // namespace


// Decides whether a short team is spared a card: seven players always, eight about one time in
// eight, nine about one in three. Other counts return false without a draw.
bool RULES_protectShortTeam(int32_t n) {
  if (n == 7) return true;
  if (n == 8) return (SIMRAND_get() & 7) == 0;
  if (n == 9) return SIMRAND_get() % 3 == 0;
  return false;
}

void RULES_clearFoulParties() {
  g_rules.foul.offender = nullptr;
  g_rules.foul.victim = nullptr;
  g_rules.foul.advantagePending = 0;
}

void RULES_resetFouls() {
  RULES_clearOffsideRecords();
  RULES_clearFoulParties();
  g_rules.foul.bookingPending = 0;
  g_aiEngine.clock.resultKind = 0;
}

void RULES_clearTolerances() { g_rules.tolerance = RulesTolerance{}; }

// Lets the referee's patience recover a little with each call: the 0.4 of a serious foul leaves
// the global value after about 1334 calls, its 0.55 leaves the team value after about 2750.
void RULES_decayTolerances() {
  RulesTolerance& t = g_rules.tolerance;
  t.global = std::fmax(t.global - 0.0003f, 0.0f);
  for (float& v : t.team) v = std::fmax(v - 0.0002f, 0.0f);
}

// Judges a possible foul during play. It fills g_rules.foul, raises the tolerances, settles the
// card, and then punishes the foul, waves play on or starts an advantage. A red card takes its own
// early exit.
void RULES_onFoul(const FoulRecord* in) {
  AiEngineState& e = g_aiEngine;
  if (!in || e.gameState != AI_GS_IN_PLAY) return;
  // Works from a copy, so nothing that the events fired below do to the payload can change the
  // judgement.
  const FoulRecord f = *in;
  CurrentFoul& c = g_rules.foul;
  // This stoppage is for a foul: an earlier offside's decision word must not stay, or the free kick
  // it leads to reads as one for offside.
  c.decision = 0;
  c.tick = e.matchTick;
  c.card = 0;
  c.offender = f.offender;
  c.victim = f.victim;
  c.foulType = f.foulType;
  c.position = positionOf(f.victim);
  c.position.y = 0.0f;
  FIELD_clampToPitch(&c.position);
  // Penalty: inside a penalty area in the offender's own half.
  const AiTeam* ot = f.offender ? f.offender->team : nullptr;
  // Side 1 defends the half with z from 0 upwards, the other side the half below 0.
  const bool ownHalf = ot && (ot->side == 1 ? c.position.z >= 0.0f : c.position.z < 0.0f);
  c.penalty = FIELD_inPenaltyArea(&c.position) && ownHalf ? 1 : 0;
  if (f.kind == FOUL_KIND_HANDBALL) {
    c.handball = 1;
    c.victim = f.offender;
    c.position = positionOf(f.offender);
  } else {
    c.handball = 0;
  }
  if (c.penalty && kPreventPenalties.Get() != 0) {
    // Just outside the area instead.
    c.penalty = 0;
    // Keeps the sign of z and moves the spot to 1008 from the goal line: with a half length of
    // 3000, z 2900 becomes 1992.
    c.position.z = c.position.z > 0.0f ? g_fieldGeometry.halfLength - 1008.0f : 1008.0f - g_fieldGeometry.halfLength;
  }
  // Read from c and not from f, because a handball has changed the victim above.
  c.offenderController = c.offender ? c.offender->controller : nullptr;
  c.victimController = c.victim ? c.victim->controller : nullptr;

  const bool serious = f.severity >= 1.0f / 3.0f;
  c.serious = serious ? 1 : 0;
  const int32_t team = teamOf(f.offender);
  RulesTolerance& tol = g_rules.tolerance;
  if (serious) {
    MATCHEVENT_fire(MEV_SERIOUS_FOUL, nullptr);
    tol.global += 0.4f;
    // Sums build up across fouls. From zero and without decay, light fouls by one team add 0.35
    // each, so the third reaches 1.05 and passes the limit of 1 below.
    tol.team[team] += 0.55f;
  } else {
    tol.global += 0.1f;
    tol.team[team] += 0.25f;
  }

  const int32_t strictness = kRefereeStrictness.Get();
  const bool bookings = kBookings.Get() != 0;
  // A serious foul is looked at for a card at once; a lighter one needs the built-up sum and a
  // type other than 0.
  if (serious || (tol.global + tol.team[team] > 1.0f && f.foulType != 0)) {
    const bool hasYellow = STATS_hasYellowCard(f.offender);
    if (strictness == 1 || !bookings || isKeeper(f.offender) || e.practiceMode != 0 || f.foulType == 0) {
      c.card = 0;
    } else if (kNoSecondYellow.Get() != 0 && hasYellow) {
      c.card = 0;
    } else if (RULES_protectShortTeam(countOnPitch(f.offender)) && hasYellow) {
      // The short team's draw comes first: every booking test of a team of eight or nine makes it,
      // whether or not the offender is already on a yellow.
      c.card = 0;
    } else {
      // Even past all these tests, a yellow needs the bookable mark from the foul record.
      c.card = f.bookable ? 1 : 0;
    }
  }

  // At strictness 1 the whole red card step is skipped, the forced red card included.
  if (strictness != 1) {
    const bool red = redCardDecision(f, bookings);
    // The decision is made before practice mode is looked at, so its random draws happen there
    // too.
    if ((red || forcedRed()) && e.practiceMode == 0) {
      c.card = 2;
      TALLY_foulCalled(f.offender);
      // With the ball on its way over the goal line the whistle waits, and the red card stays in
      // c.card meanwhile.
      if (BALL_willCrossGoalLine()) {
        c.advantagePending = 1;
        startAdvantage();
      } else {
        c.advantagePending = 0;
        FoulRecord copy = f;
        MATCHEVENT_fire(MEV_FOUL_PUNISHED, &copy);
      }
      return;
    }
  }

  bool waveOn;
  if (strictness == 1) {
    // At strictness 1 more is let go, though never a foul on a keeper holding the ball. A type 2
    // foul of severity 0.3 with flagA set is played on here but called at other settings.
    waveOn = !keeperProtected(f.victim) &&
             ((f.severity < 0.25f && !f.flagB) || f.foulType == 0 || (f.severity < 1.0f / 3.0f && f.flagA));
  } else {
    waveOn = (f.flagA && f.severity < 0.25f) || (FIELD_inPenaltyArea(&c.position) && f.foulType == 0);
  }
  // Play goes on, but the tolerances raised above stay raised, so such a foul still counts towards
  // a later booking.
  if (waveOn) {
    FoulRecord copy = f;
    MATCHEVENT_fire(MEV_FOUL_PLAYED_ON, &copy);
    MATCHEVENT_fire(MEV_FOUL_DECISION_DONE, nullptr);
    return;
  }
  // Called: a foul from here on, whether it is punished now or advantage is played.
  TALLY_foulCalled(f.offender);
  if (c.advantagePending) {
    // A second foul while advantage runs is punished at once.
    c.advantagePending = 0;
    FoulRecord copy = f;
    MATCHEVENT_fire(MEV_FOUL_PUNISHED, &copy);
  } else {
    c.advantagePending = 1;
    startAdvantage();
  }
  const int32_t victimSide = teamOf(c.victim);
  g_rules.pausePermission[victimSide] = 1;
  // The other side gets permission only when no controller is attached to the victim. The XOR
  // relies on team numbers being 0 and 1.
  g_rules.pausePermission[victimSide ^ 1] = c.victimController ? 0 : 1;
}

// Turns the foul in g_rules.foul into a stoppage with its restart. A null f means that no new foul
// came in, as when RULES_onImminentTouch ends an advantage.
void RULES_punishFoul(const FoulRecord* f) {
  AiEngineState& e = g_aiEngine;
  CurrentFoul& c = g_rules.foul;
  // Stays set until the last line, so a return added in between would leave it on.
  c.punishing = 1;
  STATS_recordFoulCommitted(&c);
  if (c.advantagePending && f) {
    // The later foul gets its own entry in the statistics, built on a copy so that the first foul
    // stays intact for the comparison below.
    CurrentFoul further = c;
    further.foulType = 3;
    further.offender = f->offender;
    further.victim = f->victim;
    further.position = positionOf(f->victim);
    further.offenderController = f->offender ? f->offender->controller : nullptr;
    further.victimController = f->victim ? f->victim->controller : nullptr;
    STATS_recordFoulCommitted(&further);
    // The later foul is punished instead when it lies at least as deep in the fouled side's half.
    if (f->victim && c.victim && f->victim->team == c.victim->team) {
      const AiTeam* t = c.victim->team;
      const float ownLine = t->side == 1 ? g_fieldGeometry.halfLength : -g_fieldGeometry.halfLength;
      const float dNew = std::fabs(ownLine - further.position.z);
      const float dOld = std::fabs(ownLine - c.position.z);
      // For side 1 with a half length of 3000, an old foul at z 500 is 2500 from the line and a
      // new one at z 900 is 2100, so the new one is taken. A tie also goes to the new one.
      if (dNew <= dOld) {
        c.position = further.position;
        c.position.y = 0.0f;
        c.offender = f->offender;
        // Makes the restart chosen below a free kick.
        c.penalty = 0;
      }
    }
  }
  e.matchFlags |= AI_MF_STOPPAGE;
  c.advantagePending = 0;
  // Must follow the possible change of offender above. Team and state are in place before the
  // situation starts.
  e.restartTeam = teamOf(c.offender) ^ 1;
  e.restartState = c.penalty ? AI_GS_PENALTY : AI_GS_FREEKICK;
  SITUATION_start(SITUATION_FOUL_WHISTLE);
  c.punishing = 0;
}

// ---------------------------------------------------------------------------------------------------
// Offside

bool RULES_offsideSwitchedOff() {
  if (kOffsidesOff.Exists()) return kOffsidesOff.Get() != 0;
  return kOffsideOption.Get() == 0;
}

// A null receiver marks an entry as unused. The team flags are cleared along with the entries,
// because RULES_checkOffside reads the flag first.
void RULES_clearOffsideRecords() {
  for (OffsideRecord& r : g_rules.offside) r.receiver = nullptr;
  for (int32_t t = 0; t < 2; ++t)
    if (AiTeam* team = TEAM_get(t)) team->offsideFlag = 0;
}

void RULES_onImminentTouch(AiPlayer* p) {
  if (!p || g_aiEngine.gameState != AI_GS_IN_PLAY) return;
  if (SITUATION_getActive() == SITUATION_ADVANTAGE) {
    // During an advantage, a touch by a player level with or beyond the line ends it and the
    // original foul is punished. The offside records go first, so the same touch is not also
    // judged as offside.
    if (AiPlayer::GetOffsideDistance(p) >= 0.0f) {
      RULES_clearOffsideRecords();
      g_rules.foul.advantagePending = 0;
      MATCHEVENT_fire(MEV_FOUL_PUNISHED, nullptr);
    }
    return;
  }
  RulesRecord r{};
  r.player = p;
  MATCHEVENT_fire(MEV_BALL_TO_RECEIVER, &r);
}

// Judges a touch against the records of the last pass. A record counts only if it names this
// player and he is still less than 80 behind the line, or the ball is nearer to an end line than
// he is.
void RULES_checkOffside(AiPlayer* p) {
  if (!p || !p->team) return;
  if (!p->team->offsideFlag) {
    RULES_clearOffsideRecords();
    return;
  }
  const float d = AiPlayer::GetOffsideDistance(p);
  const float ballZ = std::fabs(g_ballSim.livePos.z);
  const float playerZ = std::fabs(positionOf(p).z);
  const OffsideRecord* found = nullptr;
  for (const OffsideRecord& r : g_rules.offside) {
    if (r.receiver && r.receiver->team == p->team && r.receiver->index == p->index && (d > -80.0f || ballZ > playerZ)) {
      found = &r;
      break;
    }
  }
  if (!found) {
    RULES_clearOffsideRecords();
    return;
  }
  // Uses the distance stored at the pass, not the present one: 20 is let go, 40 goes on to the
  // award.
  if (found->distance < 32.0f) {
    // Marginal: the benefit of the doubt goes to the attacker.
    MATCHEVENT_fireCue(CUE_OFFSIDE_NOT_GIVEN, p, nullptr);
    RULES_clearOffsideRecords();
    return;
  }
  AiTeam* opp = p->team->opponent;
  if (!opp || !opp->lastDefender) {
    RULES_clearOffsideRecords();
    return;
  }
  // Copied out because found points into the shared record table.
  const Vec3 at = found->position;
  RULES_appealOffside(opp->index, p);
  RULES_awardOffside(7, p, &at);
}

// Picks one or two defenders to raise an arm, taking those closest in z to the last defender. The
// player nearest the attacker and the first in the list are left out.
void RULES_appealOffside(int32_t team, AiPlayer* a) {
  AiTeam* t = TEAM_get(team);
  if (!t || !a) return;
  AiPlayer* n = TEAM_findNearestPlayer(a->Position(), team, SKIP_NOBODY, nullptr);
  AiPlayer* last = t->lastDefender;
  if (!last) return;
  struct Candidate {
    AiPlayer* p;
    int32_t key;
  } cands[TEAM_PLAYERS];
  int32_t count = 0;
  const int32_t onPitch = t->playerCount < TEAM_PLAYERS ? t->playerCount : TEAM_PLAYERS;
  for (int32_t i = 1; i < onPitch; ++i) {
    AiPlayer* q = t->players[i];
    if (!q || q == n) continue;
    // The last defender measures 0 against himself, so he sorts to the front unless he was left
    // out.
    const int32_t dist = static_cast<int32_t>(std::fabs(positionOf(last).z - positionOf(q).z));
    if (dist < 240) cands[count++] = {q, dist};
  }
  // Insertion sort keeps equal distances in list order.
  for (int32_t i = 1; i < count; ++i)
    for (int32_t j = i; j > 0 && cands[j].key < cands[j - 1].key; --j) std::swap(cands[j], cands[j - 1]);
  const int32_t k = (SIMRAND_get() & 1) + 1;
  for (int32_t i = 0; i < k && i < count; ++i) {
    AiPlayer* q = cands[i].p;
    // The appeal lasts 100 ticks plus a draw below 100, and the gesture has its own random delay,
    // so two defenders need not move together.
    g_rules.appealUntil[team][i_of(q)] = g_aiEngine.matchTick + 100 + SIMRAND_get() % 100;
    AiPlayer::SetTimedCallback(q, AiPlayer::ArmUpGestureCallback, 1 + SIMRAND_get() % 10);
  }
}

// Records the decision and prepares a free kick for the other team. There is no fouled player, so
// victim and controller are emptied; a null position falls back to kOrigin.
void RULES_awardOffside(int32_t cue, AiPlayer* p, const Vec3* pos) {
  AiEngineState& e = g_aiEngine;
  CurrentFoul& c = g_rules.foul;
  c.decision = cue;
  c.card = 0;
  c.position = pos ? *pos : kOrigin;
  c.position.y = 0.0f;
  FIELD_clampToPitch(&c.position);
  c.victim = nullptr;
  c.victimController = nullptr;
  c.advantagePending = 0;
  c.offender = p;
  c.offenderController = p ? p->controller : nullptr;
  // Taken only after all the fields above are written, since the copy does not follow later
  // changes to c.
  g_rules.refereeCopy = c;
  e.restartTeam = teamOf(p) ^ 1;
  e.matchFlags |= AI_MF_STOPPAGE;
  e.restartState = AI_GS_FREEKICK;
  STATS_recordOffside(teamOf(p));
  SITUATION_start(SITUATION_OFFSIDE);
}
