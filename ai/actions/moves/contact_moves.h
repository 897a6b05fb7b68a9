// Contact moves: the fixed records of the animations in which a player meets a moving ball (volleys,
// headers, bicycle kicks, first-time touches, the sliding pass, header falls), filled once at engine
// initialisation from named sequences of the global bank, each saying what ball heights and directions
// the move can meet, how the player must be moving when it starts and where the ball is met. The
// actions copy a record into a ContactMoveChoice and ask whether the predicted ball can be met with it.
// Also the signature-move table, through which named players play their own version of a move.
// Heights and distances in 1/48 yard, directions in turns. Game thread only.
#pragma once

#include <cstdint>

class AiPlayer;
namespace Animation {
class Sequence;
struct SequenceEvent;
}  // namespace Animation

enum : int32_t { CONTACTMOVE_POLE_GROUP = 0, CONTACTMOVE_GROUP_MEMBER = 1, CONTACTMOVE_CANNED = 2 };

struct ContactMove {
  float maxBallHeight;
  float minBallHeight;
  float minDirection;
  float maxDirection;
  float startSpeed;
  float startMoveTurn;
  float startPhase;
  const Animation::SequenceEvent* contactEvent;  // the ball-contact event (type 27), or none
  int32_t kind;
  Animation::Sequence* sequence;
  Animation::Sequence* alternate;  // kind 0 only
  uint8_t standingStart;
  uint8_t footContact;
};

struct ContactMoveChoice {
  ContactMove move;
  uint8_t skipHeightTest;
  float relativeDirection;  // the wanted ball direction relative to the move's play heading
};

// The bound records, in binding order (the choosers that index by direction rely on it).
enum ContactMoveId : int32_t {
  CM_0SP_VOLLEY_PASS,
  CM_0SP_HEADER_SHOT,
  CM_0SP_CLOSE_VOLLEY_SHOT,
  CM_0SP_CLEARING_VOLLEY,
  CM_3SP_CLOSE_HEADER_PASS,
  CM_3SP_HEADER_SHOT,
  CM_3SP_CLOSE_VOLLEY_PASS,
  CM_3SP_CLOSE_VOLLEY_SHOT,
  CM_3SP_VOLLEY_PASS,
  CM_3SP_VOLLEY_SHOT,
  CM_3SP_CLEARING_VOLLEY,
  CM_7SP_HEADER_PASS,
  CM_7SP_HEADER_SHOT_0_45,
  CM_7SP_HEADER_SHOT_90_135L,
  CM_7SP_HEADER_SHOT_90_135R,
  CM_7SP_CLOSE_TOUCH_PASS,
  CM_7SP_CLOSE_VOLLEY_SHOT,
  CM_7SP_TASKELL_CLOSE_VOLLEY_SHOT,
  CM_7SP_TOUCH_PASS,
  CM_7SP_VOLLEY_PASS_LFOOT_0,
  CM_7SP_VOLLEY_PASS_RFOOT_0,
  CM_7SP_VOLLEY_PASS_45_135,
  CM_J_VOLLEY_SHOT_LLEG,
  CM_J_VOLLEY_SHOT_RLEG,
  CM_7SP_VOLLEY_SHOT1_LLEG,
  CM_7SP_VOLLEY_SHOT1_RLEG,
  CM_7SP_CLEARING_VOLLEY,
  CM_4SP_BP_HEADER,
  CM_4SP_BP_VOLLEY_PASS,
  CM_4SP_SSL_HEADER,
  CM_SSL_VOLLEY_PASS,
  CM_4SP_SSR_HEADER,
  CM_SSR_VOLLEY_PASS,
  CM_0SP_BIKE_SHOT,
  CM_0SP_BIKE_180_LFOOT,
  CM_0SP_BIKE_180_RFOOT,
  CM_7SP_FLAIR_SHOT,
  CM_7SP_DIVE_HEADER_CLEARANCE,
  CM_9SP_SLIDING_FOOT_PASS,
  CM_2PLAYER_HEADER_FRONT,  // the contested headers, by the side of the opponent
  CM_2PLAYER_HEADER_BACK,
  CM_2PLAYER_HEADER_LSIDE,
  CM_2PLAYER_HEADER_RSIDE,
  CM_2STEP_JUMP_HEADER_0_45,
  CM_2STEP_JUMP_HEADER_90_135L,
  CM_2STEP_JUMP_HEADER_90_135R,
  CM_HEADER_FALL_FWD,  // the header falls by direction, then the fall-back
  CM_HEADER_FALL_GENERIC,
  CM_HEADER_FALL_LSIDE,
  CM_HEADER_FALL_RSIDE,
  CM_HEADER_FALL_FALLBACK,
  CM_HEADER_MISS_L,
  CM_HEADER_MISS_H,
  CONTACTMOVE_COUNT
};
// The bank name of each record.
extern const char* const g_contactMoveNames[CONTACTMOVE_COUNT];
extern ContactMove g_contactMoves[CONTACTMOVE_COUNT];

// Fills a record from a sequence (a record of an unexpected kind keeps the defaults, no contact event).
void CONTACTMOVE_fill(Animation::Sequence* sequence, ContactMove* record, Animation::Sequence* alternate);
// Looks the names up in the global bank and fills the record; a missing name leaves it at the defaults
// with no sequence (such a move is never played).
void CONTACTMOVE_bind(const char* name, ContactMove* record, const char* alternateName);
// Binds every record and rebuilds the signature table (engine initialisation, after the trap moves).
void CONTACTMOVE_initAll();

// The heading the move would be played at: to the ball from a standing start, else the movement heading
// less the move's start move-turn.
float CONTACTMOVE_getPlayHeading(const AiPlayer* player, const ContactMove* move);
// The window test of tryMove: stores the relative direction, copies the move (or the alternate, when
// the move's closed window misses and the alternate's open one holds) into the choice; true when one fits.
bool CONTACTMOVE_selectMove(const AiPlayer* player, float wantedDirection, const ContactMove* move,
                            ContactMoveChoice* choice, const ContactMove* alternate, bool openBelow);
// selectMove, then whether the chosen move meets the predicted ball.
bool CONTACTMOVE_tryMove(AiPlayer* player, float wantedDirection, const ContactMove* move, ContactMoveChoice* choice,
                         const ContactMove* alternate, bool openBelow);
bool CONTACTMOVE_canMeetBall(AiPlayer* player, ContactMoveChoice* choice);
// The reach test of the trap moves at offset 0, giving the ball's height at contact.
bool CONTACTMOVE_canReach(AiPlayer* player, const ContactMoveChoice* choice, bool ignoreHeights, float* outHeight);

// Signature moves (the table and SIGNATUREMOVE_substitute are in action_queries.h): appends a row by
// bank names; a full table refuses it with a message. A name missing from the bank is stored as no
// sequence (such a row never replaces anything).
bool SIGNATUREMOVE_add(int32_t playerId, const char* baseName, const char* signatureName, float probability);
