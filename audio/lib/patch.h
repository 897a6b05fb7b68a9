// Sound modules and their patches. Not for callers outside audio/lib.
//
// A module image is {header, patch definitions, patch code, instance templates} (the resident part),
// optionally followed by up to two sample banks; its call-fixup, address-fixup and binding tables may
// lie anywhere in the image as handed in.
//
// Patch code is a program of our own instruction form, interpreted once per patch tick over the
// instance's working area: 16-byte instructions {8-bit op, 3 bytes unused, three 32-bit operands}:
//   0 END                        stop this tick
//   1 CALL  function, state, out calls module function `function` (a call-fixup place: the table index
//                                in the image, marked linked at load) with its state record at working
//                                offset `state`, and stores the result at offset `out` (0xFFFFFFFF: none)
//   2 MOVE  from, to             copies a 32-bit word of the working area
//   3 SET   to, value            stores a constant
// Pointers that the tools would make absolute (choice lists, weight records, lookup tables) stay 32-bit
// offsets from the module's base, listed in the address-fixup table and checked at load; a delay
// line's ring is an offset from the instance start. A registry handle place holds the 1-based index of
// the module's resolved handle in its first word. Every state field is read through a bounded view of
// the working area, so a damaged record reads zeros instead of memory beside it.
//
// Working area, from its start: when the definition watches its trigger, 16 bytes (subscriber place) and
// the released flag; then each variable binding {handle 8, subscriber place 16, value}; when it copies
// parameters, {subscriber place 16, 8-bit count, 3 unused, words}; then each event binding {handle 8,
// subscriber place 16, 8-bit count, 8-bit received flag, 2 unused, words}. The instance header at the
// definition's header offset is {definition number, unused, unused, stop flag}.
#pragma once

#include <cstdint>

#include "audio/lib/voks.h"

namespace snd {

constexpr int MODULE_FUNCTIONS = 52;
constexpr uint32_t CALL_LINKED = 0x4C000000u;  // marks a fixed-up function word

struct Module;
struct PatchDef;
struct Instance;

// A bounded view of an instance's working area at a state record.
struct StateView {
  uint8_t* area;
  uint32_t size;
  uint32_t at;

  bool ok(uint32_t off, uint32_t n) const { return uint64_t(at) + off + n <= size; }
  uint8_t u8(uint32_t off) const { return ok(off, 1) ? area[at + off] : 0; }
  uint16_t u16(uint32_t off) const;
  int32_t i32(uint32_t off) const;
  float f32(uint32_t off) const;
  void set8(uint32_t off, uint8_t v) const {
    if (ok(off, 1)) area[at + off] = v;
  }
  void set16(uint32_t off, uint16_t v) const;
  void set32(uint32_t off, int32_t v) const;
  void setf(uint32_t off, float v) const;
  StateView sub(uint32_t off) const { return {area, size, at + off}; }
};

// The module base's read-only data at a module-relative offset; null when `need` bytes do not fit.
const uint8_t* module_data(const Instance& inst, uint32_t offset, uint32_t need);
Module* instance_module(const Instance& inst);
int module_bankslot(const Module* m, int which);
const char* module_name(const Module* m);
uint32_t module_tag(const Module* m);

// Sound-player kinds: start returns a handle or a negative code; update 0 once the sound has ended.
struct PlayerKind {
  int (*start)(Instance& inst, StateView player, const uint8_t* choice);
  void (*stop)(Instance& inst, StateView player);
  void (*release)(Instance& inst, StateView player);
  void (*resume)(Instance& inst, StateView player);
  int (*update)(Instance& inst, StateView player);
};
void patch_setkind(int kind, const PlayerKind* ops);

// Sound-player state layout (offsets from the player's state record).
enum : uint32_t {
  PLAYER_MODULE = 0,
  PLAYER_CHOICES = 4,
  PLAYER_HANDLE = 8,
  PLAYER_STATE = 12,
  PLAYER_PREVIOUS = 13,
  PLAYER_PARAMS = 14,
  PLAYER_REPORT = 15,
  PLAYER_KIND = 16,
  PLAYER_CHOICE = 20,
  PLAYER_REQUEST = 24,
  PLAYER_PARAM0 = 28,  // 12 bytes each: {8-bit target, 3 unused, last applied, value}
};
inline uint32_t player_outputs(const StateView& p) { return PLAYER_PARAM0 + 12u * p.u8(PLAYER_PARAMS); }

// Patch ticks: run every live instance's program once. Deferred while the stream players' service
// runs on the game thread, then run once per tick that fell due.
void patch_tick(void* user);
void patch_defer(bool on);
float patch_period();

// A stream-player parameter (0 to 8) of a stream channel, from module functions 40 to 48.
int stream_playerparam(int channel, int index, int value);
// Active requests of a stream channel (0 for a closed one).
int stream_activecount(int channel);

// Module functions, by index, on a state record.
int32_t module_function(Instance& inst, int index, const StateView& state);

}  // namespace snd
