// Tallies of play that no rule, decision or presentation reads: the restarts taken by kind, the
// crosses struck, the tackles started, the passes, the saves and the fouls as football counts them, per
// side, for whoever measures the match from outside (the soak tool, a report).
// They sit beside the statistics, cleared with them at each match set-up, and stay out of the state
// hash: nothing in the match depends on them, so a tally can be added without moving a hash.
// Game thread only.
#pragma once

#include <cstdint>

class AiPlayer;

// Restart kinds as tallied: the game states 0..4 and 6 (kick-off, throw-in, corner, goal kick, penalty,
// shoot-out kick) keep their numbers; a free kick (state 5) is tallied as direct or indirect.
enum : int32_t {
  TALLY_KICKOFF = 0,
  TALLY_THROW_IN = 1,
  TALLY_CORNER = 2,
  TALLY_GOAL_KICK = 3,
  TALLY_PENALTY = 4,
  TALLY_DIRECT_FREE_KICK = 5,
  TALLY_SHOOTOUT_KICK = 6,
  TALLY_INDIRECT_FREE_KICK = 7,
  TALLY_RESTART_KINDS = 8,
};

struct MatchTallies {
  int32_t restarts[2][TALLY_RESTART_KINDS];  // taken, by the side that took them
  int32_t crosses[2];
  // Saves as football counts them: shots on target that the defending side's keeper stopped, by the
  // keeper's side. The sheet's save count (every catch, parry and claim the keeper reports) also holds
  // crosses and loose balls gathered; this one never exceeds the other side's shots on target.
  int32_t saves[2];
  // The side and keeper of the newest counted save while the ball may still go in from it: nobody else
  // has touched it since. savingSide 0 or 1, or -1 when no save is pending.
  int32_t savingSide = -1;
  const AiPlayer* savingKeeper = nullptr;
  int32_t tackles[2];
  // Fouls as football counts them, by the offender's side: every foul the referee calls, once, at the
  // call, whether he stops play at once or plays advantage, and whatever becomes of the advantage. A
  // foul waved on as no foul is not one. The team statistics record a foul only when it is punished,
  // so they leave out every advantage that ran its course or ended in the fouled side's goal, and keep
  // only the second of two fouls when the second one ends the advantage of the first.
  int32_t fouls[2];
  // Passes as football counts them: every kick in play aimed at a named team-mate (ground, through,
  // lofted and lobbed passes alike), attempted when struck, completed when the next player to touch or
  // gain the ball is a team-mate of the passer. A pass that goes out of play, or whose flight ends with
  // a stoppage before anyone touches it, is attempted and not completed. The team statistics' passes
  // count only the ground and through passes that someone gained, so they leave out lofted passes and
  // those lost out of play.
  int32_t passes[2];
  int32_t passesCompleted[2];
  // The pass in flight: its side (0 or 1, -1 when none is pending) and passer.
  int32_t passSide = -1;
  const AiPlayer* passer = nullptr;  // started in play on the opponent holding the ball: slides and standing tackles
};
extern MatchTallies g_matchTallies;

void TALLY_clear();
// A restart taken in gameState (0..6) by side; indirect tells a free kick's kind. Other states and
// sides are ignored.
void TALLY_restartTaken(int32_t gameState, int32_t side, bool indirect);
// The restart of the current stoppage has just been taken: its kind from the engine's state, a free kick
// indirect when the set play chosen for it is one, or, without a set play, when it was given for offside.
void TALLY_currentRestartTaken();
// A ball struck in open play with the kick's flags, after its flight was launched: a pass or a lofted
// ball (kick class 2 or 1) from the kicker's attacking third, wide of the penalty area, whose flight
// enters the penalty area is a cross. A cross, and a kick whose pass record (set by the kick before
// this) names a team-mate as its receiver, is a pass attempt.
void TALLY_ballStruck(const AiPlayer* kicker, int32_t kickFlags);
// The keeper of side stopped a shot on target in flight (the first to touch it, or his save reported
// before his touch). Other sides are ignored.
void TALLY_shotSaved(int32_t side, const AiPlayer* keeper);
// A touch of the ball: anyone but the keeper of the newest save ends that save's claim on the ball, and
// anyone but the passer settles the pass in flight (completed for a team-mate in play).
void TALLY_touch(const AiPlayer* p);
// A goal conceded by side: a save its keeper made from the ball that went in after all is taken back.
void TALLY_goalConceded(int32_t side);
// A tackle started by tackler on target (the tackle report at its start). Only a challenge in play on
// the player of the other side who holds the ball counts; the team statistics' tackle figure also adds
// every contact and foul report, so it is not a count of tackles.
void TALLY_tackleStarted(const AiPlayer* tackler, const AiPlayer* target);
// The player p gained control of the ball: like a touch, it settles the pass in flight.
void TALLY_ballGained(const AiPlayer* p);
// The referee called a foul by offender (punished at once or played on for advantage; not a foul he
// waved on). A foul without an offender on a side is ignored.
void TALLY_foulCalled(const AiPlayer* offender);
