// The commentary on fouls: the follow-up a moment after the referee's decision, the award line as the
// free kick or penalty is about to be taken, the card and disciplinary-record lines, and the lines after
// a card as play restarts.
#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "audio/game/audio_system.h"
#include "audio/game/director.h"
#include "audio/game/flag_words.h"
#include "audio/game/play_evaluation.h"
#include "audio/game/triggers.h"
#include "match/analysis/match_facts.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/players/players.h"
#include "match/rules/rules.h"
#include "match/squads/team_sheet.h"

namespace {

int32_t now() { return g_aiEngine.matchTick; }
const FieldGeometry& field() { return g_fieldGeometry; }
void rate(const AiPlayer* p, int32_t points, int32_t counter) { PLAYPHASE_addPoints(points, counter == 1, p); }
// An unset tick of 0 counts as old once the match itself has run that long.
bool olderThan(int32_t tick, int32_t ticks) { return now() - tick >= ticks; }

// Plays the candidates; the foul line's tick is stamped when category 1 held one.
void stampAndPlay() {
  if (AiAUDIO_phrasecount(1) > 0) g_aiAudio.lastFoulLineTick = now();
  AiAUDIO_playphrases();
}

// The common form of the follow-up lines below, which differ only in phrase id and flag word.
void add28(int32_t phrase, int32_t word) { AiAUDIO_addphrase(phrase, 1, 28, 3, 1, word, 0); }

// The sanction line is said later, by its timer, once per sanction: the flags choose its wording.
void armSanctionLine(int32_t flags) {
  AiAudioContext& c = g_aiAudio;
  // Later calls are ignored until the ready mark is set again, so the first flags stand.
  if (!c.sanctionLineReady) return;
  c.sanctionLineFlags = flags;
  AiAUDIO_addtimer(AiAUDIO_sanctiontimer, 37);
  c.sanctionLineReady = 0;
  c.sanctionLinePending = 1;
}

// The once-per-match word of the sanction lines: the rivalry of the two teams, taken the first time
// and 0 afterwards, so a derby is named with its first card or penalty only.
int32_t onceWord() {
  if (g_aiAudio.sanctionValueTaken) return 0;
  g_aiAudio.sanctionValueTaken = 1;
  return AiAUDIO_rivalryflags();
}

int32_t teamOf(const AiPlayer* p) { return AiAUDIO_teamof(p); }

}  // namespace

