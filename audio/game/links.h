// What the game audio asks of the layers above it (the UI runtime, the competitions, the replays and
// the network session), installed by the boot. Until something is installed every answer is neutral: no
// key queue, no tournament figures, no highlights, not online.
// The tournament's region, stage and stage statuses come from the database's competition host (the
// match set-up's questions), so only what that host does not answer is here.
#pragma once

#include <cstdint>

struct AudioLinks {
  // The UI runtime's key queue: the music player tells the menu movie that a new song started.
  void (*queueKeyEvent)(uint32_t code, uint32_t key, uint32_t character) = nullptr;
  // The running tournament's group: its size and whether its group stage is active.
  int32_t (*groupSize)() = nullptr;
  bool (*groupStageActive)() = nullptr;
  // A team's games played in the current stage, and its goals for and against (opponent -1: all games).
  int32_t (*gamesPlayed)(int32_t team) = nullptr;
  void (*goals)(int32_t team, int32_t opponent, int32_t* goalsFor, int32_t* goalsAgainst) = nullptr;
  // Injured and suspended players of a team (at most 50 counted).
  int32_t (*injuredPlayers)(int32_t team) = nullptr;
  int32_t (*suspendedPlayers)(int32_t team) = nullptr;
  // The current challenge's two values.
  void (*challengeValues)(int32_t* first, int32_t* second) = nullptr;
  // One of the other grounds' results (event 192's 8-byte reference) as the tournament's six-word
  // record (home goals, away goals, four further words); false when it has none. Its class 0..10.
  bool (*otherResult)(const uint8_t reference[8], int32_t out[6]) = nullptr;
  int32_t (*classifyResult)(const int32_t record[6]) = nullptr;
  // The match is played over a network; the highlights the replays have stored.
  bool (*online)() = nullptr;
  int32_t (*highlightCount)() = nullptr;
};

// Copies the links; null returns to the neutral answers.
void AUDIO_setLinks(const AudioLinks* links);
const AudioLinks& AUDIO_links();
