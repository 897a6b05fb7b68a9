// What the rest of the game calls in the front-end framework: its start-up and per-frame cycle, the
// language refresh and the table of named drawing hooks.
#pragma once

// Starts the user interface for the front end (false) or over the match (true).
void GUI_Startup(bool inMatch);
void GUI_Shutdown();
// One user-interface logic frame; -1 (what every caller passes) means the configured frame time.
void GUI_Update(int elapsedMs);
// Draws the user interface: ownFrame when the front end opens and presents its own frame, false when
// it draws inside a frame the caller owns.
void GUI_Render(bool ownFrame);
// The step the task loop runs before each front-end frame and match render.
void GUI_FrameStep();
void GUI_PrepareRender();
// True while the front-end movie is active over the match (input then goes to it).
bool GUI_IsOverlayInput();
// Sets that mark (the pause menu takes the input over the match).
void GUI_SetOverlayInput(bool on);
// The online client's mouse flag.
void GUI_SetOnlineClientMouse(bool on);
// Called after the text language changes.
void GUI_RefreshLanguageTexts();

// The table of named drawing hooks that the menu movies call by name to draw the game's content into a
// rectangle (left, top, right, bottom): 11 entries, filled when the program starts. A name already in the
// table takes the new hook; false (nothing added) when all 11 are in use or the name is null.
typedef void (*GuiDrawingHook)(float left, float top, float right, float bottom);
bool GUI_AddDrawingHook(const char* name, GuiDrawingHook draw);
// The hook of a name, null when none.
GuiDrawingHook GUI_FindDrawingHook(const char* name);
