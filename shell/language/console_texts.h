// The ids of the texts the game prints on its console (the match report left by every match, the
// stand-ins' notices), in a block of their own in the language database. Each printer has an English
// fallback for a language database without the block.
#pragma once

enum ConsoleText : int {
  CONSOLE_TEXT_FULL_TIME = 96000001,           // "Full time"
  CONSOLE_TEXT_LEFT_AT = 96000002,             // "Match left at {0}"  ({0} the minute, as 63')
  CONSOLE_TEXT_LEFT_BEFORE_KICKOFF = 96000003, // "Match left before the kick-off"
  CONSOLE_TEXT_ON_PENALTIES = 96000004,        // "{0} - {1} on penalties"
  CONSOLE_TEXT_FORFEITED = 96000005,           // "{0} forfeited the match"
  CONSOLE_TEXT_GOALS = 96000006,               // "Goals"
  CONSOLE_TEXT_OWN_GOAL = 96000007,            // "own goal"
  CONSOLE_TEXT_PENALTY = 96000008,             // "penalty"
  CONSOLE_TEXT_STATISTICS = 96000009,          // "Statistics"
  CONSOLE_TEXT_SHOTS = 96000010,
  CONSOLE_TEXT_ON_TARGET = 96000011,
  CONSOLE_TEXT_POSSESSION = 96000012,
  CONSOLE_TEXT_CORNERS = 96000013,
  CONSOLE_TEXT_OFFSIDES = 96000014,
  CONSOLE_TEXT_FOULS = 96000015,
  CONSOLE_TEXT_YELLOW_CARDS = 96000016,
  CONSOLE_TEXT_RED_CARDS = 96000017,
  CONSOLE_TEXT_PASSES_COMPLETED = 96000018,
  CONSOLE_TEXT_HOME = 96000019,                // a team without a name
  CONSOLE_TEXT_AWAY = 96000020,
  CONSOLE_TEXT_FRONT_END_STANDIN = 96000021,   // "Front end (stand-in): ... after {0} frames"
};
