/*
 * Loads the mixer preset for a match into the tunables, copies the mix levels from there into one
 * array, and pushes that array to the sound events module. LoadMixerPreset has to run before
 * InitMixTable, because the levels are looked up by key at that moment and later tunable changes
 * are not followed. During a match ReloadAudioMix can overwrite single levels from a small command
 * stream. Those writes stay in the array until ApplyMixTable or SetMixTableEntry sends it on.
 */
#include "audio/game/mixer.h"

#include <cstdio>
#include <initializer_list>
#include <cstring>

#include "audio/game/audio_keys.h"
#include "audio/game/audio_system.h"
#include "audio/game/chants.h"
#include "audio/game/sfx_manager.h"
#include "audio/game/sound_data.h"
#include "foundation/tunables/mirelin.h"
#include "platform/core/sys.h"
#include "shell/language/language.h"

namespace Audio {

namespace {

// A level of the mix table, "<group>_<name>" (for example "MASTER_MAIN"), as the mixer presets set it.
TunableStem<int32_t> kMixLevel{"*_*", 32768, "a level of the mix table"};

int32_t g_mix[Aems::kMixEntries] = {};
int32_t g_reloadCalls = 0;

// A language code that names a file: exactly three lower-case letters.
bool usableCode(const char* code) {
  if (!code || std::strlen(code) != 3) return false;
  for (int i = 0; i < 3; ++i)
    if (code[i] < 'a' || code[i] > 'z') return false;
  return true;
}

// The caller owns the result and releases it with FreeLoaded. A member name too long for the
// buffer counts as not found, so a cut-off name never loads another member.
void* loadPreset(const char* preset, const char* code, uint32_t* size) {
  char member[64];
  int n = std::snprintf(member, sizeof member, "%s_%s.ini", preset, code);
  if (n <= 0 || size_t(n) >= sizeof member) return nullptr;
  return LoadFromAudioBig(member, 0x100, size);
}

}  // namespace

// An available code that is malformed goes straight to "eng"; the fallback is tried only when
// current is unavailable, and it must pass the same test. With size 0 nothing is written.
void MixerLanguageFor(const char* current, bool available, const char* fallback, char* out, size_t size) {
  if (size == 0) return;
  const char* code = available ? current : fallback;
  if (!usableCode(code)) {
    PRINT_alert("Audio: the language code \"%s\" is not three lower-case letters; the mix uses \"eng\"\n",
                code ? code : "");
    code = "eng";
  }
  std::snprintf(out, size, "%s", code);
}

void MixerLanguage(char* out, size_t size) {
  Language& language = Language::Instance();
  const char* code = language.GetCode();
  const System::STRING fallback = Language::GetDefault();
  MixerLanguageFor(code, language.IsAvailable(code), fallback.c_str(), out, size);
}

// Practice wins over everything else. Importance matters only for size classes 0 and 2: class 2
// with importance 2 gives "mix_lrgfull", while class 1 gives "mix_lrgpart" whatever the
// importance.
const char* MixerPresetFor(bool practice, int32_t sizeClass, int32_t importance) {
  if (practice) return "mix_practic";
  const bool big = importance == 2;
  switch (sizeClass) {
    case 0: return big ? "mix_smlfull" : "mix_smlpart";
    case 1: return "mix_lrgpart";
    case 2: return big ? "mix_lrgfull" : "mix_lrgpart";
    default: return "mix_lrgfull";
  }
}

const char* ChooseMixerPreset() { return MixerPresetFor(IsPractice(), StadiumSizeClass(), MatchImportance()); }

void LoadMixerPreset() {
  char code[8];
  MixerLanguage(code, sizeof code);
  const char* preset = ChooseMixerPreset();
  uint32_t size = 0;
  void* text = loadPreset(preset, code, &size);
  if (!text) {
    Language& language = Language::Instance();
    // The preset stays the same and only the language varies; the first available language that
    // has the member ends the search. If none has it, the tunables keep their values.
    for (const char* other = language.GetFirstAvailable(); other && other[0] && !text;
         other = language.GetNextAvailable()) {
      if (usableCode(other)) text = loadPreset(preset, other, &size);
    }
  }
  if (!text) return;
  Mirelin::Instance().ParseText(static_cast<const char*>(text), size, nullptr);
  FreeLoaded(text);
}

void ReadMixTable() {
  for (int i = 0; i < Aems::kMixEntries; ++i) {
    char key[64];
    std::snprintf(key, sizeof key, "%s_%s", Aems::kMixTable[i].group, Aems::kMixTable[i].name);
    g_mix[i] = kMixLevel.Get(key);
  }
}

void ApplyMixTable() {
  for (int i = 0; i < Aems::kMixEntries; ++i) Aems::SetMixEntry(i, g_mix[i]);
}

void InitMixTable() {
  ReadMixTable();
  ApplyMixTable();
}

void SetMixTableEntry(int index, int32_t value) {
  if (index < 0 || index >= Aems::kMixEntries) return;
  g_mix[index] = value;
  ApplyMixTable();
}

// Changes the array alone, so several entries can be stored before one ApplyMixTable.
void StoreMixTableEntry(int index, int32_t value) {
  if (index >= 0 && index < Aems::kMixEntries) g_mix[index] = value;
}

int32_t GetMixTableEntry(int index) { return index >= 0 && index < Aems::kMixEntries ? g_mix[index] : 0; }

void ResetAudioMixCounter() { g_reloadCalls = 0; }

void ReloadAudioMix() {
  if (++g_reloadCalls <= 10) return;
  // Ten calls pass before a read. Resetting ahead of the existence check makes an absent file wait
  // for another full round too.
  g_reloadCalls = 0;
  if (!ExistsInAudioBig("audiomix.dat")) return;
  uint32_t size = 0;
  void* data = LoadFromAudioBig("audiomix.dat", 0x100, &size);
  if (!data) return;
  ParseAudioMix(static_cast<const uint8_t*>(data), size);
  FreeLoaded(data);
}

void ParseAudioMix(const uint8_t* data, size_t size) {
  if (!data || size == 0 || data[0] == 0x00 || data[0] == 0xFF) return;
  size_t at = 0;
  while (at < size) {
    if (data[at] == 0xF0) {
      // A command cut off by the end of the data is not run.
      if (size - at < 3) return;
      const int command = data[at + 1];
      const int32_t value = data[at + 2];
      switch (command) {
        case 0: StoreMixTableEntry(0, value * 256); break;
        case 1: Chants::SetVolume(value, 60); break;
        case 3:
          SetSpeechBaseVolume(value);
          SetSpeechVolume(kCommentaryVolumeOption.Get());
          break;
        case 4:
          for (int entry : {20, 29, 28, 25, 24}) StoreMixTableEntry(entry, value * 256);
          break;
        default: break;
      }
      // Unknown commands also take three bytes, so their value is never read as a new command. For
      // F0 00 80 FF, entry 0 becomes 128 * 256 = 32768, then FF at offset 3 ends the stream.
      at += 3;
    } else {
      at += 1;
    }
    if (at >= size || data[at] == 0xFF) return;
  }
}

}  // namespace Audio
