// The ball: one fixed record, g_ballSim. A flight is never integrated live: every kick, touch or
// placement starts a new flight, whose coming states a deterministic integrator writes into a ring of
// 480 predicted ticks. The live ball then steps from one ring entry to the next each tick, and every
// player, keeper and team decision reads the future from the same ring through the queries below.
//
// Units are pitch units (1/48 yard), y is up, velocities are units per tick, angles are turns. The
// integrator draws from the simulation random generator (the bumpy-ground hops), so how far and how
// often the prediction is extended is part of the match's deterministic stream. Game thread only.
//
// A flight tick t is the state after t + 1 steps of the integrator; while it is predicted it lives in
// slot (t - flightAge + startSlot) mod 480, which is t mod 480 until the ring is reset.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/system/tunable.h"
#include "platform/math/vmath.h"

class AiPlayer;

constexpr int BALL_RING_SIZE = 480;
constexpr float BALL_NO_HEADING = -999.9f;
constexpr float BALL_RECEPTION_HEIGHT = 120.0f;  // 24 + 96

// Ring entry flags.
enum : uint32_t {
  BALL_EF_OUT = 0x10,               // wholly beyond a touch line or goal line
  BALL_EF_GOAL = 0x20,              // with 0x10
  BALL_EF_BOUNCE = 0x40,
  BALL_EF_PENALTY_AREA = 0x80,
  BALL_EF_GOAL_AREA = 0x100,
  BALL_EF_DESCENDING = 0x200,
  BALL_EF_RECEPTION = 0x400,        // crosses the reception height
  BALL_EF_WALL = 0x800,             // a pitch wall ("INVISIBLE_WALLS")
  BALL_EF_POST = 0x1000,            // goal-frame hit, event 63
  BALL_EF_BAR = 0x2000,             // goal-frame hit, event 64
  BALL_EF_STADIUM = 0x4000,         // the stadium's collision mesh, a corner flag or the boards behind a goal
  BALL_EF_NET = 0x8000,             // the ball meets a net (event 65)
  // Net contacts 1..8 (event 67), each with BALL_EF_NET_MODE: from inside the roof, the side nets at
  // +x and -x and the back net; from outside the roof (from above), the side nets and the back net.
  BALL_EF_NET_ROOF_INSIDE = 0x10000,
  BALL_EF_NET_SIDE_INSIDE_PLUS = 0x20000,
  BALL_EF_NET_SIDE_INSIDE_MINUS = 0x40000,
  BALL_EF_NET_BACK_INSIDE = 0x80000,
  BALL_EF_NET_ROOF_ABOVE = 0x100000,
  BALL_EF_NET_SIDE_OUTSIDE_PLUS = 0x200000,
  BALL_EF_NET_SIDE_OUTSIDE_MINUS = 0x400000,
  BALL_EF_NET_BACK_OUTSIDE = 0x800000,
  BALL_EF_CONTACT1 = BALL_EF_NET_ROOF_INSIDE,
  BALL_EF_CONTACT_MASK = 0xFF0000,
  BALL_EF_NET_HOLDS = 0x700000,     // contacts that hold the ball on the outside of a net: out of play
  BALL_EF_NET_MODE = 0x1000000,     // a net holds the ball (collision mode 2)
  BALL_EF_APEX = 0x2000000,
  BALL_EF_GROUND = 0x4000000,       // rolling or still
  BALL_EF_OUT_AFTER_GOAL = 0x8000000,
  BALL_EF_HOP = 0x10000000,
  BALL_EF_HOP_AIR = 0x20000000,     // airborne after a hop
  BALL_EF_REST = 0x40000000,
  BALL_EF_ON_LINE = 0x80000000u,    // on a boundary line during play
  BALL_EF_EVENTS = 0xFFF000,        // any event flag
};

// Ball flags (BallSim::ballFlags).
enum : uint32_t {
  BALL_BF_OUT = 0x1,
  BALL_BF_OUT_AFTER_GOAL = 0x2,
  BALL_BF_OWN_GOAL = 0x4,      // the flight's goal is the last kicker's own; cleared at every flight start
  BALL_BF_NET = 0x8,
  BALL_BF_PLACED = 0x10,       // dead ball
  BALL_BF_HOLD = 0x20,         // hold flag of BALL_giveToPlayer
  BALL_BF_ANIM_HELD = 0x40,
  BALL_BF_KICK_FROZEN = 0x80,  // the landing marks stay as the kick set them
  BALL_BF_FLIGHT100 = 0x100,   // cleared at every flight start and by the first event flag
};

