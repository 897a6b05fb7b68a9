// The speech events the commentary director sends, with the number of integer arguments each carries,
// and the director's fixed lines: each phrase id with the speech event it is said with. The spoken-bank
// generator checks its banks against both tables (every code has an event of that argument count with
// a catch-all line; every fixed line has a line whose argument masks it passes), so a new code or line
// joins these tables with the code that sends it.
#pragma once

#include <cstdint>

namespace Audio {

struct SpeechCode {
  int32_t code;
  int32_t args;
};

inline constexpr SpeechCode kSpeechCodes[] = {
    {0, 1},   {1, 5},   {2, 2},    {3, 6},    {6, 1},    {7, 2},    {9, 1},    {10, 3},  {11, 1},  {12, 2},
    {13, 1},  {14, 4},  {15, 3},   {16, 2},   {17, 3},   {19, 1},   {21, 5},   {22, 1},  {23, 4},  {24, 5},
    {25, 1},  {26, 2},  {28, 3},   {29, 4},   {32, 1},   {34, 4},   {35, 1},   {39, 5},  {41, 2},  {42, 4},
    {45, 5},  {47, 1},  {48, 1},   {49, 1},   {50, 1},   {51, 1},   {71, 3},   {74, 2},  {76, 1},  {77, 3},
    {80, 6},  {83, 2},  {99, 0},   {100, 5},  {101, 0},  {102, 2},  {103, 2},  {105, 1}, {108, 6}, {111, 1},
    {112, 0}, {113, 0}, {115, 0},  {116, 2},  {126, 10}, {127, 10}, {128, 3},  {131, 2},
};

// Event 83 names a player: argument 1 is his speech name, argument 2 is 1 calm or 2 excited.
constexpr int32_t kSpeechNameCode = 83;

struct SpeechLine {
  int32_t phrase;
  int32_t code;
  int32_t count;
  int32_t args[7];
};

// The director's own fixed lines (the triggers add theirs).
inline constexpr SpeechLine kSpeechLines[] = {
    {1376, 10, 3, {0x80000, 0, 0}},   {1384, 12, 2, {1, 1}},           {1437, 14, 4, {1, 16, 0, 0}},
    {1443, 14, 4, {4, 16, 0, 0}},     {1479, 15, 3, {1, 0x10000, 0}},  {682, 42, 4, {1, 2, 0, 0}},
    {683, 42, 4, {1, 4, 0, 0}},       {684, 42, 4, {1, 8, 0, 0}},      {685, 42, 4, {1, 16, 0, 0}},
    {686, 42, 4, {1, 32, 0, 0}},      {1344, 9, 1, {1}},               {1520, 17, 3, {2, 2048, 0}},
    {1521, 17, 3, {2, 4096, 0}},      {1522, 17, 3, {2, 8192, 0}},     {1523, 17, 3, {2, 0x4000, 0}},
    {1524, 17, 3, {2, 0x8000, 0}},
};

}  // namespace Audio
