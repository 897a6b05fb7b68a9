// The 22 players and the two teams on the pitch. AiPlayer ties a player's team-sheet entry, his team,
// his body, his human controller, his action state and his fitness together; AiTeam is one side with
// its players, opponent, goalkeeper, the results of the per-tick team analysis and the player
// searches the whole match uses. Both are fixed match globals that live for the whole program: created
// with their bodies at engine initialisation, refilled from the team sheets at every match start and
// reset at every period start. Game thread only.
//
// Bodies: each player has a PlayerBody, the match's record of where his body stands and how it moves.
// Once the bodies are animated (match/players/body_links.h), an animated body beside the record is told
// of every placement, heading and locomotion change; until then the record alone is the body.
#pragma once

#include <cstdint>

#include "ai/team/run_order.h"
#include "match/squads/team_sheet.h"
#include "platform/math/vmath.h"

class AiPlayer;
struct AiTeam;
struct HumanController;
class TeamStrategy;
class TeamController;
struct BallCarrierState;
struct StrikeCommandUpdate;
class DribbleInstance;
namespace Animation {
class Sequence;
class SequenceInstance;
}

constexpr int32_t TEAM_PLAYERS = 11;
constexpr uint16_t SEQUENCE_NONE = 0xffff;
constexpr int32_t ROLE_UNASSIGNED = 36;
constexpr uint8_t SKIP_NOBODY = 255;

struct PlayerBody {
  Vec3 position;
  float heading;
  Vec3 velocity;
  Vec3 moveTarget;
  int32_t moveTargetMode;
  float maxSpeed;
  float desiredSpeed;
  float turnGains[3];
  uint8_t headTracking;
  uint16_t locomotionGroup;
  int32_t cacheFlushes;
  void* anim;  // the animation system's body, when one is installed
  // Set by the players' movement pass every tick, read by the animated body.
  float acceleration;
  uint8_t turnClipsEnabled;
  uint8_t turnOption;
  uint8_t idlesEnabled;
  uint32_t idleFlags;  // matched against the idle entries' flags by the idle choice
  // Set at every change of action state: outfield bodies quantise their run heading, keepers do not;
  // locomotion is switched back on.
  uint8_t headingSnap;
  uint8_t locomotionOn;
};

void BODY_setPosition(PlayerBody* body, const Vec3* position);
void BODY_setHeading(PlayerBody* body, float heading);
void BODY_setMoveTarget(PlayerBody* body, const Vec3* target, int32_t mode);
void BODY_setDesiredSpeed(PlayerBody* body, float v);

// A player's action state (the machine of the player actions): which row of AI::s_actionStateTable he
// is in and the handler's progress through it.
struct PlayerActionState {
  int32_t previousState;  // the state before the last change
  int32_t state;          // 0..48
  int32_t phase;          // the handler's step, 0 at entry
  int32_t ticksInState;   // advanced by the team step every simulation step
  int32_t startTick;      // match tick at entry
  int32_t argA;           // the entry's two arguments; handlers may reuse them
  int32_t argB;
};

// Where the team AI wants a computer player in open play (the PLAY state follows it): the point to go
// to and to face, the speed, the acceleration limit and the body's move-target mode; not followed
// before holdUntil; a defender keeps his marking move group while the ball is within markRange.
struct PositioningOrder {
  Vec3 target;
  Vec3 facePoint;
  float speed;
  float accel;
  int32_t moveMode;
  int32_t holdUntil;
  float markRange;
};

// A run in RUN_TO_POINT: kind 1 run 1920 towards the target, 2 run to it, 3 run to it holding onside,
// 5 support the next touch's player, 6 support the next touch point.
struct RunToPointOrder {
  int32_t active;
  Vec3 target;
  int32_t kind;
  int32_t onsideHoldTicks;
  int32_t runOn;  // a called run waits for the player's lock (or his kick) to end: he runs on when he gets up
};

// A player's place in his team's shape (ai/team/strategy.h): the line and slot he comes home to, plays
// in now and is given (line indexes of the strategy's active lines; -1 without a line), and his wide
// flag (0, 1 or 2).
struct TeamAiStrategyFields {
  int32_t homeLine, homeSlot;
  int32_t currentLine, currentSlot;
  int32_t assignedLine, assignedSlot;
  int32_t wideFlag;
};

// What the team brain (ai/team) keeps for a player between ticks: his defensive duty and marking, the
// movement order it gave him, the radii his attributes give, and his place in the team's shape.
struct TeamAiBlock {
  AiPlayer* assignedManMark;  // named by his team-sheet marking entry; null when none
  uint8_t assignedInRange;    // that opponent is inside his mark area this tick
  Vec3 orderTarget;
  Vec3 orderLookAt;
  Vec3 strategyPosition;      // the team strategy's target for him
  float orderSpeed;
  float orderTurn;
  uint8_t orderValid;
  int32_t duty;               // 0 zone, 1 first, 2 second, 3 marking, 4 third defender, 6 step-up
  int32_t ticksInDuty;
  float releaseRadius;
  float markRadius;
  float homeRadius;
  float viewAngle;            // turns
  int32_t reactionTicks;
  int32_t stepUpDelay;
  int32_t offsideCount;
  int32_t positioningKind;    // 0..8
  uint8_t nearHolder;
  int32_t laneSide;           // 0 none, 1 or 2: the side of the carrier's lane he keeps to
  int32_t mode;               // the attacking play's mode of him (3 and 5: supporting)
  AiPlayer* supported;
  AiPlayer* markedPlayer;
  uint8_t closeSupport;
  float closeSupportRadius;
  TeamAiStrategyFields strategy;
};

