// Tackles: the tackle moves of the global bank's cell (1, 17) sorted by where the victim stands
// (TackleMoveTables), the judgement of a defender's contact with the ball carrier, the tests that let a
// player start a contact at all, the start of the tackle state, the tackle state itself (action state
// 38: slides, the aggressive block, the goalkeeper's strip), the paired tackle moves of action state
// 34, and the contact reports the commentary, the rules and the statistics hear. Game thread only.
#pragma once

#include <cstdint>

#include "match/rules/rules.h"
#include "platform/math/vmath.h"

class AiPlayer;
namespace Animation {
class Sequence;
struct SequenceEvent;
}  // namespace Animation

// The payload of the contact events 23, 57, 117-121, 123 and 127: the rules' foul record, read by its
// fields. Each report sets the fields it names (the foul and hand-ball reports clear it first):
//   offender, victim        the committing and the other player (the victim may be null)
//   offendingSide (20)      the foul: the victim's facing, in turns (a float's bits)
//   severity (24)           the foul: |wrap(victim's heading to the offender - his facing)|
//   contactResult (28)      the victim's contact result (0 none, 1 winded, 2 injured)
//   foulType (32)           kind code: the tackle start 0 ordinary or 4 block; the foul 0 jostle or
//                           block, 1 tackle, 2 jostle contact, 3 trap contact
//   reaction (36)           the victim's reaction code
//   flagA, flagB (40, 41)   the foul: 0 and 1
//   bookable (42)           from behind
//   contactCode (44)        5 contact of a tackle, 6 of a reaction, 1 a miss or a foul
//   kind (48)               offence code: 0 foul, 5 hand ball
using ContactReport = FoulRecord;
static_assert(sizeof(ContactReport) == 64, "the contact events register the report's size");

// Codes of the reports.
enum : int32_t {
  TACKLE_KIND_ORDINARY = 0,
  TACKLE_KIND_BLOCK = 4,
  FOUL_KIND_JOSTLE = 0,
  FOUL_KIND_TACKLE = 1,
  FOUL_KIND_JOSTLE_CONTACT = 2,
  FOUL_KIND_TRAP_CONTACT = 3,
  CONTACT_CODE_FOUL_OR_MISS = 1,
  CONTACT_CODE_TACKLE = 5,
  CONTACT_CODE_REACTION = 6,
};

// What a judgement answers: the tackler wins the ball, a foul-type contact, or no contact.
enum : int32_t { TACKLE_CLEAN = 0, TACKLE_FOUL_TYPE = 1, TACKLE_NO_CONTACT = 3 };

// Sequence flags of a tackle move: a tackle at all, its tables (0x8 kind 0, 0x4 kind 1, 0x2 kind 2), a
// clean move (wins the ball) and a foul-type move.
enum : uint32_t {
  TACKLEFLAG_MOVE = 0x1,
  TACKLEFLAG_KIND2 = 0x2,
  TACKLEFLAG_KIND1 = 0x4,
  TACKLEFLAG_KIND0 = 0x8,
  TACKLEFLAG_CLEAN = 0x20,
  TACKLEFLAG_FOUL = 0x40,
};

constexpr int32_t TACKLE_BEARING_BINS = 10;
constexpr int32_t TACKLE_DISTANCE_BINS = 3;
constexpr int32_t TACKLE_CELLS = TACKLE_BEARING_BINS * TACKLE_DISTANCE_BINS;
constexpr int32_t TACKLE_TABLES = 3;

struct TackleMoveTables {
  Animation::Sequence* moves[TACKLE_TABLES][TACKLE_CELLS];  // bearing bin x 3 + distance bin
};
extern TackleMoveTables g_tackleMoveTables;

// Fills the tables from the global bank (engine initialisation, after the bank loads); empties them
// without one.
void TACKLE_initMoveTables();
// Writes one move into the cells its flags name, by the offset of its victim's half.
void TACKLE_addMove(Animation::Sequence* move);
void TACKLE_binContact(float bearing, float distance, int32_t* outBearingBin, int32_t* outDistanceBin);
// The victim's half of a paired move: the next clip of its variant group (null without one).
Animation::Sequence* TACKLE_victimMove(const Animation::Sequence* move);
// The paired move of table `kind` (0..2) for the tackler against the carrier now, with the victim's
// half; both cleared when none fits (a kind outside 0..2 leaves them as they were).
void TACKLE_predictMove(AiPlayer* tackler, AiPlayer* carrier, Animation::Sequence** outMove,
                        Animation::Sequence** outVariant, int32_t kind);
