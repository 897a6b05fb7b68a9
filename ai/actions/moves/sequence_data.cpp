/*
 * Builds a sorted table of the turn clips in the sequence bank and picks from it the clip that
 * best turns a moving player to a wanted facing and run. A table is made in two passes over the
 * bank, one to count and one to fill. TURN_chooseEntry then filters and ranks its entries, and
 * TURN_createSteeredInstance starts the winner as a SteeredTurnInstance, which bends the clip's
 * own turn to the needed angle. ACTION_fillAnimationLinks hands these functions to the animation
 * side as hooks. Entries hold pointers into the bank, so createTurnData must run after a bank
 * loads and destroyTurnData before its sequences go away.
 */
#include "ai/actions/moves/sequence_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ai/actions/instances/prescription.h"
#include "ai/actions/interface.h"
#include "ai/actions/moves/contact_bins.h"
#include "ai/actions/moves/contact_moves.h"
#include "ai/actions/moves/dribble_moves.h"
#include "ai/actions/moves/kick_moves.h"
#include "ai/actions/states/trap_state.h"
#include "ai/actions/states/dribble_state.h"
#include "ai/actions/states/skill_moves.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/strike.h"
#include "ai/actions/states/jostle.h"
#include "ai/actions/states/wall.h"
#include "ai/actions/moves/trap_moves.h"
#include "ai/actions/moves/turn_moves.h"
#include "ai/actions/states/open_play.h"
#include "ai/actions/states/block_state.h"
#include "ai/defence/separation.h"
#include "ai/defence/tackle.h"
#include "animation/anim_system.h"
#include "foundation/tunables/game_keys.h"
#include "animation/match_actor.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "match/core/maths.h"
#include "match/players/players.h"
#include "platform/math/vmath.h"
#include "platform/core/sys.h"
#include "platform/memory/mem.h"

using Animation::Sequence;

// Null before createTurnData has run, after destroyTurnData, and when no clip matched;
// TURN_createSteeredInstance then gives an empty reference and no turn is played.
SequenceDataSet* g_turnDataSet = nullptr;
int32_t g_steeredTurnsStarted = 0;

namespace {

// Initialising this constant makes the registration call at static initialisation, ahead of the
// steered turns that SEQ_makeInstance creates in play.
const size_t kSteeredTurnSize = Animation::SEQ_registerInstanceSize(sizeof(SteeredTurnInstance));

constexpr float kLargest = 3.4028235e38f;
// Angles are in turns, so this is 4 degrees: two clips closer than that count as equally good in
// angle and their speeds decide.
constexpr float kTieAngle = 1.0f / 90.0f;
constexpr float kTieSpeed = 0.25f;

float wrap(float a) { return Animation::SEQ_wrap(a); }

// The search both passes run: every canned sequence of the column carrying all bits of the mask, and
// with uniqueOnly only the heads of variant groups and the variants that cannot stand in for them.
template <class Take>
void scan(int32_t column, uint32_t flagMask, bool uniqueOnly, Take take) {
  // Without a bank nothing is taken, so the count is 0 and SEQDATASET_create answers null.
  Animation::SequenceBank* bank = Animation::g_globalSequenceBank;
  if (bank == nullptr) return;
  // The search position is kept outside this loop, as FindNext takes no argument, so take must not
  // start another search on the same bank.
  for (Sequence* s = bank->FindFirst(1, column, static_cast<int32_t>(flagMask), true); s != nullptr;
       s = bank->FindNext()) {
    // A variant that can replace its group's head is left out, because the head's entry stands for
    // it. With a head A, a compatible B and an incompatible C, the table gets A and C.
    if (uniqueOnly && !s->IsFirstVariant() && SEQ_areVariantsCompatible(s, s->GetFirstVariant())) continue;
    take(s);
  }
}

// SEQDATASET_create sizes the entry array from this number, so it has to apply the same filter as
// Build; both go through scan for that reason.
int32_t countTaken(int32_t column, uint32_t flagMask, bool uniqueOnly) {
  int32_t n = 0;
  scan(column, flagMask, uniqueOnly, [&](Sequence*) { ++n; });
  return n;
}

// Searches both teams for the player whose body is this actor. Null means the actor belongs to no
// listed player, and the caller then treats the turn as unrestricted.
AiPlayer* playerOf(const Animation::MatchActor* actor) {
  for (int32_t team = 0; team < 2; ++team) {
    AiTeam* t = TEAM_get(team);
    if (t == nullptr) continue;
    for (AiPlayer* p : t->players)
      if (p != nullptr && p->actor != nullptr && p->actor->anim == actor) return p;
  }
  return nullptr;
}

}  // namespace

