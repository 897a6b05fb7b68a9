// The match event ids and the payloads they carry. Every MATCHEVENT_fire and MATCHEVENT_register names
// its event from this list. Events fire on the game thread and nest as plain calls (match/core/event_bus.h).
//
// Payloads are plain records. The bus copies an id's registered size (the largest any handler asked
// for, at most 100 bytes) from the caller's payload, so a payload record must be at least as large as
// every registration of its id: each record below asserts its size against the registrations the
// design gives. Player fields are AiPlayer pointers and take 8 bytes, so a record whose design layout
// counts 4-byte pointers keeps the design's offsets for the fields after its first pointer where it can
// and says where it cannot.
//
// Ids the design registers or handles without saying what they announce carry a reserved name; ids
// nothing uses are left out (17, 18, 41, 42, 71 to 75, 125, 137, 145, 146, 151, 155, 156, 158, 193).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;

enum MatchEventId : int32_t {
  // Play and stoppages (the rules, the officials and the set-piece handlers).
  MEV_PLAY_RESTARTED = 0,          // play restarted after a set piece, or a stoppage began in late play
  MEV_FOUL_WHISTLE = 1,            // the referee stops play for a foul (after any card is shown)
  MEV_OFFSIDE_WHISTLE = 2,         // an offside is given: MatchEventRecord {offender, spot = referee}
  MEV_PERIOD_ENDING = 3,           // the period's time is up and the referee ends it: PeriodEndPayload
  MEV_PERIOD_ENDED = 4,            // a period ended: PeriodEndPayload
  MEV_SUBSTITUTION_DUE = 5,        // play waits for a queued substitution: int32 substitution value
  MEV_SUBSTITUTION_MADE = 6,       // a substitution took effect: SubstitutionPayload
  MEV_SUBSTITUTIONS_DONE = 7,      // the substitutions of a stoppage are done
  MEV_RESTART_SET_UP = 8,          // play is stopped and the players stand in their restart places
  MEV_RESERVED_9 = 9,              // registered by the camera, which ignores it
  MEV_RESERVED_10 = 10,            // registered by the camera, which ignores it
  MEV_RESERVED_11 = 11,            // registered by the match flow, which ignores it
  MEV_RESERVED_12 = 12,            // handled by the match flow (restart camera in play)
  MEV_RESERVED_13 = 13,            // handled by the match flow (restart camera in play)
  MEV_PLAYER_INJURED = 14,         // a player was injured (payload: the player)
  MEV_PAUSE_REQUEST = 15,          // a pause or skip request; from the rules: a drill ended (RulesRecord)
  MEV_SHOOTOUT_KICK_MISSED = 16,   // a shoot-out kick was missed or saved
  MEV_SHOOTOUT_NEXT_KICK = 19,     // the referee restarts play for the next shoot-out kick
  MEV_NEAR_MISS = 20,              // the ball went out over the goal line close to the goal: NearMissPayload
  MEV_CUTSCENE_ENDED = 21,         // the cut-scene player reports that a script ended
  MEV_RESERVED_22 = 22,            // handled by the match flow (a camera situation)
  MEV_CONTACT_FALL = 23,           // a contact makes a player react: FoulRecord (contact report)
  MEV_PERIOD_SETUP = 24,           // a period is being set up: PeriodSetupPayload, or none
  MEV_PERIOD_START = 25,           // a period starts: PeriodStartPayload
  MEV_BALL_GAINED = 26,            // a player takes the ball: MatchEventRecord {player}
  MEV_BALL_RELEASED = 27,          // the holder lets the ball go: MatchEventRecord {player}
  MEV_GOAL_KICK_NEAR_MISS = 28,    // a goal kick after a shot just wide or over
  MEV_GOAL_KICK_AFTER_SET_PIECE = 29,  // a goal kick after a set piece
  MEV_CORNER_SCENE_REPLAY = 30,    // the match flow presents a corner that ended an attack worth a replay
  MEV_CORNER_SCENE = 31,           // the match flow presents an ordinary corner
  MEV_CORNER_FOR_SIDE0 = 32,       // a corner was awarded to side 0
  MEV_CORNER_FOR_SIDE1 = 33,       // a corner was awarded to side 1
  MEV_GOAL_KICK_KEEPER = 34,       // a goal kick after the goalkeeper stopped the ball
  MEV_GOAL_KICK = 35,              // any other goal kick
  MEV_THROW_IN_AWARDED = 36,       // a throw-in was awarded
  MEV_GOAL_IN_PLAY = 37,           // a goal was scored in play: GoalRecord
  MEV_SHOOTOUT_GOAL = 38,          // a goal in the shoot-out or in late play: GoalRecord
  MEV_SHOOTOUT_NO_GOAL = 39,       // a shoot-out kick failed and its stoppage is set up
  MEV_CORNER_AWARDED = 40,         // a corner was awarded after ordinary play
  MEV_PLAYER_RECORD_COMPLETE = 43,  // {side bit, player id}: drop the highlights that show him
  MEV_PAUSED_FOR_DRILL = 44,       // the engine was paused for a drill or a cut-scene
  MEV_SHOOTOUT_KICKER_UP = 45,     // the next shoot-out kicker becomes the set-piece player
  MEV_OFFICIALS_READY = 46,        // the officials are ready for the next stoppage step
  MEV_PERIOD_TIME_UP = 47,         // each tick after the period's playing time has run out
  MEV_RESTART_TAKEN = 48,          // a restart was taken: the ball is in play
  MEV_RESTART_TAKEN_LATE = 49,     // a restart (a shoot-out kick) was taken into late play
  MEV_OUT_FOR_GOAL_KICK = 50,      // the rules' decision on a ball out of play: RulesRecord
  MEV_OUT_FOR_CORNER = 51,         // RulesRecord
  MEV_OUT_FOR_THROW_IN = 52,       // RulesRecord
  MEV_GOAL_DETECTED = 53,          // the ball went into a goal: RulesRecord
  MEV_BALL_LEFT_HOLDER = 54,       // the ball left its holder (the passer's offside check): RulesRecord
  MEV_BALL_TO_RECEIVER = 55,       // a player is about to receive the ball (offside check): RulesRecord
  MEV_OFFSIDE_POSITIONS = 56,      // offside positions were recorded at a pass
  MEV_POSSIBLE_FOUL = 57,          // a contact the referee must judge: FoulRecord
  MEV_FOUL_PUNISHED = 58,          // a foul is to be punished now: FoulRecord, or none
  MEV_BALL_OUT_OF_PLAY = 59,       // the ball left the pitch: MatchEventRecord {player, position}
  MEV_THROW_IN_SIGNALLED = 60,     // MatchEventRecord {spot = the referee}
  MEV_CORNER_SIGNALLED = 61,       // MatchEventRecord {spot = the ball}
  MEV_GOAL_KICK_SIGNALLED = 62,    // a goal kick, or the shoot-out's next kick: MatchEventRecord {spot = the referee}
  MEV_BALL_HIT_POST = 63,          // BallHitPayload
  MEV_BALL_HIT_BAR = 64,           // BallHitPayload
  MEV_BALL_NET_CONTACT = 65,       // the ball touched the net
  MEV_BALL_BOUNCE_SOUND = 66,      // MatchEventRecord {speed, ballPosition, held}
  MEV_NET_IMPACT = 67,             // the ball or a player hit a net zone: NetImpactPayload
  MEV_BALL_HIT_NET = 68,           // BallHitPayload (speed and position)
  MEV_BALL_BOUNCE = 69,            // BallBouncePayload
  MEV_KICK_FOLLOW_UP = 70,         // tags the newest kick in the event log
  MEV_KEEPER_TOUCH = 76,           // a goalkeeper touches the ball without diving: MatchEventRecord {keeper}
  MEV_HEADER = 77,                 // three kinds of header, told apart by their sender
  MEV_HEADER_2 = 78,
  MEV_HEADER_3 = 79,
  MEV_CONTEST = 80,                // two players contest the ball: PlayerPairPayload {partner, player}
  MEV_HIGH_BALL_TOUCH = 81,        // first touch of a ball above 64: MatchEventRecord
  MEV_LOW_BALL_TOUCH = 82,         // first touch of a low ball: MatchEventRecord
  MEV_PASS_RECEIVED = 83,          // a pass reached its receiver
  MEV_RESERVED_84 = 84,            // makes an event-log entry of kind 6
  MEV_BALL_STRUCK = 85,            // a player struck the ball: MatchEventRecord {player, flags, ...}
  MEV_KEEPER_SAVE = 86,            // a goalkeeper saved, parried or claimed the ball
  MEV_KEEPER_SAVE_REPORT = 87,     // sent with 86, with the same payload
  MEV_KEEPER_DISTRIBUTES = 88,     // a goalkeeper distributes the ball
  MEV_KICKOFF_TAKEN = 89,          // the kick-off is taken: int32, 1 for the period's first kick-off
  MEV_PENALTY_RUN_UP = 90,         // a penalty or shoot-out taker is in place: MatchEventRecord {taker}
  MEV_PENALTY_TAKEN = 91,          // MatchEventRecord {taker}
  MEV_POSSESSION_CHANGED = 92,     // MatchEventRecord {player, zoneFlags, side, position}
  MEV_SET_PIECE_STARTED = 93,      // a player starts a restart with the ball
  MEV_RESTART_REPLAY_ARMED = 94,   // the match flow may replay the restart
  MEV_SET_PIECE_KICK_DUE = 95,     // the match flow notes the ball before a set-piece kick
  MEV_THROW_IN_READY = 96,         // the thrower has the ball: MatchEventRecord {thrower}
  MEV_THROW_IN_TAKEN = 97,         // MatchEventRecord {thrower}
  MEV_THROW_IN_SETUP = 98,         // MatchEventRecord {thrower}
  MEV_RUN_UP_REACHED = 99,         // a set-piece taker reached his run-up
  MEV_FREE_KICK_READY = 100,       // the free kick's players are placed: MatchEventRecord {spot}
  MEV_FREE_KICK_TAKEN = 101,       // MatchEventRecord {taker}
  MEV_CORNER_TAKEN = 102,          // MatchEventRecord {taker}
  MEV_CORNER_READY = 103,          // the corner's players are placed
  MEV_KEEPER_SET_PIECE_READY = 104,  // MatchEventRecord {keeper}
  MEV_KEEPER_RESTART_TAKEN = 105,  // MatchEventRecord {keeper}
  MEV_CORNER_OR_GOAL_KICK_LINE = 106,  // commentary on the coming corner or goal kick
  MEV_FREE_KICK_RUN_UP = 107,      // the free-kick taker's run-up started: MatchEventRecord {taker}
  MEV_PERIOD_LENGTH_REACHED = 108, // the period clock reached the period length: MatchEventRecord (zero)
  MEV_RESTART_WHISTLE = 109,       // the referee whistles for the restart: MatchEventRecord {spot = referee}
  MEV_ATTACKING_POSSESSION = 110,  // the ball gained in attacking range: MatchEventRecord {player, side}
  MEV_ATTACKING_POSSESSION_SIDE0 = 111,
  MEV_ATTACKING_POSSESSION_SIDE1 = 112,
  MEV_SUPPORT_RUN = 113,           // a player starts a support run: MatchEventRecord {player}
  MEV_FREE_KICK_LAYOFF = 114,      // whether a free-kick layoff partner may be called
  MEV_FOUL_DECISION = 115,         // the referee's decision on a foul: FoulDecisionPayload
  MEV_ADVANTAGE = 116,             // a foul was called and advantage is played
  MEV_FOUL_DECISION_DONE = 117,    // a foul or contact is settled (waved on or reported)
  MEV_FOUL_PLAYED_ON = 118,        // a foul was waved on: FoulRecord
  MEV_TACKLE = 119,                // a tackle: FoulRecord (contact report)
  MEV_TACKLE_KIND = 120,           // FoulRecord (contact report)
  MEV_CONTACT_RESULT = 121,        // FoulRecord (contact report)
  MEV_SERIOUS_FOUL = 122,          // a foul of the most serious grade
  MEV_CONTACT_OUTCOME = 123,       // FoulRecord (contact report)
  MEV_RESERVED_124 = 124,          // registered by the player dirt of the scene
  MEV_RESERVED_126 = 126,          // handled by the match audio
  MEV_ORDINARY_TACKLE = 127,       // FoulRecord (contact report)
  MEV_GOAL = 128,                  // a goal was scored: GoalRecord
  MEV_GOAL_FOR_SIDE0 = 129,
  MEV_GOAL_FOR_SIDE1 = 130,
  MEV_THROW_IN_INTO_GOAL = 131,    // a throw-in went straight into a goal: RulesRecord
  MEV_PLAYER_GOING_OFF = 132,      // a player leaves in a substitution: the AiPlayer itself
  MEV_BALL_DEFLECTED = 133,        // a player or keeper deflects the ball: MatchEventRecord {player}
  MEV_KEEPER_DIVING_SAVE = 134,    // a diving keeper touches a shot on target: MatchEventRecord
  MEV_KEEPER_DIVE_OFF_TARGET = 135,  // a diving keeper touches a ball off target: MatchEventRecord
  MEV_BALL_TOUCHED = 136,          // a player touched the ball: MatchEventRecord {player}
  MEV_REPEAT_TOUCH = 138,          // a touch on a flight already touched: MatchEventRecord {player, bytes 1, opponent's}
  MEV_BALL_LANDING = 139,          // a ball lands near its receiver: PlayerPairPayload {receiver, kicker}
  MEV_ATTACKING_TOUCH = 140,       // a touch deep in the opponents' end: MatchEventRecord {player, bytes 0..3}
  MEV_SKILL_MOVE_ENDED = 141,      // a skill move ended or was spoiled
  MEV_SKILL_MOVE_FLIP = 142,       // a skill move flipped the ball
  // Presentation, front end and audio.
  MEV_REPLAY_STARTED = 143,
  MEV_REPLAY_STOPPED = 144,
  MEV_STOPPAGE_SCENE_OVER = 147,   // a stoppage's scene is over
  MEV_CROWD_MOOD = 148,            // int32 mood code 0 to 5
  MEV_CHOREO_REPLAY_STARTED = 149,
  MEV_CHOREO_REPLAY_STOPPED = 150,
  MEV_CUTSCENE_SKIPPED = 152,      // the match flow skipped a cut-scene (a presentation step)
  MEV_FLOW_NOTE = 153,             // int32 from the match flow to the shell's match input
  MEV_SCREEN_TRANSITION = 154,     // {type, duration}
  MEV_CAMERA_CUT = 157,
  MEV_FOUL_RESTART_DUE = 159,      // the restart after a foul decision is about to be taken
  MEV_RESUME_PLAY = 160,
  MEV_GOAL_CELEBRATION_ENDED = 161,
  MEV_CHOREO_CUE_1 = 162,
  MEV_CHOREO_CUE_2 = 163,
  MEV_CHOREO_CUE_3 = 164,
  MEV_NEAR_MISS_REMARK = 165,      // the match flow marks a near miss for the commentary
  MEV_CAMERA_SCHEME_CHANGED = 166,
  MEV_PENALTY_SETUP = 167,         // the penalty taker is placed
  MEV_SET_PIECE_KICK_MOVE = 168,   // a set-piece kick's animation starts
  MEV_SET_PIECE_CONTACT_SOON = 169,  // a set-piece kick is about to meet the ball
  MEV_FREE_KICK_TYPE = 170,        // {kick type, changes left, flag byte}
  MEV_CUE = 171,                   // a presentation or commentary cue: MatchCuePayload
  MEV_CAMERA_EFFECT_START = 172,   // {kind, milliseconds}
  MEV_CAMERA_EFFECT_STOP = 173,    // {kind}
  MEV_GOAL_REPLAY = 174,
  MEV_HIGHLIGHT_REEL = 175,        // int32 1 on, 0 off
  MEV_SKIP_HIGHLIGHT = 176,
  MEV_MENU_OPEN = 177,             // a back-end menu opens: PauseMenuPayload
  MEV_MENU_CLOSE = 178,            // PauseMenuPayload
  MEV_PRESENTATION_STEP = 179,     // int32 step (commentary cue) code
  MEV_BALL_HIGHLIGHT = 180,        // int32 1 on, 0 off
  MEV_REPLAY_VIEWER_OPENED = 181,
  MEV_REPLAY_VIEWER_CLOSED = 182,
  MEV_COMMENTARY_AUDIBLE = 183,
  MEV_COMMENTARY_FINISHED = 184,
  MEV_FRONT_END_SOUND = 185,       // int32 sound number
  MEV_MATCH_WON_BY_SIDE0 = 186,
  MEV_MATCH_NOT_WON_BY_SIDE0 = 187,  // also at match start
  MEV_POPUP_OPENED = 188,
  MEV_QUICK_TACTIC = 189,          // int32 team
  MEV_MENTALITY = 190,             // {team, old, new}
  MEV_MOMENTUM_CHANGED = 191,      // MomentumPayload
  MEV_OTHER_RESULTS = 192,         // the other grounds' results
};

