// Keyboard numbering shared by the window and input layers.
//
// The game numbers keys by their PC set-1 scan codes (extended keys with bit 7 set, e.g. 0xC8 for the
// up arrow) and by the classic virtual-key codes; both sets of values are stored in controller files
// and key bindings, so they keep their numbers here. SDL scancodes are translated through one table.
#pragma once

#include <cstdint>

namespace host {

// Key codes (scan codes) in the game's numbering.
enum : uint8_t {
  KEY_ESCAPE = 0x01, KEY_1 = 0x02, KEY_0 = 0x0B, KEY_MINUS = 0x0C, KEY_EQUALS = 0x0D, KEY_BACK = 0x0E,
  KEY_TAB = 0x0F, KEY_Q = 0x10, KEY_RETURN = 0x1C, KEY_LCONTROL = 0x1D, KEY_A = 0x1E, KEY_LSHIFT = 0x2A,
  KEY_Z = 0x2C, KEY_RSHIFT = 0x36, KEY_LMENU = 0x38, KEY_SPACE = 0x39, KEY_CAPITAL = 0x3A, KEY_F1 = 0x3B,
  KEY_F5 = 0x3F, KEY_F10 = 0x44, KEY_NUMLOCK = 0x45, KEY_SCROLL = 0x46, KEY_F11 = 0x57, KEY_F12 = 0x58,
  KEY_NUMPADENTER = 0x9C, KEY_RCONTROL = 0x9D, KEY_SYSRQ = 0xB7, KEY_RMENU = 0xB8, KEY_HOME = 0xC7,
  KEY_UP = 0xC8, KEY_PRIOR = 0xC9, KEY_LEFT = 0xCB, KEY_RIGHT = 0xCD, KEY_END = 0xCF, KEY_DOWN = 0xD0,
  KEY_NEXT = 0xD1, KEY_INSERT = 0xD2, KEY_DELETE = 0xD3, KEY_LWIN = 0xDB, KEY_RWIN = 0xDC, KEY_APPS = 0xDD,
};

// Virtual-key codes.
enum : uint8_t {
  VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12,
  VK_PAUSE = 0x13, VK_CAPITAL = 0x14, VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22,
  VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28,
  VK_SNAPSHOT = 0x2C, VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_LWIN = 0x5B, VK_RWIN = 0x5C, VK_APPS = 0x5D,
  VK_NUMPAD0 = 0x60, VK_NUMPAD1 = 0x61, VK_NUMPAD2 = 0x62, VK_NUMPAD3 = 0x63, VK_NUMPAD4 = 0x64,
  VK_NUMPAD5 = 0x65, VK_NUMPAD6 = 0x66, VK_NUMPAD7 = 0x67, VK_NUMPAD8 = 0x68, VK_NUMPAD9 = 0x69,
  VK_MULTIPLY = 0x6A, VK_ADD = 0x6B, VK_SUBTRACT = 0x6D, VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F,
  VK_F1 = 0x70, VK_F10 = 0x79, VK_F11 = 0x7A, VK_F12 = 0x7B, VK_NUMLOCK = 0x90, VK_SCROLL = 0x91,
  VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3, VK_LMENU = 0xA4,
  VK_RMENU = 0xA5,
};

// Scan code of an SDL scancode (0 when the key has none).
uint8_t scancode_from_sdl(int sdlScancode);
// SDL scancode of a scan code (0, SDL's "unknown", when none).
int sdl_from_scancode(uint8_t scan);
// Virtual key that a key event of this scan code carries (numpad digits as numpad keys when numLock).
uint8_t vk_from_scancode(uint8_t scan, bool numLock);
// Scan code to virtual key as a layout lookup does it: left/right-agnostic modifiers, numpad keys as
// their navigation keys, extended codes unmapped (0).
uint8_t vk_lookup_scancode(uint8_t scan);
// Character of a key (US layout) under the virtual-key state vkState (high bit: down, VK_CAPITAL bit 0:
// caps lock on). 0 when the key types nothing. Control with a letter gives the control character.
uint32_t key_to_char(uint8_t scan, const uint8_t vkState[256]);

}  // namespace host