// The per-state work area, zeroed at every change of state; each state lays its own view over it.
constexpr int32_t ACTION_SCRATCH_BYTES = 900;

// What the tackles and contacts (ai/defence) keep for a player across his states: the opponent he
// tackles, the tick before which no incidental ball contact counts, the flight of his last touch, when
// his last contact reaction began (-1000 after a reset) and whether his last contact move missed; and
// the ball-contact planner's answer (when it last ran, whether the plan holds, its contact tick and the
// ball there).
struct PlayerContactRecord {
  AiPlayer* tackleTarget;
  int32_t ballTouchLockoutTick;
  int32_t lastTouchSerial;
  int32_t lastReactionTick;
  uint8_t contactMiss;
  uint8_t planValid;
  int32_t planTick;
  int32_t planContactTick;
  Vec3 planContactPoint;  // the ball at the contact
  // The intercept move of the plan (TRANSITION_findInterceptMove): its sequence (bank handle plus one,
  // 0 none), the contact key at the contact tick (the ball's distance, direction and height from the start root), the tick it was found, the
  // facing it needs, his root then, the root point it needs, his movement heading then and his root at
  // the contact. INTERCEPT_turnAside's contact point and flag when a standing tackle turned it aside.
  uint32_t interceptSequence;
  Vec3 interceptKey;
  int32_t interceptStartTick;
  float interceptFacing;
  Vec3 interceptRoot;
  Vec3 interceptNeededRoot;
  float interceptMoveHeading;
  Vec3 interceptContactRoot;
  Vec3 interceptAsidePoint;
  uint8_t interceptAside;
  // The shot duel's share (100 after a reset): a forced ball-contact clip halves it for both players.
  int32_t shotDuelPercent;
};

class AiPlayer {
 public:
  int32_t index;
  int32_t playerId;
  int32_t sheetIndex;
  int32_t role;
  int32_t teamAiValue;
  AiTeam* team;
  int32_t runToPoint[6];
  int32_t restartFlag;
  uint8_t setPieceByte;
  int32_t runToPointWords[2];
  int32_t resetMark;
  int32_t teamAiWord;
  uint8_t contactBlock[84];
  uint8_t contactByte;
  int32_t substitutionRequested;
  float stamina;
  float recoveryRate;
  float energy;
  float fatigueFactor;
  // Distance the body has covered since it last ran slower than 0.9 of its top speed (the pace at which
  // running costs stamina): how far into a sprint he is.
  float sprintDistance;
  int32_t keeperWord;
  void (*stateUpdateFn)(AiPlayer*);
  void (*stateExitFn)(AiPlayer*);
  void (*timedCallback)(AiPlayer*);
  int32_t timedCallbackTick;
  HumanController* controller;
  int32_t controlTick;
  uint8_t controlReason;
  int32_t perStateWords[25];
  PlayerActionState actionState;
  alignas(8) uint8_t scratch[ACTION_SCRATCH_BYTES];
  int32_t remainingMoveTicks;
  bool headLookOverride;  // a handler has taken over head tracking
  // The restart set-up flag: set while this player is still taking his place for the coming restart
  // (the taker walking to the ball, a player walking back out of the way); every wait on "nobody left
  // to place" reads it through TEAM_hasRestartTaker. Any change of action state clears it.
  bool restartPending;
  bool bodyBallOff;       // the row's ACTIONFLAG_NO_BALL_BODY, copied at entry
  bool playerCollision;   // player-to-player collision; the row's flag at entry, then the handler's
  int32_t setPieceStep;   // the free-kick taker's step counter
  PlayerBody* actor;
  uint8_t keeperSwitches[15];
  int32_t lookMode;
  int32_t lookCountdown;
  AiPlayer* lookPlayer;
  uint8_t lookSuppressed;
  int32_t actionMarks[2];
  int32_t defenceTick;
  int32_t kickTicks[3];
  int32_t resetWord;
  uint8_t injured;
  int32_t contactResult;  // the last contact's result given to the injury code: 1 winded, 2 injured
  uint8_t searchExcluded;
  uint8_t stateByte;
  AiPlayer* markTargets[TEAM_PLAYERS];
  AiPlayer* markObject;
  AiPlayer* markedBy;
  uint8_t markedFlag;
  int32_t lastInputTick;
  int32_t keeperThinkTick;
  int32_t defenceBlock[12];  // the third word holds a float
  uint8_t actionByte;
  int32_t actionWords[3];
  uint8_t keeperIdleShown;
  int32_t keeperIdleKind;
  uint8_t resetByte;
  int32_t resetWords[4];
  int32_t contactStrength;
  AiPlayer* lookObject;
  int32_t resetPair[2];
  TeamAiBlock teamAi;
  int32_t resetPair2[2];
  uint16_t phaseMoveGroup;
  int32_t setPieceWord;
  PositioningOrder positioning;
  RunToPointOrder runOrder;
  int32_t collisionOffUntil;  // player-to-player collision skips him until this tick
  int32_t teamRunPlan;             // the run flag: 1 while he makes a run the team AI gave him
  RunOrderSlot teamRunOrder;        // that run (ai/team/run_order.h)
  PlayerContactRecord contact;
  // The last heading to the ball and the offsets (bit patterns of ball minus player in x and z) it was
  // taken from: the heading is a function of those two floats alone, so the same offsets answer it again
  // without the arctangent. A cleared player's zero key is never matched: zero offsets answer 0 first.
  mutable uint32_t ballHeadingKey[2];
  mutable float ballHeading;