// TACKLE_CLEAN, TACKLE_FOUL_TYPE or TACKLE_NO_CONTACT.
int32_t TACKLE_judgeContact(AiPlayer* tackler, AiPlayer* carrier, int32_t kind, bool plannerFlag);
// The ball-contact planner's answer for the player (false in contact state 35); the contact tick when
// asked.
bool CONTACT_planBallContact(AiPlayer* p, int32_t* outContactTick, bool plannerFlag);

// Whether the player may start a contact: nobody while a goalkeeper holds the ball protected or
// distributes, not in a state that refuses contacts, and not within 20 ticks of his last contact
// reaction unless his last contact move missed.
bool CONTACT_isAllowed(const AiPlayer* p);
// No team-mate of the player jostles or plays a paired tackle (state 34).
bool CONTACT_noMateContesting(const AiPlayer* p);
// Puts the player into the tackle state: kind 1 an ordinary tackle, kind 5 a goalkeeper's strip. False
// out of play, during a booking and for any other kind; true (without a tackle) when the target is out
// of reach.
bool TACKLE_start(AiPlayer* p, int32_t kind);
// The victim came out of a dribble that still moves him: the tackle meets his movement heading.
bool CONTACT_usesMoveHeading(const AiPlayer* p);
// The first event of type 57 or 58 (the tick the tackler gets the ball); false when none.
bool SEQ_findEvent57(const Animation::Sequence* s, const Animation::SequenceEvent** out);
bool SEQ_findEvent58(const Animation::Sequence* s, const Animation::SequenceEvent** out);

// The reports (match events and statistics).
void CONTACT_reportTackle(AiPlayer* p, AiPlayer* target, int32_t kindCode);
void CONTACT_reportContact(AiPlayer* p, AiPlayer* other, int32_t contactCode, int32_t reactionCode);
void CONTACT_reportMiss(AiPlayer* p, AiPlayer* other);
void CONTACT_reportFoul(AiPlayer* p, AiPlayer* victim, const Animation::Sequence* ignored, int32_t kindCode,
                        int32_t injuryResult, int32_t injuryDataA, int32_t injuryDataB, int32_t reactionCode);
void CONTACT_reportKeeperClaim(AiPlayer* p);

// The tackle state (38). Its choices, exposed for the tests: the move and its side (+1, -1, 0 for a
// strip), and whether it is the aggressive block; the heading to play it at; the drift that brings its
// contact onto the ball over the ticks to the contact; the victim's reaction (code 2 or 3).
void TACKLE_chooseMove(Animation::Sequence** outSequence, float* outSide, AiPlayer* tackler, AiPlayer* target,
                       bool keeperStyle, float wantedHeading, bool* outBlock);
float TACKLE_aimHeading(AiPlayer* tackler, const Animation::Sequence* sequence, float side, float wantedHeading,
                        bool aimedAtBall, bool block);
void TACKLE_driftToBall(const Vec3* bodyPosition, const Animation::Sequence* sequence, float playHeading,
                        float side, Vec3* outVector, int32_t* outTicks, bool keeperStyle);
int32_t TACKLE_chooseVictimReaction(Animation::Sequence** outSequence, AiPlayer* tackler, AiPlayer* victim,
                                    bool ballWon, int32_t injuryResult, int32_t injuryDataB);

// The paired tackle move (state 34, the victim WINDED): false without a move or a victim, or while a
// team-mate of the tackler contests.
bool CONTACT_startTackleMove(AiPlayer* tackler, AiPlayer* victim, Animation::Sequence* move,
                             Animation::Sequence* victimMove);
void CONTACT34_start(AiPlayer* p, AiPlayer* victim, Animation::Sequence* move, Animation::Sequence* victimMove);

// What the play log counts over a match: tackles started, their clips played, balls won, contacts
// with the victim, fouls reported and misses (cleared when the match's bank loads).
struct TackleCounts {
  int32_t started, slides, blocks, strips, pairs, contacts, fouls, misses, ballsWon;
};
const TackleCounts& TACKLE_counts();
void TACKLE_matchStart();