// Event-tick slots: the first flight tick of each event, -1 when not predicted.
enum : int32_t {
  BALL_EV_STADIUM = 0,     // the stadium's collision mesh
  BALL_EV_REST = 2,
  BALL_EV_FIRST_BOUNCE = 3,
  BALL_EV_OUT = 4,
  BALL_EV_GOAL = 5,        // wholly over the goal line between the posts and under the bar
  BALL_EV_FRAME = 6,       // a post, the bar, a corner flag, the boards behind a goal or a pitch wall
  BALL_EV_PENALTY_AREA = 7,
  BALL_EV_GOAL_AREA = 8,
  BALL_EV_ROLLING = 9,
  BALL_EV_COUNT = 10,
};

struct BallRingEntry {
  float x, y, z;
  uint32_t flags;
};

struct BallPredictRing {
  BallRingEntry entries[BALL_RING_SIZE];
  int32_t startSlot;        // slot of the entry for the next tick
  int32_t lastSlot;         // slot written last, -1 when empty
  int32_t freeEntries;      // 480 minus the entries not yet consumed
  int32_t aheadCount;       // predicted entries ahead of the live ball
  int32_t flightStartTick;  // match tick of the flight start
  int32_t predictedTicks;   // flight tick of the last predicted entry, plus one
  int32_t firstEventTick;
  // The net: mode 0 free, 1 counting down to free flight, 2 a net holds the ball; data is the net panel
  // 1..8 (the contact kinds of the entry flags).
  int32_t collisionCountdown, collisionMode, collisionData;
  Vec3 launchPos, launchVel;
  float launchSpinSide, launchSpinBack;
  Vec3 netContact;          // where the net took the ball: it pulls the ball back toward it
  float netEntrySpeed;      // the ball's speed across the ground when the net took it
  uint32_t netLastFlags;    // the net contact bits every entry carries while the net has the ball
  Vec3 vel, pos, prevPos;   // integration state
  float absX, absZ, absPrevX, absPrevZ;
  float spinSide, spinBack;  // remaining spin
  int32_t bounces;
  int16_t eventTick[BALL_EV_COUNT];
  int16_t crossingCount, bounceListCount, apexCount;
  int16_t crossingTicks[20], bounceTicks[20], apexTicks[20];
  int32_t atRest;
};

// Target, tick and flight serial of a timed kick to be re-solved after its first bounce (the kick
// solver owns its meaning).
struct BallRetarget {
  Vec3 target;
  int32_t targetTick;
  int32_t serial;
  int32_t spare;
};

struct BallTouchRequest {
  int32_t words[2];
  uint8_t bytes[2];
  int32_t value;
};

