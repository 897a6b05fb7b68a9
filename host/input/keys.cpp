/*
 * Translates between keyboard scancodes, SDL scancodes, virtual keys and characters, all from one
 * constant table. Two byte indexes built from that table at compile time turn a scancode or an SDL
 * scancode straight into a row, and the public functions read the column they need. A key without
 * a row gives 0 in every direction. Nothing here keeps state: Num Lock, Shift, Control and Caps
 * Lock are passed in by the caller.
 */
#include "host/input/keys.h"

#include <SDL2/SDL_scancode.h>

namespace host {
namespace {

// One key in all its numberings. Where two keys share a base code, the second has the high bit
// set: Return is 0x1C and keypad Enter 0x9C, left Control 0x1D and right Control 0x9D. Functions
// below use that bit to turn such keys away.
struct KeyRow {
  uint8_t scan;
  uint8_t sdl;   // SDL scancode (all used ones are below 256)
  uint8_t vk;    // virtual key of the key event
  char plain;    // character without shift (0: none)
  char shifted;  // character with shift
};

// One row per key the game knows. Numpad digits carry their navigation virtual key; the numpad
// virtual key is chosen at run time from the Num Lock state.
constexpr KeyRow kKeys[] = {
    {0x01, SDL_SCANCODE_ESCAPE, VK_ESCAPE, 0x1B, 0x1B},
    {0x02, SDL_SCANCODE_1, '1', '1', '!'},
    {0x03, SDL_SCANCODE_2, '2', '2', '@'},
    {0x04, SDL_SCANCODE_3, '3', '3', '#'},
    {0x05, SDL_SCANCODE_4, '4', '4', '$'},
    {0x06, SDL_SCANCODE_5, '5', '5', '%'},
    {0x07, SDL_SCANCODE_6, '6', '6', '^'},
    {0x08, SDL_SCANCODE_7, '7', '7', '&'},
    {0x09, SDL_SCANCODE_8, '8', '8', '*'},
    {0x0A, SDL_SCANCODE_9, '9', '9', '('},
    {0x0B, SDL_SCANCODE_0, '0', '0', ')'},
    {0x0C, SDL_SCANCODE_MINUS, 0xBD, '-', '_'},
    {0x0D, SDL_SCANCODE_EQUALS, 0xBB, '=', '+'},
    {0x0E, SDL_SCANCODE_BACKSPACE, VK_BACK, 0x08, 0x08},
    {0x0F, SDL_SCANCODE_TAB, VK_TAB, 0x09, 0x09},
    {0x10, SDL_SCANCODE_Q, 'Q', 'q', 'Q'},
    {0x11, SDL_SCANCODE_W, 'W', 'w', 'W'},
    {0x12, SDL_SCANCODE_E, 'E', 'e', 'E'},
    {0x13, SDL_SCANCODE_R, 'R', 'r', 'R'},
    {0x14, SDL_SCANCODE_T, 'T', 't', 'T'},
    {0x15, SDL_SCANCODE_Y, 'Y', 'y', 'Y'},
    {0x16, SDL_SCANCODE_U, 'U', 'u', 'U'},
    {0x17, SDL_SCANCODE_I, 'I', 'i', 'I'},
    {0x18, SDL_SCANCODE_O, 'O', 'o', 'O'},
    {0x19, SDL_SCANCODE_P, 'P', 'p', 'P'},
    {0x1A, SDL_SCANCODE_LEFTBRACKET, 0xDB, '[', '{'},
    {0x1B, SDL_SCANCODE_RIGHTBRACKET, 0xDD, ']', '}'},
    {0x1C, SDL_SCANCODE_RETURN, VK_RETURN, 0x0D, 0x0D},
    {0x1D, SDL_SCANCODE_LCTRL, VK_CONTROL, 0, 0},
    {0x1E, SDL_SCANCODE_A, 'A', 'a', 'A'},
    {0x1F, SDL_SCANCODE_S, 'S', 's', 'S'},
    {0x20, SDL_SCANCODE_D, 'D', 'd', 'D'},
    {0x21, SDL_SCANCODE_F, 'F', 'f', 'F'},
    {0x22, SDL_SCANCODE_G, 'G', 'g', 'G'},
    {0x23, SDL_SCANCODE_H, 'H', 'h', 'H'},
    {0x24, SDL_SCANCODE_J, 'J', 'j', 'J'},
    {0x25, SDL_SCANCODE_K, 'K', 'k', 'K'},
    {0x26, SDL_SCANCODE_L, 'L', 'l', 'L'},
    {0x27, SDL_SCANCODE_SEMICOLON, 0xBA, ';', ':'},
    {0x28, SDL_SCANCODE_APOSTROPHE, 0xDE, '\'', '"'},
    {0x29, SDL_SCANCODE_GRAVE, 0xC0, '`', '~'},
    {0x2A, SDL_SCANCODE_LSHIFT, VK_SHIFT, 0, 0},
    {0x2B, SDL_SCANCODE_BACKSLASH, 0xDC, '\\', '|'},
    {0x2C, SDL_SCANCODE_Z, 'Z', 'z', 'Z'},
    {0x2D, SDL_SCANCODE_X, 'X', 'x', 'X'},
    {0x2E, SDL_SCANCODE_C, 'C', 'c', 'C'},
    {0x2F, SDL_SCANCODE_V, 'V', 'v', 'V'},
    {0x30, SDL_SCANCODE_B, 'B', 'b', 'B'},
    {0x31, SDL_SCANCODE_N, 'N', 'n', 'N'},
    {0x32, SDL_SCANCODE_M, 'M', 'm', 'M'},
    {0x33, SDL_SCANCODE_COMMA, 0xBC, ',', '<'},
    {0x34, SDL_SCANCODE_PERIOD, 0xBE, '.', '>'},
    {0x35, SDL_SCANCODE_SLASH, 0xBF, '/', '?'},
    {0x36, SDL_SCANCODE_RSHIFT, VK_SHIFT, 0, 0},
    {0x37, SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY, '*', '*'},
    {0x38, SDL_SCANCODE_LALT, VK_MENU, 0, 0},
    {0x39, SDL_SCANCODE_SPACE, VK_SPACE, ' ', ' '},
    {0x3A, SDL_SCANCODE_CAPSLOCK, VK_CAPITAL, 0, 0},
    {0x3B, SDL_SCANCODE_F1, 0x70, 0, 0},
    {0x3C, SDL_SCANCODE_F2, 0x71, 0, 0},
    {0x3D, SDL_SCANCODE_F3, 0x72, 0, 0},
    {0x3E, SDL_SCANCODE_F4, 0x73, 0, 0},
    {0x3F, SDL_SCANCODE_F5, 0x74, 0, 0},
    {0x40, SDL_SCANCODE_F6, 0x75, 0, 0},
    {0x41, SDL_SCANCODE_F7, 0x76, 0, 0},
    {0x42, SDL_SCANCODE_F8, 0x77, 0, 0},
    {0x43, SDL_SCANCODE_F9, 0x78, 0, 0},
    {0x44, SDL_SCANCODE_F10, 0x79, 0, 0},
    {0x45, SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK, 0, 0},
    {0x46, SDL_SCANCODE_SCROLLLOCK, VK_SCROLL, 0, 0},
    {0x47, SDL_SCANCODE_KP_7, VK_HOME, 0, 0},
    {0x48, SDL_SCANCODE_KP_8, VK_UP, 0, 0},
    {0x49, SDL_SCANCODE_KP_9, VK_PRIOR, 0, 0},
    {0x4A, SDL_SCANCODE_KP_MINUS, VK_SUBTRACT, '-', '-'},
    {0x4B, SDL_SCANCODE_KP_4, VK_LEFT, 0, 0},
    {0x4C, SDL_SCANCODE_KP_5, 0x0C, 0, 0},
    {0x4D, SDL_SCANCODE_KP_6, VK_RIGHT, 0, 0},
    {0x4E, SDL_SCANCODE_KP_PLUS, VK_ADD, '+', '+'},
    {0x4F, SDL_SCANCODE_KP_1, VK_END, 0, 0},
    {0x50, SDL_SCANCODE_KP_2, VK_DOWN, 0, 0},
    {0x51, SDL_SCANCODE_KP_3, VK_NEXT, 0, 0},
    {0x52, SDL_SCANCODE_KP_0, VK_INSERT, 0, 0},
    {0x53, SDL_SCANCODE_KP_PERIOD, VK_DELETE, 0, 0},
    {0x56, SDL_SCANCODE_NONUSBACKSLASH, 0xE2, '\\', '|'},
    {0x57, SDL_SCANCODE_F11, VK_F11, 0, 0},
    {0x58, SDL_SCANCODE_F12, VK_F12, 0, 0},
    {0x64, SDL_SCANCODE_F13, 0x7C, 0, 0},
    {0x65, SDL_SCANCODE_F14, 0x7D, 0, 0},
    {0x66, SDL_SCANCODE_F15, 0x7E, 0, 0},
    {0x9C, SDL_SCANCODE_KP_ENTER, VK_RETURN, 0, 0},
    {0x9D, SDL_SCANCODE_RCTRL, VK_CONTROL, 0, 0},
    {0xB5, SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE, 0, 0},
    {0xB7, SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT, 0, 0},
    {0xB8, SDL_SCANCODE_RALT, VK_MENU, 0, 0},
    {0xC5, SDL_SCANCODE_PAUSE, VK_PAUSE, 0, 0},
    {0xC7, SDL_SCANCODE_HOME, VK_HOME, 0, 0},
    {0xC8, SDL_SCANCODE_UP, VK_UP, 0, 0},
    {0xC9, SDL_SCANCODE_PAGEUP, VK_PRIOR, 0, 0},
    {0xCB, SDL_SCANCODE_LEFT, VK_LEFT, 0, 0},
    {0xCD, SDL_SCANCODE_RIGHT, VK_RIGHT, 0, 0},
    {0xCF, SDL_SCANCODE_END, VK_END, 0, 0},
    {0xD0, SDL_SCANCODE_DOWN, VK_DOWN, 0, 0},
    {0xD1, SDL_SCANCODE_PAGEDOWN, VK_NEXT, 0, 0},
    {0xD2, SDL_SCANCODE_INSERT, VK_INSERT, 0, 0},
    {0xD3, SDL_SCANCODE_DELETE, VK_DELETE, 0, 0},
    {0xDB, SDL_SCANCODE_LGUI, VK_LWIN, 0, 0},
    {0xDC, SDL_SCANCODE_RGUI, VK_RWIN, 0, 0},
    {0xDD, SDL_SCANCODE_APPLICATION, VK_APPS, 0, 0},
};

constexpr size_t kKeyCount = sizeof kKeys / sizeof kKeys[0];
// Indexes store the row number plus one with 0 kept for "none", so the last row's value must still
// fit in a byte.
static_assert(kKeyCount < 255, "key rows are indexed by a byte");

// Row index + 1 of the first row for each scancode and each SDL scancode (0: none). The readers look
// keys up for every mapping on every poll, so the search is done once here.
struct KeyIndex {
  uint8_t byScan[256];
  uint8_t bySdl[256];
};

constexpr KeyIndex makeKeyIndex() {
  // Zero filling matters: codes that no row mentions stay 0 and read as unknown.
  KeyIndex x{};
  // Runs from the last row to the first so that, if two rows shared a code, the earlier one would
  // be written last and win. The test happens before the decrement, so the unsigned counter
  // handles row 0 and then stops.
  for (size_t i = kKeyCount; i-- > 0;) {
    // For example Escape is row 0 with scancode 0x01, so byScan[0x01] becomes 1 and a lookup
    // subtracts one to reach row 0.
    x.byScan[kKeys[i].scan] = static_cast<uint8_t>(i + 1);
    x.bySdl[kKeys[i].sdl] = static_cast<uint8_t>(i + 1);
  }
  return x;
}

constexpr KeyIndex kKeyIndex = makeKeyIndex();

const KeyRow* row_of_scan(uint8_t scan) {
  // A byte argument cannot run past the 256 entries, so no range check is needed here.
  const uint8_t i = kKeyIndex.byScan[scan];
  return i ? &kKeys[i - 1] : nullptr;
}

}  // namespace

uint8_t scancode_from_sdl(int sdlScancode) {
  // The argument is an int and SDL's numbering goes beyond 255, so it must be checked before it
  // indexes the table. SDL uses 0 for an unknown key, which also gives 0 here.
  if (sdlScancode <= 0 || sdlScancode > 255) return 0;
  const uint8_t i = kKeyIndex.bySdl[sdlScancode];
  return i ? kKeys[i - 1].scan : 0;
}

int sdl_from_scancode(uint8_t scan) {
  const KeyRow* r = row_of_scan(scan);
  // A result of 0 is SDL's own unknown scancode, so callers can test for it.
  return r ? r->sdl : 0;
}

uint8_t vk_from_scancode(uint8_t scan, bool numLock) {
  const KeyRow* r = row_of_scan(scan);
  if (!r) return 0;
  // The table holds the navigation meaning of the keypad digits and decimal point, and Num Lock
  // swaps in the numeric one: 0x47 gives VK_NUMPAD7 with it on and VK_HOME with it off. The
  // separate Home key, 0xC7, is not listed and stays VK_HOME either way.
  if (numLock) {
    switch (scan) {
      case 0x47: return VK_NUMPAD7;
      case 0x48: return VK_NUMPAD8;
      case 0x49: return VK_NUMPAD9;
      case 0x4B: return VK_NUMPAD4;
      case 0x4C: return VK_NUMPAD5;
      case 0x4D: return VK_NUMPAD6;
      case 0x4F: return VK_NUMPAD1;
      case 0x50: return VK_NUMPAD2;
      case 0x51: return VK_NUMPAD3;
      case 0x52: return VK_NUMPAD0;
      case 0x53: return VK_DECIMAL;
      // Keypad keys such as plus and minus mean the same in both states, so they take the table's
      // value below.
      default: break;
    }
  }
  return r->vk;
}

uint8_t vk_lookup_scancode(uint8_t scan) {
  // Codes with the high bit set have no answer here, though vk_from_scancode knows them: 0x1C
  // gives VK_RETURN, 0x9C gives 0. Num Lock plays no part, so keypad digits come back as
  // navigation keys.
  if (scan & 0x80) return 0;
  const KeyRow* r = row_of_scan(scan);
  return r ? r->vk : 0;
}

uint32_t key_to_char(uint8_t scan, const uint8_t vkState[256]) {
  if (scan & 0x80) return 0;
  const KeyRow* r = row_of_scan(scan);
  // Keys without a character end here. That includes the keypad digits, whose rows hold none, so
  // they give 0 whatever Num Lock says.
  if (!r || r->plain == 0) return 0;
  // The high bit means held down. The general and the left and right entries are combined, so it
  // is enough for the caller to have filled in one of them.
  const bool shift = (vkState[VK_SHIFT] | vkState[VK_LSHIFT] | vkState[VK_RSHIFT]) & 0x80;
  const bool control = (vkState[VK_CONTROL] | vkState[VK_LCONTROL] | vkState[VK_RCONTROL]) & 0x80;
  // Caps Lock is read from bit 0, the toggle, and not from the high bit, which only tells whether
  // the key is being pressed.
  const bool caps = vkState[VK_CAPITAL] & 1;
  const bool letter = r->plain >= 'a' && r->plain <= 'z';
  // Control turns letters into control codes 1 to 26, so Control with C gives 3, with or without
  // Shift or Caps Lock. Other keys give 0 under Control, even Return and Escape.
  if (control) return letter ? static_cast<uint32_t>(r->plain - 'a' + 1) : 0;
  bool upper = shift;
  // Caps Lock reverses Shift for letters alone: with both on, A gives 'a', while the 1 key still
  // gives '!'. Caps Lock by itself leaves 1 as '1'.
  if (letter && caps) upper = !upper;
  // Going through an unsigned byte keeps the widening to 32 bits free of sign extension where char
  // is signed.
  return static_cast<uint8_t>(upper ? r->shifted : r->plain);
}

}  // namespace host