// The ids the bus has a slot for: 0 to 193.
constexpr int32_t MATCHEVENT_IDS = 194;
constexpr int32_t MATCHEVENT_MAXPAYLOAD = 100;
// The size the design registers for the 76-byte event record.
constexpr int32_t MATCHEVENT_RECORD_SIZE = 76;

// The event record: the common payload whose fields the firing code names; unnamed fields stay zero.
// The design's offsets hold from byte 8 on; the player (4 bytes in the design) takes bytes 0 to 7.
struct MatchEventRecord {
  AiPlayer* player;
  int32_t flags;       // 8: a kick's flags, a keeper action's kind
  int32_t value;       // 12: a kick's power
  int32_t zoneFlags;   // 16: where the ball changed side (0x400 own third, 0x800, 0x1000 in play)
  int32_t side;        // 20: the player's team index
  Vec3 position;       // 24: the player's (or the ball's) position
  float speed;         // 36: the ball's speed
  Vec3 ballPosition;   // 40
  uint8_t held;        // 52: somebody holds the ball
  uint8_t spare53[3];
  Vec3 spot;           // 56: the referee's or the ball's position
  uint8_t bytes[8];    // 68
};
static_assert(offsetof(MatchEventRecord, spot) == 56 && offsetof(MatchEventRecord, bytes) == 68);
static_assert(sizeof(MatchEventRecord) >= MATCHEVENT_RECORD_SIZE && sizeof(MatchEventRecord) <= MATCHEVENT_MAXPAYLOAD);

