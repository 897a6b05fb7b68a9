// The mix: 45 levels of the sound events module's variables (kMixTable), read from tunables that a
// mixer preset fills. The preset is an INI member of "audio.big" chosen by the kind of match and the
// text language; while "AUDIO_HARDWARE_MIXER" is on, "audiomix.dat" changes a few levels during a match.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Audio {

// The preset for the coming match (or the start-up), loaded into the tunables.
void LoadMixerPreset();
// The preset's name and the language code tried first, as LoadMixerPreset chooses them; and the rules
// behind them: the preset of a kind of match, and the code of the text language (the default language's
// when it is not available; "eng" for a code that is not three lower-case letters, as it names a file).
const char* ChooseMixerPreset();
void MixerLanguage(char* out, size_t size);
const char* MixerPresetFor(bool practice, int32_t sizeClass, int32_t importance);
void MixerLanguageFor(const char* current, bool available, const char* fallback, char* out, size_t size);
void ReadMixTable();
void ApplyMixTable();
void InitMixTable();
void SetMixTableEntry(int index, int32_t value);
void StoreMixTableEntry(int index, int32_t value);
int32_t GetMixTableEntry(int index);
// Once per match service after tick 600: every 11th call re-reads "audiomix.dat".
void ReloadAudioMix();
// Runs the commands of a loaded "audiomix.dat" of size bytes (the data ends the stream when its end
// marker is missing).
void ParseAudioMix(const uint8_t* data, size_t size);
void ResetAudioMixCounter();

}  // namespace Audio