struct BallSim {
  float spinSide, spinBack;
  float bounceOffset[3];  // approximate distance, dx, dz from the live ball to the first bounce
  Vec3 reserved;
  Vec3 velocity;          // launch velocity at a flight start, afterwards the last displacement
  float speedXZ;
  float apexHeight;       // -1 at a flight start, 0 once the ball rolls
  int32_t apexTick, landingTick1, flightAge, bestContactTick, landingTick0;
  int32_t flightSerial, flightRandom;
  BallPredictRing ring;
  Vec3 livePos, prevPos, placePos, landingPos1, outPoint, landingPos0, restartSpot;
  AiPlayer* lastTeamToucher[2];
  float radius = 6.75f, invRadius = 0.148148149f;
  float heading;
  Quat orientation, spinStep;
  int32_t bounceCount;
  BallRetarget retarget;
  float bounceCoeffXZ, rollingCoeff, bounceDamping, nlBounceDampingSpeed, lBounceDamping;
  float maxVelocityXZ, maxVelocityY;
  float airResistanceXZ, airResistanceY, gravity;
  float bumpyMaxVelUp, bumpyMinXZVel, rotationBlendRate, rotationBackspinMin;  // read with the physics
  uint32_t currentFlags;
  // Possession, touches and kicks.
  int32_t gainTick, changeTick, prevGainTick, prevChangeTick;
  int32_t contactMode;  // 0 none, 1 frame contact, 2 contact with the net holding the ball
  int32_t contactKind;  // 0..8
  AiPlayer* animHolder;
  int32_t recordedKick;
  int32_t kickKind;     // bit 0x2 asks for pass statistics
  int32_t kickStyle, kickStyleKind;
  AiPlayer* kicker;
  int32_t kickerActionState;
  AiPlayer* holder;
  AiPlayer* lastToucher;
  AiPlayer* prevHolder;
  AiPlayer* prevPrevHolder;
  int32_t teamInPossession;
  int32_t recordedFlightSerial, recordedKickType, touchTick, touchKind, passRecord, touchRecord;
  int32_t holderTimer;
  BallTouchRequest touchRequest;
  AiPlayer* carrier;
  uint32_t ballFlags;
  float overrideStore[3];  // air resistance y, air resistance xz, gravity
  uint8_t overrideRequested, overrideActive;
  int32_t animationHook;   // an animation carries the ball this tick
  // The receiver record of the current flight: its flight serial (-1 none), a value, two flag bytes and
  // the receiver (the first touch reports the pass reaching him, event 83).
  int32_t receiverSerial = -1;
  int32_t receiverValue;
  uint8_t receiverFlag1, receiverFlag2;
  AiPlayer* receiver;
  // The pass record of the last pass struck (its category is recordedKickType, its flight
  // recordedFlightSerial): the player it was meant for, where and when it should arrive, and the
  // order's note byte (set: the kicker is not made its last toucher).
  AiPlayer* recordedReceiver;
  Vec3 recordedTarget;
  int32_t recordedArrivalTick;
  uint8_t recordedNote;
};

extern BallSim g_ballSim;

// ---------------------------------------------------------------------------------------------------
// The ball carried along an animation. The player actions tell which sequence a player plays and where
// a point of his body is (ai/actions/interface.h); the ball finds its key in the sequence.

// A ball key of a sequence: sequence event type 57 or 58, start frame, end frame, offset in 1/1024 units.
struct BallKeyEvent {
  int32_t type;
  int32_t start;
  int32_t end;
  int16_t offset[3];
};

// The sequence an animated player plays now, as far as the carried ball needs it. A composite
// (kind 3) has two blended children with the weight of the second; otherwise child 0 is the sequence.
struct BallCarrierSequence {
  int32_t time;      // sequence time (the key looked up is time + 1)
  bool mirrored;
  int32_t kind;
  float blendWeight;
  const BallKeyEvent* events[2];
  int32_t eventCount[2];
};

// The launch speeds of the test flights that build the loft table: the step between launches (above 0)
// and the highest (at least 1).
inline Tunable<float> kPrettyPassIncYVelocity{"PRETTY_PASS_INC_Y_VELOCITY", 0.0f, TunableRange<float>{0.0f, 1e6f, true}};
inline Tunable<float> kPrettyPassMaxYVelocity{"PRETTY_PASS_MAX_Y_VELOCITY", 0.0f, TunableRange<float>{1.0f, 1e6f}};
// Walls along the touch lines and the goal lines (outside the goal mouth) keep the ball in the pitch
// (the frame's collision step and the bodies' contacts keep it inside them).
inline Tunable<int32_t> kInvisibleWalls{"INVISIBLE_WALLS"};

// The call the ball makes upward, out of the simulation, installed by the boot and absent until then:
// the commentary director's reference point for the landing of a kick (null when the director has
// none).
void BALL_setCommentaryReference(const Vec3* (*reference)());

// ---------------------------------------------------------------------------------------------------
// Flight and prediction

void BALL_startFlight(BallPredictRing* ring, float vx, float vy, float vz, float spinSide, float spinBack,
                      int32_t predictTicks, float kickerHeading);
void BALL_placeAt(const Vec3* pos, bool keepHold);
// A placement that leaves the ball moving: placed as BALL_placeAt places it, then on its way at the
// velocity with no spin and the default prediction, as one flight start. With no velocity it is
// BALL_placeAt.
void BALL_placeMovingAt(const Vec3* pos, const Vec3* velocity, bool keepHold);
// The per-tick step: ticks is the engine's step count of this update.
void BALL_update(int32_t ticks = 1);
// Integrates up to n further ticks (never beyond 480 ahead); answers the number written.
int32_t BALL_extendPrediction(BallSim* ball, BallPredictRing* ring, int32_t n);