// Events 80 (two players contest the ball: {partner, player}) and 139 (a kick lands near its receiver:
// {receiver, kicker}, a long pass flag and an into-the-area flag in the bytes).
struct PlayerPairPayload {
  AiPlayer* first;
  AiPlayer* second;
  uint8_t bytes[8];
};

// Events 3 and 4: where the referee stands and whether the result decides the match.
struct PeriodEndPayload {
  Vec3 refereePosition;
  int32_t decided;  // 3: the result ends the match; 4: the period ended with a result
};
static_assert(sizeof(PeriodEndPayload) == 16);

// Event 24 (registered with the event record's size): the index of the period that begins next.
struct PeriodSetupPayload {
  int32_t nextPeriod;
  uint8_t spare[MATCHEVENT_RECORD_SIZE - 4];
};
static_assert(sizeof(PeriodSetupPayload) == MATCHEVENT_RECORD_SIZE);

// Event 25.
struct PeriodStartPayload {
  uint8_t shootout;  // 1 when the period is a penalty shoot-out
  uint8_t spare[3];
  int32_t period;
};
static_assert(sizeof(PeriodStartPayload) == 8);

// Event 6.
struct SubstitutionPayload {
  int32_t side;
  int32_t outId;  // player id going off
  int32_t inId;   // player id coming on
  int32_t spare;
};
static_assert(sizeof(SubstitutionPayload) == 16);

