// The pass evaluator: for a ball carrier about to pass, cross, lob or clear, who receives the ball and
// where it is sent. One evaluator per side, made on first use and kept until the engine's reset; the
// action commands drive it in a fixed order: Begin, ChooseReceiver, ComputeTarget and, for a human's
// kick, FinishKick. The receiver windows it tries are the eighteen pass-type rows (pass_types.h).
//
// Units: pitch units (1/48 yard) in the XZ plane, headings in turns (0 along +Z), match ticks.
// Game thread only, inside the match tick.
#pragma once

#include <cstdint>

#include "foundation/system/tunable.h"
#include "platform/math/vmath.h"

class AiPlayer;
struct PassTypeRow;

// What one evaluation is for.
enum PassKind : int32_t {
  PASS_GROUND = 1,
  PASS_LOB = 2,
  PASS_THROUGH = 3,
  PASS_LOFTED_THROUGH = 4,
  PASS_CROSS_HIGH = 5,
  PASS_CROSS_LOW = 6,
  PASS_CROSS_GROUND = 7,
  PASS_CROSS_DEEP_HIGH = 8,
  PASS_CROSS_DEEP_LOW = 9,
  PASS_CROSS_DEEP_GROUND = 10,
  PASS_GROUND_DIRECT = 11,
  PASS_THROUGH_SETPLAY = 12,
  PASS_CLEARANCE = 13,
  PASS_FREEKICK = 14,
};

// The user keys of the lobs, in feet (x 16 gives pitch units).
inline Tunable<int32_t> kMinUserLobDist{"MIN_USER_LOB_DIST"};
inline Tunable<int32_t> kMaxUserLobDist{"MAX_USER_LOB_DIST"};

// One team-mate of the carrier as a possible receiver.
struct ReceiverSlot {
  AiPlayer* player;
  float distanceNow;
  float headingNow;
  float distancePredicted;
  float headingPredicted;   // where he will be 30 ticks later
  float facingAlignment;    // 1 when he faces the way the ball travels
  float aimForwardness;
  uint8_t candidate;        // a pass-type test accepted him in this evaluation
  uint8_t excluded;         // he may not receive
};

// A run direction of the chosen receiver that the through-ball targets search.
struct RunCandidate {
  float heading;
  float length;
};

// The cross target's work area (SetUpCross).
struct CrossWorkArea {
  float nearX;          // near-side x target
  float farOffset;      // far-side x offset
  float centreOffset;   // centre x offset
  float depthLine;      // Zc
  float depthSpan;      // Zs
  float offsetA;        // the aim's offset from the first reference heading (Ha)
  float offsetB;        // and from the second (Hb)
  uint8_t low, early, ground;
};

constexpr int32_t PASS_SLOTS = 11;
constexpr int32_t PASS_RUN_CANDIDATES = 7;

class PassEvaluator {
 public:
  // The side's evaluator (team 0 or 1; null otherwise): the first call makes it.
  static PassEvaluator* ForTeam(int32_t team);
  // Frees the side's evaluator (the engine's reset, both sides).
  static void Release(int32_t team);
  // The re-aim of a live command: stores the aim and the power, nothing else.
  static void SetAim(int32_t team, float heading, float power);

  // Starts an evaluation; everything of the previous one is overwritten.
  void Begin(int32_t kind, AiPlayer* carrier, float aim, float power, int32_t extra);
  // The receiver for the kind (null when none); kinds 3 and 4 give a fallback player when no receiver
  // qualifies (outFallback may be null).
  AiPlayer* ChooseReceiver(AiPlayer** outFallback);
  // The target point and the flight ticks for the kind (a kind outside 1..14 leaves them untouched).
  // outAux (may be null) is set to 0, and to the apex height for the crosses. stickHeading is the
  // direction a target outside the aim cone falls back to; mode is handed to the kind's target.
  void ComputeTarget(Vec3* outTarget, int32_t* ioTicks, float* outAux, float stickHeading, int32_t mode);
  // The adjustment of a human carrier's kick at the moment it is struck; once per evaluation.
  void FinishKick(const Vec3* target, int32_t* ioTicks, float* ioCurl, float* outSpin, int32_t useCarrierPosition);

  // The lane tests. ScanLane walks from -> to with test circles that widen with the distance: true when
  // a player (opponents only: an opponent of the carrier) other than ignored is hit and stopAtFirst is
  // set; otherwise false, with the last circle in outPoint and outRadius (both may be null).
  bool ScanLane(const Vec3* from, const Vec3* to, const AiPlayer* ignored, Vec3* outPoint, float* outRadius,
                bool stopAtFirst, bool opponentsOnly) const;
  bool AnyPlayerNear(const Vec3* point, float radius, const AiPlayer* ignored, bool opponentsOnly) const;

