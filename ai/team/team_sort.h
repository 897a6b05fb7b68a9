// The one sort of the team AI. Its lists are ordered with comparisons that truncate (so near-equal keys
// compare equal) and, for player keys that are exactly equal, draw a random sign from the match's
// generator: such a comparison is not a strict weak order, so std::sort must never see it. This sort is
// safe with any comparison (every index stays inside the range whatever the answers) and its order of
// comparisons is fixed, so the draws it makes are part of the replayable random stream.
//
// Up to eight entries: a selection sort from the back: among the unsorted front part the entry that
// compares greatest (the first met among equals) is swapped with the last unsorted entry. Beyond
// eight: an in-place quicksort (median of three, the pivot parked at the back, the smaller part
// sorted first), each part of eight or fewer finished by the selection sort.
#pragma once

#include <cstdint>
#include <utility>

#include "match/determinism/random.h"

namespace teamsort {

constexpr int32_t kSelectionMax = 8;

// cmp(a, b) > 0 when a belongs after b.
template <typename T, typename Cmp>
void SelectionSort(T* items, int32_t lo, int32_t hi, Cmp& cmp) {
  while (hi > lo) {
    int32_t max = lo;
    for (int32_t p = lo + 1; p <= hi; ++p)
      if (cmp(items[p], items[max]) > 0) max = p;
    if (max != hi) std::swap(items[max], items[hi]);
    --hi;
  }
}

}  // namespace teamsort

template <typename T, typename Cmp>
void TEAMAI_sort(T* items, int32_t count, Cmp cmp) {
  if (!items || count < 2) return;
  int32_t lo = 0, hi = count - 1;
  // The smaller part is sorted at once, the larger goes on the stack: never deeper than log2 of 2^31.
  int32_t stackLo[32], stackHi[32];
  int32_t depth = 0;
  for (;;) {
    while (hi - lo + 1 > teamsort::kSelectionMax) {
      const int32_t mid = lo + (hi - lo) / 2;
      if (cmp(items[lo], items[mid]) > 0) std::swap(items[lo], items[mid]);
      if (cmp(items[mid], items[hi]) > 0) std::swap(items[mid], items[hi]);
      if (cmp(items[lo], items[mid]) > 0) std::swap(items[lo], items[mid]);
      // The median goes to the back as the pivot; everything that compares below it moves to the front.
      std::swap(items[mid], items[hi]);
      int32_t store = lo;
      for (int32_t i = lo; i < hi; ++i)
        if (cmp(items[i], items[hi]) < 0) {
          if (i != store) std::swap(items[i], items[store]);
          ++store;
        }
      if (store != hi) std::swap(items[store], items[hi]);
      // items[store] is in place; the two sides remain.
      if (store - lo < hi - store) {
        stackLo[depth] = store + 1;
        stackHi[depth] = hi;
        ++depth;
        hi = store - 1;
      } else {
        stackLo[depth] = lo;
        stackHi[depth] = store - 1;
        ++depth;
        lo = store + 1;
      }
    }
    teamsort::SelectionSort(items, lo, hi, cmp);
    if (depth == 0) return;
    --depth;
    lo = stackLo[depth];
    hi = stackHi[depth];
  }
}

// The comparison of two player keys (ascending): the difference truncated toward zero; exactly equal
// keys answer -1 or +1 by one draw of the match's generator.
inline int32_t TEAMAI_comparePlayerKeys(float a, float b) {
  if (a == b) return static_cast<float>(SIMRAND_get()) * (1.0f / 65535.0f) < 0.5f ? -1 : 1;
  const float d = a - b;
  if (d != d) return 0;  // a key that is not a number keeps its place
  if (d >= 2147483647.0f) return INT32_MAX;
  if (d <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(d);
}