int SEQDATASET_compareStartSpeed(const SequenceDataSet::Entry* a, const SequenceDataSet::Entry* b) {
  return a->startSpeed < b->startSpeed ? -1 : a->startSpeed > b->startSpeed ? 1 : 0;
}

// Describes a sequence by its state at the start, its state at the end and what it does in
// between. The entry is reset first, so a sequence without motion data, without a motion target or
// not canned keeps the default values in those fields.
void SEQDATASET_fillEntry(Sequence* s, SequenceDataSet::Entry* e) {
  *e = SequenceDataSet::Entry{};
  e->sequence = s;
  if (const auto* m = Animation::AsMoveGroupTarget(s->GetMotionData())) {
    e->startSpeed = m->StartSpeed();
    e->startMoveTurn = m->HeadingOffset();
    e->startPhase = m->Phase();
  }
  // The target is the motion the clip leads into, so the speed and heading offset at its start are
  // those at the clip's end.
  if (const auto* m = Animation::AsMoveGroupTarget(s->GetMotionTarget())) {
    e->endSpeed = m->StartSpeed();
    e->endMoveTurn = m->HeadingOffset();
  }
  if (const Animation::CannedSequence* c = Animation::SEQ_asCanned(s)) {
    const float end = c->SequenceEnd();
    // Measured over the whole clip; TURN_chooseEntry compares this with the turn the player needs.
    e->headingChange = c->GetHeadingChange(0.0f, end, false);
    c->GetDisplacement(0.0f, end, 0.0f, false, &e->displacementDistance, &e->displacementHeading);
  }
}

// The caller provides entryArray and must leave room for every sequence the filter takes, since
// the fill does not check a capacity. The array stays in use through entries, so it must live as
// long as the set.
void SequenceDataSet::Build(int32_t column, uint32_t flagMask, Entry* entryArray, bool uniqueOnly,
                            Comparator comparator) {
  count = 0;
  entries = entryArray;
  // count doubles as the write index, which is why it is set to 0 before the scan.
  scan(column, flagMask, uniqueOnly, [&](Sequence* s) { SEQDATASET_fillEntry(s, &entries[count++]); });
  // A stable sort: entries that compare equal keep bank order, so every machine builds the same table.
  const Comparator cmp = comparator != nullptr ? comparator : SEQDATASET_compareStartSpeed;
  std::stable_sort(entries, entries + count, [cmp](const Entry& a, const Entry& b) { return cmp(&a, &b) < 0; });
}

// Allocates the set and its entries as one block, so a single MEM_free releases both. Answers null
// when no sequence matches or the allocation fails. The bank must not change between the count and
// the Build, or the array would no longer fit.
SequenceDataSet* SEQDATASET_create(int32_t column, uint32_t flagMask, bool uniqueOnly,
                                   SequenceDataSet::Comparator comparator) {
  const int32_t n = countTaken(column, flagMask, uniqueOnly);
  if (n <= 0) return nullptr;
  const int32_t bytes = static_cast<int32_t>(sizeof(SequenceDataSet) + sizeof(SequenceDataSet::Entry) * n);
  void* block = MEM_alloc("AI::SequenceDataSet", bytes, 0);
  if (block == nullptr) return nullptr;
  auto* set = static_cast<SequenceDataSet*>(block);
  // The entries begin right behind the header: for 3 matches the block is one SequenceDataSet
  // followed by 3 entries.
  auto* entries = reinterpret_cast<SequenceDataSet::Entry*>(static_cast<uint8_t*>(block) + sizeof(SequenceDataSet));
  set->Build(column, flagMask, entries, uniqueOnly, comparator);
  return set;
}

