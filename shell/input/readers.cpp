/*
 * Turns the platform's input state into device records, one reader type per sort of device. A Read
 * clears the record to its kind and then fills it, so an early return leaves a valid record with
 * nothing pressed. For pads, PadReader asks ReadControl for each logical control, which walks the
 * mapping entries in order and has readMapping interpret the source. For text, KeyboardTextReader
 * passes each held key through KeyToChar and the translator, and ComposeDeadKey merges a letter
 * with the accent kept from an earlier key. That accent outlives a poll. The tables at the end are
 * mapping entries in the same form.
 */
#include "shell/input/readers.h"

#include <cstring>

#include "host/input/devices.h"
#include "host/input/keys.h"
#include "platform/input/input.h"

void DeviceRecord::Clear(int32_t newKind) {
  // All 328 bytes go to zero, not just the record the kind selects, so nothing of a previous kind
  // shows through the union.
  std::memset(r.bytes, 0, sizeof(r.bytes));
  kind = newKind;
}

void LogicalInput::Clear() {
  std::memset(this, 0, sizeof(*this));
  // Has to follow the memset, which would leave kind 0, a keyboard record.
  kind = RECORD_NONE;
}

bool LogicalInput::Connected() const {
  // Kind 1 also passes RecordIsPadKind, so its connected byte must be tested first, or an absent
  // pad would count as connected.
  if (kind == RECORD_PAD) return r.pad.connected != 0;
  if (RecordIsPadKind(kind)) return true;
  if (kind == RECORD_MOUSE) return r.mouse.connected != 0;
  return r.keyboard.connected != 0;
}

void InputDeviceInfo::Clear() {
  id = 0;
  slot = 0;
  type = DEVICE_PAD;
  deadZone = 0.0f;
  std::memset(mappings, 0, sizeof(mappings));
  mappingCount = 0;
  present = false;
}

bool InputDeviceInfo::SetName(const char* text) {
  if (!text) text = "";
  const size_t n = std::strlen(text);
  // The terminator needs a byte too: 127 characters fit into the 128 bytes, 128 do not.
  if (n >= sizeof(name)) return false;
  std::memcpy(name, text, n + 1);
  return true;
}

void InputDeviceInfo::SetMapping(const DeviceMapping* entries, int count) {
  if (!entries || count < 0) count = 0;
  if (count > INPUT_MAX_MAPPINGS) count = INPUT_MAX_MAPPINGS;
  if (count) std::memcpy(mappings, entries, sizeof(DeviceMapping) * static_cast<size_t>(count));
  // Entries beyond the new count keep their old contents, so readers must stop at mappingCount.
  mappingCount = count;
}

// ---------------------------------------------------------------------------------------------------
// Pads

