// The sound output devices the system offers, for the shell's decision to switch audio off.
#include "audio/lib/interface.h"
#include "host/audio/audio.h"

int AUDIO_outputDeviceCount() { return host::audio_output_device_count(); }