// Takes the address of the holder so that it can be nulled as well, which makes a second call do
// nothing.
void SEQDATASET_destroy(SequenceDataSet** holder) {
  if (holder == nullptr || *holder == nullptr) return;
  MEM_free(*holder);
  *holder = nullptr;
}

void TURN_createDataSet() {
  // Frees the table of an earlier load first, so creating twice does not leak. The pointer is null
  // in between and stays null if nothing matches.
  SEQDATASET_destroy(&g_turnDataSet);
  // One entry per variant group: the turn choice picks a variant for the gait phase afterwards.
  g_turnDataSet = SEQDATASET_create(TURN_DATASET_COLUMN, TURN_DATASET_FLAGS, true, nullptr);
}

void TURN_destroyDataSet() { SEQDATASET_destroy(&g_turnDataSet); }

// Blend length in ticks from the clip's motion record; 0 when there is no instance or it has no
// sequence.
float SEQINST_getBlendTime(const Animation::SequenceInstance* instance) {
  const Sequence* s = instance != nullptr ? instance->GetSequence() : nullptr;
  return s != nullptr ? static_cast<float>(s->motion.blendTicks) : 0.0f;
}

uint16_t SEQINST_getBlendParam(const Animation::SequenceInstance* instance) {
  const Sequence* s = instance != nullptr ? instance->GetSequence() : nullptr;
  return s != nullptr ? s->motion.blendCurve : 0;
}

SteeredTurnInstance::SteeredTurnInstance(Animation::CannedSequence* sequence, const SequenceDataSet::Entry& entry,
                                         float wantedFacing)
    : CannedSequenceInstance(sequence, 1.0f, 0.0f, false), m_entry(entry), m_wantedFacing(wantedFacing) {
  // The entry copied from the table may name the group's head, while the clip played is the
  // variant picked for the gait phase. The other numbers stay those of the table's entry.
  m_entry.sequence = sequence;
}

// The base class must start first, because TimeLeft depends on the started clip. Example: the clip
// turns 0.25, the player needs 0.20 and 20 ticks are left, so the overshoot is 0.05 and the
// correction 0.0025. A clip that turns too little gives a negative correction, which adds turn.
void SteeredTurnInstance::Start(const float rootState[3], float heading) {
  CannedSequenceInstance::Start(rootState, heading);
  // What the clip's own turn would overshoot the needed turn by, spread over the clip.
  const float left = TimeLeft();
  const float overshoot = wrap(m_entry.headingChange - wrap(m_wantedFacing - heading));
  // A clip with no time left gets no correction, which also avoids dividing by zero.
  m_turnCorrection = left > 0.0f ? overshoot / left : 0.0f;
}

// The base class applies the clip's own turn first, then the correction is taken off the result.
// It is a fixed amount per call, so it adds up to the overshoot when each call advances one tick.
void SteeredTurnInstance::Advance(float dt) {
  CannedSequenceInstance::Advance(dt);
  SetHeading(GetHeading() - m_turnCorrection);
}

// Fills in the wishes and the tolerances only. The body's facing, moveTurn, speed and restricted
// stay zero, so whoever passes the query straight to TURN_chooseEntry must set them first.
TurnQuery TURN_standardQuery(float wantedFacing, float wantedMoveHeading, float wantedEndSpeed) {
  TurnQuery q{};
  q.wantedFacing = wantedFacing;
  q.wantedMoveHeading = wantedMoveHeading;
  q.wantedEndSpeed = wantedEndSpeed;
  // A sixteenth of a turn is 22.5 degrees; the trigger below, a ninth, is 40 degrees.
  q.startTurnTol = q.endTurnTol = q.headingChangeTol = 1.0f / 16.0f;
  q.startSpeedTol = 2.0f;
  q.endSpeedTol = 4.0f;
  q.triggerTol = 1.0f / 9.0f;
  return q;
}