namespace {

// Control values run 0..255, so -1 cannot be mistaken for one.
enum { kNext = -1 };  // this mapping gives no result: go on with the next one

// The bounds are tested before the cast because converting an out-of-range double to int is
// undefined. Fractions are cut off: 128.5 gives 128.
int clampControl(double v) {
  if (v <= 0.0) return 0;
  if (v >= 255.0) return 255;
  return static_cast<int>(v);
}

// The scale divides last, so that a full deflection gives exactly 255.
int scaled(int64_t f, double range) { return clampControl(static_cast<double>(f) * 255.0 / range); }

// The default case serves axis 7; readMapping has already refused sources outside 0..7.
int32_t axisValue(const host::JoystickState& s, int32_t axis) {
  switch (axis) {
    case 0: return s.x;
    case 1: return s.y;
    case 2: return s.z;
    case 3: return s.rx;
    case 4: return s.ry;
    case 5: return s.rz;
    case 6: return s.slider[0];
    default: return s.slider[1];
  }
}

int readMapping(const host::JoystickState& s, const DeviceMapping& m, float deadZone) {
  const int32_t k = m.kind;
  const double dz = deadZone;
  if (k == 1 || k == 2) {
    if (m.source < 0 || m.source >= 32) return kNext;
    const uint8_t b = s.buttons[m.source];
    // A released button gives no result rather than 0, so a later mapping of the same control
    // still gets its turn.
    if (b == 0) return kNext;
    // Pressure bytes run 0..127; a plain button's 0x80 (or more) is a full press.
    return k == 2 ? 255 : clampControl(b * 255.0 / 127.0);
  }
  if (k >= 3 && k <= 6) {
    if (m.source < 0 || m.source >= 8) return kNext;
    const int64_t v = axisValue(s, m.source);
    // The axis is measured from its centre, 32767: kinds 3 and 5 count downwards, 4 and 6 upwards.
    const int64_t f = (k == 3 || k == 5) ? 32767 - v : v - 32767;
    // A resting or opposite axis answers 0, which is a result and ends the search. The dead zone
    // only cuts off and does not rescale: at 0.25 the threshold is 8191.75, so a deflection of
    // 8192 passes and gives 63.
    if (dz * 32767.0 >= static_cast<double>(f)) return 0;
    return scaled(f, 32767.0);
  }
  if (k >= 7 && k <= 18) {
    if (m.source < 0 || m.source >= 8) return kNext;
    const int64_t v = axisValue(s, m.source);
    if (k % 2 == 1) {
      // The wrong half gives no result, unlike kinds 3 to 6, so another mapping can use the other
      // half of the same axis for this control.
      if (v < 0 || v > 32767) return kNext;
      // This half has 32768 steps, 1 at the centre and 32768 at v = 0, so its range is one larger
      // than the upper half's and both ends still reach 255.
      const int64_t f = 32768 - v;
      if (dz * 32768.0 >= static_cast<double>(f)) return 0;
      return scaled(f, 32768.0);
    }
    if (v < 32768 || v > 65535) return kNext;
    const int64_t f = v - 32768;
    if (dz * 32767.0 >= static_cast<double>(f)) return 0;
    return scaled(f, 32767.0);
  }
  if (k >= 19 && k <= 22) {
    if (m.source < 0 || m.source >= 4) return kNext;
    const uint32_t p = s.pov[m.source];
    if (p > 31500) return 0;  // centred, or past the last quarter
    bool hit = false;
    switch (k) {
      // The four ranges meet without overlap, so each angle up to 31500 hits exactly one kind. The
      // diagonals 4500 and 13500 belong to kind 20, 22500 and 31500 to kind 19.
      case 19: hit = p >= 22500; break;
      case 20: hit = p >= 4500 && p <= 13500; break;
      case 21: hit = p < 4500; break;
      default: hit = p > 13500 && p < 22500; break;
    }
    return hit ? 255 : kNext;
  }
  // Reads no source at all: the control is held at 255 unless the dead zone is 1.0 or more.
  if (k == 23) return dz >= 1.0 ? 0 : 255;
  return kNext;
}

}  // namespace

int ReadControl(const uint8_t* joystickState, const DeviceMapping* mappings, int count, float deadZone, int control,
                int* lastKind) {
  host::JoystickState s;
  // Copied because the bytes need not be aligned for the struct; the caller must supply at least
  // sizeof(JoystickState) of them.
  std::memcpy(&s, joystickState, sizeof(s));
  int kind = 0;
  int result = 0;
  for (int i = 0; i < count; ++i) {
    const DeviceMapping& m = mappings[i];
    if (m.control != control) continue;
    // Noted before the reading, so a released button still reports its kind beside the value 0.
    kind = m.kind;
    const int v = readMapping(s, m, deadZone);
    // A 0 ends the search as well, so entry order matters: a button listed after a kind 3 axis for
    // the same control is not reached, while one listed before it is.
    if (v != kNext) {
      result = v;
      break;
    }
  }
  if (lastKind) *lastKind = kind;
  return result;
}