  // The player's sheet entry (null when the team or sheet index is out of reach).
  TeamSheetPlayer* Entry() const;
  // His body's position, the origin without a body (inline: asked everywhere, many times a tick).
  const Vec3* Position() const {
    static constexpr Vec3 kOrigin{0.0f, 0.0f, 0.0f};
    return actor ? &actor->position : &kOrigin;
  }

  static void Reset(AiPlayer* p, const Vec3* position, int32_t formationState, bool full);
  static void InitFitness(AiPlayer* p);
  static void RefreshMaxSpeed(AiPlayer* p);
  // He is no longer the engine's designated receiver (the set play's designated player is the team
  // AI's, which drops him with its set play).
  static void ClearDesignations(AiPlayer* p);
  // The only way a player changes action state (also to re-enter the one he is in): the old state's
  // exit, a goalkeeper asked to PLAY plays as a goalkeeper, and with runNow the new state's update runs
  // at once. A state outside 0..48 is refused with a message. Defined by the player actions.
  static void SetActionState(AiPlayer* p, int32_t state, bool runNow, int32_t argA, int32_t argB);
  // The first half of a change, called only by SetActionState.
  static void ExitActionState(AiPlayer* p);
  // What the player does with the ball, answered from his dribble or trap (defined by the player
  // actions): outside DRIBBLE and TRAP the answers are no, 0 or -1.
  static bool GetScheduledTouch(AiPlayer* p, int32_t* outTick, Vec3* outPoint);
  static int32_t GetTouchCount(AiPlayer* p);
  static bool IsKickQueued(AiPlayer* p);
  static bool HasStruckBall(AiPlayer* p);
  static bool IsInTouchPhase(AiPlayer* p);
  static bool IsContestingBall(AiPlayer* p);
  static bool HasContestingPlayer(AiPlayer* p);
  static void PauseControl(AiPlayer* p);
  static void ResumeControl(AiPlayer* p);
  static bool IsControlPaused(AiPlayer* p);
  static int32_t GetTicksInControl(AiPlayer* p);
  static void CancelQueuedKick(AiPlayer* p);
  static void ResetCommandSlot(AiPlayer* p);
  static void UpdateQueuedCommand(AiPlayer* p);
  // The touch's events for the commentary and the crowd: a second touch of the flight fires 138, a
  // first touch deep in the opponents' end after a recorded pass or into their area after a recorded
  // cross fires 140. The flight's serial is noted for the next call.
  static void FireTouchEvents(AiPlayer* p);
  // After a kick: a recorded long pass to a receiver deep in the opponents' end, or a recorded cross
  // landing in their area, fires 139 (the carrier state is read for nothing more).
  static void FireLandingEvent(AiPlayer* p, const BallCarrierState* carrier);
  // A player with a contest partner fires 80 {partner, player}.
  static void FireContestEvent(AiPlayer* p);
  // Running forwards 0, backwards 1, sideways to the left 2 or right 3 (facing against movement).
  static int32_t GetMoveStyle(const AiPlayer* p);
  // The octant 0..7 of the other player's bearing, from the movement heading (mode 0 or 1) or the
  // facing (any other mode).
  static int32_t GetOctantTo(const AiPlayer* p, const AiPlayer* other, int32_t mode);
  // More of the ball carrier (ai/actions/states/action_queries.cpp): no, 0 or -1 outside DRIBBLE and
  // TRAP unless said.
  static bool IsStrikePlanned(AiPlayer* p);
  static bool GetStrikeInfo(AiPlayer* p, int32_t* outTick, float* outHeading, int32_t* outClass);
  static bool IsSprinting(AiPlayer* p);
  static void StartSprint(AiPlayer* p, bool immediate, bool fromInput);
  static void StopSprint(AiPlayer* p);
  // What a computer carrier asks of his dribble, as a human's pad would: a slow-down (in DRIBBLE, when
  // not already slowing and the body or the ball is fast), a skill move toward a heading (played when
  // the dribble has no move planned and its touch window is open; flag 1 also in TRAP after the first
  // touch; nothing is promised), and the skill-move timer, which is the dribble's planned turn
  // (MarkTurnAttempt and IsTurnScheduled below, as the human's skill button plans it). A
  // skill move may be tried toward the attacked goal while no opponent stands within 96 in that way.
  static void RequestSlowDown(AiPlayer* p);
  static void RequestSpecialMove(AiPlayer* p, float heading, float secondHeading, int32_t ticks, bool flag);
  static void StartSkillMoveTimer(AiPlayer* p);
  static bool IsSkillMoveDue(AiPlayer* p);
  static bool CanTrySkillMove(AiPlayer* p);
  // The movement gear of a speed (units per tick): 0 standing, 1 walking, 2 running, 3 top speed.
  static int32_t GetGear(float speed);
  static int32_t GetSprintHoldTicks(AiPlayer* p);
  static bool IsSprintTouch(AiPlayer* p);
  static bool IsTurnScheduled(AiPlayer* p);
  static void MarkTurnAttempt(AiPlayer* p);
  static void SetLinkTiming(AiPlayer* p, const Animation::Sequence* seq);
  static void ClearLinkTiming(AiPlayer* p);
  static bool OwnsBall(AiPlayer* p);
  // The defender closing him down (null: nobody), kept on the player and, while he dribbles, in his
  // carrier view too.
  static void SetCarrierMarker(AiPlayer* p, AiPlayer* marker);
  // The current tick marked once in his carrier view's 30-slot touch ring (nothing outside DRIBBLE and
  // TRAP, whose work area holds that ring).
  static void RecordTouchTick(AiPlayer* p);
  // The clip planned as the dribble's next move (hasMove set while there is one), its contact move
  // filled from it and every plan byte cleared; only in DRIBBLE or TRAP.
  static void SetPlannedMove(AiPlayer* p, Animation::Sequence* seq);
  // The contact-plan writers, only in DRIBBLE or TRAP after the first touch (false otherwise): the
  // clip planned as SetPlannedMove does, either bound to a partner (the jostle's reaction pair: the
  // jostling defender and his bin, so the dribble drops it when the defender leaves the bin; the clip
  // plays at the heading given, mirrored when asked, as the defender's half does) or to nobody (a move
  // the contact code asks him to play at his next touch).
  static bool PlanContactMove(AiPlayer* p, const AiPlayer* other, int32_t value, Animation::Sequence* seq,
                              float heading, bool mirror);
  static bool PlanBallContact(AiPlayer* p, Animation::Sequence* seq);
  // The strike's two integer fields of his update record (the shot's value, the launched kick's target
  // adjustment), written only while his queued kick is still the plain queued one (kickQueued 1).
  static void SetStrikeField(AiPlayer* p, int32_t value);
  static void SetStrikeField2(AiPlayer* p, int32_t value);
  static void ArmReleaseDeadline(AiPlayer* p);
  static bool IsFirstTimeStrike(AiPlayer* p);
  // The clip his body plays when its current instance is a canned clip, else null.
  static Animation::Sequence* GetCurrentCannedSequence(const AiPlayer* p);
  // The height his body's head reaches in its world pose (the dribble strikes a jostle-bound kick only
  // above 64); a body without a pose stands upright, which no height limit refuses: the largest float.
  static float GetPoseValue(const AiPlayer* p);
  // The direction the player is asked to go: his human's stick, else his side's virtual pad; false
  // without one.
  static bool GetMoveDirection(AiPlayer* p, float* outHeading);
  // The same input for human and computer players (his controller, else his side's virtual pad): the
  // right stick's heading (false when neutral), the stick's deflection and pad input 11.
  static bool GetRightStickHeading(AiPlayer* p, float* outHeading);
  static float GetStickMagnitude(AiPlayer* p);
  static bool IsPadInput11Active(AiPlayer* p);
  // The power of a pass: a human's side's recorded pass power of the power-up, else the power of his
  // side's virtual pad (0 without a player or side).
  static float GetPassPower(const AiPlayer* p);
  // The pad's button pattern of the carrier's moves: input 15 with the second stick neutral for a
  // human's player, never for a computer player.
  static bool GetButtonPattern(const AiPlayer* p);
  // A human controller's inputs (ai/kicks/buttons/pad_geometry.cpp): false for a computer player.
  // Input 9 also counts while his last input is under 15 ticks old; input 12 not while a goalkeeper
  // holds the ball in his hands; input 13 pressed since the previous frame, when it is mapped; input 15
  // with the second stick neutral; a kick button (7, 8 or 9) released since the previous frame; and a
  // challenge on the last toucher, an opponent, when contact may start.
  static bool IsHumanControlled(const AiPlayer* p);
  static bool IsPadInput7Active(const AiPlayer* p);
  static bool IsPadInput9Recent(const AiPlayer* p);
  static bool IsPadInput10Active(const AiPlayer* p);
  static bool IsPadInput12Active(const AiPlayer* p);
  static bool IsPadInput13Active(const AiPlayer* p);
  static bool WasPadInput13Pressed(const AiPlayer* p);
  static bool IsPadInput15WithoutStick(const AiPlayer* p);
  static bool IsKickButtonReleased(const AiPlayer* p);
  static bool CanChallengeLastToucher(AiPlayer* p);
  // (sin h, 0, cos h) of his body's heading h.
  static void GetFacingVector(const AiPlayer* p, Vec3* out);
  // The placed kicks a carrier issues himself: kind 14 (to the target in value ticks, low on his
  // first touch) and kind 15 (a launched kick, extra its spin); on success the carrier's command is
  // issued and his strike update cleared. The FromBall form issues only in DRIBBLE or TRAP.
  static bool IssueCommand14(AiPlayer* p, const Vec3* target, int32_t value, BallCarrierState* carrier);
  static bool IssueCommand15(AiPlayer* p, const Vec3* target, int32_t value, float extra, BallCarrierState* carrier);
  static bool IssueCommand15FromBall(AiPlayer* p, const Vec3* target, int32_t value, float extra);
  static void ClearStrikeUpdate(StrikeCommandUpdate* update);
  // An immediate kick to a point (a goalkeeper's distribution, a throw): kind 2 the placed pass (command
  // 14), any other the placed launch (15), struck at once without a strike clip.
  static void KickToPointNow(AiPlayer* p, const Vec3* target, int32_t value, int32_t kind);
  // The player lets the ball go and leaves his ball state (argument 1: released at a stoppage).
  static void GiveUpBall(AiPlayer* p, int32_t argument);
  // The ball states' entry and exit (the player actions): entering DRIBBLE, leaving DRIBBLE or TRAP
  // (released: the ball was let go), and handing the body's carrier animation over.
  static void EnterDribble(AiPlayer* p);
  static void LeaveBallState(AiPlayer* p, int32_t released, int32_t argument);
  // The player leaves DRIBBLE or TRAP in play (defined by the release state, ai/defence): RELEASE_BALL,
  // the ball let go; touch is the clip of his last touch (null for none).
  static void StartReleaseBall(AiPlayer* p, bool wasCarrying, const Animation::Sequence* touch);
  static void HandOverCarrierAnimation(AiPlayer* p, bool clearTouch);
  // The body is nearly still with a slow ball: the ball at most 6.0 and the body at most 4.5 (above 4.0
  // the ball at most 4.5).
  static bool IsDribblingSlowly(AiPlayer* p);
  // The carrier's dribble plays a canned clip as its current inner clip (the skill moves, defined by the
  // player actions); and, for a dribbling player playing a planned canned shield, the shield's two event
  // values (its type-8 event's tick and value) and the clip's time (false otherwise, nothing written).
  static bool IsDribbleTouchCanned(AiPlayer* p);
  static bool GetPlannedMoveTiming(AiPlayer* p, int32_t* outValue0, int32_t* outValue1, float* outTime);
  // Kick requests of a ball carrier: each issues an action command of its kind (refused outside DRIBBLE
  // and TRAP; a follow-up needs a first request, a follow-up shot also followUpTick).
  static bool RequestShot(AiPlayer* p, float heading, float power, float extra, uint8_t flag, bool followUp);
  static bool RequestCommand1(AiPlayer* p, float heading, float power, uint8_t flag, bool followUp);
  static bool RequestCommand2(AiPlayer* p, float heading, float power, bool followUp);
  static bool RequestCommand4(AiPlayer* p, float heading, float power, float extra, bool followUp);
  static bool RequestCommand5(AiPlayer* p, float heading, float power, float extra);
  static bool RequestCommand6(AiPlayer* p, float heading, float power, float extra, bool followUp);
  static bool RequestCommand7(AiPlayer* p, float heading, float power, float extra);
  static bool RequestCommand8(AiPlayer* p, float heading, float power, float extra);
  static bool RequestCommand9(AiPlayer* p, float heading, float power, float extra);
  static bool RequestCommand10(AiPlayer* p, float heading, float power, bool followUp);
  static bool RequestCommand11(AiPlayer* p, float heading, float power, bool followUp);
  static bool RequestCommand12(AiPlayer* p, float heading);
  // A goalkeeper or receiver near his own goal under pressure should clear the ball (the point judged:
  // another player's touch due first, a high ball's landing, else the ball 8 ticks ahead, at most 80
  // high, across the goal's width and within 288 of his goal line).
  static bool ShouldClearBall(AiPlayer* p);
  static void RefreshQueuedKick(AiPlayer* p);
  // Where the ball will be kicked from: his scheduled touch point, else the ball 8 ticks ahead.
  static void GetKickOriginPoint(AiPlayer* p, Vec3* out);
  // The skill ratings the dribble instance plays with (3 and 3 for a keeper in his own area).
  static void SetDribbleRatings(AiPlayer* p);
  // Stick released with the sprint held: the carrier knocks the ball straight ahead.
  static bool WantsSprintTouch(AiPlayer* p);
  // The dribble instance's touch callback: the touch counted, the ball his.
  static void CountDribbleTouch(DribbleInstance* instance, AiPlayer* p, const Vec3* target, float heading,
                                int32_t ticks, Animation::SequenceInstance* touch);

