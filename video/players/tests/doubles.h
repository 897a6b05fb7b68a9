#pragma once

#include <cstdint>
#include <vector>

struct PlayerFill {
  float x, y, width, height;
  uint32_t colour;
};

struct PlayerCalls {
  int audioPauses = 0, audioResumes = 0, audioResets = 0, audioServices = 0;
  // A sound recorded at the game's pace: its clock moves on a 60th of a second per match service.
  bool recording = false;
  int begin2D = 0, end2D = 0;
  std::vector<PlayerFill> fills;
};

PlayerCalls& playerCalls();
