// What the rest of the game calls in the front-end framework: its start-up and per-frame cycle and the
// language refresh.
#pragma once

// The user-interface host for the front end (0) or over the match (1).
void GUI_Startup(int mode);
void GUI_Shutdown();
// Advances the user interface by one frame (the shell passes -1).
void GUI_Update(int frames);
void GUI_Render(int overMatch);
// The step the task loop runs before each front-end frame and match render.
void GUI_FrameStep();
void GUI_PrepareRender();
// True while the front-end movie is active over the match (input then goes to it).
bool GUI_IsOverlayInput();
// The front-end task's steps before a frame: the online front end while it is up, the lost-connection
// notice.
void FE_preFrame();
// Called after the text language changes.
void GUI_RefreshLanguageTexts();