  static void SetDesiredSpeed(AiPlayer* p, float v);
  static void SetMoveTarget(AiPlayer* p, const Vec3* point);
  static void MoveTo(AiPlayer* p, const Vec3* point) { SetMoveTarget(p, point); }
  static void PlaceAt(AiPlayer* p, const Vec3* point);
  static void GetStickTarget(AiPlayer* p, Vec3* out);
  static void ParkOffPitch(AiPlayer* p);
  static void SetTimedCallback(AiPlayer* p, void (*fn)(AiPlayer*), int32_t ticks);
  static float GetDistanceToMoveTarget(const AiPlayer* p);
  static void PredictPosition(const AiPlayer* p, float ticks, Vec3* out);
  static float GetDistanceToBall(const AiPlayer* p);
  static float GetHeadingToBall(const AiPlayer* p);
  // His facing lies within 30 degrees of the heading to the ball (defined by the passing queries).
  static bool IsFacingBall(const AiPlayer* p);
  // The opponent he is tackling while in the tackle state (38), else null (defined by the passing queries).
  static AiPlayer* GetTackleTarget(const AiPlayer* p);
  static float GetHeadingTo(const AiPlayer* p, const Vec3* point);
  static float GetHeadingToPlayer(const AiPlayer* p, const AiPlayer* q);
  static float GetHeadingFromOrigin(const AiPlayer* p);
  static float GetAttackHeading(const AiPlayer* p);
  static float GetAttackDirSign(const AiPlayer* p);
  static float GetHeadingToAttackGoal(const AiPlayer* p);
  // The opponent nearest p (approximate distance, the pitch length as bound) among those whose heading
  // from p lies within a quarter turn of p's facing; null when none.
  static AiPlayer* FindNearestOpponentAhead(const AiPlayer* p);
  static float GetOffsideDistance(const AiPlayer* p);
  static int32_t GetAssetId(const AiPlayer* p);
  static int32_t GetPreferredFoot(const AiPlayer* p);
  static float PickByStamina(const AiPlayer* p, float a, float b, float c, float d);
  static void ClearTeamReferences(AiPlayer* p);
  static int32_t AddMarkTarget(AiPlayer* p, AiPlayer* q);
  static void RemoveMarkTarget(AiPlayer* p, AiPlayer* q);
  static void ClearMarkTargets(AiPlayer* p);
  static bool HasForeignMarkTarget(const AiPlayer* p);
  // The team brain's movement order (target, look-at, speed, turn) becomes his order fields and the
  // positioning order PLAY follows (defined by the team AI).
  static void SetTeamOrder(AiPlayer* p, const Vec3* target, const Vec3* lookAt, float speed, float turn);
  // His top running speed without and with the ball, units per tick (defined by the team AI).
  static float GetSpeedFactor(const AiPlayer* p);
  static float GetDribbleSpeedFactor(const AiPlayer* p);
  static void Vibrate(AiPlayer* p, int32_t kind, float heading, int32_t duration);
  // The team AI's positioning order (copied in).
  static void SetPositioningOrder(AiPlayer* p, const PositioningOrder* order);
  // The run of a computer receiver to a point, holding onside for attribute 35 x percent / 100 ticks
  // (defined by the player actions); nothing out of play, for a human's player, in the ball states or
  // for a point within 48.
  static void StartRunToPoint(AiPlayer* p, const Vec3* point, int32_t percent);
  // A player who gave the ball up in play runs on to a point in PHASE_MOVE (a run order of kind 2, the
  // arm raised soon when a team-mate holds the ball). False outside play, for a goalkeeper in his own
  // third, or for a point within 48.
  static bool StartPhaseRun(AiPlayer* p, const Vec3* point);
  // The player takes the ball under control: TRAP or DRIBBLE (defined by the player actions).
  static void GainBallControl(AiPlayer* p, int32_t ticks);
  // Puts the player into TRAP, keeping his carrier view when he comes from DRIBBLE (defined by the
  // player actions); true.
  static bool EnterTrap(AiPlayer* p);
  // The arm-up gesture of a running player (defined by the player actions).
  static void PlayArmUpGesture(AiPlayer* p, int32_t ticks);
  static void ArmUpGestureCallback(AiPlayer* p);
  static void EndArmUpGesture(AiPlayer* p);
  static void EndArmUpGestureNow(AiPlayer* p);