// Physics tunables. The check answers false and prints every missing or unusable key, so that the
// match refuses to start instead of integrating a ball that never lands or a table build that never
// ends.
bool BALL_checkPhysicsTunables(int32_t weather, bool rebuildTables);
// The same check with the table rebuild that "REBUILD_BALL_TABLES" asks for.
bool BALL_checkSetUp(int32_t weather);
void BALL_loadBounceTunables(BallSim* ball, int32_t weather);
void BALL_loadPhysicsTunables();
void BALL_setPhysicsOverride(float airResY, float airResXZ, float gravity);
void BALL_clearPhysicsOverride();

void BALL_reflectBounce(float* y, float* vy);
void BALL_applyBounceFriction(float* vx, float* vz, float* spinBack, float k);
void BALL_applyRollingFriction(BallSim* ball, BallPredictRing* ring);
void BALL_applyCurlAndDrag(BallSim* ball, BallPredictRing* ring);

// The collision step after every integration step (ball_frame.cpp), in this order: the reception
// height, the ground, the pitch walls, the corner flags, the boards behind the goals, the posts and the
// bar, the nets from inside and outside and the goal line between the posts; the earliest hit of the
// step is answered (the ball goes back to where it met it); then the line, out of play, the stadium's
// collision mesh for a ball beyond the lines, the areas and the contact a net keeps. It records the
// flight's event ticks (first time each) and the entry's flags.
void BALL_checkStep(BallSim* ball, BallPredictRing* ring, BallRingEntry* entry);
// The step while a net holds the ball (collision mode 2, the ball's own ring): the net damps it by 0.75
// (not the roof seen from above, which throws a fast falling ball back up), pulls it toward the
// contact point by 0.8 / max(distance, 5) of the way, never faster across the ground than the net
// caught it nor above 16, and lets go after 50 steps into 50 more of mode 1.
void BALL_netStep(BallSim* ball);
// The frame and net planes for the ball's centre from the pitch geometry and the ball's radius, and the
// pitch-walls switch "INVISIBLE_WALLS"; run when the flight tables are set up (the collision step also
// rebuilds them when the pitch length or the radius changed since).
void BALL_initNetGeometry();
// The goal of the current flight at the tick being predicted (first time only): the goal slot and, when
// the last kicker's side defends this end, the own-goal mark BALL_BF_OWN_GOAL.
void BALL_recordGoal(BallSim* ball, BallRingEntry* entry);
// While set the prediction passes through the flags, boards, frame and nets and meets no stadium: the
// keeper's steered re-launch (a kick with flag 0x2000) is predicted so.
void BALL_setSpecialKickFlag();
void BALL_clearSpecialKickFlag();
// The first meeting of a ball of the radius moving from -> to with the stadium's collision mesh (the
// objects of the zones of both ends): front faces first, their backs only when no front is met. Answers
// the fraction of the way and the face's unit normal against the motion; false when nothing is met or no
// mesh is loaded.
bool BALL_meshHit(const Vec3* from, const Vec3* to, float radius, float* fraction, Vec3* normal);
// The flight-table build's collision step (the ground alone: lines, goals and boards would bend a
// reference flight), used in place of the full step between BALL_setGroundOnlyFlights(true) and (false),
// which also leaves a timed kick's re-aim after its bounce out.
void BALL_groundOnlyCollideStep(BallSim* ball, BallPredictRing* ring, BallRingEntry* entry);
void BALL_setGroundOnlyFlights(bool on);