namespace {

bool attached(int id) {
  const intptr_t about = INPUT_getstate(id, INPUT_STATE_ABOUT);
  return about && (reinterpret_cast<const INPUT_ABOUT*>(about)->flags & INPUT_ABOUT_ATTACHED);
}

}  // namespace

void PadReader::Read(DeviceRecord* out) {
  out->Clear(RECORD_PAD);
  if (!attached(info.id)) return;
  // The answer is only tested for zero; the bytes themselves come from device->state below.
  const intptr_t state = INPUT_getstate(info.id, INPUT_STATE_READ);
  if (!state) return;
  const INPUT_DEVICE* device = INPUT_device(info.id);
  // The state is a type word followed by the joystick layout; only a joystick's state is read as one.
  if (!device || (device->type & 0xFF) != host::DEVTYPE_JOYSTICK) return;
  out->r.pad.connected = 1;
  for (int c = 0; c < INPUT_CONTROLS; ++c) {
    int kind = 0;
    out->r.pad.values[c] =
        static_cast<uint8_t>(ReadControl(device->state, info.mappings, info.mappingCount, info.deadZone, c, &kind));
    out->r.pad.kinds[c] = static_cast<uint8_t>(kind);
  }
}

void KeyboardPadReader::Read(DeviceRecord* out) {
  out->Clear(RECORD_PAD);
  if (!attached(info.id)) return;
  // Set before the keys are fetched, so an attached keyboard without key state is a connected pad
  // with nothing pressed.
  out->r.pad.connected = 1;
  const uint8_t* keys = KEYBOARD_getstate(INPUT_STATE_READ);
  if (!keys) return;
  for (int i = 0; i < info.mappingCount; ++i) {
    const DeviceMapping& m = info.mappings[i];
    if (m.source < 0 || m.source > 255 || m.control < 0 || m.control >= INPUT_CONTROLS) continue;
    // Several keys may drive one control: any of them gives 255, and the kind is that of the last
    // held entry. Released controls keep kind 0, unlike in PadReader.
    if (keys[m.source] & 0x80) {
      out->r.pad.values[m.control] = 255;
      out->r.pad.kinds[m.control] = static_cast<uint8_t>(m.kind);
    }
  }
}

// ---------------------------------------------------------------------------------------------------
// Keyboard text

namespace {

// Answers only 0 or 1, so no accent becomes pending until SetTranslator installs a function that
// can answer 2 or more.
int defaultTranslate(uint8_t virtualKey, uint8_t scanCode, const uint8_t keyState[256], uint32_t out[8]) {
  (void)virtualKey;
  const uint32_t c = host::key_to_char(scanCode, keyState);
  if (!c) return 0;
  out[0] = c;
  return 1;
}

}  // namespace

KeyboardTextReader::KeyboardTextReader() : translate_(defaultTranslate) {}

int32_t KeyboardTextReader::KeyToChar(uint8_t scanCode, uint8_t virtualKey, const uint8_t keyState[256]) {
  // These keys return before the translator runs, so pressing one between an accent and its letter
  // leaves the accent pending.
  if (scanCode == 42 || scanCode == 54 || (scanCode >= 58 && scanCode <= 68) || (scanCode >= 87 && scanCode <= 102))
    return 0;
  uint32_t buffer[8] = {};
  const int n = translate_(virtualKey, scanCode, keyState, buffer);
  if (n >= 2) {
    // The accent key itself types nothing, and a second accent replaces the first.
    pendingAccent_ = buffer[0];
    return 0;
  }
  if (n != 1) return 0;
  if (!pendingAccent_) return static_cast<int32_t>(buffer[0]);
  const uint32_t c = ComposeDeadKey(buffer[0], pendingAccent_);
  // The accent is spent even when the letter has no such form. With 0x00B4 pending, 'e' gives
  // 0x00E9 and the next 'e' is plain.
  pendingAccent_ = 0;
  return static_cast<int32_t>(c);
}

