// Each side's team controller: the seat of the computer's ball play. Every tick a computer side keeps
// its attack context (where its current player is, how much pressure he is under, how urgent attack
// is, and an attack phase drawn from a weighted table), runs its attacking play while the player has
// the ball at his feet, and steps its virtual pad, which turns the buttons and sticks the carrier's
// behaviours press into the kick power, power-bar display and dribble direction a human's pad gives.
// A side with a human player never runs its controller; its pad stays idle. Game thread only.
#pragma once

#include <cstdint>

class AiPlayer;
struct AiTeam;
class AttackingPlay;
class TeamMentality;
class StateHasher;

constexpr int32_t PAD_BUTTONS = 7;
constexpr int32_t ATTACK_PHASES = 8;
constexpr int32_t ATTACK_DEPTH_ZONES = 5;

// The attack phases: 3 shooting position, 6 clear the ball (from mustClear alone), 7 never chosen.
enum : int32_t { ATTACKPHASE_SHOOT = 3, ATTACKPHASE_CLEAR = 6 };

struct AttackContext {
  int32_t phase;      // 0..7
  int32_t phaseTick;  // tick the phase was chosen, -1 before the first choice
  uint8_t mustClear;  // a central defender near his own goal under pressure
  uint8_t shootingPosition;
  int32_t lateralZone;  // 0 right of 0.6 x half width, 2 left of -0.6 x half width, else 1
  int32_t depthZone;    // 0..4 by the grid origin's distance from the attacked goal line
  float smoothedBallX;  // ball X low-passed by 0.01 a tick
  float stallLevel;     // 0..1
  float smoothedBallZ;
  float turnLevel;        // 0..1
  float pressure;         // 0..1
  int32_t holdingTicks;   // ticks the carrier has held the ball
  float mentalityFactor;  // 0.5 normal, 1.0 attacking, 0.0 defensive
  float urgency;          // (turnLevel + mentalityFactor) / 2
};

// The computer's game pad: seven buttons and two sticks, pressed and pushed during a tick and applied
// by Update at the tick's end of the controller.
class VirtualPad {
 public:
  VirtualPad();

  // A press of button b (0..6; others ignored) with a value; a button not held on the tick before
  // starts again from power 0.
  void PressButton(int32_t b, int32_t value);
  bool IsAnyButtonHeld() const;
  void SetStickDirection(float heading) { SetStick(heading, 1.0f); }
  void SetStick(float heading, float weight);
  void SetSecondStickDirection(float heading);
  // The move flag (read as pad input 11, the dribble's sprint), requested for this tick only.
  void SetMoveFlag(bool on) { moveFlagRequest_ = on; }
  // False while the stick's weight is 0 (the heading then follows the player's movement).
  bool GetStickDirection(float* outHeading) const;
  bool GetSecondStick(float* outHeading) const;
  void Reset(AiPlayer* player);
  void Update(AiPlayer* player);

  float Power() const { return power_; }
  float StickWeight() const { return stickWeight_; }
  int32_t StickIdleTicks() const { return stickIdleTicks_; }
  int32_t HoldTicks() const { return holdTicks_; }
  int32_t SecondStickTicks() const { return secondStickTicks_; }
  bool MoveFlag() const { return moveFlag_; }
  float TapPower(int32_t b) const { return b >= 0 && b < PAD_BUTTONS ? tapPower_[b] : 0.0f; }
  bool Held(int32_t b) const { return b >= 0 && b < PAD_BUTTONS && held_[b]; }
  void Hash(StateHasher& h) const;

  // What the player actions read of a computer side's pad (side 0 or 1; an idle answer for any other
  // side or a side without a controller): the stick's direction (false when neutral), how far it is
  // pushed, the pad flag read as pad input 11 (the move flag the carrier's behaviours set), the sprint
  // flag, the power of the press being applied and the ticks the stick has been neutral.
  static bool GetStickDirection(int32_t side, float* outHeading);
  static float GetStickMagnitude(int32_t side);
  static bool GetPadFlag(int32_t side);
  // The computer's sprint is held for as long as the dribble behaviour's sprint, once started, has not
  // been let go: its sprint-started byte. The move flag is a different input (the faster run of the
  // dribble's sub-modes 1 and 2) and is off while the carrier sprints.
  static bool GetSprintFlag(int32_t side);
  static float GetPower(int32_t side);
  static int32_t GetNeutralTicks(int32_t side);

 private:
  bool pressed_[PAD_BUTTONS];
  bool held_[PAD_BUTTONS];
  int32_t buttonValue_;
  float power_;
  int32_t holdTicks_;
  bool stickRequested_, secondStickRequested_;
  float stickWeightRequest_, stickHeadingRequest_;
  float secondWeightRequest_, secondHeadingRequest_;
  float stickWeight_, stickHeading_;
  float secondWeight_, secondHeading_;
  int32_t stickIdleTicks_;
  int32_t secondStickTicks_;
  float tapPower_[PAD_BUTTONS];
  bool moveFlagRequest_ = false;
  bool moveFlag_ = false;
};

class TeamController {
 public:
  TeamController(int32_t team, int32_t tacticSource);
  ~TeamController();
  TeamController(const TeamController&) = delete;
  TeamController& operator=(const TeamController&) = delete;

  // Made with the players at engine start into the team's own storage (team->controller), and ended
  // at engine shutdown; both do nothing for a team that is not one of the two.
  static void Create(AiTeam* team);
  static void Destroy(AiTeam* team);

  // At each period start: the context, the pad and the attacking play start again, and the mentality
  // takes its period-start step.
  void Reset();
  // Per tick, from the team's analysis.
  void Update();
  // The periodic mentality update, only while the side has no human player.
  void UpdateMentality();
  // At team set-up: the context alone, with no phase chosen yet.
  void ClearContext();

  // The weight of attack phase p (0..7) in depth zone z (0..4) at an urgency; 0 outside.
  static float PhaseWeight(int32_t phase, int32_t zone, float urgency);
  // The ticks a phase is kept (0 outside 0..7).
  static int32_t PhaseHoldTicks(int32_t phase);

  int32_t Team() const { return team_; }
  bool PlayIdle() const { return playIdle_ != 0; }
  AiPlayer* Carrier() const { return carrier_; }
  const AttackContext& Context() const { return context_; }
  AttackContext& Context() { return context_; }
  VirtualPad* Pad() const { return pad_; }
  const AttackingPlay* Play() const { return play_; }
  TeamMentality* Mentality() const { return mentality_; }
  void Hash(StateHasher& h) const;

  // The context steps, open to the tests: the analysis of the carrier's situation, the phase choice
  // (with the restart bias of a kick-off) and the check whether the phase is kept.
  void AnalyseContext(AiPlayer* carrier);
  void ChoosePhase(AiPlayer* carrier, bool restartBias);
  void MaybeChoosePhase(AiPlayer* carrier);

 private:
  void RestartContext(AiPlayer* carrier, bool fromKickOff);
  void NewCarrierContext(AiPlayer* carrier);
  void FillContext(int32_t phaseTick);
  AiTeam* TeamRecord() const;

  int32_t team_;
  int32_t playIdle_;
  AiPlayer* carrier_;
  AiPlayer* lastToucherSeen_;
  AttackContext context_;
  VirtualPad* pad_;
  AttackingPlay* play_;
  int32_t tacticSource_;
  TeamMentality* mentality_;
};

// The controllers' per-match records (context, pad, carrier and mentality of both sides) for the
// match's state hash; players as team x 11 + place.
void CONTROLLER_hashRecords(StateHasher& h);
