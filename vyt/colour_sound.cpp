/*
 * Gives scripts the native methods of colour and sound objects. Reading a member goes through
 * GetNativeMember, which turns the name into a small code and fetches a shared function object
 * from the class's cache; when called, that function checks its receiver before using it. A colour
 * object works directly on the clip it holds. A sound object holds a movie, in whose exports
 * attachSound must find a sound before start has anything to hand to the host. Both caches have to
 * be marked and released through VytColourSoundCache.
 */
#include "vyt/colour_sound.h"

#include <cmath>

#include "vyt/class_cache.h"
#include "vyt/display.h"
#include "vyt/holder.h"
#include "vyt/interpreter.h"
#include "vyt/movie_image.h"
#include "vyt/movie_loader.h"
#include "vyt/user_functions.h"

namespace {

// Codes start at 1, so four colour methods need five slots and three sound methods need four.
VytClassCache::Slots<5> g_colourCache;
VytClassCache::Slots<4> g_soundCache;

VytValue* undef() { return VytUndefinedValue(); }
VytValue* arg(int i) { return VytInterpreter().At(i); }

// A target that is no longer defined counts as none, so every colour method returns undefined once
// its clip is gone.
VytCIH* targetOf(VytValue* self) {
  if (!isScriptColour(self)) return nullptr;
  VytCIH* t = static_cast<VytScriptColour*>(self)->target;
  return t && t->getIsDefined() ? t : nullptr;
}
float* transformOf(VytValue* self) {
  VytCIH* t = targetOf(self);
  return t ? t->colour : nullptr;
}

VytValue* setRGB(VytValue* self, int argc) {
  VytCIH* t = targetOf(self);
  if (!t || argc < 1) return undef();
  uint32_t v = static_cast<uint32_t>(ToInteger(arg(0)));
  VytSetProperty(t, 8, static_cast<float>((v >> 16) & 0xFF), false);
  VytSetProperty(t, 9, static_cast<float>((v >> 8) & 0xFF), false);
  VytSetProperty(t, 10, static_cast<float>(v & 0xFF), false);
  // With the red, green and blue multipliers at 0, only the offsets just written decide the
  // colour: 0xFF8000 shows as 255, 128, 0. colour[0], the alpha multiplier, is kept.
  t->colour[1] = t->colour[2] = t->colour[3] = 0.0f;
  t->state |= kStateScripted;
  return undef();
}

VytValue* getRGB(VytValue* self, int) {
  VytCIH* t = targetOf(self);
  if (!t) return undef();
  // Rounded: the offsets are kept as fractions of 255 and may read back a hair below the byte.
  auto byte = [t](int index) { return static_cast<uint32_t>(std::lround(VytGetProperty(t, index))) & 0xFF; };
  return VytInteger::Create(static_cast<int32_t>((byte(8) << 16) | (byte(9) << 8) | byte(10)));
}

// Member order of the transform object: multipliers then offsets, as the fields are stored.
const char* const kFields[8] = {"aa", "ra", "ga", "ba", "ab", "rb", "gb", "bb"};

VytValue* setTransform(VytValue* self, int argc) {
  float* x = transformOf(self);
  if (!x || argc < 1 || !isObject(arg(0))) return undef();
  VytObject* o = c_object(arg(0));
  for (int i = 0; i < 8; ++i) {
    VytValue* m = o->members.Lookup(kFields[i]);
    // Members that the object lacks leave their field as it was, so a script can change a single
    // channel.
    if (!m) continue;
    int32_t n = ToInteger(m);
    // Multipliers arrive as percentages and offsets as steps of 255: ra = 50 is stored as 0.5 and
    // rb = 51 as 0.2.
    x[i] = i < 4 ? static_cast<float>(n) * 0.01f : static_cast<float>(n) * 0.0039215689f;
  }
  return undef();
}

VytValue* getTransform(VytValue* self, int argc) {
  float* x = transformOf(self);
  if (!x || argc != 0) return undef();
  VytObject* o = VytExtObject::CreateNewVytObject();
  if (!o) return undef();
  for (int i = 0; i < 8; ++i) {
    float f = i < 4 ? x[i] * 100.0f : x[i] * 255.0f;
    // Round to the nearest step so that a value written through setTransform reads back the same.
    o->members.Set(kFields[i], VytInteger::Create(static_cast<int32_t>(std::lround(f))));
  }
  return o;
}

VytValue* attachSound(VytValue* self, int argc) {
  if (!isSound(self) || argc < 1) return undef();
  auto* s = static_cast<VytSound*>(self);
  VytMovieImage* m = s->movie ? s->movie->image : nullptr;
  if (!m) return undef();
  QVStringC wanted;
  ToText(arg(0), wanted);
  uint32_t table = m->Record(vytimg::kRecExportTable);
  for (uint32_t i = 0; i < m->exportCount; ++i) {
    const char* name = m->Text(m->Word(table + i * vytimg::kExportRowSize));
    uint32_t index = m->Word(table + i * vytimg::kExportRowSize + 4);
    // The first export with the name, in any case, ends the search even if it is not a sound. The
    // object then keeps the sound it had before.
    if (!name || wanted.CompareNoCase(name) != 0) continue;
    if (index < m->charCount && m->chars) {
      const VytCharRef& c = m->chars[index];
      if (c.owner && c.owner->Word(c.offset) == vytimg::kSound) {
        s->sound = c.owner->handles ? c.owner->handles[c.index] : nullptr;
        s->name = name;
      }
    }
    break;
  }
  return undef();
}

VytValue* start(VytValue* self, int) {
  if (!isSound(self)) return undef();
  auto* s = static_cast<VytSound*>(self);
  const VytUserFunctions* host = VytGetUserFunctions();
  // The name is set only when attachSound has found a sound, so start does nothing before that.
  if (s->name && host && host->soundPlay) host->soundPlay(s->sound, 0);
  return undef();
}

VytValue* stop(VytValue*, int) { return undef(); }

}  // namespace

