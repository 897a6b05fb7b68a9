// The records that the device readers fill and the input system queues: the 332-byte device record
// (a pad, keyboard or mouse record and its kind) and the 352-byte logical input frame of one pad for one
// game frame. Both layouts are byte-exact: the frames travel between machines in the 'inpt' packets.
#pragma once

#include <cstddef>
#include <cstdint>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "records and packets are little-endian");

constexpr int INPUT_CONTROLS = 28;   // logical pad controls
constexpr int INPUT_KEYS = 65;       // key indices of the keyboard text mapping
constexpr int INPUT_SLOTS = 10;      // device slots (pads) per machine
constexpr int INPUT_MACHINES = 4;
constexpr int INPUT_POSITIONS = INPUT_SLOTS * INPUT_MACHINES;  // pad positions, machine * 10 + pad
constexpr int INPUT_QUEUE_FRAMES = 25;

// Record kinds. Kinds 3..9 count as pads where pads are tested; any kind outside 1..9 reads as a
// keyboard record.
enum : int32_t { RECORD_NONE = -1, RECORD_KEYBOARD = 0, RECORD_PAD = 1, RECORD_MOUSE = 2 };

inline bool RecordIsPadKind(int32_t kind) { return kind >= 1 && kind <= 9; }

#pragma pack(push, 1)
struct PadRecord {
  uint8_t kinds[INPUT_CONTROLS];   // the mapping kind that produced each control
  uint8_t values[INPUT_CONTROLS];  // 0..255 per control
  uint8_t connected;
};
static_assert(sizeof(PadRecord) == 57, "pad record");

struct KeyboardRecord {
  int32_t chars[INPUT_KEYS];     // character of each pressed key
  uint8_t pressed[INPUT_KEYS];   // 1 per pressed key index
  uint8_t connected;
  uint8_t spare[2];
};
static_assert(sizeof(KeyboardRecord) == 328, "keyboard record");

struct MouseRecord {
  int32_t x, y;
  uint8_t left, right, middle;
  uint8_t connected;
};
static_assert(sizeof(MouseRecord) == 12, "mouse record");

#pragma pack(pop)

// The 328 record bytes: a pad, keyboard or mouse record as the kind says.
union RecordBytes {
  uint8_t bytes[328];
  PadRecord pad;
  KeyboardRecord keyboard;
  MouseRecord mouse;
};
static_assert(sizeof(RecordBytes) == 328, "record bytes");

struct DeviceRecord {
  RecordBytes r;
  int32_t kind;

  void Clear(int32_t newKind);
};
static_assert(sizeof(DeviceRecord) == 332, "device record");

// One pad's input for one game frame.
struct LogicalInput {
  RecordBytes r;
  int32_t kind;        // record kind; -1 in a newly made frame
  int32_t pad;         // 0..9
  int32_t machine;     // 0..3
  int32_t extra;       // camera heading (low ten bits go to the match controller)
  int32_t checkWord;   // equal frames carry equal check words on every machine
  int32_t frameNumber;

  void Clear();
  // The connected byte of whichever record the kind selects (kinds 3..9 have none and count as connected).
  bool Connected() const;
};
static_assert(sizeof(LogicalInput) == 352, "logical input frame");
static_assert(offsetof(LogicalInput, kind) == 328 && offsetof(LogicalInput, frameNumber) == 348, "frame layout");