// Sorts the incident by sanctionKind, victimInjury, foulKind and the distance between the two
// players, queues candidate phrases and plays them. Every path returns true, whether or not
// anything is said. The bookkeeping stands before the early exits on purpose of being done for
// silent fouls as well, so keep new exits below it.
bool AiAUDIO_foulfollowup() {
  AiAudioContext& c = g_aiAudio;
  AiPlayer* o = c.offender;
  AiPlayer* v = c.victim;
  if (!o || !v || !o->team || !v->team || c.inFoulSequence) return true;
  const FieldGeometry& f = field();
  const Vec3* op = AiAUDIO_position(o);
  const Vec3* vp = AiAUDIO_position(v);
  if (!op || !vp) return true;
  float nearestDistance = 0.0f;
  const AiPlayer* nearest = TEAM_findNearestPlayer(op, v->team->index, SKIP_NOBODY, &nearestDistance);
  // Measures on the ground plane only, leaving height out.
  const float dist = nearest ? std::sqrt((nearest->actor->position.x - op->x) * (nearest->actor->position.x - op->x) +
                                         (nearest->actor->position.z - op->z) * (nearest->actor->position.z - op->z))
                             : 0.0f;
  // The victim must himself be the nearest of his team to the offender: at 120 he is close, at 200
  // near, at 230 neither, and with a team-mate nearer both are false.
  const bool close = nearest == v && dist <= 144.0f;
  const bool near = nearest == v && dist > 144.0f && dist <= 224.0f;
  int32_t foulWord = 0;
  if (c.sanctionKind == 6) {
    // A foul still marked as given to the other team is used up here, and its bit joins the words
    // of phrases 846 and 841.
    if (c.foulGiven && c.foulGivenTeam != teamOf(o)) {
      c.foulGiven = 0;
      foulWord = 0x100000;
    }
    rate(o, 1, 1);
    if (AiAUDIO_inownthird(v)) rate(v, -1, 0);
  }
  const bool oBox = AiAUDIO_inpenaltyarea(o), vBox = AiAUDIO_inpenaltyarea(v);
  // Inside a penalty area the lesser kinds are left without a follow-up unless the injury is at
  // level 3.
  if ((oBox || vBox) && c.sanctionKind < 5 && c.victimInjury < 3) return true;
  AiAUDIO_clearphrases();
  // A new injury outranks all other lines. One already marked in victimInjured goes on to the
  // ordinary choice.
  if (c.victimInjury == 3 && !c.victimInjured) {
    add28(1755, 0x10000);
    c.lastFoulLineTick = now();
    AiAUDIO_playphrases();
    return true;
  }
  // Both players are remembered before the position tests below, so they are kept even when no
  // line follows.
  if (c.sanctionKind > 4) {
    if (AiAUDIO_iskeeper(v)) c.keeperFoulPlayer = o;
    else if (AiAUDIO_inownthird(v) && c.sanctionKind == 6) c.sendingOffPlayer = o;
  }
  // No follow-up when the ball is about to leave play, the offender is within 160 of a boundary,
  // or a keeper is involved.
  if (BALL_willCrossGoalLine() || BALL_willGoOutOfPlay() || std::fabs(op->z) >= f.halfLength - 160.0f ||
      std::fabs(op->x) >= f.halfWidth - 160.0f || AiAUDIO_iskeeper(o) || AiAUDIO_iskeeper(v))
    return true;
  const uint16_t last = c.lastPhraseId;
  // If the last phrase was one of these and the victim was the last to play the ball, 1346 is
  // noted and said directly, without going through the candidates.
  if (v == c.lastPlayed && c.sanctionKind >= 5 && !oBox) {
    for (int32_t id : {1468, 1470, 1471, 1472, 1473, 1474, 1525, 1528, 1530, 1532, 1533, 1539, 1541, 1553})
      if (last == id) {
        AiAUDIO_clearphrases();
        AiAUDIO_notephrase(1346);
        AiAUDIO_say(9, 1, 32);
        return true;
      }
  }
  if (c.sanctionKind >= 5) {
    // 1389 is the line this function may play for kind 4; a more serious kind straight after it
    // gets 1346.
    if (!oBox && last == 1389) {
      AiAUDIO_addphrase(1346, 1, 9, 1, 32);
      AiAUDIO_playphrases();
      return true;
    }
    if (oBox) {
      // Stamped for kind 5 too, although only kind 6 has phrases here. An offender in the box
      // always ends the function at this point.
      c.lastFoulLineTick = now();
      if (AiAUDIO_inownthird(o) && c.sanctionKind == 6) add28(1751, 4096);
      else if (AiAUDIO_inattackingthird(o) && c.sanctionKind == 6) add28(1748, 512);
      AiAUDIO_playphrases();
      return true;
    }
  }
  // Turns z so that a gain towards the goal the victim attacks is positive: a change of -400 for
  // the side that is not 0 counts as 400, above the limit of 319.
  const float forward = AiAUDIO_sideof(v) == 0 ? 1.0f : -1.0f;
  if (v == c.lastPlayed && float(c.holderGainZ) * forward <= 319.0f && (c.sanctionKind == 6 || c.sanctionKind == 5)) {
    if (c.sanctionKind == 6) add28(1766, 0x8000000);
    else add28(1744, 32);
    AiAUDIO_playphrases();
    return true;
  }
  const AiPlayer* lastDefender = o->team->lastDefender;
  const bool vAttacking = AiAUDIO_inattackingthird(v);
  if (c.sanctionKind == 6 && !AiAUDIO_inattackingthird(o) && AiAUDIO_starskill(o, 2)) return true;
  // New level-3 injuries have returned above, so this is level 2 or an injury already known.
  if (c.victimInjury > 1) {
    if (c.victimHadBall) {
      if (c.sanctionKind >= 5) {
        if (c.foulKind) add28(1746, 128);
        else add28(1747, 256);
      } else if (c.foulKind) {
        add28(1764, 0x2000000);
      } else {
        AiAUDIO_addphrase(822, 1, 47, 1, 32);
        if (teamOf(v) == 0) AiAUDIO_addphrase(834, 1, 0, 1, 4);
      }
      if (c.seriousFouls >= 15 && g_aiEngine.clock.currentPeriod >= 1) AiAUDIO_addphrase(823, 1, 47, 1, 64);
    } else if (c.foulKind) {
      add28(1762, 0x800000);
    } else {
      add28(1763, 0x1000000);
    }
  } else if (c.victimInjury == 0 && c.sanctionKind == 4 && c.victimHadBall && close) {
    // The branch ends here even when the draw fails, so no other line takes the place of 1389.
    if (AiAUDIO_chance(60)) {
      AiAUDIO_addphrase(1389, 1, 12, 2, 1, 32);
      stampAndPlay();
    }
    return true;
  } else if (c.victimInjury <= 1 && c.foulKind == 0 && c.sanctionKind >= 5) {
    // Nothing is queued in this branch; the timer speaks later. The flag separates a last defender
    // fouling in the victim's attacking third (1) from the other cases (5).
    const int32_t flag = vAttacking && o == lastDefender ? 1 : 5;
    armSanctionLine(flag);
  } else if (c.victimInjury == 0 && c.sanctionKind >= 1 && c.sanctionKind <= 3 && c.victimHadBall) {
    if (close && vAttacking && o == lastDefender) add28(1757, 0x40000);
    // Waits for 251 ticks without a foul or pass line, so that these remarks do not crowd earlier
    // ones.
    if (olderThan(c.lastFoulLineTick, 251) && olderThan(c.lastPassLineTick, 251)) {
      if (c.foulKind == 0 && !close) {
        if (near) add28(1760, 0x200000);
        stampAndPlay();
        return true;
      }
      if (c.foulKind == 0 && close) {
        const bool ownThird = AiAUDIO_inownthird(v);
        // Phrases 2 and 3 belong to kinds 3 and 2 in the victim's own third. Elsewhere 1761 and
        // 1759 are both queued as candidates.
        if (c.sanctionKind == 3 && ownThird) AiAUDIO_addphrase(2, 1, 32, 1, 4);
        else if (c.sanctionKind == 2 && ownThird) AiAUDIO_addphrase(3, 1, 32, 1, 8);
        else add28(1761, 0x400000);
        if (Audio::IsRaining() && AiAUDIO_chance(40)) AiAUDIO_addphrase(821, 1, 47, 1, 16);
        if (!ownThird) add28(1759, 0x100000);
      }
    }
    if (close && vAttacking) {
      AiAUDIO_addphrase(835, 1, 1, 5, 1, foulWord + 1, AiAUDIO_speechname(o), 0, 0);
      AiAUDIO_addphrase(142, 1, 35, 1, 2);
    }
  } else if (c.sanctionKind == 5) {
    // Kind 5 arrives here only with a non-zero foulKind, since zero was taken by the timer branch
    // above; hence the different flags.
    const int32_t flag = vAttacking && o == lastDefender ? 3 : 1;
    armSanctionLine(flag);
  } else if (c.sanctionKind == 6) {
    if (vAttacking && o == lastDefender) add28(1758, 0x80000);
    if (c.victimInjury <= 1) {
      if (AiAUDIO_inownthird(v)) {
        add28(1749, 1024);
      } else if (AiAUDIO_inmiddlethird(v)) {
        if (std::fabs(vp->x) >= f.halfWidth - 352.0f) add28(1753, 0x4000);
        if (now() - c.lastFoulLineTick > 250 && now() - c.lastPassLineTick > 250) {
          add28(1750, 2048);
          add28(1745, 64);
          if (c.foulKind == 1) add28(1739, 1);
        }
      } else {
        // Counts the offender's team-mates back in their own third, himself included; more than
        // six make phrase 846 possible.
        int32_t own = 0;
        for (int32_t i = 0; i < TEAM_countedPlayers(o->team); ++i)
          if (AiAUDIO_inownthird(o->team->players[i])) ++own;
        const int32_t name = AiAUDIO_speechname(o);
        if (own > 6 && AiAUDIO_chance(30)) AiAUDIO_addphrase(846, 1, 1, 5, 1, foulWord + 0x800, name, 0, 0);
        add28(1752, 8192);
        AiAUDIO_addphrase(841, 1, 1, 5, 1, foulWord + 0x40, name, 0, 0);
        if (g_aiEngine.clock.currentPeriod >= 1 && AiAUDIO_goals(teamOf(v)) == 0) AiAUDIO_addphrase(143, 1, 35, 1, 64);
      }
    }
  }
  // After a timer branch there are no candidates, so the foul line's tick is left alone.
  stampAndPlay();
  return true;
}