  // The row in use: index and pointer, range and angle factors.
  void SelectPassType(int32_t row);
  // Mode 0 the slot's present position, 1 the predicted one, 2 predicted when he runs along the pass
  // line; side 0 either side of the aim, +1 or -1 only that side.
  bool TestReceiver(const ReceiverSlot* slot, int32_t mode, int32_t side) const;
  // The receiver cost (lower is better).
  float ScoreReceiver(const ReceiverSlot* slot) const;
  // The cost per turn of a row's angle weight: trunc(weight x 100) x 48, the product taken in double.
  static int32_t AngleCostPerTurn(float angleWeight);
  // The kick point lies in the side's attacking final zone.
  bool InAttackingEnd() const;

  // Targets of the receiver kinds (pass_targets.cpp).
  void TargetGroundPass(Vec3* outTarget, int32_t* outTicks, int32_t mode);
  void TargetThroughPass(Vec3* outTarget, int32_t* outTicks, int32_t mode);
  void TargetLoftedThrough(Vec3* outTarget, int32_t* outTicks, int32_t mode);
  // Shared with the lobs, crosses and clearances.
  void KeepOnPitch(const Vec3* from, const Vec3* to, Vec3* out) const;
  void ClampTargetToCone(Vec3* ioTarget) const;
  static bool IsOffPitch(const Vec3* point);
  float NearestOpponentDistance(int32_t team, const Vec3* point) const;
  int32_t LimitFlightTicks(const Vec3* target, int32_t ticks, float divisor) const;
  // The carrier's turn factor for a kick to the target: 1 up to 100 degrees off his facing, then
  // 1 - 0.5 x turn.
  float TurnFactor(const Vec3* target) const;
  // Where the player's current animation carries him in ticks (stretched when allowed and free).
  void PredictRunPoint(const AiPlayer* p, float ticks, bool stretch, Vec3* out) const;

  // Targets of the lobs, crosses, clearances and the set-play pass (their own file).
  void TargetLob(Vec3* outTarget, int32_t* outTicks, int32_t mode);
  void TargetCross(Vec3* outTarget, int32_t* outTicks, float* ioApex, int32_t mode);
  void TargetClearance(Vec3* outTarget, int32_t* outTicks, int32_t mode);
  void TargetSetPlayPass(Vec3* outTarget, int32_t* outTicks, int32_t mode);
  void SetUpCross();
  float CrossDistanceFraction(float distance) const;
  float LobPowerForDistance(float distance, float aim) const;

  // The record, in its order.
  int32_t kind;
  Vec3 kickPoint;
  float power;
  float aim;
  float aimCopy;       // replaced by the pass command's newer input headings
  float scoringAim;    // what ScoreReceiver measures against
  float carrierFacing;
  float attackHeading;
  float receiverForwardness;
  float aimForwardness;
  float rangeFactor;
  float angleFactor;
  int32_t chosenSlot;
  int32_t useCarrierPosition;
  int32_t attackSign;
  int32_t extra;
  uint8_t kickPending;
  uint8_t physicsOverride;
  uint8_t laneBlocked;
  uint8_t receiverFound;  // the run target found its fallback player
  int32_t selectedRow;
  int32_t deliveryMode;   // 1 to his reception point, 2 and 3 ahead of him, 4 into space
  AiPlayer* carrier;
  AiPlayer* receiver;
  AiPlayer* fallback;
  const PassTypeRow* row;
  ReceiverSlot slots[PASS_SLOTS];
  RunCandidate runs[PASS_RUN_CANDIDATES];
  int32_t runCount;
  CrossWorkArea cross;
  float passing, crossing, longBalls, passQuality;
  float notPassing, notCrossing, notLongBalls, notPassQuality;
  float pressure;
  int32_t pressureClass;
  AiPlayer* nearestOpponent;
  int32_t slotCount;
  float spin;
  float curlScale;
  uint8_t highBall;
  float stickHeading;

 private:
  void UpdateKickPoint();
  void BuildReceiverSlots();
  AiPlayer* PickBestReceiver();
  // Test row r in mode m over every slot not excluded; true when any slot was accepted.
  bool TestRow(int32_t r, int32_t m);
  AiPlayer* ChooseGroundReceiver();
  AiPlayer* ChooseThroughReceiver();
  AiPlayer* ChooseLoftedThroughReceiver();
  AiPlayer* ChooseFreeKickReceiver();
  AiPlayer* ChooseLobReceiver();
  AiPlayer* FindFallbackPlayer() const;
  AiPlayer* FindNearestTeammate(const Vec3* point, float* outDistSq) const;
  bool PickAlongAim();
};

// Engine hooks: the rows are built at initialisation and freed at reset with both evaluators.
void PASS_initEngine();
void PASS_releaseEngine();
