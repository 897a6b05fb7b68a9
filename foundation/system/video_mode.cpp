/*
 * Holds the one shared video mode, all zeros until something stores one.
 */
#include "foundation/system/video_mode.h"

ShellVideoMode g_shellVideoMode = {0, 0, 0};