// Event 20: how far outside the post and above the bar the ball went out, in 1/16 units (truncated).
struct NearMissPayload {
  AiPlayer* player;  // who struck it
  int32_t wide;
  int32_t high;
};
static_assert(sizeof(NearMissPayload) >= 12 && sizeof(NearMissPayload) <= MATCHEVENT_MAXPAYLOAD);

// Events 63, 64 and 68: the ball's speed and position before the hit; for 63 and 64 also the team of
// the last toucher of the side in possession and that team's end.
struct BallHitPayload {
  float speed;
  Vec3 position;
  int32_t team;
  int32_t teamEnd;
};
static_assert(sizeof(BallHitPayload) == 24);

// Event 67: a ball or a player against a net zone (1 to 4 from inside the goal, 5 to 8 from outside).
struct NetImpactPayload {
  Vec3 velocity;
  Vec3 position;
  int32_t zone;
};
static_assert(sizeof(NetImpactPayload) == 28);

// Event 69.
struct BallBouncePayload {
  Vec3 velocity;
  Vec3 position;
};
static_assert(sizeof(BallBouncePayload) == 24);

// Event 115: the decision code (1 no card, 2 yellow, 3 second yellow, 4 red) and the offending side,
// at the offsets the design gives in its 64-byte record.
struct FoulDecisionPayload {
  uint8_t spare0[48];
  int32_t code;  // 48
  uint8_t spare52[8];
  int32_t offendingSide;  // 60
};
static_assert(offsetof(FoulDecisionPayload, code) == 48 && sizeof(FoulDecisionPayload) == 64);

