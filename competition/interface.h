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
