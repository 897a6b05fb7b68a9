// A host for the runtime's tests: memory from malloc with a count of live blocks and bytes, every slot
// the runtime calls recorded in a call log, and a few knobs (failing allocations, movies to answer).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "vyt/user_functions.h"

namespace vyttest {

struct FakeHost {
  std::map<void*, uint32_t> blocks;  // live blocks and their sizes
  long allocCalls = 0;
  long failAfter = -1;  // fail every allocation once this many have been made (-1: never)
  std::vector<std::string> log;      // "slot:detail" per call of a recording slot
  std::vector<std::pair<std::string, VytMovieData*>> loadRequests;
  uintptr_t nextHandle = 0x1000;
  std::string nativeReply, variablesReply;  // what slots 13 and 14 answer (copied into a host block)
  int32_t bytesTotal = 0, bytesLoaded = 0;   // what slots 38 and 39 answer
  std::vector<uint8_t> recording;            // every byte written through slot 6

  uint64_t liveBytes() const {
    uint64_t n = 0;
    for (auto& b : blocks) n += b.second;
    return n;
  }
  int count(const std::string& prefix) const {
    int n = 0;
    for (auto& l : log)
      if (l.compare(0, prefix.size(), prefix) == 0) ++n;
    return n;
  }
};

// The one fake host of a test (slots are plain function pointers, so they reach it through a global).
FakeHost& host();
// A table with every slot the runtime calls filled by the fake host.
VytUserFunctions makeTable();
// Resets the fake host (live blocks are kept: a test checks them before resetting).
void resetHost();

}  // namespace vyttest
