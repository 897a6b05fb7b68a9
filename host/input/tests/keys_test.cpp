/*
 * Checks the keyboard tables by calling them directly, without opening a device: SDL's scancodes
 * to and from one-byte scan codes, scan codes to characters, and scan codes to virtual keys.
 * Characters depend on a 256-byte key state that the test edits step by step, so later
 * expectations build on the keys left down before them.
 */
#include <gtest/gtest.h>

#include <SDL2/SDL_scancode.h>

#include "host/input/keys.h"

namespace {

TEST(Keys, SdlScancodesMapBothWays) {
  struct Case {
    int sdl;
    uint8_t scan;
  } cases[] = {{SDL_SCANCODE_A, 0x1E}, {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_F12, 0x58},
               {SDL_SCANCODE_UP, 0xC8}, {SDL_SCANCODE_RCTRL, 0x9D}, {SDL_SCANCODE_KP_ENTER, 0x9C},
               {SDL_SCANCODE_0, 0x0B}, {SDL_SCANCODE_LGUI, 0xDB}, {SDL_SCANCODE_RSHIFT, 0x36}};
  for (const Case& c : cases) {
    EXPECT_EQ(host::scancode_from_sdl(c.sdl), c.scan) << c.sdl;
    EXPECT_EQ(host::sdl_from_scancode(c.scan), c.sdl) << int(c.scan);
  }
  EXPECT_EQ(host::scancode_from_sdl(SDL_SCANCODE_UNKNOWN), 0);
  EXPECT_EQ(host::scancode_from_sdl(-1), 0);
  // Values beyond SDL's scancode range must give 0, like negative ones, not index past a table.
  EXPECT_EQ(host::scancode_from_sdl(100000), 0);
}

TEST(Keys, CharactersFollowShiftCapsAndControl) {
  uint8_t vk[256] = {};
  EXPECT_EQ(host::key_to_char(0x1E, vk), 'a');
  EXPECT_EQ(host::key_to_char(0x02, vk), '1');
  EXPECT_EQ(host::key_to_char(0x3F, vk), 0u);   // F5 types nothing
  EXPECT_EQ(host::key_to_char(0xC8, vk), 0u);   // extended keys neither
  vk[host::VK_SHIFT] = 0x80;
  EXPECT_EQ(host::key_to_char(0x1E, vk), 'A');
  EXPECT_EQ(host::key_to_char(0x02, vk), '!');
  vk[host::VK_CAPITAL] = 1;  // caps lock inverts shift for letters only
  EXPECT_EQ(host::key_to_char(0x1E, vk), 'a');
  EXPECT_EQ(host::key_to_char(0x02, vk), '!');
  vk[host::VK_SHIFT] = 0;
  // Caps lock is still on here, yet Ctrl wins: C is the third letter, so the control character is
  // 3.
  vk[host::VK_CONTROL] = 0x80;
  EXPECT_EQ(host::key_to_char(0x2E, vk), 3u);  // Ctrl+C
}

TEST(Keys, VirtualKeysOfNumpadDependOnNumLock) {
  EXPECT_EQ(host::vk_from_scancode(0x47, true), host::VK_NUMPAD7);
  EXPECT_EQ(host::vk_from_scancode(0x47, false), host::VK_HOME);
  EXPECT_EQ(host::vk_from_scancode(0xC7, true), host::VK_HOME);
  EXPECT_EQ(host::vk_lookup_scancode(0xC7), 0);
  EXPECT_EQ(host::vk_lookup_scancode(0x2A), host::VK_SHIFT);
}

}  // namespace