  // Attribute index 0..36 (0 outside); raw skips the fatigue and injury scaling.
  static int32_t GetAttribute(const AiPlayer* p, int32_t index, bool raw);
  static float GetAttributeScaled(const AiPlayer* p, int32_t index, bool raw);
  static int32_t GetAttributeRating(const AiPlayer* p, int32_t index);
  static int32_t GetBestSkillRating(const AiPlayer* p);

  // Situation analysis (match/analysis/analysis.h). outOffset, when given, receives the offset to the goal he
  // attacks in its y and z.
  static bool IsInAttackingRange(const AiPlayer* p, Vec3* outOffset);
  static bool HasClearRunOnGoal(const AiPlayer* p);
  // In the half he attacks, within the penalty area's width and at least as near the goal line as the
  // opponents' last defender: nobody but the keeper left between him and the goal.
  static bool PassesLastDefenderTest(const AiPlayer* p);
  // 0 a fair position, 1 close and central, 2 far or at a narrow angle, 3 crowded.
  static int32_t ClassifyShotPosition(const AiPlayer* p);
  // 0..1; situation 0..3 picks the range table, the direction comes back as 0 or 1 beside, 2 in front,
  // 3 behind.
  static float GetOpponentPressure(const AiPlayer* p, int32_t situation, int32_t* outDirection,
                                   AiPlayer** outOpponent, int32_t excludeRole);
};