// Comments on what the foul means for the match and the team's record. It has to run after
// AiAUDIO_foulaward has raised the tallies, because the counts here include the present foul:
// sentOff == 1 is the team's first.
void AiAUDIO_sanctionlines() {
  AiAudioContext& c = g_aiAudio;
  AiPlayer* o = c.offender;
  AiPlayer* v = c.victim;
  if (!o || !v || !o->team || !v->team) return;
  // The rivalry word is used up by this call even if the phrase chosen below passes 0 instead of
  // it.
  const int32_t e = c.sanctionValueTaken ? 0 : onceWord();
  const int32_t ot = o->team->index, vt = v->team->index;
  const int32_t og = AiAUDIO_goals(ot), vg = AiAUDIO_goals(vt);
  const int32_t g = std::abs(og - vg);
  const bool behind = og < vg, leads = og > vg;
  const bool late = AiAUDIO_islate() || AiAUDIO_inextratime();
  const bool closeLate = g <= 1 && late;
  const bool early = AiAUDIO_isearly();
  const bool firstPeriod = g_aiEngine.clock.currentPeriod == 0;
  const bool penalty = g_rules.foul.penalty != 0;
  const Vec3& at = g_rules.foul.position;
  const FieldGeometry& f = field();
  const AiAudioTeamRecord& orec = c.teams[ot];
  const AiAudioTeamRecord& vrec = c.teams[vt];
  const bool newInjury = c.victimInjury == 3 && !c.victimInjured;
  const bool outfieldVictim = !AiAUDIO_iskeeper(v);
  const float forward = AiAUDIO_sideof(o) == 0 ? 1.0f : -1.0f;
  // The offender's side turns z, so a negative product lies in the half his team defends.
  const bool ownHalf = at.z * forward < 0.0f;
  auto add = [](int32_t phrase, int32_t kind, int32_t a, int32_t b, int32_t w) { AiAUDIO_addphrase(phrase, 1, 34, 4, kind, a, b, w); };
  AiAUDIO_clearphrases();
  if (c.foulDetail == 1 && penalty) {
    // True near the edges of the area: within 80 of its front line, or more than 976 from the
    // centre line in x.
    if (std::fabs(at.z) < f.penaltyLine + 80.0f || std::fabs(at.x) > 1056.0f - 80.0f) add(32, 8, 8192, 0, 0);
    // This penalty is already counted, so equality means it has brought the two teams level in
    // penalties conceded.
    if (orec.penaltiesConceded == vrec.penaltiesConceded) add(35, 8, 0x10000, 0, 0);
    else if (orec.penaltiesConceded > 1) add(33, 8, 0x4000, 0, 0);
    else if (early) add(34, 8, 0x8000, 0, e);
    // A tight late match comes first, unless the offender's team is behind; otherwise the score
    // picks the phrase, from the second period on.
    if (closeLate && !behind) add(36, 8, 0x20000, 0, 0);
    else if (!firstPeriod) add(leads ? 39 : behind ? 37 : 38, 8, leads ? 0x100000 : behind ? 0x40000 : 0x80000, 0, e);
  } else if (c.foulDetail == 1) {
    if (c.victimInjury == 3) {
      if (c.victimInjured) add(29, 4, 16, 0, e);
      else add(28, 4, 32, 0, e);
    } else if (ownHalf && std::fabs(at.z) > f.penaltyLine - 800.0f) {
      if (closeLate && !behind) add(27, 4, 8, 0, 0);
      else add(26, 4, 4, 0, e);
    } else if (ownHalf && std::fabs(at.z) > f.penaltyLine - 192.0f && std::fabs(at.x) < 1056.0f + 192.0f) {
      add(24, 4, 1, 0, e);
    } else if (c.foulKind == 0 && c.victimInjury > 1 && (c.stoppageFlag || AiAUDIO_chance(33))) {
      add(31, 4, 512, 0, e);
    }
  } else {
    if (c.foulDetail == 4) {
      // A new injury is spoken of alone: the remaining red-card lines are skipped.
      if (newInjury) {
        add(18, 2, 0, 0x200000, e);
        AiAUDIO_playphrases();
        return;
      }
      if (early) {
        if (orec.straightReds > 1 && outfieldVictim) add(10, 2, 0, 2048, e);
        else add(12, 2, 0, 8192, e);
      } else if (orec.straightReds > 1 && outfieldVictim) {
        add(9, 2, 0, 1024, e);
      }
      if (orec.straightReds == vrec.straightReds && outfieldVictim) add(13, 2, 0, 0x4000, 0);
    }
    if (c.foulDetail == 3 || c.foulDetail == 4) {
      if (closeLate) add(11, 2, 0, 4096, e);
      else if (!firstPeriod) add(leads ? 17 : behind ? 15 : 16, 2, 0, leads ? 0x100000 : behind ? 0x40000 : 0x80000, e);
      // Record lines are kept for matches still open: not late, and no more than two goals apart.
      if (!late && g <= 2) {
        const TeamSheetPlayer* entry = o->Entry();
        const TeamSheet* sheet = TEAMSHEET_get(ot);
        auto record = [](int32_t phrase, int32_t w) { AiAUDIO_addphrase(phrase, 1, 42, 4, 8, 0, 0, w); };
        if (orec.sentOff == 1) {
          record(707, 0x80000);
          if (entry && sheet && entry->playerId == sheet->captain) record(709, 0x200000);
          if (entry) {
            // A rating of 75 or more selects the second phrase of the pair for the slot range:
            // slot 5 rated 80 gives 711, slot 12 rated 60 gives 704. Slot 0 has no phrase.
            const bool rated = entry->styleRating >= 75;
            const int32_t slot = entry->slot;
            if (slot >= 1 && slot <= 8) record(rated ? 711 : 703, rated ? 0x800000 : 0x10000);
            else if (slot >= 9 && slot <= 25) record(rated ? 713 : 704, rated ? 0x2000000 : 0x20000);
            else if (slot > 25) record(rated ? 715 : 705, rated ? 0x8000000 : 0x40000);
          }
        } else if (orec.sentOff == 2) {
          record(717, 0x20000000);
        } else if (orec.sentOff == 3) {
          record(716, 0x10000000);
        }
      }
    } else if (c.foulDetail == 2) {
      if (newInjury) add(21, 2, 0, 0x1000000, e);
      else if (early) add(orec.yellowCards < 2 ? 20 : 19, 2, 0, orec.yellowCards < 2 ? 0x800000 : 0x400000, e);
      else if (orec.yellowCards == 2 && orec.straightReds == 0) add(23, 2, 0, 0x10000000, 0);
      else if (orec.yellowCards > 1) add(22, 2, 0, 0x8000000, 0);
    }
  }
  // Fallback for when nothing above applied, so the sanction need not pass in silence.
  if (AiAUDIO_phrasecount(1) == 0) {
    if (c.victimInjury == 3 && c.victimInjured) {
      add(7, 2, 16, 0, e);
    } else if (outfieldVictim) {
      if (c.foulDetail == 2 && c.victimInjury == 2 && AiAUDIO_chance(60)) {
        add(6, 2, 0, 64, 0);
        AiAUDIO_playphrases();
        return;
      }
      if (c.victimHadBall && !c.stoppageFlag && c.victimInjury <= 1) add(8, 2, 0, 512, 0);
    }
  }
  AiAUDIO_playphrases();
}