// Answers the index of the best entry, or -1 when no turn is needed or none fits. Each entry must
// pass every tolerance before it is ranked, the angles counting before the speeds.
int32_t TURN_chooseEntry(const SequenceDataSet* set, const TurnQuery& q) {
  if (set == nullptr) return -1;
  const float facingTurn = wrap(q.wantedFacing - q.facing);
  // The wanted run direction relative to the wanted facing, the same form in which an entry stores
  // its endMoveTurn.
  const float wantedMoveTurn = wrap(q.wantedMoveHeading - q.wantedFacing);
  // Small changes need no turn clip. With a trigger of 1/9, a facing change of 0.10 alone ends
  // here, while 0.12 goes on to the search.
  if (!(std::fabs(facingTurn) > q.triggerTol || std::fabs(wantedMoveTurn - q.moveTurn) > q.triggerTol)) return -1;
  int32_t best = -1;
  float bq = kLargest, bs = kLargest, bn = kLargest, bo = kLargest;
  for (int32_t i = 0; i < set->count; ++i) {
    const SequenceDataSet::Entry& e = *set->GetEntry(i);
    const float n = std::fabs(e.startSpeed - q.speed);
    if (n > q.startSpeedTol) continue;
    const float o = std::fabs(e.endSpeed - q.wantedEndSpeed);
    if (o > q.endSpeedTol) continue;
    if (q.restricted && e.sequence != nullptr && (e.sequence->flags & 0x400u) != 0) continue;
    // At a speed of 1 or less the player's movement direction is not used; the clip's own starting
    // offset is tested against zero instead, so clips that set off roughly along the facing
    // remain.
    const float t = q.speed > 1.0f ? wrap(e.startMoveTurn - q.moveTurn) : e.startMoveTurn;
    if (std::fabs(t) > q.startTurnTol) continue;
    // How far the clip's own turn misses the needed one. SteeredTurnInstance later corrects this
    // remainder, so headingChangeTol bounds how strongly a clip gets bent.
    const float qq = std::fabs(wrap(e.headingChange - facingTurn));
    if (qq > q.headingChangeTol) continue;
    const float s = std::fabs(wrap(e.endMoveTurn - wantedMoveTurn));
    if (s > q.endTurnTol) continue;
    // To win on angles an entry must beat both the turn error and the end direction error by more
    // than 1/90. Against a best of 0.030 and 0.020, an entry with 0.010 and 0.005 wins, but one
    // with 0.010 and 0.018 does not.
    bool better = qq < bq - kTieAngle && s < bs - kTieAngle;
    // When both angles tie, the closer start speed decides, then the closer end speed, each by
    // more than 0.25. A start speed error of 0.5 beats one of 1.0, while 0.9 against 1.0 passes
    // the choice to the end speed. In mixed cases the earlier entry stays, so the table's order
    // affects the result.
    if (!better && std::fabs(qq - bq) < kTieAngle && std::fabs(s - bs) < kTieAngle)
      better = n < bn - kTieSpeed || (std::fabs(n - bn) < kTieSpeed && o < bo - kTieSpeed);
    // The first entry that passes the tolerances is taken without comparison.
    if (best < 0 || better) {
      best = i;
      bq = qq;
      bs = s;
      bn = n;
      bo = o;
    }
  }
  return best;
}

