// The linear assignment problem on integer costs: pairs each of n rows with its own column so that the
// sum of the chosen costs is the least possible (shortest augmenting paths over reduced costs). The
// restart roles use it to pair players with the steps of a set play.
#pragma once

#include <cstdint>

constexpr int32_t ASSIGN_MAX = 50;

// costs holds n x n values row after row (n 1..ASSIGN_MAX). Fills rowToColumn[n]. The reduction phase
// runs at most `limit` row steps; 1 when it finished within them, 0 when it was cut short (the
// assignment is complete and optimal either way), -1 when n is out of range.
int32_t ASSIGN_solveMatrix(const int32_t* costs, int32_t n, int32_t* rowToColumn, int32_t limit);