float MATH_length2D(float a, float b);
// Inline: the searches call it for every player of a team, many times a tick.
inline float MATH_distSqXZ(const Vec3* p, const Vec3* q) {
  const float dz = p->z - q->z, dx = p->x - q->x;
  return dz * dz + dx * dx;
}
float ANGLE_headingXZ(const Vec3* from, const Vec3* to);
float GetPlayerAnimValue(const AiPlayer* p);
float ATTRIB_getTunedValue(const char* key, int32_t band);

// The shared locomotion move groups, looked up once at engine initialisation.
struct SharedMoveGroups {
  int32_t attributeEx, attributeGood, attributeAvg;  // bound to "ATTRIBUTE_EX", "_GOOD", "_AVG"
  uint16_t injuryLower, injuryUpper, walk;
  uint16_t phaseShort, phase, phaseLong;
  uint16_t keeperWithBall;
  uint16_t marking[2], markingTrot, markingCorner;
  uint16_t keeperAnticipation, keeperIntenseAnticipation;
  uint16_t armUp, standJostle, freeKick;
  uint16_t dribble, dribbleQuick;
  uint16_t penaltyKeeper[10];
};
extern SharedMoveGroups g_moveGroups;
void MOVEGROUP_initShared();

struct AiTeam {
  int32_t index;
  int32_t side;
  AiTeam* opponent;
  AiPlayer* players[TEAM_PLAYERS];
  AiPlayer* onBallPlayer;
  AiPlayer* lastDefender;
  AiPlayer* mostAdvanced;
  AiPlayer* nearestToBall;
  AiPlayer* chaser;
  AiPlayer* goalSideDefender;
  AiPlayer* lossPlayer;
  AiPlayer* goalkeeper;
  AiPlayer* firstToBall;
  int32_t words[3];
  AiPlayer* throwInTaker;
  AiPlayer* ballPathPlayer;
  int32_t actionWord;
  int32_t subSuggestionIndex;
  int32_t possessionState;
  int32_t previousPossessionState;
  int32_t possessionStateTicks;
  int32_t possessionTicks;
  int32_t outfieldTouchFlag;
  int32_t playerCount;
  int32_t humanCount;
  int32_t injuryCount;  // players injured this match; a fourth is refused unless forced
  int32_t restartControlCount;
  float offsideLine;
  float ownGoalGuardDistance;
  int32_t formationId;
  int32_t possessionHookFlag;
  int32_t offsideFlag;
  uint8_t subSuggestionDirty;
  int32_t presentationWord;
  TeamStrategy* attackStrategy;
  TeamStrategy* defenceStrategy;
  float storedBaseLine;  // the defence line kept while possession is undecided
  int32_t setupWord;
  int32_t* sideCell;
  TeamController* controller;
};

