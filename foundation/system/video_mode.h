// The shell's current video mode as the layers below it see it: the shell sets it when it applies a
// display mode, and the graphics library stores the size of the display it opened.
#pragma once

#include <cstdint>

struct ShellVideoMode {
  int32_t width, height, depth;
};

extern ShellVideoMode g_shellVideoMode;