// Event 191.
struct MomentumPayload {
  int32_t oldLevel;
  int32_t newLevel;
  int32_t side;
};
static_assert(sizeof(MomentumPayload) == 12);

// Events 177 and 178.
struct PauseMenuPayload {
  int32_t kind;  // 0 a player's pause, 1 local quit, 2 remote player gone, 5 period menu, 6 online
  int32_t pausesUsed;
  int32_t pauseAllowance;
  int32_t side;
  int32_t resume;
};
static_assert(sizeof(PauseMenuPayload) == 20);

// The presentation and commentary cues that event 171 carries: an id space of their own, told apart by
// the commentary (the computer's team manager, the match flow and the rules send them).
enum MatchCue : int32_t {
  CUE_ATTITUDE_UP = 17,            // a computer side turns more attacking (attitude 2 to 3)
  CUE_ATTITUDE_DOWN = 18,          // it turns more defensive (attitude 2 to 1)
  CUE_ATTITUDE_LOWEST = 22,        // its attitude is now 0
  CUE_GOAL_HIGH_TENSION = 23,      // the replay of a goal, by the match's score tension: 3
  CUE_GOAL_LOW_TENSION = 24,       // tension 1
  CUE_GOAL_MID_TENSION = 25,       // tension 2
  CUE_REPLAY_PLAIN = 27,           // a replay of a sequence block of kind 0
  CUE_REPLAY_AFTER_STOP_CUE = 28,  // the same after the commentary's stop cue (the flow's stop kind 1)
  CUE_REPLAY_KIND3 = 29,           // a replay of a sequence block of kind 3
  CUE_REPLAY_NEAR_GOAL = 30,       // of kind 2: the commentary looks at how near the goal it went
  CUE_PERIOD_HIGHLIGHTS = 34,      // the highlight reel after a period
  CUE_OFFSIDE_IN_AREA = 35,        // offside given against a player in the area he attacks
  CUE_OFFSIDE = 36,                // offside given elsewhere
  CUE_OFFSIDE_NOT_GIVEN = 37,      // an appeal for offside turned down: the benefit of the doubt
};

// Event 171.
struct MatchCuePayload {
  int32_t cue;  // a MatchCue
  AiPlayer* player;
  AiPlayer* other;
};
static_assert(sizeof(MatchCuePayload) >= 12 && sizeof(MatchCuePayload) <= MATCHEVENT_MAXPAYLOAD);

// Event 192: the other grounds' results as references the tournament turns into result records, and
// how many there are (the count comes from outside the match: readers take four at most).
struct OtherResultsPayload {
  uint8_t references[4][8];
  int32_t count;
};
static_assert(offsetof(OtherResultsPayload, count) == 32 && sizeof(OtherResultsPayload) == 36);