// The players of a team that take part: its player count, within 0..TEAM_PLAYERS.
inline int32_t TEAM_countedPlayers(const AiTeam* t) {
  return t->playerCount < 0 ? 0 : t->playerCount > TEAM_PLAYERS ? TEAM_PLAYERS : t->playerCount;
}

// The keeper of the goal the player attacks (null without a team, an opponent or a keeper).
inline AiPlayer* TEAM_opposingKeeper(const AiPlayer* p) {
  return p != nullptr && p->team != nullptr && p->team->opponent != nullptr ? p->team->opponent->goalkeeper : nullptr;
}

// The two sides and their players' records, owned by team.cpp (AI_createTeams sets them up). Visible here
// only so that the two lookups below are inline: they are asked many times a tick.
extern AiTeam g_aiTeams[2];
extern AiPlayer g_aiPlayers[2][TEAM_PLAYERS];

// The two teams; null for any other index.
inline AiTeam* TEAM_get(int32_t team) { return team == 0 || team == 1 ? &g_aiTeams[team] : nullptr; }
// The player at a place of a side's list (the place a player's `index` holds); null out of range. The place
// is the side's list's: a player taken out of play moves to its end and those after him move up a place
// (TEAM_removePlayer), so after a sending-off the list no longer follows the storage.
inline AiPlayer* TEAM_getPlayer(int32_t team, int32_t index) {
  if ((team != 0 && team != 1) || index < 0 || index >= TEAM_PLAYERS) return nullptr;
  AiPlayer* p = g_aiTeams[team].players[index];
  return p != nullptr ? p : &g_aiPlayers[team][index];
}
// A player as the hashed work areas keep him (never an address): his code, team x 11 + place (-1 for
// none), or his reference, the code + 1 (0 for none). Out-of-range values give no player.
int32_t PLAYER_code(const AiPlayer* p);
AiPlayer* PLAYER_byCode(int32_t code);
inline int32_t PLAYER_ref(const AiPlayer* p) { return PLAYER_code(p) + 1; }
inline AiPlayer* PLAYER_byRef(int32_t ref) { return PLAYER_byCode(ref - 1); }

