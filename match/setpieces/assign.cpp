/*
 * Solves the square assignment problem in 64-bit integers by giving every column a price and
 * pairing rows with columns of least cost minus price. ASSIGN_solveMatrix checks its arguments,
 * then reduce makes a cheap first pairing and lists the rows left over, and augment finds each of
 * those a column along a shortest path. Both phases share one Work record, and augment relies on
 * the prices and pairings reduce leaves there, so their order is fixed.
 */
#include "match/setpieces/assign.h"

#include <cstdint>
#include <limits>

namespace {

using Cost = int64_t;
// A quarter of the range leaves room to add or subtract real costs without overflow.
constexpr Cost kBig = std::numeric_limits<Cost>::max() / 4;

// rowsol and colsol map rows to columns and back, with -1 in colsol for a free column. A row that
// loses its column in the row passes keeps a stale rowsol until it is paired again.
struct Work {
  int32_t rowsol[ASSIGN_MAX], colsol[ASSIGN_MAX], freeRows[ASSIGN_MAX], collist[ASSIGN_MAX], matches[ASSIGN_MAX],
      pred[ASSIGN_MAX];
  Cost v[ASSIGN_MAX], d[ASSIGN_MAX];
};

// Column reduction, reduction transfer and two passes of augmenting row reduction; leaves the rows still
// free in w.freeRows and returns their number. *finished is false when the limit cut the passes short.
int32_t reduce(const int32_t* c, int32_t n, Work& w, int32_t limit, bool* finished) {
  auto cost = [&](int32_t i, int32_t j) { return static_cast<Cost>(c[i * n + j]); };
  for (int32_t i = 0; i < n; ++i) {
    w.matches[i] = 0;
    w.rowsol[i] = -1;
  }
  for (int32_t j = n - 1; j >= 0; --j) {
    int32_t imin = 0;
    Cost min = cost(0, j);
    for (int32_t i = 1; i < n; ++i)
      if (cost(i, j) < min) {
        min = cost(i, j);
        imin = i;
      }
    w.v[j] = min;
    // A row that is the least of several columns keeps the last one it gets.
    if (++w.matches[imin] > 1) w.colsol[w.rowsol[imin]] = -1;
    w.rowsol[imin] = j;
    w.colsol[j] = imin;
  }
  int32_t numFree = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (w.matches[i] == 0) {
      w.freeRows[numFree++] = i;
    } else if (w.matches[i] == 1) {
      const int32_t j1 = w.rowsol[i];
      Cost min = kBig;
      for (int32_t j = 0; j < n; ++j)
        if (j != j1 && cost(i, j) - w.v[j] < min) min = cost(i, j) - w.v[j];
      if (min < kBig) w.v[j1] -= min;
    }
  }
  int32_t steps = 0;
  *finished = true;
  for (int32_t pass = 0; pass < 2 && numFree > 0; ++pass) {
    int32_t k = 0;
    const int32_t previous = numFree;
    numFree = 0;
    while (k < previous) {
      if (steps >= limit) {
        // Out of steps: the rows not yet looked at stay free for the augmentation.
        *finished = false;
        while (k < previous) w.freeRows[numFree++] = w.freeRows[k++];
        return numFree;
      }
      ++steps;
      const int32_t i = w.freeRows[k++];
      Cost umin = cost(i, 0) - w.v[0];
      Cost usubmin = kBig;
      int32_t j1 = 0, j2 = 0;
      for (int32_t j = 1; j < n; ++j) {
        const Cost h = cost(i, j) - w.v[j];
        if (h < usubmin) {
          if (h >= umin) {
            usubmin = h;
            j2 = j;
          } else {
            usubmin = umin;
            umin = h;
            j2 = j1;
            j1 = j;
          }
        }
      }
      int32_t i0 = w.colsol[j1];
      const bool strictly = umin < usubmin;
      if (strictly) {
        // Lowering the price by the gap makes both columns equally good for row i and j1 dearer
        // for its old holder. With rows {1,3} and {1,4}, row 0 first holds column 0; row 1 sees 0
        // and 1, drops v[0] from 1 to 0 and takes it, and row 0 then moves to column 1, total 4.
        w.v[j1] -= usubmin - umin;
      } else if (i0 >= 0) {
        // On a tie no price drops, so a displaced row retried at once could swap back for ever; it
        // waits for the next pass instead.
        j1 = j2;
        i0 = w.colsol[j2];
      }
      w.rowsol[i] = j1;
      w.colsol[j1] = i;
      if (i0 >= 0) {
        if (strictly)
          w.freeRows[--k] = i0;  // the displaced row is looked at next
        else
          w.freeRows[numFree++] = i0;
      }
    }
  }
  return numFree;
}