void KeyboardTextReader::Read(DeviceRecord* out) {
  out->Clear(RECORD_KEYBOARD);
  if (!attached(info.id)) return;
  KeyboardRecord& k = out->r.keyboard;
  k.connected = 1;
  uint8_t state[256];
  host::input_backend()->GetKeyboardVkState(state);
  for (int i = 0; i < info.mappingCount; ++i) {
    const DeviceMapping& m = info.mappings[i];
    if (m.source < 0 || m.source > 255 || m.control < 0 || m.control >= INPUT_KEYS) continue;
    // The mapping holds scan codes but the state is indexed by virtual key; 0 means the code has
    // none.
    const uint8_t vk = host::vk_lookup_scancode(static_cast<uint8_t>(m.source));
    if (!vk || !(state[vk] & 0x80)) continue;
    k.pressed[m.control] = 1;
    k.chars[m.control] = KeyToChar(static_cast<uint8_t>(m.source), vk, state);
  }
}

void MouseReader::Read(DeviceRecord* out) {
  out->Clear(RECORD_MOUSE);
  const MOUSE_STATE* s = reinterpret_cast<const MOUSE_STATE*>(MOUSE_getstate(INPUT_STATE_READ));
  MouseRecord& m = out->r.mouse;
  // The mouse counts as connected even without a state; position and buttons then stay 0.
  m.connected = 1;
  if (!s) return;
  m.x = s->x;
  m.y = s->y;
  m.left = s->buttons[0];
  m.right = s->buttons[1];
  m.middle = s->buttons[2];
}

// ---------------------------------------------------------------------------------------------------
// Dead keys

namespace {

// Each string must hold 26 single UTF-16 units in alphabet order, with the plain letter where no
// accented form is listed, because ComposeDeadKey indexes it by letter.
struct AccentRow {
  uint32_t accent;
  const char16_t* lower;
  const char16_t* upper;
};

const AccentRow kAccents[] = {
    {0x0060, u"àbcdèfghìjklmnòpqrstùvwxyz", u"ÀBCDÈFGHÌJKLMNÒPQRSTÙVWXYZ"},
    {0x00B4, u"ábćdéfghíjkĺmńópqŕśtúvwxýź", u"ÁBĆDÉFGHÍJKĹMŃÓPQŔŚTÚVWXYŹ"},
    {0x005E, u"âbĉdêfĝĥîĵklmnôpqrŝtûvŵxŷz", u"ÂBĈDÊFĜĤÎĴKLMNÔPQRŜTÛVŴXŶZ"},
    {0x007E, u"ãbcdefghijklmñõpqrstũvwxyz", u"ÃBCDEFGHĨJKLMÑÕPQRSTŨVWXYZ"},
    {0x00A8, u"äbcdëfghïjklmnöpqrstüvwxyz", u"ÄBCDËFGHÏJKLMNÖPQRSTÜVWXŸZ"},
    {0x00B0, u"åbcdefghijklmnopqrstůvwxyz", u"ÅBCDEFGHIJKLMNOPQRSTŮVWXYZ"},
    {0x00AF, u"ābcđēfgħījklmnōpqrsŧūvwxyz", u"ĀBCĐĒFGĦĪJKLMNŌPQRSŦŪVWXYZ"},
    {0x02D8, u"ăbcdĕfğhĭjklmnŏpqrstŭvwxyz", u"ĂBCDĔFĞHĬJKLMNOPQRSTUVWXYZ"},
    {0x02C7, u"abčděfghǐjklmňǒpqřštǔvwxyž", u"ABČĎĚFGHIJKLMŇǑPQŘŠŤǓVWXYŽ"},
    {0x02DB, u"ąbcdęfghijklmnopqrstųvwxyz", u"ĄBCDĘFGHĮJKLMNOPQRSTŲVWXYZ"},
    {0x00B8, u"abcdefghijķļmņopqŗşţuvwxyz", u"ABCDEFĢHIJĶĻMŅOPQŖŞŢUVWXYZ"},
};

}  // namespace

