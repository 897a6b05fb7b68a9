// Action commands: every ball-striking act of a player (shot, pass, cross, lob, clearance, restart kick,
// first-time redirect) lives in his ActionCommandSlot from its issue until the ball leaves the foot,
// keeping a KickOrder up to date that the ball-carrier states read to choose the kick and that the kick
// action launches at ball contact. Players are kept as team x 11 + place (-1 none) and the live kind as
// its number, never as addresses, so a slot hashes the same in every build. Game thread only.
#pragma once

#include <cstdint>

#include "ai/kicks/ball/kick_solver.h"
#include "platform/math/vmath.h"

class AiPlayer;
class StateHasher;

enum : int32_t {
  ACTIONCMD_SHOT = 0,
  ACTIONCMD_PASS = 1,
  ACTIONCMD_THROUGH_PASS = 2,
  ACTIONCMD_MANUAL_PASS = 3,
  ACTIONCMD_CROSS = 4,  // 4..9: the six crosses
  ACTIONCMD_LOB = 10,
  ACTIONCMD_LOFTED_THROUGH = 11,
  ACTIONCMD_CLEARANCE = 12,
  ACTIONCMD_REDIRECT = 13,
  ACTIONCMD_PLACED_PASS = 14,
  ACTIONCMD_PLACED_LAUNCH = 15,
  ACTIONCMD_KINDS = 16,
};

// How the kick action launches an order.
enum : int32_t {
  KICKORDER_DEFLECTION = 0,  // BALL_kickToPoint with the order's deflection request
  KICKORDER_TABLE = 1,       // BALL_kickFromTable
  KICKORDER_LAUNCHED = 2,    // BALL_launchKick
  KICKORDER_VELOCITY = 3,    // BALL_apexLaunchVelocity, then BALL_kickWithVelocity
  KICKORDER_SHOT = 4,        // the shot
};

// Where the ball goes, how and to whom. The payload is read by the order's mode.
struct KickOrder {
  int32_t mode;
  int32_t aimKind;  // 0 table flight, 1 launched, 2 shot
  float launchSpeed;
  float aimHeading;
  Vec3 aimPoint;
  int32_t shotFlags;
  union {
    struct {
      Vec3 target;
      int32_t flightTime;
      uint8_t lowKick;
      int32_t receiver;
      float spin, backspin;
    } table;  // mode 1
    struct {
      uint8_t backspinOn;
      float backspinMultiplier;
      Vec3 target;
      int32_t flightTime;
      float curl;
      float apex;  // mode 3 only
      int32_t receiver;
    } launched;  // modes 2 and 3
    struct {
      float aimedHeading;
      float power;
      int32_t keeperFlag;
      Vec3 shotTarget;
    } shot;  // mode 4
    struct {
      float deflectHeading;
      BallDeflectRequest deflectRequest;  // the ball kicks' own request
    } deflection;  // mode 0
  };
  uint8_t passNote;
};

// What an issuer passes (the fields each kind reads are its own).
struct CommandRequest {
  int32_t kind;
  float heading;
  float power;
  int32_t extra;
  uint8_t steer;      // steer or low-kick choice; the shot's immediate flag
  uint8_t setPlay;
  uint8_t followUp;
  uint8_t strong;     // redirect
  uint8_t lowKick;    // placed pass
  Vec3 origin;
  Vec3 target;        // placed kinds
  float flightTime;   // placed kinds
  float spin;         // placed launch
  float extraFloat;   // placed kinds
};

// Fresh controller (or virtual pad) input for the live command.
struct CommandInput {
  int32_t kind;
  float heading;
  float power;
  float extra;
  uint8_t flag;
  Vec3 origin;
};

// The command state kept in the slot across re-issues (a reset clears it; placing a kind does not).
struct CommandState {
  uint8_t armed;
  int32_t presses;  // 2 the heading follows the controller, 1 it stays, 0 no re-aiming
  float heading;
  float power;
  int32_t extra;
  uint8_t steerFlag;
  uint8_t setPlayFlag;
  uint8_t strong;
  uint8_t lowKick;
  Vec3 origin;
  Vec3 target;
  float flightTime;
  float extraFloat;
};

