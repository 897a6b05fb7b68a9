// The controller configuration "devdata.dat": per device family (a name and aliases) a list of presets,
// each a list of mapping entries with a dead zone. A text file:
//
//   PLATFORM=<platform>
//   [<name>|<alias>|<alias>]
//   DEADZONES=<dz>,<dz>,...           one per preset
//   <source>|<control>|<kind>,...     one line per preset
//   ...
//   ENDOFFILE
//
// Lines end with CR LF (a bare LF is accepted). The file lives in the user's save folder, where the user
// may have edited it, so loading checks its whole structure and refuses a damaged file with a message;
// the caller then keeps the configuration it had.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shell/input/readers.h"

constexpr uint32_t CONFIG_NONE = 0xffff;
constexpr int CONFIG_MAX_ENTRIES = 32;   // mapping entries read per preset line
constexpr int CONFIG_MAX_PRESETS = 16;
constexpr int CONFIG_MAX_BLOCKS = 256;
constexpr uint32_t CONFIG_MAX_FILE = 1u << 20;

struct MappingList {
  DeviceMapping entries[CONFIG_MAX_ENTRIES];
  int32_t capacity = CONFIG_MAX_ENTRIES;
  int32_t count = 0;
  float deadZone = 0.0f;
};

struct ControllerConfig {
  char name[64] = {};
  char aliases[256] = {};  // further names separated by '|'
  MappingList presets[CONFIG_MAX_PRESETS];
  int32_t presetCount = 0;
};

class ControllerConfigFile {
 public:
  ~ControllerConfigFile();

  // Reads and parses the file; null (with a message on the alert channel) when it cannot be read or is
  // damaged.
  static ControllerConfigFile* Load(const char* path);
  // Parses text of size bytes; path is where Save writes. Null when the text is damaged; the reason goes
  // to the alert channel and, when error is given, into it.
  static ControllerConfigFile* Parse(const char* text, size_t size, const char* path, char* error = nullptr,
                                     size_t errorSize = 0);

  // Writes the configuration back to its path. False when it could not be written.
  bool Save() const;
  // The file's text as Save writes it; the caller frees it with delete[]. Null when out of memory.
  char* Format(size_t* length) const;

  // Index of the configuration whose name or one of whose aliases equals name (letter case ignored), else
  // CONFIG_NONE.
  uint32_t FindConfig(const char* name) const;
  // FindConfig, falling back to the default configuration.
  uint32_t SelectConfig(const char* name) const;

  int32_t ConfigCount() const { return configCount; }
  int32_t PresetCount() const { return presetCount; }
  const ControllerConfig* Config(uint32_t index) const;
  // A preset's entries, count and dead zone; null, 0 and 0 when config or preset is out of range.
  const DeviceMapping* PresetEntries(uint32_t config, int preset) const;
  int32_t PresetEntryCount(uint32_t config, int preset) const;
  float PresetDeadZone(uint32_t config, int preset) const;
  // Replaces a preset's entries (1 to CONFIG_MAX_ENTRIES, controls 0..27; the file has no way to write an
  // empty preset); false when out of range.
  bool SetPreset(uint32_t config, int preset, const DeviceMapping* entries, int count, float deadZone);

  ControllerConfig* configs = nullptr;
  int32_t configCount = 0;
  int32_t presetCount = 0;
  uint32_t defaultConfig = CONFIG_NONE;
  char platform[64] = {};
  char path[1024] = {};

 private:
  ControllerConfigFile() = default;
};

// Reads a signed decimal integer of one to nine digits at p (before end) and moves p past it; false when
// there are no digits or too many. The settings files' numbers are read the same way.
bool CONFIG_readInt(const char*& p, const char* end, int32_t* out);
