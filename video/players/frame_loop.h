// What the players' own frame loops share: empty frames around a movie, and the pace of a loop that has
// no display to wait for.
#pragma once

#include <cstdint>

void VIDEO_drawEmptyFrames(int count);

// Holds a loop to 60 frames a second when there is no display (headless, or while recording the sound at
// the game's pace, where each audio service is a 60th of a second).
class VideoFramePacer {
 public:
  VideoFramePacer();
  void Wait();

 private:
  uint32_t next_;
};