// Charges the offender, updates the team's tallies, then announces the award. Sanction lines
// follow at once for detail 1; a card leaves cardLinePending set, and its lines come with a later
// step.
void AiAUDIO_foulaward() {
  AiAudioContext& c = g_aiAudio;
  AiPlayer* o = c.offender;
  AiPlayer* v = c.victim;
  if (!o || !v || !o->team) return;
  // The advantage counts from 32 to 189 ticks after it was noted, both ends included.
  const bool recentAdvantage = c.advantage && now() - c.advantageTick >= 32 && now() - c.advantageTick <= 189;
  const bool penalty = g_rules.foul.penalty != 0;
  AiAudioTeamRecord& orec = c.teams[o->team->index];
  if (penalty) {
    // A penalty costs a flat 25, whatever the card. Otherwise foulDetail indexes the cost, so
    // detail 3 costs 25 and detail 4 costs 50.
    rate(o, -25, 1);
  } else {
    static const int32_t kCost[5] = {0, -4, -8, -25, -50};
    if (c.foulDetail >= 1 && c.foulDetail <= 4) rate(o, kCost[c.foulDetail], 1);
  }
  // Detail 3 raises both the dismissals and the yellows but not straightReds, which is how the
  // sanction lines tell the two kinds of dismissal apart.
  if (c.foulDetail == 4) {
    ++orec.straightReds;
    ++orec.sentOff;
  } else if (c.foulDetail == 3) {
    ++orec.sentOff;
    ++orec.yellowCards;
  } else if (c.foulDetail == 2) {
    ++orec.yellowCards;
  }
  if (penalty) ++orec.penaltiesConceded;
  c.goalFollowUpTick = 0;
  AiAUDIO_clearphrases();
  const bool card = c.foulDetail != 1 && c.foulDetail != 0;
  const bool newInjury = c.victimInjury == 3 && !c.victimInjured;
  auto line = [](int32_t phrase, int32_t a, int32_t b) { AiAUDIO_addphrase(phrase, 1, 2, 2, a, b); };
  if (penalty) {
    // The first match wins until the victimHadBall case, where several candidates may compete. The
    // first word tells card from no card (128 or 512 here, 2 or 32 for a free kick), the second
    // the circumstance.
    if (card && recentAdvantage) line(899, 128, 2);
    else if (card) line(900, 128, 8);
    else if (AiAUDIO_iskeeper(o) && AiAUDIO_inpenaltyarea(o)) line(912, 512, 0x2000000);
    else if (newInjury) line(905, 512, 256);
    else if (recentAdvantage) line(906, 512, 2);
    else if (c.foulKind == 1) line(903, 512, 64);
    else if (c.victimHadBall) {
      if (c.stoppageFlag) line(904, 512, 128);
      if (c.victimInjury == 2 && c.foulKind == 0) line(911, 512, 4096);
      if (c.victimInjury == 2) line(909, 512, 512);
      line(908, 512, 8);
    } else {
      line(910, 512, 1024);
    }
  } else {
    if (card && recentAdvantage) line(856, 2, 2);
    else if (card && AiAUDIO_iskeeper(v) && AiAUDIO_inpenaltyarea(o)) line(859, 2, 16);
    else if (card) line(858, 2, 8);
    else if (AiAUDIO_iskeeper(v) && AiAUDIO_inpenaltyarea(v)) line(891, 32, 16);
    else if (recentAdvantage) line(884, 32, 2);
    else if (newInjury) line(883, 32, 256);
    else if (c.foulKind == 1) line(881, 32, 64);
    else if (c.victimHadBall) {
      if (c.victimInjury == 2 && c.foulKind == 0) line(890, 32, 4096);
      if (c.victimInjury == 2) line(887, 32, 512);
      if (c.stoppageFlag) line(882, 32, 128);
      line(886, 32, 8);
    } else {
      line(888, 32, 1024);
    }
    // An extra candidate that exists for the English commentary only.
    if (card && c.victimInjury >= 2 && !recentAdvantage && !AiAUDIO_iskeeper(o) && !AiAUDIO_iskeeper(v) &&
        AiAUDIO_languageis("eng"))
      line(855, 1, 1);
  }
  if (card) c.cardLinePending = 1;
  AiAUDIO_playphrases();
  if (c.foulDetail == 1) AiAUDIO_sanctionlines();
  // Cleared last, since the choice above depends on it, and so that one advantage colours a single
  // award.
  c.advantage = 0;
  c.lastFoulLineTick = now();
}