// Ring queries.
int32_t BALL_ringIndex(const BallPredictRing* ring, int32_t offset);
int32_t BALL_ringOffsetOfSlot(const BallPredictRing* ring, int32_t slot);
bool BALL_getPredictedAtTick(int32_t flightTick, Vec3* out, int32_t* outOffset, int32_t* outFlags);
int32_t BALL_getPredictedAhead(int32_t n, bool extend, Vec3* out, int32_t* outFlags);
int32_t BALL_getPredictedVelocity(int32_t n, bool extend, Vec3* out);
int32_t BALL_getFuturePos(int32_t n, bool extend, Vec3* out);
int32_t BALL_getFuturePosEx(int32_t n, bool extend, Vec3* out, int32_t* outFlags);
int32_t BALL_getFutureVelocity(int32_t n, bool extend, Vec3* out);
int32_t BALL_getLandingTick(int32_t kind);
const Vec3* BALL_getLandingPos(int32_t kind);
int32_t BALL_countBouncesBefore(int32_t n);
float BALL_getPeakHeight();
int32_t BALL_getFlightKickType();
int32_t BALL_willEnterGoalArea();
int32_t BALL_willEnterPenaltyArea();
int32_t BALL_willCrossGoalLine();
int32_t BALL_willGoOutOfPlay();
int32_t BALL_willTouchNet();
const BallRingEntry* BALL_getFirstBounceEntry();
void BALL_bounceOffsetFromReference(float out[4]);
float BALL_getSpeed();
float BALL_headingFromBall(const Vec3* p);
float BALL_getHeadingChange(const Vec3* a, const Vec3* b, const Vec3* c);
bool BALL_reshapePrediction(float tx, float tz, float ticks, Vec3* out);

// ---------------------------------------------------------------------------------------------------
// Advance, events and rotation

void BALL_advance(BallSim* ball, int32_t ticks);
void BALL_updateRotation(BallSim* ball, int32_t ticks);
void BALL_resetForPeriod();
void BALL_frameRumble();

// ---------------------------------------------------------------------------------------------------
// Possession and the animation-carried ball

void BALL_giveToPlayer(AiPlayer* p, bool holdFlag);
// The holder lets the ball go; fireLostEvent: the possession-lost event fires.
void BALL_release(AiPlayer* p, bool fireLostEvent);
// The release when play stops with the ball held: the team references stay, the possession-lost event
// fires.
void BALL_releaseWithEvent(AiPlayer* p);
void BALL_setLastToucher(AiPlayer* p);
void BALL_setHoldFlag(bool hold);
int32_t BALL_getLastKickStyle();
void BALL_setLastKickStyle(int32_t code);
void BALL_setTouchRequest(const BallTouchRequest* record);
// The receiver record of a flight (the pass and the intercept that name who takes the ball).
void BALL_setReceiverRecord(int32_t serial, int32_t value, uint8_t flag1, uint8_t flag2, AiPlayer* receiver);
// The pass record of a pass struck (the kick action): its category (BALL_getFlightKickType answers it
// while the flight is serial), the note byte, the receiver, the target and the tick it should get there.
void BALL_setPassRecord(int32_t category, int32_t serial, uint8_t note, AiPlayer* receiver, const Vec3* target,
                        int32_t arrivalTick);
int32_t BALL_getBallTeam();
AiPlayer* BALL_getInvolvedPlayer();
void BALL_updateContacts();
void BALL_updateHoldTimers();
float BALL_contactBallFactor(AiPlayer* p);
// The ball key of a sequence at frame t; false when none. code receives the body-part code (11 or 17),
// ends whether the key ends the contact at t.
bool BALL_findBallKey(const BallCarrierSequence* seq, int32_t child, int32_t t, int16_t offset[3], int32_t* code,
                      bool* ends);

// ---------------------------------------------------------------------------------------------------
// Match start and the flight tables

constexpr int BALL_CARRY_ENTRIES = 480;
constexpr int BALL_CURL_ENTRIES = 480;
constexpr int BALL_LOFT_RECORDS = 600;
constexpr size_t BALL_TABLE_IMAGE_BYTES = 13920;

struct BallLoftRecord {
  int32_t tick;  // the record's index, -1 when empty
  float launchVy;
  float carryX;
  float spunDistance;
  float spunAngle;
};

// The kick solver's three lookup tables.
struct BallFlightTables {
  uint16_t carry[BALL_CARRY_ENTRIES];
  uint16_t curl[BALL_CURL_ENTRIES];
  BallLoftRecord loft[BALL_LOFT_RECORDS];
  int32_t loadedWeather;  // weather of the image now in the tables, -1 none
};
extern BallFlightTables g_ballTables;

