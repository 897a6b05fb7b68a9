// The computer's ball carrier: each computer side's attacking play, made by its team controller with
// the side's pad and run by it on every tick its player has the ball at his feet (DRIBBLE or TRAP). It
// acts only through the pad and the action commands, as a human would. The stand-in carrier
// (ai/team/standin) plays it until it is built. Game thread only.
#pragma once

#include <cstdint>

class AiPlayer;
class VirtualPad;
struct AttackContext;

class AttackingPlay {
 public:
  AttackingPlay(int32_t team, int32_t tacticSource, VirtualPad* pad);
  ~AttackingPlay();
  AttackingPlay(const AttackingPlay&) = delete;
  AttackingPlay& operator=(const AttackingPlay&) = delete;

  // At each period start.
  void Reset();
  // One tick of the carrier's play with the side's attack context.
  void Update(AiPlayer* carrier, const AttackContext* context);

  int32_t Team() const { return team_; }
  int32_t TacticSource() const { return tacticSource_; }

 private:
  int32_t team_;
  int32_t tacticSource_;
  VirtualPad* pad_;
};