void AiAUDIO_cardrestartlines() {
  AiAudioContext& c = g_aiAudio;
  if (!c.cardLinePending) return;
  // Detail 3 has two steps: this function says 871 and leaves the mark set, and
  // AiAUDIO_sendingoffline then clears it and finishes.
  if (c.foulDetail != 3) c.cardLinePending = 0;
  AiPlayer* o = c.offender;
  AiPlayer* v = c.victim;
  AiAUDIO_clearphrases();
  const bool newInjury = c.victimInjury == 3 && !c.victimInjured;
  auto line = [](int32_t phrase, int32_t k, int32_t flag) { AiAUDIO_addphrase(phrase, 1, 2, 2, k, flag); };
  // The lines of a yellow card, and those of a straight red in the same order.
  static const int32_t kYellow[8] = {878, 873, 870, 875, 877, 872, 874, 876};
  static const int32_t kRed[8] = {869, 863, 861, 865, 868, 862, 864, 866};
  if (c.foulDetail == 3) {
    line(871, 8, 8192);
  } else if (c.foulDetail == 2 || c.foulDetail == 4) {
    const int32_t* ids = c.foulDetail == 2 ? kYellow : kRed;
    const int32_t k = c.foulDetail == 2 ? 8 : 4;
    const int32_t team = AiAUDIO_teamof(o);
    // With six players left a team is below the seven that football requires, so nothing is said:
    // for example 11 - 5 = 6. The test on team keeps -1 from being used as an index.
    if (c.foulDetail == 4 && team >= 0 && c.teams[team].playerCount - c.teams[team].sentOff == 6) return;
    // Both id lists are indexed by circumstance, so a new entry has to go into the same place in
    // each. With the ball and injury level 2, up to four of them compete.
    if (v && AiAUDIO_iskeeper(v) && AiAUDIO_inpenaltyarea(v)) line(ids[0], k, 16);
    else if (newInjury) line(ids[1], k, 256);
    else if (c.foulKind == 1) line(ids[2], k, 64);
    else if (c.victimHadBall) {
      if (c.victimInjury == 2) {
        line(ids[3], k, 512);
        if (c.foulKind == 0) line(ids[4], k, 4096);
      }
      if (c.stoppageFlag) line(ids[5], k, 128);
      line(ids[6], k, 8);
    } else {
      line(ids[7], k, 1024);
    }
  }
  AiAUDIO_playphrases();
  // Detail 3 leaves these to AiAUDIO_sendingoffline, which keeps them from being said twice.
  if (c.foulDetail != 3) AiAUDIO_sanctionlines();
}

void AiAUDIO_sendingoffline() {
  AiAudioContext& c = g_aiAudio;
  // Cleared before the early return, so a later step does not come back to this card.
  c.cardLinePending = 0;
  const int32_t team = AiAUDIO_teamof(c.offender);
  if (team >= 0 && c.teams[team].playerCount - c.teams[team].sentOff == 6) return;
  AiAUDIO_clearphrases();
  AiAUDIO_addphrase(860, 1, 2, 2, 4, 32);
  AiAUDIO_playphrases();
  AiAUDIO_sanctionlines();
}

// Sends a pending card to its lines. Once the mark is cleared, further steps do nothing.
void AiAUDIO_onsanctionstep() {
  AiAudioContext& c = g_aiAudio;
  if (!c.cardLinePending) return;
  if (c.foulDetail == 3)
    AiAUDIO_sendingoffline();
  else
    AiAUDIO_cardrestartlines();
}