// Match-start reset, physics load and table set-up. False (with a message) when the physics tunables
// are missing or unusable; the tables are then left as they were.
bool BALL_calculateTables();
// Rebuilds the tables from the physics ("REBUILD_BALL_TABLES") or loads "balltab.bin" / "balltabr.bin"
// for the weather when another weather's image is loaded.
void BALL_initTables(int32_t weather);
// Rebuilds all three tables from the current physics; false when the loft step cannot advance.
bool BALL_rebuildTables();
// The carry and curl tables' first entries kept aside while a kick is launched under other physics (the
// keeper's steered re-launch of a shot flying under an override): saved, rebuilt for that horizontal
// drag, and put back. A count is clamped to the tables' 480 entries.
struct BallTableEntries {
  uint16_t carry[BALL_CARRY_ENTRIES];
  uint16_t curl[BALL_CURL_ENTRIES];
  int32_t count;
};
void BALL_saveTableEntries(BallTableEntries* out, int32_t count);
void BALL_rebuildTableEntries(int32_t count, float airResXZ);
void BALL_restoreTableEntries(const BallTableEntries* in);
// The tables as the 13,920-byte little-endian image.
void BALL_writeTableImage(uint8_t out[BALL_TABLE_IMAGE_BYTES]);
// Copies an image over the tables; false (tables unchanged) unless it is exactly 13,920 bytes.
bool BALL_loadTableImage(const void* image, size_t size, int32_t weather);
const char* BALL_tableFileName(int32_t weather);
// The ticks 1..479 a ground ball launched at speed needs to cover distance: the carry entry nearest to
// speed / distance; 1 for a distance within one tick's travel (and for distance 0), 479 for one never
// reached.
int32_t BALL_timeForDistance(float distance, float speed);
int32_t BALL_timeForDistanceBetween(const Vec3* from, const Vec3* to, float speed);
// The lofted-flight index 1..479 (record index - 1 is read) whose probe covers distance at about the
// given horizontal speed: at most 10 halving steps, ending early within 0.5 of it.
int32_t BALL_loftedRecordForDistance(float distance, float speed);

// ---------------------------------------------------------------------------------------------------
// What the period clock asks of the ball's prediction: whether it leaves the pitch one tick ahead;
// whether it will cross a goal line, enter a penalty area or touch a net; whether a bounce is predicted.
bool BALL_goesOutNextTick();
bool BALL_isHeadingForGoal();
bool BALL_isBouncePredicted();

// ---------------------------------------------------------------------------------------------------
// The play-phase record that commentary reads: who has the ball, the last kick, passing chains and the
// players who touched the ball in the current move.

constexpr int PLAYPHASE_SHEET_PLAYERS = 50;

struct PlayPhaseTouch {
  int32_t a, b;  // kept by the holder-time tracker
  uint8_t touched;
};

struct PlayPhaseRecord {
  int32_t phase, previousPhase;  // 0 open play, 2, 3, 5, 8, 9, 10, 11
  AiPlayer* lastKicker;
  int32_t lastKickKind;
  AiPlayer* ballPlayer;
  AiPlayer* previousBallPlayer;
  AiPlayer* lastBallPlayer;
  int32_t situationFlag;
  int32_t looseLowTicks;
  int32_t holderTicks;
  AiPlayer* heldBy;
  int32_t chainCount;  // passes in a row within one side
  int32_t chainValue;
  uint8_t chainOpen;
  PlayPhaseTouch touches[2][PLAYPHASE_SHEET_PLAYERS];  // by team sheet player index
  uint8_t kickKind4Seen;
  uint8_t touchesStarted;
  int32_t touchCount;
  AiPlayer* trackerPrevHolder;  // the holder seen on the previous tracked tick
  AiPlayer* trackerHolder;      // the holder seen on this tracked tick
  // The shots marked on target (BALL_markOnTarget) since the mark was last cleared, and the goalkeeper
  // who faced the last of them.
  int32_t onTargetCount;
  AiPlayer* onTargetKeeper;
};
extern PlayPhaseRecord g_playPhase;

// Registers PLAYPHASE_onEvent for its events with their payload sizes.
void PLAYPHASE_register();
void PLAYPHASE_onEvent(int32_t id, void* payload);
void PLAYPHASE_resetTouches();
void PLAYPHASE_setBallPlayer(AiPlayer* p);
void PLAYPHASE_markTouched(AiPlayer* p);
// The player in the match squad (line-up slot at most 32) with the highest a + b over both sides, later
// ones winning ties; team and index -1 when nobody qualifies.
void PLAYPHASE_bestPlayer(int32_t* team, int32_t* index);
