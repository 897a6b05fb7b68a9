// The tunables that several subsystems read: the match the front end sets up, and the demo and soak
// switches. A key that one folder reads is declared in that folder, at its use.
#pragma once

#include <cstdint>

#include "foundation/system/tunable.h"

// The match being set up: the two teams, the stadium (-1: the home team's own ground) and its
// lighting (0 day, 1 dusk, 2 night, 3 overcast), written by the front end and the match set-up.
inline Tunable<int32_t> kHomeTeam{"HOME_TEAM"};
inline Tunable<int32_t> kAwayTeam{"AWAY_TEAM"};
inline Tunable<int32_t> kStadium{"STADIUM", -1, TunableFlags::kCreatedAtLoad};
inline Tunable<int32_t> kLighting{"LIGHTING"};
// The weather option (1 rain), chosen for each match by the front end.
inline Tunable<int32_t> kWeatherOption{"OPTIONS/WEATHER", 0, TunableFlags::kCreatedAtLoad};
// The 16:9 option: the renderer's display and the full-screen movies' layout read it.
inline Tunable<int32_t> kWidescreenOption{"OPTIONS/WIDESCREEN", 0, TunableRange<int32_t>{0, 1}};
// A window instead of the full screen: the shell's window and the renderer's display read it.
inline Tunable<int32_t> kWindowed{"WINDOWED"};
// The faster render mode (1: the match steps 60 times a second): the task loop and the cut-scenes' pop-up
// timing read it.
inline Tunable<int32_t> kVideoMode{"VIDEO_MODE"};
// The automated lighting test: a forced stadium model that no stadium has ends the run, and cut-scenes
// leave the luminosity smoke alone.
inline Tunable<int32_t> kLuminositySmoke{"SCRIPT_LUMINOSITY_SMOKE"};
// The practice mode of the match (0: a match), 1..18.
inline Tunable<int32_t> kPracticeMode{"PRACTICE_MODE", 0, TunableRange<int32_t>{0, 18}};

// The kind of game being played ("OPTIONS/GAMEMODE": 7 the penalty shoot-out game, 2 a challenge).
inline Tunable<int32_t> kGameMode{"OPTIONS/GAMEMODE", 0, TunableFlags::kCreatedAtLoad};
// The world challenge, which keeps its own pass counts in a situation.
constexpr int32_t GAMEMODE_WORLD_CHALLENGE = 2;
// Practice: how many players each side fields.
inline Tunable<int32_t> kPracticePlayers{"PRACTICE_PLAYERS", 0, TunableRange<int32_t>{0, 11}};
// A match taken up part-way through: the seconds its period has run (the match's clock starts there; the
// crowd's opening whistle is left out then).
inline Tunable<int32_t> kIntervenePeriodSecond{"INTERVENTION/HALF_GAME_SECOND"};
// A fixed seed of the simulation's generator, for every match of the run (else the cycle counter's).
inline Tunable<int32_t> kSimRandSeed{"SIMRAND_SEED"};

// The camera options the options screen sets (scheme 0..8, height and zoom 0..100), read by the camera
// and by the match flow when a replay ends.
inline Tunable<int32_t> kCameraOption{"OPTIONS/CAMERA"};
inline Tunable<int32_t> kCameraHeightOption{"OPTIONS/CAMERA_HEIGHT"};
inline Tunable<int32_t> kCameraZoomOption{"OPTIONS/CAMERA_ZOOM"};

// The radar option: the match's hot key toggles it, the overlay's switches read it.
inline Tunable<int32_t> kRadarOption{"OPTIONS/RADAR", 0, TunableFlags::kCreatedAtLoad};

// All sound: 0 silences the game (set to 0 at start-up when the machine has no sound output).
inline Tunable<int32_t> kAudioOption{"AUDIO"};

// The demo build's flag.
inline Tunable<int32_t> kDemoVar{"DEMO_VAR", 0, TunableFlags::kCreatedAtLoad};
// A scripted mission against a fixed opponent.
inline Tunable<int32_t> kDdMission{"DD_MISSION"};

// Soak runs: the computer plays every match, with teams of its own choosing.
inline Tunable<int32_t> kSuperSoak{"SUPER_SOAK", 0, TunableFlags::kCreatedAtLoad};
inline Tunable<int32_t> kSuperSoakRandomTeams{"SUPER_SOAK_RANDOM_TEAMS"};
inline Tunable<int32_t> kSuperSoakHomeTeam{"SUPER_SOAK_HOME_TEAM"};
inline Tunable<int32_t> kSuperSoakAwayTeam{"SUPER_SOAK_AWAY_TEAM"};

// A saved highlights reel plays instead of a match (the shell and the match flow).
inline Tunable<int32_t> kPlayingSavedHighlights{"PLAYING_SAVED_HIGHLIGHTS", 0, TunableFlags::kCreatedAtLoad};
// The match side as for an online game without a session, and the lock-step soak test.
inline Tunable<int32_t> kForceOnlineBeMode{"FORCE_ONLINE_BE_MODE"};
inline Tunable<int32_t> kSyncTestSoak{"SYNCTEST_SOAK"};
// The situation (scenario) the front end set up is on.
inline Tunable<int32_t> kSituationMode{"OPTIONS/AIS_SITUATION_MODE"};
// The headless match's play log: 1 restarts, shots, goals, fouls and the presentation's sequences; 2
// also passes, handlers and the state of play every 100 ticks.
inline Tunable<int32_t> kStandinPlayLog{"STANDIN_PLAY_LOG"};

// The spoken commentary's switch (the game audio; the match flow's replays speak only while it is 0 or 1).
inline Tunable<int32_t> kSpeechSwitch{"SPEECH"};

// The controller options of each pad <n>: the auto-switch level in percent, the button preset (0..4)
// and the vibration switch.
inline TunableStem<int32_t> kAutoSwitchLevelOption{"OPTIONS/AUTO_SWITCH_LEVEL*"};
inline TunableStem<int32_t> kButtonConfigOption{"OPTIONS/BUTTON_CONFIG*"};
inline TunableStem<int32_t> kVibrationOption{"OPTIONS/VIBRATION*"};