// Reads the body's present state, lets TURN_chooseEntry pick and makes the instance in out.
// Because out is reset first, each early return leaves it empty, which tells the caller that no
// turn clip was started.
Animation::InstanceRef* TURN_createSteeredInstance(Animation::InstanceRef* out, Animation::MatchActor* actor,
                                                   float wantedFacing, float wantedMoveHeading, float wantedEndSpeed,
                                                   float startTurnTol, float endTurnTol, float headingChangeTol,
                                                   float startSpeedTol, float endSpeedTol, float triggerTol) {
  out->Reset();
  if (actor == nullptr || g_turnDataSet == nullptr) return out;
  TurnQuery q{};
  q.facing = actor->GetHeading();
  q.moveTurn = actor->GetMoveTurn();
  q.speed = actor->speed;
  const AiPlayer* p = playerOf(actor);
  // The player's action state can forbid part of the clips; TURN_chooseEntry skips the flagged
  // ones when this is set.
  q.restricted = p != nullptr && (ACTION_stateFlags(p) & ACTIONFLAG_RESTRICTED_TURNS) != 0;
  q.wantedFacing = wantedFacing;
  q.wantedMoveHeading = wantedMoveHeading;
  q.wantedEndSpeed = wantedEndSpeed;
  q.startTurnTol = startTurnTol;
  q.endTurnTol = endTurnTol;
  q.headingChangeTol = headingChangeTol;
  q.startSpeedTol = startSpeedTol;
  q.endSpeedTol = endSpeedTol;
  q.triggerTol = triggerTol;
  const int32_t i = TURN_chooseEntry(g_turnDataSet, q);
  if (i < 0) return out;
  const SequenceDataSet::Entry& e = *g_turnDataSet->GetEntry(i);
  // The table may hold one entry for a whole variant group, so the variant that suits the body's
  // movePhase is picked only now. The instance gets that variant together with the entry's
  // measured numbers.
  Animation::CannedSequence* variant =
      Animation::SEQ_asCanned(SEQ_pickCompatibleVariantByAngle(e.sequence, actor->movePhase));
  if (variant == nullptr) return out;
  // An exhausted pool leaves out null: the body keeps its animation.
  if (Animation::SEQ_makeInstance<SteeredTurnInstance>(out, variant, e, wantedFacing)) ++g_steeredTurnsStarted;
  return out;
}

