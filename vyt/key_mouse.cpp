// The Key and Mouse methods: the last input event as the movies see it, and the listener lists.
#include <cstring>

#include "vyt/action_queue.h"
#include "vyt/builtin_classes.h"
#include "vyt/display.h"
#include "vyt/holder.h"
#include "vyt/input_queue.h"

namespace {

// The first argument is on top of the value stack. At does no depth check, so callers test the
// argument count before calling this.
VytValue* argument(int i) { return VytInterpreter().At(i); }

uint32_t eventWord() { return VytCurrentEventWord(); }
// An event word holds the kind in bits 0 to 1, the source byte in bits 2 to 9 and the code from
// bit 17 up. So 12713993 is kind 1, source 2, code 97.
uint32_t kindOf(uint32_t w) { return w & 3u; }
uint32_t sourceByteOf(uint32_t w) { return (w >> 2) & 0xFFu; }
// The unsigned shift leaves 15 bits, so a code is never negative and table lookups need only the
// upper bound.
int32_t codeOf(uint32_t w) { return static_cast<int32_t>(w >> 17); }

// The key codes that the pad and keyboard button codes below 20 are reported as (-1: none).
constexpr int32_t kButtonKeys[20] = {-1, 37, 39, 36, 35, 45, 46, -1, 8, -1, -1, -1, -1, 13, 38, 40, 33, 34, 9, 27};

// Letters are folded to upper case (97 becomes 65) and codes below 20 go through the table (14
// becomes 38); the rest pass unchanged.
int32_t reportedCode(uint32_t w) {
  int32_t c = codeOf(w);
  if (c >= 32 && c <= 126) return c >= 'a' && c <= 'z' ? c - 32 : c;
  if (c < 20) return kButtonKeys[c];
  return c;
}

// Tests only the current event and keeps no record of held keys, so the answer is true only while
// that event has kind 1.
VytValue* isDown(VytValue*, int argc) {
  uint32_t w = eventWord();
  bool down = kindOf(w) == 1 && argc >= 1 && reportedCode(w) == ToInteger(argument(0));
  return VytBoolean::Create(down);
}

VytValue* isToggled(VytValue*, int) { return VytBoolean::Create(false); }

VytValue* getCode(VytValue*, int) { return VytInteger::Create(reportedCode(eventWord())); }

VytValue* getAscii(VytValue*, int) {
  uint32_t w = eventWord();
  int32_t c = codeOf(w);
  // Letters keep their case here, and the table applies only to a nonzero source byte: code 14
  // gives 38 then, but stays 14 for source 0.
  if (sourceByteOf(w) != 0 && c < 20) c = kButtonKeys[c];
  return VytInteger::Create(c);
}

VytValue* getController(VytValue*, int) {
  return VytInteger::Create(static_cast<int32_t>(sourceByteOf(eventWord())) - 2);
}

float asFloat(int32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  // Copies the bit pattern instead of converting the number, because the mouse positions carry
  // floats in integer fields.
  return f;
}

VytValue* getAnalogStickInfo(VytValue*, int) {
  VytObject* o = VytExtObject::CreateNewVytObject();
  if (!o) return nullptr;
  uint32_t w = eventWord();
  auto setNumber = [o](const char* name, VytValue* v) {
    if (v) o->members.Set(name, v);
  };
  setNumber("controller", VytInteger::Create(static_cast<int32_t>(sourceByteOf(w)) - 2));
  int32_t c = codeOf(w);
  // Other events leave the object with "controller" alone.
  if (c == static_cast<int32_t>(kVytMousePress) || c == static_cast<int32_t>(kVytMouseRelease)) {
    const VytMousePosition& p = c == static_cast<int32_t>(kVytMousePress) ? VytMousePressPosition() : VytMouseReleasePosition();
    setNumber("fXAxisValue", VytFloat::Create(asFloat(p.x)));
    setNumber("fYAxisValue", VytFloat::Create(asFloat(p.y)));
  }
  return o;
}

// A clip that is being removed may not listen any more.
bool mayListen(VytValue* v) {
  if (isUndefined(v)) return false;
  if (isCIH(v, true)) return (static_cast<VytCIH*>(v)->state & (3u << 18)) == 0;
  return true;
}

template <bool IsKey>
VytValue* addListener(VytValue*, int argc) {
  if (argc == 1) {
    VytValue* l = argument(0);
    VytInstanceSet& set = IsKey ? VytPool().keyListeners : VytPool().mouseListeners;
    // The Contains test keeps a listener registered once however often it is added.
    if (mayListen(l) && !set.Contains(l)) set.Add(l);
  }
  return VytUndefinedValue();
}

template <bool IsKey>
VytValue* removeListener(VytValue*, int argc) {
  bool removed = false;
  if (argc == 1) {
    VytValue* l = argument(0);
    VytInstanceSet& set = IsKey ? VytPool().keyListeners : VytPool().mouseListeners;
    // Skips mayListen, so a clip already being removed can still be taken off the list.
    if (!isUndefined(l)) removed = set.Remove(l);
  }
  return VytBoolean::Create(removed);
}

}  // namespace

VytNativeFn VytKeyMethod(int code) {
  switch (code) {
    case 100: return isDown;
    case 101: return isToggled;
    case 102: return getCode;
    case 103: return getController;
    case 104: return addListener<true>;
    case 105: return removeListener<true>;
    case 106: return getAnalogStickInfo;
    default: return getAscii;
  }
}

VytNativeFn VytMouseMethod(int code) { return code == 0 ? addListener<false> : removeListener<false>; }
