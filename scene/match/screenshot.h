// Screenshots of the match: "-SCREENSHOT=<file.png>" with "-SCREENSHOT_FRAME=<n>" (render frames since the
// scene was loaded) or "-SCREENSHOT_MINUTE=<m>" (the first frame whose clock shows minute m; without
// either, frame 1), "-SCREENSHOT_SIZE=<w>x<h>" and "-SCREENSHOT_QUIT=1"; or "-SCREENSHOT_EVERY=<m>", a series
// at minutes m, 2m, ... to the end of the run, each shot named by its minute ("shot.png" at minute 3:
// "shot-003.png"; no quit after a shot of a series). The presented frame is read back
// and written as a PNG, with a text file beside it (<file>.txt) giving the camera view and each person's
// projected screen position with the three colours of his shirt.
//
// Headless, the boot asks the renderer for its offscreen device (SCREENSHOT_boot) and the render manager
// then draws only the 30 frames leading up to the requested one (for a shot by minute, the frames from a
// minute of the clock before it) (SCREENSHOT_drawsFrame); the simulation
// and the per-frame data run as always, so a run's state hashes are the same with screenshots on and off.
//
// Debug switches: none of these keys is set by the game's files.
//
// Game thread only.
#pragma once

#include <cstdint>

// Whether a screenshot is asked for; before the renderer starts, headless, asks for the offscreen device.
bool SCREENSHOT_boot();
// The size asked for ("1280x720"); false, with a message, for a size that is not two numbers from 16 to
// 8192 joined by 'x'.
bool SCREENSHOT_parseSize(const char* text, int32_t* width, int32_t* height);
void SCREENSHOT_enterMatch();
void SCREENSHOT_leaveMatch();
// Whether the render manager draws frame `frame` (always, unless headless with a screenshot pending).
bool SCREENSHOT_drawsFrame(int32_t frame);
// The frame `frame` was drawn (the clock is read for a minute's shot).
void SCREENSHOT_frameDrawn(int32_t frame);
// The frame drawn as `frame` was presented (false: no frame was open): the shot is taken when it is due.
void SCREENSHOT_framePresented(bool presented, int32_t frame);
// The shot was written (or failed) and the run may end: "-SCREENSHOT_QUIT=1" and the shot is done.
bool SCREENSHOT_wantsQuit();
bool SCREENSHOT_isDone();
// Writes the picture (ARGB, width x height) as a PNG; false when it could not be written.
bool SCREENSHOT_writePng(const char* name, const uint32_t* argb, int32_t width, int32_t height);
