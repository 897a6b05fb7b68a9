// Doubles of the player AI's routines that the match calls (ai/*/interface.h), for tests that run the
// real match without the AI. Each records that it ran; the stoppage handlers can be given an active
// handler and a reaction of the test's own. Reset() forgets everything.
#pragma once

#include <cstdint>
#include <vector>

namespace aidouble {

struct AiDouble {
  std::vector<int32_t> handlersStarted;        // SITUATION_start's arguments, in order
  int32_t activeHandler = 0;                   // what SITUATION_getActive answers
  void (*onHandlerStart)(int32_t n) = nullptr;  // run by SITUATION_start after it is recorded
  int32_t handlerUpdates = 0;                  // SITUATION_update
  int32_t managerUpdates = 0;                  // AIManager::Update
  int32_t chaseUpdates = 0;                    // CHASE_update
  int32_t keeperResets = 0;                    // GK_reset
  int32_t matchStarts = 0;                     // ACTION_matchStart

  int32_t Started(int32_t n) const {
    int32_t count = 0;
    for (int32_t h : handlersStarted) count += h == n;
    return count;
  }
};

AiDouble& Ai();
void Reset();

}  // namespace aidouble
