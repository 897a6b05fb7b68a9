// What the rest of the game calls in the sound library.
#pragma once

// The number of sound output devices (the shell switches audio off when there is none).
int AUDIO_outputDeviceCount();