void augment(const int32_t* c, int32_t n, Work& w, int32_t numFree) {
  auto cost = [&](int32_t i, int32_t j) { return static_cast<Cost>(c[i * n + j]); };
  for (int32_t f = 0; f < numFree; ++f) {
    const int32_t freeRow = w.freeRows[f];
    for (int32_t j = 0; j < n; ++j) {
      w.d[j] = cost(freeRow, j) - w.v[j];
      w.pred[j] = freeRow;
      w.collist[j] = j;
    }
    // collist has three parts: columns already scanned before low, those at distance min from low
    // to up, and the rest from up on.
    int32_t low = 0, up = 0, last = 0, endOfPath = -1;
    Cost min = 0;
    bool found = false;
    while (!found) {
      if (up == low) {
        // The next group of columns at the least distance.
        last = low - 1;
        min = w.d[w.collist[up++]];
        for (int32_t k = up; k < n; ++k) {
          const int32_t j = w.collist[k];
          const Cost h = w.d[j];
          if (h <= min) {
            if (h < min) {
              up = low;
              min = h;
            }
            w.collist[k] = w.collist[up];
            w.collist[up++] = j;
          }
        }
        for (int32_t k = low; k < up; ++k)
          if (w.colsol[w.collist[k]] < 0) {
            endOfPath = w.collist[k];
            found = true;
            break;
          }
      }
      if (!found) {
        const int32_t j1 = w.collist[low++];
        const int32_t i = w.colsol[j1];
        const Cost h = cost(i, j1) - w.v[j1] - min;
        for (int32_t k = up; k < n; ++k) {
          const int32_t j = w.collist[k];
          const Cost v2 = cost(i, j) - w.v[j] - h;
          if (v2 < w.d[j]) {
            w.pred[j] = i;
            if (v2 == min) {
              if (w.colsol[j] < 0) {
                endOfPath = j;
                found = true;
                break;
              }
              w.collist[k] = w.collist[up];
              w.collist[up++] = j;
            }
            w.d[j] = v2;
          }
        }
      }
    }
    // Only columns settled nearer than min change price, which keeps each paired cell the least in
    // its row.
    for (int32_t k = 0; k <= last; ++k) {
      const int32_t j1 = w.collist[k];
      w.v[j1] += w.d[j1] - min;
    }
    int32_t i;
    do {
      // Each row on the path hands its old column to the row before it; the loop ends at freeRow
      // before its stale rowsol could be used.
      i = w.pred[endOfPath];
      w.colsol[endOfPath] = i;
      const int32_t j1 = endOfPath;
      endOfPath = w.rowsol[i];
      w.rowsol[i] = j1;
    } while (i != freeRow);
  }
}

}  // namespace

int32_t ASSIGN_solveMatrix(const int32_t* costs, int32_t n, int32_t* rowToColumn, int32_t limit) {
  if (!costs || !rowToColumn || n < 1 || n > ASSIGN_MAX) return -1;
  Work w;
  bool finished = true;
  const int32_t numFree = reduce(costs, n, w, limit, &finished);
  augment(costs, n, w, numFree);
  for (int32_t i = 0; i < n; ++i) rowToColumn[i] = w.rowsol[i];
  return finished ? 1 : 0;
}