VytScriptColour* VytScriptColour::Create(VytValue* target) {
  VytScriptColour* c = VytNewCollectable<VytScriptColour>();
  if (!c) return nullptr;
  // An unsuitable target still yields an object, just one without a clip. The reference taken here
  // is given back by the destructor.
  if (vytIs(target, kVytCIHSprite) || vytIs(target, kVytCIHText) || vytIs(target, kVytCIHMovie)) {
    c->target = static_cast<VytCIH*>(target);
    target->AddRef();
  }
  return c;
}

VytScriptColour::~VytScriptColour() {
  if (VytCIH* t = target) {
    target = nullptr;
    t->Release();
  }
}

VytValue* VytScriptColour::GetNativeMember(const QVStringC& name) {
  static const char* const kNames[4] = {"setRGB", "getRGB", "getTransform", "setTransform"};
  static const VytNativeFn kFns[4] = {setRGB, getRGB, getTransform, setTransform};
  for (int i = 0; i < 4; ++i)
    if (name.CompareNoCase(kNames[i]) == 0) return g_colourCache.Get(i + 1, kFns[i]);
  return nullptr;
}

VytSound* VytSound::Create(VytValue* clip) {
  VytSound* s = VytNewCollectable<VytSound>();
  if (!s) return nullptr;
  int guard = 0;
  // Climbs to the nearest ancestor that has a movie and holds on to it. If there is none,
  // attachSound returns undefined.
  for (VytCIH* h = isCIH(clip, true) ? static_cast<VytCIH*>(clip) : nullptr; h && guard < 4096;
       h = h->parent, ++guard) {
    if (h->instance && h->instance->movie) {
      s->movie = h->instance->movie;
      s->movie->AddRef();
      break;
    }
  }
  return s;
}

VytSound::~VytSound() {
  if (VytMovieData* m = movie) {
    movie = nullptr;
    m->Release();
  }
}

VytValue* VytSound::GetNativeMember(const QVStringC& name) {
  static const VytClassCache::Name kNames[3] = {{"attachSound", 1}, {"start", 2}, {"stop", 3}};
  static const VytNativeFn kFns[4] = {nullptr, attachSound, start, stop};
  // 0 means not found, which is why kFns begins with an empty entry. 4 and 11 are the lengths of
  // "stop" and "attachSound", the shortest and longest names.
  int code = VytClassCache::Find(kNames, 3, name.c_str(), 4, 11);
  return code ? g_soundCache.Get(code, kFns[code]) : nullptr;
}

void VytColourSoundCache::Release() {
  g_colourCache.Release();
  g_soundCache.Release();
}
void VytColourSoundCache::Mark() {
  g_colourCache.Mark();
  g_soundCache.Mark();
}
