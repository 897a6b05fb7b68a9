// How the code reads tunables. The tunables database sits above this library, so it installs a reader
// over itself (SHELL_setTunableReader) when its global instance is made; until one is installed every
// key reads as absent. Keys are read through the typed declarations of foundation/system/tunable.h.
#pragma once

#include <cstdint>

class TunableReader {
 public:
  // Each answers whether the key exists and, when it does, stores its value in *out: an int entry's
  // number (a float entry's bit pattern), any number as a float, a string entry's text (null for an
  // entry of another type). A number of another type gives 0.
  virtual bool ReadInt(const char* key, int32_t* out) = 0;
  virtual bool ReadFloat(const char* key, float* out) = 0;
  virtual bool ReadString(const char* key, const char** out) = 0;
  virtual ~TunableReader() = default;
};

// Installing a reader counts as a change of every key. Installing null puts the base reader back.
void SHELL_setTunableReader(TunableReader* reader);
// The reader in force: the one installed, else the base reader (null before there is one).
TunableReader* SHELL_tunableReader();
// The base reader is the global tunables store's own, set once when the store is made. It answers
// whenever no other reader is installed, so a reader installed for a while (a test's settings, a
// tool's) hands the keys back to the store when it is taken away, even when the store was made while
// it was in place.
void SHELL_setBaseTunableReader(TunableReader* reader);

// The change count: the store moves it on every write, so that a declaration keeps the value it read
// while the count stays the same. Written on the game thread only, like the store; read without a
// lock (<atomic> is kept out of this header: it brings back the system's SYS_exit macro).
namespace tunables_detail {
extern uint64_t g_changes;
}
inline uint64_t TUNABLES_changeCount() { return __atomic_load_n(&tunables_detail::g_changes, __ATOMIC_RELAXED); }
void TUNABLES_noteChange();
