// Controller settings: the per-device options file "devaux.dat" and the button presets.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/core/sys.h"
#include "shell/input/controller_config.h"
#include "shell/input/input_system.h"
#include "shell/input/poller.h"
#include "foundation/system/fileio.h"
#include "foundation/tunables/game_keys.h"
#include "foundation/tunables/mirelin.h"

namespace {

// The three options stored per pad; each is read and written in the database the caller gives.
const TunableStem<int32_t>* const kOptions[3] = {&kAutoSwitchLevelOption, &kButtonConfigOption, &kVibrationOption};
const int32_t kDefaults[3] = {50, 0, 0};

bool settingsPath(const char* folder, char* out, size_t size) {
  if (!folder) folder = SHELL_getSaveFolder();
  if (!folder || !folder[0]) return false;
  const size_t n = std::strlen(folder);
  const char* sep = folder[n - 1] == '/' ? "" : "/";
  const int w = std::snprintf(out, size, "%s%sdevaux.dat", folder, sep);
  return w > 0 && static_cast<size_t>(w) < size;
}

// One line of the file: the device name and its three numbers.
struct SettingsLine {
  size_t start, end;  // the line within the text, its line end included
  size_t nameLength;
  int32_t values[3];
};

bool readField(const char*& p, const char* end, int32_t* out) {
  while (p < end && *p == ' ') ++p;
  int32_t v = 0;
  if (!CONFIG_readInt(p, end, &v)) return false;
  while (p < end && *p == ' ') ++p;
  if (p >= end || *p != '|') return false;
  ++p;
  *out = v;
  return true;
}

// Splits the text into lines; false when a line is not "name|n|n|n|".
bool parseSettings(const char* text, size_t size, SettingsLine* lines, int maxLines, int* count) {
  *count = 0;
  size_t pos = 0;
  while (pos < size) {
    size_t end = pos;
    while (end < size && text[end] != '\n') ++end;
    const size_t next = end < size ? end + 1 : end;
    size_t contentEnd = end;
    if (contentEnd > pos && text[contentEnd - 1] == '\r') --contentEnd;
    if (contentEnd == pos) {  // an empty line
      pos = next;
      continue;
    }
    if (*count >= maxLines) return false;
    SettingsLine& l = lines[(*count)++];
    l.start = pos;
    l.end = next;
    const char* p = text + pos;
    const char* e = text + contentEnd;
    const char* bar = static_cast<const char*>(std::memchr(p, '|', static_cast<size_t>(e - p)));
    if (!bar || bar == p) return false;
    l.nameLength = static_cast<size_t>(bar - p);
    p = bar + 1;
    for (int32_t& v : l.values)
      if (!readField(p, e, &v)) return false;
    if (p != e) return false;
    pos = next;
  }
  return true;
}

const SettingsLine* findLine(const char* text, const SettingsLine* lines, int count, const char* name) {
  const size_t n = std::strlen(name);
  for (int i = 0; i < count; ++i)
    if (lines[i].nameLength == n && std::memcmp(text + lines[i].start, name, n) == 0) return &lines[i];
  return nullptr;
}

bool storable(const char* name) { return name[0] && !std::strpbrk(name, "|\r\n"); }

constexpr int kMaxLines = CONTROLLER_SETTINGS_MAX / 6;

// Reads the existing file: 1 read, 0 missing, -1 unreadable, too large or damaged.
int readSettings(const char* path, char* text, size_t* size, SettingsLine* lines, int* count) {
  *size = 0;
  *count = 0;
  if (!FILEIO_exists(path)) return 0;
  // One byte more than the limit shows a file that is too large.
  const uint32_t fileSize = FILEIO_loadInto(path, text, CONTROLLER_SETTINGS_MAX + 1);
  if (fileSize == 0) return FILEIO_size(path) == 0 ? 0 : -1;  // an empty file reads as nothing at all
  if (fileSize > CONTROLLER_SETTINGS_MAX) {
    PRINT_alert("devaux - %s is larger than %d bytes\n", path, CONTROLLER_SETTINGS_MAX);
    return -1;
  }
  text[fileSize] = 0;
  *size = fileSize;
  if (std::memchr(text, 0, fileSize) || !parseSettings(text, fileSize, lines, kMaxLines, count)) {
    PRINT_alert("devaux - %s is damaged\n", path);
    *size = 0;
    *count = 0;
    return -1;
  }
  return 1;
}

void optionKey(char* out, size_t size, int key, int option) { kOptions[key]->KeyFor(option, out, size); }

}  // namespace

