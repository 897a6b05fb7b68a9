// The strike of a queued kick: the strike move that meets the predicted ball, the kick at its contact
// frame (the order launched, the goalkeeper woken, match event 85), the contested header of the second
// player, and the immediate kicks that use the same kick action. Game thread only.
#pragma once

#include <cstdint>

#include "ai/actions/moves/contact_moves.h"
#include "platform/math/vmath.h"

struct BallCarrierState;
struct MatchEventRecord;
namespace Animation {
class Sequence;
}

// The dribble's form of a contact-move choice: for a shot order, the value the strike hands the shot.
struct StrikeChoice : ContactMoveChoice {
  int32_t strikeValue;
};

// The two-player headers, by the side of the opponent (front, back, left, right).
int32_t STRIKE_headerRecord(int32_t side);

// Starts the strike of the carrier's queued kick with the given move (null: the first-time choice);
// true when a strike plays. Without a strike move that meets the ball nothing starts: the kick stays
// queued and is tried again on his next tick.
bool DRIBBLE_startQueuedKick(AiPlayer* player, const ContactMove* move);
// Plays the chosen strike timed so that its contact frame meets the ball; align slides the body onto
// the ball. False when another player's touch comes first or no clip could be made.
bool DRIBBLE_playStrike(AiPlayer* player, StrikeChoice* choice, bool align);
// The kick action: launches the queued order now, records the touch and fires event 85.
void DRIBBLE_kickAtContact(AiPlayer* player, BallCarrierState* carrier);
// A strike phase's step (DRIBBLE phase 2): the kick refreshed, and struck at its contact tick.
void DRIBBLE_strikeStep(AiPlayer* player);
// The rival of a contested strike: heads the ball himself when he had a kick queued and it is high,
// else goes back to PLAY.
void STRIKE_resolveContest(AiPlayer* player);
void STRIKE_playContestedHeader(AiPlayer* player);
// Where the rival of a contested header stands to head: 25 from the striker, beside him.
void STRIKE_contestedHeaderSpot(const AiPlayer* striker, const AiPlayer* rival, Vec3* out);
// The jump header of a player waiting at a set piece; true when it plays.
bool STRIKE_tryArrivingBall(AiPlayer* player, float reach);
// The sliding pass of a trap with a table-kick order queued.
bool DRIBBLE_trySlidingPass(AiPlayer* player);
// The contact move for the live command's aim.
bool CONTACTMOVE_tryForCommand(AiPlayer* player, const ContactMove* move, ContactMoveChoice* choice,
                               const ContactMove* alternate, bool openBelow);

// The parts of the kick that the event and the ball's style take from the strike clip: the kick style,
// and the class bits of event 85.
int32_t STRIKE_kickStyle(const AiPlayer* player, const Animation::Sequence* strike);
int32_t STRIKE_eventClass(const AiPlayer* player, int32_t kickClass, const Animation::Sequence* strike);
// The clearance and switch-of-play bytes of a class-1 kick from the kicker's point towards the target.
void STRIKE_markClearance(const AiPlayer* kicker, const Vec3& target, int32_t commandKind, MatchEventRecord* record);
// A first-time table pass's flight made long enough that its average speed stays at or under 15 a tick
// (18 for pass category 2).
int32_t STRIKE_firstTimeFlight(float distance, int32_t flightTicks, int32_t passCategory);
// The kick event's shot flags, with the shot just launched: 4 when its first ten ticks run at the
// opposing keeper (within 1/72 turn), 0x10 when more than 1/18 turn off him (neither without a keeper),
// the shooter's zone (MATCH_shotZone 1, 2, 3 as 2, 8, 0x20) and the set piece the attack came from (the
// pending shot marker 1, 2, 3 as 0x80, 0x100, 0x200; taking it clears it).
int32_t STRIKE_shotFlags(const AiPlayer* p);

// What the kicks of the match did, for the play log: struck at a strike clip's contact, kicked at once
// without a clip (the immediate kicks of keepers and throw-ins), and queued kicks that ended before any
// strike clip met the ball (cancelled, or the ball lost).
struct StrikeCounts {
  int32_t withClip, immediate, dropped;
};
extern StrikeCounts g_strikeCounts;
// Counts the carrier's queued kick as dropped when no strike of it has started (his kick is being
// cancelled or he is leaving the ball states).
void STRIKE_countDropped(AiPlayer* player);
