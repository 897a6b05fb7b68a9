// The scorers the computer's ball play ranks the tactic manager's options with. The records' own scores
// judge an option in general; these weigh it for the side's attack phase (build-up, advance, final
// third, shooting position, either wing, must clear, hold) and for the carrier's situation: whether the
// runner can win the race to the point, whether the lane is free, how far the point moves the attack
// on, how many opponents it bypasses. Plan-relative picks re-score the ranked list against the attack
// plan's heading and reference player; the cross ranking weighs the three points across the box.
// Everything the carrier's play knows is passed in as plain values (OptionCarrierContext), so the
// scorers keep no state and read nothing of the play's own records. Game thread only.
#pragma once

#include <cstdint>

#include "ai/team/free_directions.h"
#include "ai/team/tactic_instance.h"
#include "platform/math/vmath.h"

class AiPlayer;
class PosAnaGrid;
class TacticPool;

// One ranked option: its score for the use at hand and the record.
struct OptionResult {
  float score;
  const TacticInstance* record;
};

// The one-two play as the scorers see it: its phase (5: no play), whether its return pass is allowed,
// and the last toucher it recorded.
struct OneTwoView {
  int32_t phase = 5;
  uint8_t returnAllowed = 0;
  const AiPlayer* lastToucher = nullptr;
  const AiPlayer* initiator = nullptr;
};

// The plan's primary kind of a shot.
constexpr int32_t OPTION_PLAN_SHOT = 5;

// What the carrier's play knows when it ranks options.
struct OptionCarrierContext {
  AiPlayer* carrier = nullptr;
  int32_t phase = 0;          // the side's attack phase, 0..7
  float pressure = 0.0f;      // 0..1
  float progress = 0.0f;      // attack progress p, 0..1
  uint8_t clearRun = 0;
  uint8_t openSpaceAhead = 0;
  float offsideZ = 0.0f;
  float targetGoalLineZ = 0.0f;
  Vec3 touchPoint{};
  const PosAnaGrid* grid = nullptr;  // centred on the carrier's play: origin and facing
  const FreeDirInterval* intervals = nullptr;
  int32_t intervalCount = 0;
  const PlayerListEntry* byDepth = nullptr;  // ascending by distance to the target goal line
  int32_t byDepthCount = 0;
  float goalDistance = 0.0f;  // from the grid origin to the attacked goal centre
  // The attack plan.
  int32_t planKind = -1;
  uint8_t planFromTactic = 0;
  const AiPlayer* planTacticRunner = nullptr;
  float planHeading = 0.0f;  // X: the heading of the plan target
  OneTwoView oneTwo{};
  const AiPlayer* ballHolder = nullptr;  // whose team-sheet trait bit 1 softens own-run lanes
};

typedef float (*OPTION_SCORER)(const TacticInstance& record, const OptionCarrierContext& c);
typedef float (*OPTION_RESCORER)(const TacticInstance& record, const PosAnaGrid& grid, const FreeDirInterval* intervals,
                                 int32_t intervalCount, float X, const AiPlayer* carrier, const AiPlayer* reference);

// Common terms.
// attackedSide: +1 when the attackers attack +z, -1 otherwise; a line on the halfway line (Z = 0) has no
// side of its own, so the attacked end gives the side beyond it.
bool OPTION_isOutside(const Vec3& point, float lineZ, bool useLine, float attackedSide);
bool OPTION_isAlongFacing(float heading, const PosAnaGrid& grid);
float OPTION_widthSafety(const TacticInstance& r);
float OPTION_freeDirectionFactor(const TacticInstance& r, const PosAnaGrid& grid, const FreeDirInterval* intervals,
                                 int32_t count, bool ownRun);
float OPTION_raceFactor(const TacticInstance& r, bool passMode);
float OPTION_wingFactor(const TacticInstance& r);
float OPTION_markerTerm(const TacticInstance& r);
int32_t OPTION_countBypassed(const Vec3& point, const OptionCarrierContext& c);
// True when the option is decided before its scorer's own terms; *value then scales its base.
bool OPTION_gate(const TacticInstance& r, const OptionCarrierContext& c, bool ownRun, float* value);

// The phase scorers (0..1); the table by attack phase (a phase outside 0..7 has no scorer).
float OPTION_scorePhase0(const TacticInstance& r, const OptionCarrierContext& c);
float OPTION_scorePhase1(const TacticInstance& r, const OptionCarrierContext& c);
float OPTION_scorePhase2(const TacticInstance& r, const OptionCarrierContext& c);
float OPTION_scorePhase3(const TacticInstance& r, const OptionCarrierContext& c);
float OPTION_scoreWingPhase(const TacticInstance& r, const OptionCarrierContext& c);
float OPTION_scorePhase6(const TacticInstance& r, const OptionCarrierContext& c);
float OPTION_scorePhase7(const TacticInstance& r, const OptionCarrierContext& c);
float OPTION_scoreCross(const TacticInstance& r, const OptionCarrierContext& c);
OPTION_SCORER OPTION_scorerForPhase(int32_t phase);

// Orders results highest first; scores within 0.001 of each other are unordered.
void OPTION_sortResults(OptionResult* results, int32_t count);
// Every active option of the pool evaluated at least once, scored and sorted; the count (out needs
// TACTIC_RECORDS_MAX room).
int32_t OPTION_rankPool(OptionResult* out, const TacticPool& pool, OPTION_SCORER scorer, const OptionCarrierContext& c);
// The match's options by the phase's scorer; 0 without a manager or for a phase outside 0..7.
int32_t OPTION_scorePhaseOptions(OptionResult* out, const OptionCarrierContext& c);
// The match's options by the cross scorer.
int32_t OPTION_rankCrossOptions(OptionResult* out, const OptionCarrierContext& c);

// Plan-relative picks: the entry of the ranked list itself (with its phase score), null when none.
float OPTION_rescorePass(const TacticInstance& r, const PosAnaGrid& grid, const FreeDirInterval* intervals,
                         int32_t intervalCount, float X, const AiPlayer* carrier, const AiPlayer* reference);
float OPTION_rescoreOwnRun(const TacticInstance& r, const PosAnaGrid& grid, const FreeDirInterval* intervals,
                           int32_t intervalCount, float X, const AiPlayer* carrier, const AiPlayer* reference);
float OPTION_rescoreOwnRunForShot(const TacticInstance& r, const PosAnaGrid& grid, const FreeDirInterval* intervals,
                                  int32_t intervalCount, float X, const AiPlayer* carrier, const AiPlayer* reference);
const OptionResult* OPTION_pickBest(const OptionResult* const* entries, int32_t count, const PosAnaGrid& grid,
                                    const FreeDirInterval* intervals, int32_t intervalCount, float X,
                                    const AiPlayer* carrier, const AiPlayer* reference, OPTION_RESCORER rescorer);
const OptionResult* OPTION_pickBestFiltered(const OptionCarrierContext& c, const OptionResult* results, int32_t count,
                                            bool wantTeamMates, OPTION_RESCORER rescorer);
const OptionResult* OPTION_bestPassOption(const OptionCarrierContext& c, const OptionResult* results, int32_t count);
const OptionResult* OPTION_bestOwnRunOption(const OptionCarrierContext& c, const OptionResult* results, int32_t count);

// sqrt(1 - a^2) of the player's attribute a (fatigue applied) / 100: a better player errs less.
float OPTION_attributeDamping(const AiPlayer* player, int32_t attribute);
