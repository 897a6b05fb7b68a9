// The exit list, orderly exit and the fatal-error path.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/os/clock.h"
#include "platform/core/sys.h"

namespace {
SYS_EXITFN g_exitlist[SYS_EXIT_SLOTS];
const char* g_sourceFile = nullptr;
int g_sourceLine = 0;
SYS_FATALHOOK g_fatalhook = nullptr;
bool g_breakflag = false;
constexpr int kErrorBufferSize = 512;

[[noreturn]] void fatal_message(const char* message) {
  if (g_fatalhook) {
    g_fatalhook(message);
    // A fatal hook must not return; end the process all the same if it does.
  }
  PRINT_printf(PRINT_CH_ALERT, "ERROR: %s", message);
  if (g_sourceFile) PRINT_printf(PRINT_CH_ALERT, "FILE %s LINE %d\n", g_sourceFile, g_sourceLine);
  fflush(stdout);
  SYS_exitcode(SYS_ERROR_EXITCODE);
}
}  // namespace

void SYS_atexit(SYS_EXITFN callback) {
  if (!callback) return;
  for (SYS_EXITFN fn : g_exitlist)
    if (fn == callback) return;
  for (SYS_EXITFN& fn : g_exitlist) {
    if (!fn) {
      fn = callback;
      return;
    }
  }
}

void SYS_removeexit(SYS_EXITFN callback) {
  for (SYS_EXITFN& fn : g_exitlist) {
    if (fn == callback) {
      fn = nullptr;
      return;
    }
  }
}

void SYS_runexit() {
  for (int i = SYS_EXIT_SLOTS - 1; i >= 0; --i) {
    SYS_EXITFN fn = g_exitlist[i];
    g_exitlist[i] = nullptr;
    if (fn) fn();
  }
}

void SYS_exit() { SYS_exitcode(0); }

void SYS_exitcode(int code) {
  SYS_runexit();
  fflush(stdout);
  exit(code);
}

// Formats a fatal message into the error buffer; a longer message is cut rather than overrun, and a
// null format gives an empty message.
#define SYS_FORMAT_MESSAGE(message, format)            \
  char message[kErrorBufferSize];                      \
  message[0] = 0;                                      \
  if (format) {                                        \
    va_list args;                                      \
    va_start(args, format);                            \
    vsnprintf(message, sizeof message, format, args);  \
    va_end(args);                                      \
  }

void SYS_error(const char* format, ...) {
  SYS_FORMAT_MESSAGE(message, format);
  fatal_message(message);
}

void SYS_errorexit(const char* format, ...) {
  SYS_FORMAT_MESSAGE(message, format);
  fatal_message(message);
}

void SYS_errorf(const char* format, ...) {
  SYS_FORMAT_MESSAGE(message, format);
  SYS_error("%s", message);
}

void SYS_setsourcepos(const char* file, int line) {
  g_sourceFile = file;
  g_sourceLine = line;
}

SYS_FATALHOOK SYS_setfatalhook(SYS_FATALHOOK hook) {
  SYS_FATALHOOK old = g_fatalhook;
  g_fatalhook = hook;
  return old;
}

void SYS_break() {
  if (g_breakflag) host::debug_break();
}

bool SYS_isdebugger() { return host::debugger_present(); }

const char* SYS_displaypath(const char* path) {
  if (!path) return "(none)";
  // A few buffers in turn, so that one message may show several paths.
  static thread_local char buffers[4][512];
  static thread_local int next = 0;
  char* out = buffers[next];
  next = (next + 1) % 4;
  size_t n = 0;
  for (; path[n] && n + 1 < sizeof buffers[0]; ++n) out[n] = path[n] == '\\' ? '/' : path[n];
  out[n] = 0;
  return out;
}

const char* SYS_filename(const char* path) {
  if (!path) return path;
  const char* last = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == ':' || *p == '\\') last = p + 1;
  return last;
}
