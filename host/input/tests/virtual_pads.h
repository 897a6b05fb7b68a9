// Pads for tests, built from SDL's virtual joysticks: two makes of pad that SDL is told about with a
// mapping string for their GUID, whose drivers put the same controls in different orders (one has a
// hat and analogue triggers, the other d-pad and trigger buttons and an upside-down stick), and a
// stick SDL knows nothing about. A test moves a pad in standard terms; the pad turns that into its
// own raw buttons, hat and axes.
#pragma once

#include <SDL2/SDL.h>

#include <cstdio>
#include <string>

#include "host/input/devices.h"

namespace testpads {

struct PadModel {
  const char* name;
  uint16_t product;
  int axes, buttons, hats;
  const char* mapping;                       // SDL's mapping after the GUID; null for an unknown stick
  int button[host::PADBUTTON_CORE];          // raw button of each standard button, -1 none
  int axis[host::PADAXIS_COUNT];             // raw axis of each standard axis, -1 none
  bool invertLeftY;
  int triggerButton[2];                      // raw buttons standing for the triggers, -1 none
  int dpad[4];                               // raw buttons of up, right, down, left; -1: the d-pad is hat 0
};

inline const PadModel kAlpha = {
    "Test Pad Alpha", 1, 6, 13, 1,
    "Test Pad Alpha,a:b3,b:b0,x:b2,y:b1,leftshoulder:b4,rightshoulder:b5,back:b8,start:b9,leftstick:b10,"
    "rightstick:b11,guide:b12,dpup:h0.1,dpright:h0.2,dpdown:h0.4,dpleft:h0.8,leftx:a0,lefty:a1,rightx:a2,"
    "righty:a3,lefttrigger:a4,righttrigger:a5,",
    {3, 0, 2, 1, 4, 5, 8, 9, 10, 11, 12, -1, -1},
    {0, 1, 4, 2, 3, 5},
    false,
    {-1, -1},
    {-1, -1, -1, -1},
};

inline const PadModel kBeta = {
    "Test Pad Beta", 2, 4, 19, 0,
    "Test Pad Beta,a:b0,b:b1,x:b3,y:b4,leftshoulder:b6,rightshoulder:b7,lefttrigger:b8,righttrigger:b9,"
    "back:b10,start:b11,guide:b12,leftstick:b13,rightstick:b14,dpup:b15,dpdown:b16,dpleft:b17,dpright:b18,"
    "leftx:a1,lefty:a0~,rightx:a3,righty:a2,",
    {0, 1, 3, 4, 6, 7, 10, 11, 13, 14, 12, -1, -1},
    {1, 0, -1, 3, 2, -1},
    true,
    {8, 9},
    {15, 18, 16, 17},
};

inline const PadModel kUnknown = {
    "Test Stick Gamma", 3, 2, 4, 1, nullptr,
    {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 1, -1, -1, -1, -1},
    false,
    {-1, -1},
    {-1, -1, -1, -1},
};

inline int on_rumble(void* userdata, Uint16 low, Uint16 high) {
  if (userdata) *static_cast<int*>(userdata) = (low > high ? low : high);
  return 0;
}

class VirtualPad {
 public:
  ~VirtualPad() { Detach(); }
  // Attaches the pad and, for a known make, tells SDL its mapping. rumble receives the strongest motor
  // level of every rumble request when given.
  bool Attach(const PadModel& model, int* rumble = nullptr) {
    model_ = &model;
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
    desc.naxes = static_cast<Uint16>(model.axes);
    desc.nbuttons = static_cast<Uint16>(model.buttons);
    desc.nhats = static_cast<Uint16>(model.hats);
    desc.vendor_id = 0xFFF0;
    desc.product_id = model.product;
    desc.name = model.name;
    desc.userdata = rumble;
    if (rumble) desc.Rumble = on_rumble;
    index_ = SDL_JoystickAttachVirtualEx(&desc);
    if (index_ < 0) return false;
    if (model.mapping) {
      char guid[64];
      SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index_), guid, sizeof guid);
      if (SDL_GameControllerAddMapping((std::string(guid) + "," + model.mapping).c_str()) < 0) return false;
    }
    handle_ = SDL_JoystickOpen(index_);
    if (!handle_) return false;
    instance_ = SDL_JoystickInstanceID(handle_);
    // An upside-down axis rests where it reads as the centre; trigger axes rest at the bottom of their
    // raw range.
    if (model.invertLeftY) SDL_JoystickSetVirtualAxis(handle_, model.axis[host::PADAXIS_LEFTY], -1);
    for (int t = 0; t < 2; ++t) {
      const int a = model.axis[t == 0 ? host::PADAXIS_LEFTTRIGGER : host::PADAXIS_RIGHTTRIGGER];
      if (a >= 0) SDL_JoystickSetVirtualAxis(handle_, a, -32768);
    }
    return true;
  }
  // Unplugs the pad.
  void Detach() {
    if (handle_) SDL_JoystickClose(handle_);
    handle_ = nullptr;
    if (index_ >= 0) {
      // Device indices move as pads come and go: find ours by its instance.
      for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == instance_) SDL_JoystickDetachVirtual(i);
    }
    index_ = -1;
  }
  void Press(int button, bool down) {
    if (button == host::PADBUTTON_LEFTTRIGGER || button == host::PADBUTTON_RIGHTTRIGGER) {
      Move(button == host::PADBUTTON_LEFTTRIGGER ? host::PADAXIS_LEFTTRIGGER : host::PADAXIS_RIGHTTRIGGER,
           down ? 32767 : 0);
      return;
    }
    SDL_JoystickSetVirtualButton(handle_, model_->button[button], down ? 1 : 0);
  }
  // d-pad as SDL's hat bits.
  void Dpad(uint8_t hat) {
    if (model_->dpad[0] < 0) {
      SDL_JoystickSetVirtualHat(handle_, 0, hat);
      return;
    }
    const uint8_t bits[4] = {SDL_HAT_UP, SDL_HAT_RIGHT, SDL_HAT_DOWN, SDL_HAT_LEFT};
    for (int d = 0; d < 4; ++d) SDL_JoystickSetVirtualButton(handle_, model_->dpad[d], (hat & bits[d]) ? 1 : 0);
  }
  // A standard axis: a stick -32768..32767 (up and left low), a trigger 0..32767.
  void Move(int axis, int value) {
    const bool trigger = axis == host::PADAXIS_LEFTTRIGGER || axis == host::PADAXIS_RIGHTTRIGGER;
    if (trigger && model_->axis[axis] < 0) {
      SDL_JoystickSetVirtualButton(handle_, model_->triggerButton[axis == host::PADAXIS_LEFTTRIGGER ? 0 : 1], value > 0);
      return;
    }
    int raw = !trigger ? value : value <= 0 ? -32768 : value * 2 - 32767;
    if (axis == host::PADAXIS_LEFTY && model_->invertLeftY) raw = ~raw;
    SDL_JoystickSetVirtualAxis(handle_, model_->axis[axis], static_cast<Sint16>(raw < -32768 ? -32768 : raw > 32767 ? 32767 : raw));
  }
  // Sets a raw button of the driver's own order (for a stick SDL does not know).
  void RawButton(int button, bool down) { SDL_JoystickSetVirtualButton(handle_, button, down ? 1 : 0); }
  void RawAxis(int axis, int value) { SDL_JoystickSetVirtualAxis(handle_, axis, static_cast<Sint16>(value)); }

  bool Attached() const { return handle_ != nullptr; }
  SDL_JoystickID Instance() const { return instance_; }

 private:
  const PadModel* model_ = nullptr;
  int index_ = -1;
  SDL_Joystick* handle_ = nullptr;
  SDL_JoystickID instance_ = -1;
};

}  // namespace testpads