// Any pair without an entry returns the character unchanged. For 'e' with 0x00B4 the index is 4,
// which picks é from the second row.
uint32_t ComposeDeadKey(uint32_t c, uint32_t accent) {
  const bool lower = c >= 'a' && c <= 'z';
  const bool upper = c >= 'A' && c <= 'Z';
  if (lower || upper) {
    for (const AccentRow& row : kAccents)
      if (row.accent == accent) return lower ? row.lower[c - 'a'] : row.upper[c - 'A'];
    return c;
  }
  if (c == 0x00C6 || c == 0x00D8 || c == 0x00E6 || c == 0x00F8) {
    if (accent != 0x00B4) return c;
    switch (c) {
      case 0x00C6: return 0x01FC;  // Ǽ
      case 0x00D8: return 0x01FE;  // Ǿ
      case 0x00E6: return 0x01FD;  // ǽ
      default: return 0x01FF;      // ǿ
    }
  }
  if (c >= 0x0370 && c <= 0x03FF) {
    if (accent == 0x0384) {
      switch (c) {
        case 0x03B1: return 0x03AC;  // α ά
        case 0x03B5: return 0x03AD;  // ε έ
        case 0x03B7: return 0x03AE;  // η ή
        case 0x03B9: return 0x03AF;  // ι ί
        case 0x03BF: return 0x03CC;  // ο ό
        case 0x03C5: return 0x03CD;  // υ ύ
        case 0x03C9: return 0x03CE;  // ω ώ
        default: return c;
      }
    }
    // This accent combines only with the two letters below; other Greek letters pass through.
    if (accent == 0x0385) {
      if (c == 0x03B9) return 0x0390;  // ΐ
      if (c == 0x03C5) return 0x03B0;  // ΰ
    }
    return c;
  }
  return c;
}

// ---------------------------------------------------------------------------------------------------
// Fixed mappings

namespace {
constexpr DeviceMapping K(int scan, int key) { return DeviceMapping{scan, key, 2}; }
}  // namespace

// There are 66 entries for 65 key indices because scan codes 42 and 54 both drive key 54.
const DeviceMapping INPUT_keyboardTextMapping[66] = {
    K(30, 0),  K(48, 1),  K(46, 2),  K(32, 3),  K(18, 4),  K(33, 5),  K(34, 6),  K(35, 7),  K(23, 8),
    K(36, 9),  K(37, 10), K(38, 11), K(50, 12), K(49, 13), K(24, 14), K(25, 15), K(16, 16), K(19, 17),
    K(31, 18), K(20, 19), K(22, 20), K(47, 21), K(17, 22), K(45, 23), K(21, 24), K(44, 25), K(11, 26),
    K(2, 27),  K(3, 28),  K(4, 29),  K(5, 30),  K(6, 31),  K(7, 32),  K(8, 33),  K(9, 34),  K(10, 35),
    K(59, 36), K(60, 37), K(61, 38), K(62, 39), K(63, 40), K(64, 41), K(65, 42), K(66, 43), K(67, 44),
    K(68, 45), K(87, 46), K(88, 47), K(1, 48),  K(57, 49), K(52, 50), K(51, 51), K(14, 52), K(28, 53),
    K(42, 54), K(54, 54), K(39, 55), K(58, 56), K(12, 57), K(40, 58), K(43, 59), K(13, 60), K(26, 61),
    K(27, 62), K(41, 63), K(53, 64),
};

// Sources 1 and 2 are crossed: source 1 drives control 2 and source 2 drives control 1.
const DeviceMapping INPUT_mouseMapping[3] = {{0, 0, 2}, {1, 2, 2}, {2, 1, 2}};
