// What the rest of the game calls in the competitions and the user progress.
#pragma once

#include <cstdint>

// The tournament bookkeeping between the front end and the match, and after each pass of the main loop.
void TOURNAMENT_beforeMatch();
void TOURNAMENT_afterPass();

class ProfileManager {
 public:
  // Whether a profile (99: the active one) has unlocked an "unlockables" id.
  static bool IsUnlocked(int32_t id, int32_t profile);
};

// Announces the other grounds' results that the match clock has reached (event 192); nothing outside
// tournaments.
void RESULTS_announceDue();
// The competition mode (8 the tournament) and the tournament's stage (1 to 6 in the finals, 6 the final).
int32_t COMPETITION_getMode();
int32_t TOURNAMENT_getStage();
