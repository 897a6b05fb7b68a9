// The cut-scene choice for a presentation moment: a rule per moment picks a variant from the state of
// the match and the competition, then one of the least-used scripts for that moment and variant is drawn
// with the simulation's generator.
#include "presentation/cutscene/nis.h"

#include "presentation/cutscene/cutscene_host.h"
#include "presentation/cutscene/script_library.h"

namespace {

// Set as soon as the variant is chosen, whether or not a script is then found, and cleared through
// NIS_matchStart.
bool g_lateGoalShown = false;  // moment 5's once-per-match variant

// 2 for the values 1 to 4, 7 and 8; 0 for 5, 6 and 9; 1 otherwise.
int32_t statusGroup(int32_t w) {
  if ((w >= 1 && w <= 4) || w == 7 || w == 8) return 2;
  if (w == 5 || w == 6 || w == 9) return 0;
  return 1;
}
int32_t statusFlag(int32_t w) { return (w == 1 || w == 2 || w == 5 || w == 7 || w == 8) ? 1 : 0; }

// Packs both statuses into one index from 0 to 35, with a's group and flag as the high part. For a
// = 5 and b = 3 that is 0 + 6 + 4 + 0 = 10, which gives 13. From 30 up, a is 1, 2, 7 or 8, and 35
// means b is one of these too.
int32_t variantTable(int32_t a, int32_t b) {
  const int32_t i = 12 * statusGroup(a) + 6 * statusFlag(a) + 2 * statusGroup(b) + statusFlag(b);
  if (i == 7 || i == 10) return 13;
  if (i >= 30 && i <= 34) return 0;
  if (i == 35) return 12;
  return 1;
}

bool dramaticGoal(CutsceneHost& h, int32_t latest) {
  const int32_t t = h.GoalFlags(latest) & 1;
  const int32_t own = h.Score(t), other = h.Score(1 - t);
  if (h.GoalLeadFlag() && own == other + 1) return true;
  // The count test comes first so that latest - 1 is a valid goal index. Level scores with the
  // same side bit on the last two goals fit a comeback such as 0-2 to 2-2.
  if (h.GoalCount() >= 3 && h.Score(0) == h.Score(1) && (h.GoalFlags(latest) & 1) == (h.GoalFlags(latest - 1) & 1))
    return true;
  AiPlayer* scorer = h.GoalScorer(latest);
  if (scorer != nullptr && h.ScorerRole(scorer) == 3) return true;
  if (h.PeriodIndex() == 1 && h.PeriodTimeGap() <= 600 && own == other + 1) return true;
  return h.Score(0) + h.Score(1) == 1 && (h.IsFinal() || h.CompetitionFlag());
}

}  // namespace

void NIS_resetChoice() { g_lateGoalShown = false; }

bool NIS_chooseVariant(int32_t moment, int32_t* variant) {
  CutsceneHost& h = NIS_host();
  int32_t v = 0;
  switch (moment) {
    case 1:
      if (h.ScenarioActive()) v = 2;
      else if (!h.Connected() && h.FinalOrPresentation()) v = 3;
      break;
    case 4: {
      const int32_t lead = h.LeadingTeam();
      // Past this branch lead serves as a side index and 1 - lead as the other side, so the value
      // 2 must be dealt with here.
      if (lead == 2) {
        if (h.PeriodIndex() == 3) {
          v = 11;
        } else {
          v = variantTable(h.StageStatus(0, 1), h.StageStatus(1, 1));
          if (v == 1 || v == 3) v = 4;
        }
      } else if (h.IsFinal()) {
        v = h.TeamRecordPositive(lead) ? 10 : 2;
      } else if (h.EnginePhase() == 4) {
        v = h.FlowPhaseFlag() ? 5 : 6;
      } else if (h.CompetitionMode() == 8) {
        v = 0;
      } else {
        v = variantTable(h.StageStatus(lead, 0), h.StageStatus(1 - lead, 2));
      }
      break;
    }
    case 5: {
      const int32_t latest = h.GoalCount() - 1;
      if (latest < 0) break;
      AiPlayer* scorer = h.GoalScorer(latest);
      const int32_t t = h.GoalFlags(latest) & 1;
      // The order ranks the variants: bit 1 of the flags beats a dramatic goal, which beats the
      // scorer's tally.
      if (h.GoalFlags(latest) & 2) v = 2;
      else if (dramaticGoal(h, latest)) v = 5;
      else if (scorer != nullptr && h.ScorerTally(scorer) > 0) v = 4;
      else if (!g_lateGoalShown && h.ClockMinutes() > 75 && h.Score(t) + 1 == h.Score(1 - t)) {
        g_lateGoalShown = true;
        v = 1;
      }
      break;
    }
    case 6: {
      const int32_t severity = h.FoulSeverity();
      if (severity == 1) v = h.SetPieceState() == 2 ? 2 : 1;
      else if (severity == 2) v = h.SetPieceState() == 2 ? (h.SetPieceFlag() ? 0 : 2) : 1;
      break;
    }
    case 7:
      v = NIS_getSubstituteCount() == 2 ? 1 : 0;
      break;
    case 8:
      v = h.ThrowInX() < 0.0f ? 2 : 3;
      break;
    case 11:
      v = h.FreeKickRange() ? 1 : 0;
      break;
    case 16:
      v = (h.MatchFlagWord() & 0x6) != 0 ? 1 : 0;
      break;
    case 17:
      v = (h.MatchFlagWord() & 0x8) != 0 ? 1 : 0;
      break;
    case 18:
      v = (h.MatchFlagWord() & 0x10) != 0 ? 1 : 0;
      break;
    case 19:
      // The one refusal in the switch; *variant is left unwritten. An unknown moment instead
      // succeeds with variant 0.
      if (h.PeriodIndex() != 2) return false;
      v = 2;
      break;
    default:
      break;
  }
  if (variant != nullptr) *variant = v;
  return true;
}

// One pass keeps the entries tied for the lowest use count: counts 3, 1, 2, 1 leave the second and
// fourth, and a draw of 7 takes 7 % 2 = 1, the fourth. The use count is not raised here.
bool NIS_pickScript(int32_t moment, int32_t variant, ScriptEntry** script) {
  if (script != nullptr) *script = nullptr;
  // Every script can be a candidate: the list holds the library's whole index.
  ScriptEntry* candidates[SCRIPT_MAX_SCRIPTS];
  int32_t n = 0, least = 9999999;
  const int32_t count = ScriptLibrary_getCount();
  for (int32_t i = 0; i < count; ++i) {
    ScriptEntry* e = ScriptLibrary_getEntry(i);
    if (e->situation != moment || e->variant != variant) continue;
    if (e->useCount < least) {
      // A lower count makes the candidates gathered so far obsolete, so the list restarts.
      least = e->useCount;
      n = 0;
    }
    if (e->useCount == least) candidates[n++] = e;
  }
  // Leaving before the draw means that a moment without scripts does not advance the simulation's
  // generator.
  if (n == 0) return false;
  // Unsigned, so the remainder cannot be a negative index.
  const uint32_t r = static_cast<uint32_t>(NIS_host().Random());
  if (script != nullptr) *script = candidates[r % static_cast<uint32_t>(n)];
  return true;
}

bool NIS_chooseScript(int32_t moment, ScriptEntry** script) {
  if (script != nullptr) *script = nullptr;
  int32_t variant = 0;
  if (!NIS_chooseVariant(moment, &variant)) return false;
  return NIS_pickScript(moment, variant, script);
}
