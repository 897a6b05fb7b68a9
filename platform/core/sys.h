// Operating-system services of the platform in flat form: locks, threads, auto-reset events, the exit
// list, the fatal-error path and the debug print channels.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "host/os/threads.h"

// ---------------------------------------------------------------------------------------------------
// Locks

// A lock embedded in its owner. Recursive for the thread that holds it.
struct MUTEX {
  uint32_t tag;               // 'mutF' once destroyed; not set by MUTEX_init
  host::RecursiveLock section;
};

constexpr uint32_t MUTEX_DESTROYED_TAG = 0x6D757446u;  // 'mutF'

bool MUTEX_init(MUTEX* mutex);
void MUTEX_destroy(MUTEX* mutex);
void MUTEX_lock(MUTEX* mutex);
void MUTEX_unlock(MUTEX* mutex);

// Scoped holder for code that takes a MUTEX for a block.
class MutexLock {
 public:
  explicit MutexLock(MUTEX* m) : m_(m) { MUTEX_lock(m_); }
  ~MutexLock() { MUTEX_unlock(m_); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  MUTEX* m_;
};

// ---------------------------------------------------------------------------------------------------
// Threads

struct ThreadHandle;  // owned by the platform; released by THREAD_close / THREAD_kill

// A thread record owned by the caller. Operations that take a THREAD* also accept nullptr (the main
// thread, the one that called THREAD_init) and THREAD_SELF (the calling thread).
struct THREAD {
  uint32_t reserved;
  ThreadHandle* handle;
  uint32_t id;
};

#define THREAD_SELF (reinterpret_cast<THREAD*>(static_cast<intptr_t>(-1)))

typedef void (*THREAD_ENTRY)();
typedef void (*THREAD_ENTRYARG)(void* argument);
typedef void (*THREAD_CREATEHOOK)(int creating);

// Priority levels: 3 time critical, 2 highest, 1 above normal, 0 normal, -1 below normal, -2 lowest,
// -3 idle. Any other level means normal.
void THREAD_init();
bool THREAD_create(THREAD* thread, THREAD_ENTRY entry, int ignored, uint32_t stackSize, int priority);
bool THREAD_createarg(THREAD* thread, THREAD_ENTRYARG entry, void* argument, int ignored, uint32_t stackSize,
                      int priority);
void THREAD_kill(THREAD* thread);
void THREAD_close(THREAD* thread);
void THREAD_sleep(uint32_t milliseconds);
void THREAD_sleepticks(uint32_t ticks);
bool THREAD_iscurrent(THREAD* thread);
int THREAD_getpriority(THREAD* thread);
bool THREAD_setpriority(THREAD* thread, int level);
bool THREAD_isfinished(THREAD* thread);
bool THREAD_wait(THREAD* thread, uint32_t ticks);
[[noreturn]] void THREAD_exit();
THREAD_CREATEHOOK THREAD_setcreatehook(THREAD_CREATEHOOK hook);
// The hook in force (called with 1 before and 0 after a thread creation and around window painting).
void THREAD_callcreatehook(int creating);

// ---------------------------------------------------------------------------------------------------
// Auto-reset events

struct EventHandle;

struct EVENT {
  uint32_t reserved;
  EventHandle* handle;
};

bool EVENT_create(EVENT* event);
void EVENT_set(EVENT* event);
bool EVENT_test(EVENT* event);  // zero-time wait; resets a signalled event
void EVENT_wait(EVENT* event);
bool EVENT_waitticks(EVENT* event, uint32_t ticks);
// Wait of at most the given milliseconds; true when signalled (resets it).
bool EVENT_waitms(EVENT* event, uint32_t milliseconds);
void EVENT_close(EVENT* event);

// ---------------------------------------------------------------------------------------------------
// Exit list, exit and errors

typedef void (*SYS_EXITFN)();
typedef void (*SYS_ERRORHOOK)(const char* format, ...);

constexpr int SYS_EXIT_SLOTS = 64;

void SYS_atexit(SYS_EXITFN callback);
void SYS_removeexit(SYS_EXITFN callback);
void SYS_runexit();
// Runs the exit list and ends the process with code 0. The system's headers (pulled in by the standard
// library's atomic waits, among others) name a system-call number SYS_exit; the platform's exit takes
// the name, so that macro is dropped here.
#undef SYS_exit
[[noreturn]] void SYS_exit();
// Runs the exit list and ends the process with the given code.
[[noreturn]] void SYS_exitcode(int code);

// The fatal path: formats the message and ends the program through the exit list with a non-zero exit
// code (SYS_ERROR_EXITCODE), so that a failure is never reported as success.
constexpr int SYS_ERROR_EXITCODE = 1;
[[noreturn]] void SYS_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void SYS_errorexit(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void SYS_errorf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Source position printed by SYS_errorexit when the name is set.
void SYS_setsourcepos(const char* file, int line);
// Replaces what SYS_error calls after formatting (tests use this to observe fatal errors). The hook
// must not return; nullptr restores SYS_errorexit.
typedef void (*SYS_FATALHOOK)(const char* message);
SYS_FATALHOOK SYS_setfatalhook(SYS_FATALHOOK hook);

void SYS_break();
bool SYS_isdebugger();
const char* SYS_filename(const char* path);
// A game path as this system writes it, for messages: "data\\cmn\\ini.big" shows as "data/cmn/ini.big".
// The text lives in one of four buffers of the calling thread, reused in turn (a path of 512 bytes or
// more is cut); "(none)" for null.
const char* SYS_displaypath(const char* path);

// ---------------------------------------------------------------------------------------------------
// Debug print: 64 channels, 8 devices
//
// The console prints the progress channel (what the game is doing: its phases, the match report) on
// the standard output, and every other channel (errors, warnings, debug output) on the standard error,
// so that a script can keep the one and a user see the other.

enum {
  PRINT_CH_ALL = 0, PRINT_CH_REAL = 1, PRINT_CH_ALERT = 2, PRINT_CH_GENERAL = 3, PRINT_CH_MEMORY = 4,
  PRINT_CH_CONNECTION = 5, PRINT_CH_GRAPHICS = 6, PRINT_CH_FILE = 7, PRINT_CH_INPUT = 8,
  PRINT_CH_SYSTEM = 9, PRINT_CH_3D = 10, PRINT_CH_FONT = 11, PRINT_CH_CODEC = 12, PRINT_CH_MATH = 13,
  PRINT_CH_PROGRESS = 14,
};
enum { PRINT_DEV_NONE = 0, PRINT_DEV_CONSOLE = 1, PRINT_DEV_DEBUGGER = 2, PRINT_DEV_FILELOG = 3 };

constexpr int PRINT_CHANNELS = 64;
constexpr int PRINT_DEVICES = 8;
constexpr int PRINT_BUFFER_SIZE = 8192;

typedef int (*PRINT_DEVICEFN)(int channel, const char* text);

void PRINT_init();
void PRINT_reset();
// Every output device off, unless PRINT_DEVICE names it: for a program that runs product code millions
// of times (a fuzz harness), whose messages would only fill the disk.
void PRINT_quiet();
void PRINT_printf(int channel, const char* format, ...) __attribute__((format(printf, 2, 3)));
void PRINT_vprintf(int channel, const char* format, va_list args);
void PRINT_alert(const char* format, ...) __attribute__((format(printf, 1, 2)));
// On the progress channel, on by default like the alert channel.
void PRINT_progress(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PRINT_enablechannel(int channel, bool on);
void PRINT_enabledevice(int device, bool on);
bool PRINT_ischannelenabled(int channel);
bool PRINT_isdeviceenabled(int device);
void PRINT_setdevice(int device, const char* name, PRINT_DEVICEFN fn);
void PRINT_setchannelname(int channel, const char* name);
int PRINT_calldevice(int device, int a, const char* b);

bool PRINTFILE_open(const char* fileName);
int PRINTFILE_print(int channel, const char* text);
void PRINTFILE_close();
