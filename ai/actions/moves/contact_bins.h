// What defenders know to time their challenges against the ball carrier:
//   the carrier notice     one record announcing the carrier's next touch and next move, filled by the
//                          dribble, trap and skill code and passed to every opponent marking him;
//   the transition list    the bank's blended-contact sequences that start a challenge from a run, with
//                          their start speed, start move-turn and flag, searched for an intercept move;
//   the contact bins       the same kind of sequences sorted into 8 direction sectors by 2 speed
//                          classes, for the choice of a contact reaction, with the reaction data set.
// Built when the bank loads, freed with it. Headings and directions in turns. Game thread only.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;
struct SequenceDataSet;
namespace Animation {
class BlendedContactSequence;
}

// ---------------------------------------------------------------------------------------------------
// Carrier notice

enum : uint8_t { CARRIER_NOTICE_TOUCH = 0, CARRIER_NOTICE_MOVE = 1 };

struct CarrierNotice {
  uint8_t kind;        // CARRIER_NOTICE_TOUCH after a touch announcement, _MOVE after a move announcement
  int32_t moveTick;    // tick of the announced move
  int32_t touchTick;   // tick of the announced touch
  Vec3 ballAtNotice;   // the ball when the touch was announced
  Vec3 touchPoint;     // where the touch sends the ball
  float moveHeading;   // the carrier's movement heading when the move was announced
  float touchHeading;  // from the ball to the touch point
};
extern CarrierNotice g_carrierNotice;

// Both do nothing without a last toucher; otherwise they fill the notice and tell every opponent of the
// last toucher who plays a marking instance.
void CARRIER_announceTouch(int32_t ticksAhead, const Vec3* point);
void CARRIER_announceMove(int32_t ticksAhead, float value);
// The announced touch tick lies before the current tick.
bool CARRIER_touchHasPassed();
// The holder's position, else the scheduled touch point on the ground, else the ball.
void CARRIER_getAimPoint(const AiPlayer* p, Vec3* out);
// Ticks until the carrier's next touch; 100 when none is known.
int32_t CARRIER_ticksToNextTouch();

// The marking code's data sets and the cleared notice (bank load); freed with the bank.
void BLOCKDATA_init();
void BLOCKDATA_free();

// ---------------------------------------------------------------------------------------------------
// Transition list and contact bins

constexpr int32_t TRANSITION_COLUMN = 17;
constexpr uint32_t TRANSITION_FLAGS = 0x2000u;     // any bit
constexpr uint32_t BINS_FLAGS = 0x6008u;           // any bit
constexpr uint32_t CONTACT_FACING_FLAG = 0x8000u;  // the entries' flag byte
constexpr int32_t REACTION_COLUMN = 18;
constexpr int32_t TRANSITION_MAX = 128;
constexpr int32_t BINS_SECTORS = 8;
constexpr int32_t BINS_COUNT = 16;       // 0..7 below BINS_FAST_SPEED, 8..15 from it
constexpr int32_t BINS_PER_BIN = 40;
constexpr int32_t BINS_MAX_ENTRIES = 150;
constexpr float BINS_FAST_SPEED = 5.0f;

struct TransitionList {
  int32_t count;
  Animation::BlendedContactSequence* sequence[TRANSITION_MAX];
  float startSpeed[TRANSITION_MAX];
  float startMoveTurn[TRANSITION_MAX];  // turns
  uint8_t flag[TRANSITION_MAX];         // the sequence's flag bit 0x8000
};
extern TransitionList g_transitionList;

struct ContactBinEntry {
  uint16_t index;
  int32_t firstKeyTick;  // first and last contact-key tick, kept whole
  int32_t lastKeyTick;
  Animation::BlendedContactSequence* sequence;
  float startMoveTurn;
  float firstDistance;  // contact distance at the first and the last key
  float lastDistance;
  uint8_t flag;  // the sequence's flag bit 0x8000
};

struct ContactBins {
  int32_t count[BINS_COUNT];
  ContactBinEntry* bins[BINS_COUNT][BINS_PER_BIN];
  int32_t entryCount;
  ContactBinEntry entries[BINS_MAX_ENTRIES];
};
extern ContactBins g_contactBins;

// The column-18 reaction data set (null without one).
extern SequenceDataSet* g_reactionDataSet;

// A list of bin entries, as the lookups give them.
struct ContactBinList {
  int32_t count;
  ContactBinEntry* entries[BINS_PER_BIN];
};

// Builds the reaction data set, the bins and the transition list from the global bank; frees the set.
void TRANSITION_initTables();
void TRANSITION_freeTables();
// The sector 0..7 of a direction: floor((d + 1/16) x 8) mod 8 with d taken into [0, 1).
int32_t BINS_sector(float direction);
void BINS_clear();
void BINS_build();
// The bin for a start speed and a contact direction.
int32_t BINS_findBin(float speed, float direction);
// The entries of the bin whose start move-turn sector lies nearest the direction's (at most 2 sectors
// off); answers the distance found (2 when nothing was collected).
int32_t BINS_collectNearestSectors(int32_t bin, float direction, ContactBinList* out);
// The entries of the list whose start phase lies nearest phase; answers the best bucket (4 when none).
int32_t BINS_collectNearestPhase(const ContactBinList* list, float phase, ContactBinList* out);

// Whether a transition move brings the player onto the ball; found at most once a tick, the answer and
// the move kept in his contact record's intercept fields.
bool TRANSITION_findInterceptMove(AiPlayer* p, bool ignoreCarrierTouch);
