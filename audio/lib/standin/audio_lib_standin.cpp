// Stand-in of the sound library until it exists: one output device, so the shell leaves audio on.
#include "audio/lib/interface.h"

int AUDIO_outputDeviceCount() { return 1; }
