// Debug print channels and devices, configured from the environment.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/os/clock.h"
#include "platform/core/sys.h"

namespace {

struct Channel {
  const char* name;
  unsigned flags;  // bit 0 enabled, bit 1 defined
};
struct Device {
  const char* name;
  PRINT_DEVICEFN fn;
  unsigned flags;  // bit 0 enabled
};

constexpr int kNamedChannels = 15;
const char* const kChannelNames[kNamedChannels] = {"all",    "real", "alert", "general", "memory",
                                                   "connection", "graphics", "file", "input", "system",
                                                   "3d",     "font", "codec", "math",    "progress"};

Channel g_channels[PRINT_CHANNELS];
Device g_devices[PRINT_DEVICES];
bool g_initialised = false;
FILE* g_logfile = nullptr;

// Progress on the standard output, everything else on the standard error. Standard output is flushed
// before an error is written, so that the two keep their order where they meet (a terminal, "2>&1").
int console_print(int channel, const char* text) {
  if (channel == PRINT_CH_PROGRESS) {
    fputs(text, stdout);
  } else {
    fflush(stdout);
    fputs(text, stderr);
  }
  return 0;
}
int debugger_print(int, const char* text) {
  host::debug_output(text);
  return 0;
}

void set_channel(int channel, bool on) {
  if (on)
    g_channels[channel].flags |= 1u;
  else
    g_channels[channel].flags &= ~1u;
}

// Channels 0 and 1 act as groups: 0 switches all 64 entries, 1 only those with the defined bit,
// which PRINT_init gives to the first 15. Other numbers switch a single channel.
void enable_channel_raw(int channel, bool on) {
  if (channel == 0) {
    for (auto& c : g_channels) c.flags = on ? (c.flags | 1u) : (c.flags & ~1u);
  } else if (channel == 1) {
    for (auto& c : g_channels)
      if (c.flags & 2u) c.flags = on ? (c.flags | 1u) : (c.flags & ~1u);
  } else {
    set_channel(channel, on);
  }
}

// Counts equal leading characters without regard to case. apply_env has lowered its word already,
// but names given to PRINT_setdevice or PRINT_setchannelname may hold capitals. The casts are
// needed because tolower does not accept a negative char value.
int common_prefix(const char* a, const char* b) {
  int n = 0;
  while (a[n] && b[n] && tolower(static_cast<unsigned char>(a[n])) == tolower(static_cast<unsigned char>(b[n]))) ++n;
  return n;
}

// Applies one environment variable to the channel or device table: words separated by the given
// separators, a leading '-' (or '!' for channels) disables, the entry with the longest common prefix
// wins, the first on a tie.
void apply_env(bool channels) {
  const char* value = getenv(channels ? "PRINT_CHANNEL" : "PRINT_DEVICE");
  if (!value) return;
  char buf[256];
  size_t n = 0;
  for (; value[n] && n < 255; ++n) {
    char c = value[n];
    buf[n] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  buf[n] = 0;
  const char* seps = channels ? " ,;" : " ,";
  char* save = nullptr;
  // Words take effect from left to right, so "-all alert" first switches every channel off and
  // then the alert channel on.
  for (char* word = strtok_r(buf, seps, &save); word; word = strtok_r(nullptr, seps, &save)) {
    bool on = true;
    if (*word == '-' || (channels && *word == '!')) {
      on = false;
      ++word;
    }
    int best = -1, bestScore = 0;
    int count = channels ? PRINT_CHANNELS : PRINT_DEVICES;
    for (int i = 0; i < count; ++i) {
      const char* name = channels ? g_channels[i].name : g_devices[i].name;
      if (!name) continue;
      int score = common_prefix(word, name);
      // Strictly greater keeps the first entry on a tie: "al" scores 2 on both "all" and "alert"
      // and picks "all". A space ends a word, so "file log" is reached by "file", which scores 4.
      if (score > bestScore) {
        bestScore = score;
        best = i;
      }
    }
    // A lone "-" or a word that shares no first letter with a name scores 0 throughout and is
    // skipped.
    if (best < 0) continue;
    if (channels)
      enable_channel_raw(best, on);
    else
      g_devices[best].flags = on ? (g_devices[best].flags | 1u) : (g_devices[best].flags & ~1u);
  }
}

void ensure_init() {
  if (!g_initialised) PRINT_init();
}

}  // namespace

void PRINT_init() {
  if (g_initialised) return;
  // Must be set before the enable calls below: they go through ensure_init and would otherwise
  // recurse into this function without end.
  g_initialised = true;
  for (int i = 0; i < PRINT_CHANNELS; ++i) {
    if (i < kNamedChannels) {
      g_channels[i].name = kChannelNames[i];
      g_channels[i].flags = 2u;
    } else {
      g_channels[i].name = nullptr;
      g_channels[i].flags = 0;
    }
  }
  g_devices[0] = {nullptr, nullptr, 0};
  g_devices[1] = {"console", console_print, 0};
  g_devices[2] = {"debugger", debugger_print, 0};
  g_devices[3] = {"file log", PRINTFILE_print, 0};
  for (int i = 4; i < PRINT_DEVICES; ++i) g_devices[i] = {nullptr, nullptr, 0};
  PRINT_enablechannel(PRINT_CH_ALERT, true);
  PRINT_enablechannel(PRINT_CH_PROGRESS, true);
  PRINT_enabledevice(PRINT_DEV_CONSOLE, true);
}

// Only marks the tables as stale; the next call that goes through ensure_init rebuilds them with
// the default names, devices and flags. An open log file stays open.
void PRINT_reset() { g_initialised = false; }

void PRINT_quiet() {
  // The defaults must be in place first, or a later first use would run PRINT_init and switch the
  // console back on.
  ensure_init();
  for (int d = 0; d < PRINT_DEVICES; ++d) g_devices[d].flags &= ~1u;
  apply_env(false);
}

void PRINT_vprintf(int channel, const char* format, va_list args) {
  ensure_init();
  if (!(g_channels[channel].flags & 1u) || !format) return;
  // Longer messages are cut to the buffer.
  char text[PRINT_BUFFER_SIZE];
  vsnprintf(text, sizeof text, format, args);
  // Both tests are needed: the environment can enable a named slot that has no function.
  for (int d = 0; d < PRINT_DEVICES; ++d)
    if ((g_devices[d].flags & 1u) && g_devices[d].fn) g_devices[d].fn(channel, text);
}

void PRINT_printf(int channel, const char* format, ...) {
  va_list args;
  va_start(args, format);
  PRINT_vprintf(channel, format, args);
  va_end(args);
}

void PRINT_alert(const char* format, ...) {
  va_list args;
  va_start(args, format);
  PRINT_vprintf(PRINT_CH_ALERT, format, args);
  va_end(args);
}

void PRINT_progress(const char* format, ...) {
  va_list args;
  va_start(args, format);
  PRINT_vprintf(PRINT_CH_PROGRESS, format, args);
  va_end(args);
}

void PRINT_enablechannel(int channel, bool on) {
  ensure_init();
  enable_channel_raw(channel, on);
  // Runs after the change so that the environment has the last word: with PRINT_CHANNEL set to
  // "-alert", enabling the alert channel leaves it off.
  apply_env(true);
}

void PRINT_enabledevice(int device, bool on) {
  ensure_init();
  // An empty slot cannot be switched on here; PRINT_setdevice has to give it a function first.
  if (!g_devices[device].fn) return;
  g_devices[device].flags = on ? (g_devices[device].flags | 1u) : (g_devices[device].flags & ~1u);
  apply_env(false);
}

bool PRINT_ischannelenabled(int channel) {
  ensure_init();
  return (g_channels[channel].flags & 1u) != 0;
}

bool PRINT_isdeviceenabled(int device) {
  ensure_init();
  return (g_devices[device].flags & 1u) != 0;
}

void PRINT_setdevice(int device, const char* name, PRINT_DEVICEFN fn) {
  ensure_init();
  g_devices[device].name = name;
  g_devices[device].fn = fn;
  // The new name may now be the best match for a word in PRINT_DEVICE, so the variable is applied
  // again.
  apply_env(false);
}

void PRINT_setchannelname(int channel, const char* name) {
  ensure_init();
  g_channels[channel].name = name;
  apply_env(true);
}

int PRINT_calldevice(int device, int a, const char* b) {
  ensure_init();
  // The device's enabled bit is not consulted, so a switched-off device is still called.
  return g_devices[device].fn ? g_devices[device].fn(a, b) : 0;
}

bool PRINTFILE_open(const char* fileName) {
  ensure_init();
  // The limit keeps the failure message whole: 15 characters, up to 255 of name, 14 more and the
  // terminator make 285 of the 300 bytes in msg.
  if (!fileName || strlen(fileName) > 255) return false;
  FILE* f = fopen(fileName, "w+");
  if (!f) {
    char msg[300];
    snprintf(msg, sizeof msg, "Failed to open %s for writing.\n", fileName);
    host::debug_output(msg);
    return false;
  }
  // The former log is closed only once the new file is open, so a failed open leaves logging as it
  // was.
  if (g_logfile) fclose(g_logfile);
  g_logfile = f;
  // SYS_atexit ignores a callback it already holds, so reopening takes no second slot.
  SYS_atexit(PRINTFILE_close);
  g_devices[PRINT_DEV_FILELOG].flags |= 1u;
  return true;
}

int PRINTFILE_print(int, const char* text) {
  if (!g_logfile) return 0;
  size_t len = strlen(text);
  // A failed write goes straight to the debug output, since a print call could lead back into this
  // device.
  if (fwrite(text, 1, len, g_logfile) != len) host::debug_output("PRINTFILE_print: write failed.\n");
  fflush(g_logfile);
  return 0;
}

void PRINTFILE_close() {
  // The exit list may call this after an explicit close; the null handle then makes it do nothing.
  if (!g_logfile) return;
  fclose(g_logfile);
  g_logfile = nullptr;
  g_devices[PRINT_DEV_FILELOG].flags &= ~1u;
}