bool SaveControllerSettings(DevicePollerBase* poller, const ControllerConfigFile* config, Mirelin& db,
                            const char* folder) {
  char path[SHELL_PATHSIZE];
  if (!poller || !settingsPath(folder, path, sizeof path)) return false;
  char text[CONTROLLER_SETTINGS_MAX + 2];
  SettingsLine lines[kMaxLines];
  size_t size = 0;
  int count = 0;
  // A damaged file is written anew from the devices present.
  if (readSettings(path, text, &size, lines, &count) < 0) {
    size = 0;
    count = 0;
  }
  char out[CONTROLLER_SETTINGS_MAX * 2 + 512];
  std::memcpy(out, text, size);
  size_t outSize = size;
  for (int slot = 2; slot < INPUT_SLOTS; ++slot) {
    DeviceReader* reader = poller->GetReader(slot);
    if (!reader || reader->info.type != DEVICE_PAD || !reader->info.present) continue;
    const char* name = reader->info.name;
    if (!config || config->SelectConfig(name) == CONFIG_NONE) continue;
    if (!storable(name)) {
      PRINT_alert("devaux - the name of device %d cannot be stored\n", slot);
      continue;
    }
    const int option = slot - 2;
    int32_t v[3];
    for (int k = 0; k < 3; ++k) {
      char key[64];
      optionKey(key, sizeof key, k, option);
      v[k] = db.GetIntOr(key, kDefaults[k]);
    }
    char line[INPUT_NAME_BYTES + 64];
    const int n = std::snprintf(line, sizeof line, "%s|%3d|%3d|%3d|\r\n", name, v[0], v[1], v[2]);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof line) continue;
    // Re-read the lines of what is built so far, so that a device's line is replaced where it stands.
    SettingsLine current[kMaxLines];
    int currentCount = 0;
    out[outSize] = 0;
    parseSettings(out, outSize, current, kMaxLines, &currentCount);
    const SettingsLine* old = findLine(out, current, currentCount, name);
    if (old) {
      const size_t tail = outSize - old->end;
      if (old->start + static_cast<size_t>(n) + tail > CONTROLLER_SETTINGS_MAX) goto tooLong;
      std::memmove(out + old->start + n, out + old->end, tail);
      std::memcpy(out + old->start, line, static_cast<size_t>(n));
      outSize = old->start + static_cast<size_t>(n) + tail;
    } else {
      // A last line without its line end gets one first; one that stops after its "\r" gets only the
      // "\n", or the loader would read the "\r" as part of the line and refuse the file.
      const bool needBreak = outSize && out[outSize - 1] != '\n';
      const bool needReturn = needBreak && out[outSize - 1] != '\r';
      if (outSize + (needBreak ? 1 : 0) + (needReturn ? 1 : 0) + static_cast<size_t>(n) > CONTROLLER_SETTINGS_MAX)
        goto tooLong;
      if (needReturn) out[outSize++] = '\r';
      if (needBreak) out[outSize++] = '\n';
      std::memcpy(out + outSize, line, static_cast<size_t>(n));
      outSize += static_cast<size_t>(n);
    }
  }
  return FILEIO_save(path, out, static_cast<uint32_t>(outSize));
tooLong:
  PRINT_alert("devaux - the settings would exceed %d bytes; %s is left as it was\n", CONTROLLER_SETTINGS_MAX, path);
  return false;
}

bool GuiLoadControllerSettings(DevicePollerBase* poller, Mirelin& db, const char* folder) {
  char path[SHELL_PATHSIZE];
  char text[CONTROLLER_SETTINGS_MAX + 2];
  SettingsLine lines[kMaxLines];
  size_t size = 0;
  int count = 0;
  const int state = settingsPath(folder, path, sizeof path) ? readSettings(path, text, &size, lines, &count) : 0;
  char key[64];
  if (state <= 0 || !poller) {
    for (int option = 0; option < 8; ++option)
      for (int k = 0; k < 3; ++k) {
        optionKey(key, sizeof key, k, option);
        db.SetInt(key, kDefaults[k]);
      }
    return state == 0;
  }
  for (int slot = 2; slot < INPUT_SLOTS; ++slot) {
    DeviceReader* reader = poller->GetReader(slot);
    if (!reader) continue;
    const SettingsLine* l = findLine(text, lines, count, reader->info.name);
    for (int k = 0; k < 3; ++k) {
      optionKey(key, sizeof key, k, slot - 2);
      db.SetInt(key, l ? l->values[k] : kDefaults[k]);
    }
  }
  return true;
}

bool ApplyButtonPreset(InputDeviceList* devices, const ControllerConfigFile* config, int preset) {
  if (!devices || !devices->poller || !config || preset < 0 || preset >= config->PresetCount()) return false;
  for (int slot = 0; slot < INPUT_SLOTS; ++slot) {
    DeviceReader* reader = devices->poller->GetReader(slot);
    if (!reader || reader->info.type != DEVICE_PAD) continue;
    const uint32_t c = config->SelectConfig(reader->info.name);
    if (c == CONFIG_NONE) continue;
    devices->poller->SetMapping(slot, config->PresetEntries(c, preset), config->PresetEntryCount(c, preset));
    reader->info.deadZone = config->PresetDeadZone(c, preset);
  }
  return true;
}
