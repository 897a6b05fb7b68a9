// What the render manager calls of the 2-D overlay and the in-game fonts. The overlay and the font
// manager own these routines and define them; the render manager only calls them at its fixed points:
// the batch reset at boot, the batch arrays made at match entry and freed at match leave, and the font
// text queue opened after each frame begins.
#pragma once

// No current draw array, sheet or triangle count (boot).
void RM2D_resetBatch();
// Identity transforms and neutral colour transforms, then the batch arrays and draw arrays (match entry).
void RM2D_init();
// Frees the batch arrays and forgets the draw arrays (match leave).
void RM2D_release();
// Opens the font text queue for the frame just begun.
void FONTS_openQueue();
