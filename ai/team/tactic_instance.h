// An attacking option of the side in possession (a runner, the point he could be played to, when the
// ball could arrive) with seven ratings that judge the point from the runner's view: team-mates in
// support, a team-mate further toward goal, a wide place near the goal line, the angle on goal, depth
// in the own half, an open way to goal and open space around it. Each rating gives a weight (1 when it
// applies) and a score in 0..1. The tactic manager keeps 48 of these records; the carrier's attacking
// play keeps snapshots of the options it follows. Game thread only.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;
class PosAnaGrid;
class StateHasher;

// One of the opponents nearest the option point.
struct OptionOpponent {
  AiPlayer* opponent;
  float distance;        // to the point
  float heading;         // from him toward the point
  float runnerDistance;  // from the runner
  float runnerHeading;   // from the runner to him
};

constexpr int32_t OPTION_OPPONENTS = 5;

// The option itself, filled by the tactic's evaluation.
struct OptionContext {
  int32_t team;
  Vec3 point;
  float ballDistance;  // from the ball reference (the owner's next touch point, or the ball)
  float ballHeading;
  float arrivalTicks;
  AiPlayer* runner;  // null: nobody would receive there
  float runnerDistance;
  float runnerHeading;
  float gridFacing;  // the option grid's facing once centred on the point
  int32_t opponentCount;
  OptionOpponent opponents[OPTION_OPPONENTS];
  PosAnaGrid* grid;
};

enum : int32_t {
  RATING_SUPPORT = 0,
  RATING_FORWARD_MATE = 1,
  RATING_WING = 2,
  RATING_GOAL_ANGLE = 3,
  RATING_OWN_HALF_DEPTH = 4,
  RATING_GOAL_PATH = 5,
  RATING_OPENNESS = 6,
  RATING_KINDS = 7,
};

// A field with no value yet holds all-ones bits: a float reads as not-a-number, an int as -1. Readers
// judge such fields by their owner's state (a rating's count, a record's evaluation), never by value.
float TACTIC_unsetFloat();
bool TACTIC_isUnset(float v);

class TacticRating {
 public:
  virtual ~TacticRating() = default;
  // Clears the kind's own fields (not weight, score or active).
  virtual void Reset() = 0;
  virtual int32_t GetKind() const = 0;
  virtual void Evaluate(const OptionContext& c) = 0;

  float weight = 0.0f;  // 1 when the rating applies (the openness rating: its openness)
  float score = 0.0f;   // 0..1
  uint8_t active = 0;

 protected:
  TacticRating() = default;
  TacticRating(const TacticRating&) = default;
  TacticRating& operator=(const TacticRating&) = default;
};

// A player kept by a rating, as seen from the option point.
struct RatedPlayer {
  AiPlayer* player;
  float heading;
  float distance;
  float forwardWeight;  // of his grid direction: 1 straight ahead, 0 straight behind
};

// Team-mates in support around the point: up to five within 1120, on cells the runner's side holds.
class SupportRating final : public TacticRating {
 public:
  int32_t count = -1;
  RatedPlayer entries[5] = {};
  void Reset() override;
  int32_t GetKind() const override { return RATING_SUPPORT; }
  void Evaluate(const OptionContext& c) override;
};

// Team-mates further toward goal, inside the cone from the point to the corners of the penalty area:
// the three farthest of them nearer than the goal.
class ForwardMateRating final : public TacticRating {
 public:
  Vec3 goalCentre{}, firstCorner{}, secondCorner{};
  float goalDistance = 0.0f, baseHeading = 0.0f, firstCornerHeading = 0.0f, secondCornerHeading = 0.0f;
  float defenderDistance = 0.0f;
  Vec3 defenderPosition{};
  float farthestDistance = 0.0f;
  int32_t farthestIndex = -1;
  Vec3 farthestPosition{};
  int32_t count = 0;
  RatedPlayer entries[3] = {};
  void Reset() override;
  int32_t GetKind() const override { return RATING_FORWARD_MATE; }
  void Evaluate(const OptionContext& c) override;
};

// A wide place near the goal line attacked.
class WingRating final : public TacticRating {
 public:
  void Reset() override {}
  int32_t GetKind() const override { return RATING_WING; }
  void Evaluate(const OptionContext& c) override;
};

// The angle the goal mouth covers from the point, and its distance.
class GoalAngleRating final : public TacticRating {
 public:
  Vec3 goalCentre{}, firstPost{}, secondPost{};
  float goalDistance = 0.0f, baseHeading = 0.0f, firstPostHeading = 0.0f, secondPostHeading = 0.0f;
  void Reset() override;
  int32_t GetKind() const override { return RATING_GOAL_ANGLE; }
  void Evaluate(const OptionContext& c) override;
};

// Depth in the own half: rises toward the own goal line.
class OwnHalfDepthRating final : public TacticRating {
 public:
  void Reset() override {}
  int32_t GetKind() const override { return RATING_OWN_HALF_DEPTH; }
  void Evaluate(const OptionContext& c) override;
};

// The way straight toward goal is free of opponents for 640, scored by the distance to goal.
class GoalPathRating final : public TacticRating {
 public:
  float goalwardHeading = 0.0f;
  void Reset() override;
  int32_t GetKind() const override { return RATING_GOAL_PATH; }
  void Evaluate(const OptionContext& c) override;
};

// Open space around the point: the share of the ring free of opponents for 560 (its weight), and the
// middle of the longest free run.
class OpennessRating final : public TacticRating {
 public:
  float openness = 0.0f, centreHeading = 0.0f, leftHeading = 0.0f, rightHeading = 0.0f;
  void Reset() override;
  int32_t GetKind() const override { return RATING_OPENNESS; }
  void Evaluate(const OptionContext& c) override;
};

constexpr int32_t TACTIC_COMPONENTS = 5;

class TacticInstance {
 public:
  uint8_t prepared = 0;
  TacticRating* ratings[RATING_KINDS] = {};  // the record's own objects, kind order; set by Prepare or a copy
  SupportRating support;
  ForwardMateRating forwardMate;
  WingRating wing;
  GoalAngleRating goalAngle;
  OwnHalfDepthRating ownHalfDepth;
  GoalPathRating goalPath;
  OpennessRating openness;
  OptionContext context{};
  float components[TACTIC_COMPONENTS] = {};  // r0..r4 of the manager's rate step; unset = not rated
  int32_t id = -1;
  int32_t serial = -1;
  int32_t trailingWord = 0;  // never copied

  TacticInstance() = default;
  TacticInstance(const TacticInstance&) = delete;
  TacticInstance& operator=(const TacticInstance&) = delete;

  // Points the rating table at the own objects, sets prepared and resets every rating.
  void Prepare();
  // Clears the option (team, point, arrival, runner, opponents, grid) and unsets the components.
  void Clear();
  TacticRating* GetRating(int32_t kind);
  const TacticRating* GetRating(int32_t kind) const;
  void ActivateRating(int32_t kind);
  // Evaluates the active ratings in kind order.
  void EvaluateRatings(const OptionContext& c);
  // Copies prepared and every rating's values; the table points at this record's own ratings.
  void CopyFrom(const TacticInstance& other);
  // CopyFrom, then the option, the components, id and serial.
  void CopySnapshot(const TacticInstance& other);
  // The score of the rating of that kind (0 for a kind outside 0..6).
  float Score(int32_t kind) const;
  void Hash(StateHasher& h) const;

 private:
  TacticRating* own(int32_t kind);
};
