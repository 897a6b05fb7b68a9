// What the rest of the game calls in the front-end screens' code.
#pragma once

#include <cstdint>

#include "foundation/system/string.h"

// Sets up the two match teams from the tunables before a match (the script call "GuiInitializeQuedra").
void GuiInitializeQuedra(int mode);
// True while the in-match pause menu is up (from match event 177 to 178).
bool GUI_IsPauseMenuUp();
// Subscribes the pause menu to the back-end menu events 177 and 178, before each match.
void GUI_SubscribeMatchEvents();
// Closes the open back-end menu: event 178 with the menu's kind and resume flag.
void GUI_ClosePauseMenu();
// Resumes play after a menu (the script function of that name).
void GuiResumeGame();
// The replay viewer's per-frame step, run every back-end logic frame.
void REPLAYVIEWER_step();
// The league of a team from the team-to-league table; -1 when the team is not in it.
int32_t TEAMLEAGUE_lookup(int32_t teamId);
// The "zorvantazoneid" of the team's "teams" row.
int32_t GetZoneFromTeamId(int32_t teamId);
// Upper-case UTF-16 text, as the front end shows names.
System::WSTRING GUI_ToUpperWide(const System::WSTRING& text);
