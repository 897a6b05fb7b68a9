// Sequence data sets and steered turns. A data set is a flat table of the motion values of every canned
// sequence of one bank column that matches a flag mask, built once when the bank is loaded, so that the
// movement code can pick the clip that best takes a body from its current motion to a wanted one by a
// linear scan with no bank look-ups. The turn data set (column 1, flag 0x100000) feeds the steered
// turn: a turn clip that plays with a steady per-tick heading correction so that the body ends exactly
// on the wanted facing. Headings in turns, speeds in units per tick. Game thread only.
#pragma once

#include <cstdint>

#include "animation/canned_instance.h"
#include "animation/sequence_instance.h"

namespace Animation {
class MatchActor;
class Sequence;
}  // namespace Animation

struct SequenceDataSet {
  struct Entry {
    Animation::Sequence* sequence;
    float startSpeed;
    float startMoveTurn;
    float startPhase;
    float endSpeed;
    float headingChange;
    float endMoveTurn;
    float displacementDistance;
    float displacementHeading;
  };
  // Orders two entries: negative, 0 or positive.
  using Comparator = int (*)(const Entry* a, const Entry* b);

  Entry* entries;
  int32_t count;

  // Fills one entry per sequence taken (the same search and filter as SEQDATASET_create) into
  // entryArray, which must hold them all, and sorts them stably (ties keep bank order) by comparator,
  // by ascending start speed without one.
  void Build(int32_t column, uint32_t flagMask, Entry* entryArray, bool uniqueOnly, Comparator comparator);
  Entry* GetEntry(int32_t i) { return &entries[i]; }
  const Entry* GetEntry(int32_t i) const { return &entries[i]; }
};

int SEQDATASET_compareStartSpeed(const SequenceDataSet::Entry* a, const SequenceDataSet::Entry* b);
// The values of one sequence (its own motion record gives the end values, the linked one the start).
void SEQDATASET_fillEntry(Animation::Sequence* s, SequenceDataSet::Entry* out);
// A new data set of the global bank's canned sequences of a column whose flags carry every bit of
// flagMask; uniqueOnly keeps the head of each variant group and the variants that cannot stand in for
// it. Null when nothing matches or memory is short.
SequenceDataSet* SEQDATASET_create(int32_t column, uint32_t flagMask, bool uniqueOnly,
                                   SequenceDataSet::Comparator comparator);
// Frees the set the holder points to and clears the holder.
void SEQDATASET_destroy(SequenceDataSet** holder);

// The process-wide turn data set, from global-bank load to animation shutdown (null without one).
extern SequenceDataSet* g_turnDataSet;
// Steered turns started since the turn data set was last built.
extern int32_t g_steeredTurnsStarted;
constexpr int32_t TURN_DATASET_COLUMN = 1;
constexpr uint32_t TURN_DATASET_FLAGS = 0x100000u;
void TURN_createDataSet();
void TURN_destroyDataSet();

// The blend time (ticks) and the word after it of the instance's sequence's motion record; 0 for none.
float SEQINST_getBlendTime(const Animation::SequenceInstance* instance);
uint16_t SEQINST_getBlendParam(const Animation::SequenceInstance* instance);

// A canned turn clip that corrects its heading a little every tick so that it ends on wantedFacing.
// It answers the canned instance's type id: code that tests for a canned clip treats it as one.
class SteeredTurnInstance : public Animation::CannedSequenceInstance {
 public:
  SteeredTurnInstance(Animation::CannedSequence* sequence, const SequenceDataSet::Entry& entry, float wantedFacing);
  void Start(const float rootState[3], float heading) override;
  // The correction is applied once per call, whatever dt is.
  void Advance(float dt) override;

  const SequenceDataSet::Entry& GetEntry() const { return m_entry; }
  float WantedFacing() const { return m_wantedFacing; }
  float TurnCorrection() const { return m_turnCorrection; }

 private:
  SequenceDataSet::Entry m_entry;
  float m_wantedFacing;
  float m_turnCorrection = 0.0f;
};

// What the turn choice asks of a body, and its tolerances.
struct TurnQuery {
  float facing;           // the body's facing now
  float moveTurn;         // its movement heading minus facing now
  float speed;            // its animation's speed
  bool restricted;        // no clips flagged 0x400
  float wantedFacing, wantedMoveHeading, wantedEndSpeed;
  float startTurnTol, endTurnTol, headingChangeTol, startSpeedTol, endSpeedTol, triggerTol;
};
// The standard tolerances of every caller: 1/16 turn for the three angles, 2.0 and 4.0 for the speeds,
// 1/9 turn (40 degrees) to trigger.
TurnQuery TURN_standardQuery(float wantedFacing, float wantedMoveHeading, float wantedEndSpeed);
// The best entry of the set for the query, or -1 (also when neither the facing nor the move-turn has to
// change by more than the trigger tolerance).
int32_t TURN_chooseEntry(const SequenceDataSet* set, const TurnQuery& q);
// Stores a new steered turn (one reference) or null in *out and returns out. Null when no turn is
// needed, no clip suits, there is no turn data set or the instance pool is exhausted: the caller keeps
// the body's animation.
Animation::InstanceRef* TURN_createSteeredInstance(Animation::InstanceRef* out, Animation::MatchActor* actor,
                                                   float wantedFacing, float wantedMoveHeading, float wantedEndSpeed,
                                                   float startTurnTol, float endTurnTol, float headingChangeTol,
                                                   float startSpeedTol, float endSpeedTol, float triggerTol);