// The kicker's strike update record (kept in his ball-carrier state), filled by his strike and read at
// ball contact: turn the command into a redirect; the strike's value (a shot's keeper flag); the
// lofted-target adjustment class 0..3; keep the kick within 1/18 turn of the ball's travel; the
// strike's spin (a curl against it is dropped).
struct StrikeCommandUpdate {
  uint8_t redirect;
  uint8_t limitTurn;
  uint8_t pad[2];
  int32_t value;
  int32_t targetAdjust;
  float spin;
};
struct ActionCommandSlot;

// The operations of one kind; the state lives in the slot.
class ActionCommand {
 public:
  virtual ~ActionCommand() = default;
  virtual void Begin(KickOrder* order, ActionCommandSlot* slot, const CommandRequest* request, AiPlayer* player) const = 0;
  virtual void Update(KickOrder* order, ActionCommandSlot* slot) const = 0;
  virtual void OnButton(ActionCommandSlot* slot, const CommandInput* input) const = 0;
  virtual void Execute(KickOrder* order, ActionCommandSlot* slot, StrikeCommandUpdate* update) const = 0;
  virtual int32_t GetKickClass() const = 0;
  virtual int32_t GetPassCategory() const = 0;
  int32_t GetLogCategory() const { return GetPassCategory(); }
};

// The operations of a kind 0..15 (the kinds' owner defines it); null outside.
const ActionCommand* ACTIONCMD_kind(int32_t kind);

struct ActionCommandSlot {
  uint8_t active;
  int32_t kind;
  uint8_t committed;  // the kick motion has started: only a redirect replaces the command
  int32_t player;     // team x 11 + place, -1 none
  int32_t issueTick;
  int32_t lastUpdateTick;
  KickOrder order;
  int32_t command;    // the placed kind, -1 none since the last reset
  CommandState commandBody;

  static ActionCommandSlot* Get(const AiPlayer* p);
  static void Reset(ActionCommandSlot* slot);
  // Re-aims the live command at most every second tick.
  static void Update(ActionCommandSlot* slot);
  static void FeedInput(ActionCommandSlot* slot, const CommandInput* input);
  // At ball contact: the strike's adjustment of the order (UpdateFromStrike), then the command's own
  // final fill.
  static void Execute(ActionCommandSlot* slot, StrikeCommandUpdate* update);
  static void UpdateFromStrike(ActionCommandSlot* slot, StrikeCommandUpdate* update);
  static bool IsArmed(const ActionCommandSlot* slot);
  static int32_t GetKickClass(const ActionCommandSlot* slot);
  static int32_t GetPassCategory(const ActionCommandSlot* slot);
  static int32_t GetLogCategory(const ActionCommandSlot* slot);
  static const Vec3* GetAimPoint(const ActionCommandSlot* slot);
  static int32_t GetShotFlags(const ActionCommandSlot* slot);
  const ActionCommand* Command() const;
};

constexpr int32_t ACTIONCMD_SLOTS = 22;
extern ActionCommandSlot g_actionCommandSlots[ACTIONCMD_SLOTS];

bool ACTIONCMD_canIssue(const ActionCommandSlot* slot, int32_t kind, const CommandRequest* request, const AiPlayer* player);
// Places the kind's operations in the slot, keeping the state bytes; null for a kind outside 0..15.
const ActionCommand* ACTIONCMD_place(ActionCommandSlot* slot, int32_t kind);
bool ACTIONCMD_issue(ActionCommandSlot* slot, int32_t kind, const CommandRequest* request, AiPlayer* player);
// Every slot reset (each period start).
void ACTIONCMD_resetAll();
// The 22 slots, field by field (the order by its mode), and the kick power records into the state hash.
void ACTIONCMD_hashSlots(StateHasher& h);
// The curl of a kick to the target: 0.045 against the way the target lies off the kicker's facing
// when it lies between 0.0611 and 0.4444 turn off it, else 0; scaled by twice his long-balls
// attribute (0..1) when the target is a cross position.
float KICK_curlForTarget(const AiPlayer* p, const Vec3* target);