namespace {

// The body's automatic turn: a steered turn clip with the standard tolerances, played with the blend its
// motion record asks for.
void createTurn(Animation::InstanceRef* out, Animation::MatchActor* actor, float facingTarget,
                float moveHeadingTarget, float desiredSpeed) {
  // The query only carries the standard tolerances into the call below, which builds its own query
  // with the actor's facing, movement and speed.
  const TurnQuery q = TURN_standardQuery(facingTarget, moveHeadingTarget, desiredSpeed);
  TURN_createSteeredInstance(out, actor, q.wantedFacing, q.wantedMoveHeading, q.wantedEndSpeed, q.startTurnTol,
                             q.endTurnTol, q.headingChangeTol, q.startSpeedTol, q.endSpeedTol, q.triggerTol);
}

void turnBlend(const Animation::SequenceInstance* turn, float* blendTime, int32_t* curve) {
  *blendTime = SEQINST_getBlendTime(turn);
  *curve = SEQINST_getBlendParam(turn);
}

// Every table of the player actions that points into the bank is built when it loads, in the engine's
// order (the contact moves before the turn move groups), and dropped with it.
void createTurnData(Animation::SequenceBank*) {
  // The counters restart with each bank load, so the lines destroyTurnData prints cover one load.
  g_steeredTurnsStarted = 0;
  g_dribbleCounts = DribbleCounts{};
  g_skillCounts = SkillCounts{};
  TURN_createDataSet();
  TRANSITION_initTables();
  BLOCKDATA_init();
  MOVEGROUP_buildLocomotionTable();
  JOSTLE_initTable();
  WALL_init();
  TRAP_initMoves();
  CONTACTMOVE_initAll();
  KICKMOVE_build();
  TACKLE_initMoveTables();
  TACKLE_matchStart();
  BLOCK_matchStart();
  g_strikeCounts = StrikeCounts{};
  g_trapCounts = TrapCounts{};
  TURN_initMoveGroups();
}

void destroyTurnData() {
  // The play log's count of what the bank's turn data was used for.
  if (kStandinPlayLog.Get() != 0)
    PRINT_printf(PRINT_CH_ALERT, "Player actions: %d steered turn clips and %d jump-overs played from the bank\n",
                 static_cast<int>(g_steeredTurnsStarted), static_cast<int>(PLAY_jumpCount()));
  // The test for dribbles also protects the division: 12 touches in 4 dribbles print as 3.0 a
  // possession.
  if (kStandinPlayLog.Get() != 0 && g_dribbleCounts.dribbles > 0)
    PRINT_printf(PRINT_CH_ALERT, "Player actions: %d dribbles, %d touches (%.1f a possession), %d touch and turn clips\n",
                 static_cast<int>(g_dribbleCounts.dribbles), static_cast<int>(g_dribbleCounts.touches),
                 static_cast<double>(g_dribbleCounts.touches) / g_dribbleCounts.dribbles,
                 static_cast<int>(g_dribbleCounts.clips));
  if (kStandinPlayLog.Get() != 0)
    PRINT_printf(PRINT_CH_ALERT,
                 "Player actions: %d skill moves played (%d shields, %d fake shots, %d lane changes, %d hurdles)\n",
                 static_cast<int>(g_skillCounts.moves), static_cast<int>(g_skillCounts.shields),
                 static_cast<int>(g_skillCounts.fakeShots), static_cast<int>(g_skillCounts.laneChanges),
                 static_cast<int>(g_skillCounts.hurdles));
  if (kStandinPlayLog.Get() != 0)
    PRINT_printf(PRINT_CH_ALERT,
                 "Player actions: %d kicks struck at a strike clip's contact, %d kicked at once without one, %d "
                 "queued kicks dropped before a strike clip met the ball\n",
                 static_cast<int>(g_strikeCounts.withClip), static_cast<int>(g_strikeCounts.immediate),
                 static_cast<int>(g_strikeCounts.dropped));
  if (kStandinPlayLog.Get() != 0)
    PRINT_printf(PRINT_CH_ALERT, "Player actions: %d intercept moves found for challenges on the ball\n",
                 static_cast<int>(g_interceptMovesFound));
  if (kStandinPlayLog.Get() != 0)
    PRINT_printf(PRINT_CH_ALERT, "Player actions: %d trap moves, %d first touches, %d passes reached their receiver\n",
                 static_cast<int>(g_trapCounts.traps), static_cast<int>(g_trapCounts.firstTouches),
                 static_cast<int>(g_trapCounts.passesReceived));
  if (kStandinPlayLog.Get() != 0) {
    const JostleCounts& j = g_jostleCounts;
    PRINT_printf(PRINT_CH_ALERT,
                 "Jostles: %d started, %d engaged, %d pairs, %d automatic, %d standing and %d aggressive tackles, "
                 "%d push-offs, %d stumbles; contested receptions: %d contests, %d loose-ball jostles, %d push "
                 "pairs, %d contest moves, %d aggressive tackles\n",
                 static_cast<int>(j.started), static_cast<int>(j.engaged), static_cast<int>(j.pairs),
                 static_cast<int>(j.autoTackles), static_cast<int>(j.standingTackles),
                 static_cast<int>(j.aggressiveTackles), static_cast<int>(j.pushOffs), static_cast<int>(j.stumbles),
                 static_cast<int>(j.contests), static_cast<int>(j.looseContests), static_cast<int>(j.pushPairs),
                 static_cast<int>(j.contestMoves), static_cast<int>(j.contestTackles));
  }
  if (kStandinPlayLog.Get() != 0) {
    const TackleCounts& t = TACKLE_counts();
    PRINT_printf(PRINT_CH_ALERT,
                 "Tackles: %d started (%d blocks, %d strips, %d pairs), %d clips, %d balls won, %d contacts, %d fouls, "
                 "%d misses\n",
                 static_cast<int>(t.started), static_cast<int>(t.blocks), static_cast<int>(t.strips),
                 static_cast<int>(t.pairs), static_cast<int>(t.slides), static_cast<int>(t.ballsWon),
                 static_cast<int>(t.contacts), static_cast<int>(t.fouls), static_cast<int>(t.misses));
  }
  if (kStandinPlayLog.Get() != 0) {
    const BlockCounts& b = BLOCK_counts();
    PRINT_printf(PRINT_CH_ALERT,
                 "Blocks: %d entered, %d block clips, tackles from the block state: %d slides, %d standing; %d jostles, "
                 "%d balls taken, %d charges\n",
                 static_cast<int>(b.entered), static_cast<int>(b.clips), static_cast<int>(b.slides),
                 static_cast<int>(b.standing), static_cast<int>(b.jostles), static_cast<int>(b.taken),
                 static_cast<int>(b.charges));
  }
  if (kStandinPlayLog.Get() != 0) {
    const SpacingCounts& b = SPACING_counts();
    // Percentage of player-ticks, 0 when none were counted: 50 close ticks of 2000 give 2.50.
    const double share = b.playerTicks > 0 ? 100.0 * static_cast<double>(b.closeTicks) / static_cast<double>(b.playerTicks) : 0.0;
    PRINT_printf(PRINT_CH_ALERT,
                 "Bodies: %.2f%% of %lld player-ticks with two collidable upright bodies nearer than 18, %d sidesteps, "
                 "%d bumps, %d obstacle reactions; %lld player-ticks ended in a net or behind the boards, %lld "
                 "keeper-ticks with the ball outside his area\n",
                 share, static_cast<long long>(b.playerTicks), static_cast<int>(b.sidesteps), static_cast<int>(b.bumps),
                 static_cast<int>(b.envReactions), static_cast<long long>(b.inObstacleTicks),
                 static_cast<long long>(b.keeperBallOutTicks));
  }
  // The tables are dropped after the log has been printed.
  TURN_destroyDataSet();
  TRANSITION_freeTables();
  BLOCKDATA_free();
  std::memset(&g_tackleMoveTables, 0, sizeof g_tackleMoveTables);
  // Overwriting each record with a default one removes its references to the bank's sequences
  // while the array itself stays in place for the next load.
  for (ContactMove& m : g_contactMoves) m = ContactMove{};
  TRAP_clearMoves();
  KICKMOVE_clear();
  g_signatureMoveCount = 0;
  for (TurnMoveRecord& r : g_turnMoveRecords) r = TurnMoveRecord{};
  DRIBBLE_clearTouchMoves();
  MOVEGROUP_buildLocomotionTable();
}

// The prescribed run drives the body's facing itself.
bool isPrescription(const Animation::SequenceInstance* instance) {
  return instance != nullptr && instance->TypeId() == PlayerPrescription::StaticTypeId();
}
// Reads the instance without a null test, so it may be called only after isPrescription has
// answered true for it.
float prescriptionFacing(Animation::SequenceInstance* instance) { return instance->GetHeading(); }

}  // namespace

// Fills whichever of the two hook tables is given; a null one is skipped. The actor hooks serve
// single bodies during play, the gameplay hooks build and drop the move tables.
void ACTION_fillAnimationLinks(Animation::MatchActorHooks* actors, AnimGameplayHooks* gameplay) {
  if (actors != nullptr) {
    actors->isPrescription = isPrescription;
    actors->prescriptionFacing = prescriptionFacing;
    actors->createTurn = createTurn;
    actors->turnBlend = turnBlend;
  }
  if (gameplay != nullptr) {
    gameplay->initMoveTables = DRIBBLE_initTouchMoves;
    gameplay->createTurnData = createTurnData;
    gameplay->destroyTurnData = destroyTurnData;
  }
}