bool AI_createTeams();
void AI_destroyTeams();
void TEAM_setupFromSheet(int32_t team, int32_t count);
void TEAM_setSide(int32_t team, int32_t side);
void TEAM_resetPlayers(int32_t team);
void TEAM_flushBodyCaches();
void TEAM_reviewMentality(int32_t team);
void TEAM_updatePlayerOnBall(AiPlayer* p, bool gained);
uint8_t TEAM_isSubSuggestionDirty(int32_t team);
void TEAM_setSubSuggestionDirty(int32_t team, uint8_t dirty);
int32_t TEAM_getSubSuggestion(int32_t team);
void TEAM_setSubSuggestion(int32_t team, int32_t index);
void TEAM_clearFirstToBall();
void TEAM_clearPossessionHook(int32_t team);
void TEAM_setRestartTakerFlags(int32_t team, bool flag);
bool TEAM_hasRestartTaker(int32_t team);
bool TEAM0_isInOwnHalf(float z);
// The match mode that TEAM_hasRestartTaker, the injuries and the stamina read: the engine's practice
// mode (0 an ordinary match).
int32_t TEAM_getMatchMode();

// Searches over a team's counted players: the first with the smallest distance wins ties; skipRole is
// a role to skip (SKIP_NOBODY skips nobody). Null when every player is skipped.
AiPlayer* TEAM_findNearestPlayer(const Vec3* point, int32_t team, int32_t skipRole, float* outDist);
AiPlayer* TEAM_findNearestPlayerAny(const Vec3* point, int32_t team, int32_t skipRole, float* outDist);
AiPlayer* TEAM_findNearestToBall(int32_t team, int32_t skipRole);
AiPlayer* TEAM_findNearestInZ(float z, int32_t team, int32_t skipRole);
AiPlayer* TEAM_findNearestFreeOutfield(const Vec3* point, int32_t team, int32_t skipRole);
AiPlayer* TEAM_findNearestFree(const Vec3* point, int32_t team, int32_t skipRole);
AiPlayer* TEAM_findNearestFreePlayer(const Vec3* point, int32_t team, int32_t skipRole);
AiPlayer* TEAM_findNearestFreeExcept(const Vec3* point, int32_t team, int32_t skipRole, int32_t allowedRole,
                                     bool outfieldOnly);
AiPlayer* TEAM_findNearestFreeAllowing(const Vec3* point, int32_t team, int32_t allowedRole, bool outfieldOnly);
AiPlayer* TEAM_findNearestByTarget(const Vec3* point, int32_t team, int32_t skipRole, float* outDist);
AiPlayer* TEAM_findNearestByTargetAny(const Vec3* point, int32_t team, int32_t skipRole, float* outDist);
AiPlayer* TEAM_findNearestAvailable(const Vec3* point, int32_t team, int32_t skipRole);
AiPlayer* TEAM_findNearestClose(const Vec3* point, int32_t team, int32_t skipRole);
AiPlayer* TEAM_findGoalSideDefender(int32_t team, int32_t skipRole);
// Whether TEAM_findGoalSideDefender would answer p (false for null), with the heading test asked only of
// p and of the players at least as near the ball as he is.
bool TEAM_isGoalSideDefender(int32_t team, const AiPlayer* p, int32_t skipRole);
AiPlayer* TEAM_findHumanPlayer(int32_t team);
AiPlayer* TEAM_findGoalkeeper(int32_t team);
AiPlayer* TEAM_findBySheetIndex(int32_t team, int32_t sheetIndex);
int32_t TEAM_indexOfPlayerId(int32_t team, int32_t id);
AiPlayer* TEAM_findPlayerByIdAmong(int32_t team, int32_t id);
AiPlayer* TEAM_findPlayerById(int32_t team, int32_t id);
AiPlayer* TEAM_getKickTaker(int32_t team, int32_t slot);

// The players', teams' and controllers' share of the ball's and the command stream's player hooks.
