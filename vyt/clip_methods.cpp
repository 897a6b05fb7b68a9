// Members of character instances: the numeric and string properties, the movie-clip methods, the
// event-handler names with their masks, and the class registration that placement applies to clips.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "vyt/action_queue.h"
#include "vyt/display.h"
#include "vyt/text_hooks.h"
#include "vyt/interpreter.h"
#include "vyt/movie_image.h"
#include "vyt/movie_loader.h"
#include "vyt/runtime.h"

using namespace vytimg;

namespace {

// The code picks the branch that handles a name: 1 to 29 are properties and borrowed global
// functions, 100 to 127 are methods, and 200 upwards are event handlers, which alone carry a mask.
struct MemberRow {
  const char* name;
  int code;
  uint32_t mask;  // handler names only
};

// The codes are also array positions: methods sit at code - 100 in kMethodFns and g_methods, and
// codes 1 to 11 index kIndex in VytCIHSetMember, so renumbering a row means changing those arrays
// too. Names must stay between 2 and 20 characters, the limits findMember tests, and the table
// must stay under 256 rows because MemberIndex stores row numbers in bytes.
constexpr MemberRow kMembers[] = {
    {"_x", 1, 0}, {"_y", 2, 0}, {"_xscale", 3, 0}, {"_yscale", 4, 0}, {"_currentframe", 5, 0},
    {"_totalframes", 6, 0}, {"_alpha", 7, 0}, {"_visible", 8, 0}, {"_width", 9, 0}, {"_height", 10, 0},
    {"_rotation", 11, 0}, {"_target", 12, 0}, {"_framesloaded", 13, 0}, {"_name", 14, 0},
    {"_droptarget", 15, 0}, {"_url", 16, 0}, {"_highquality", 17, 0}, {"_focusrect", 18, 0},
    {"_soundbuftime", 19, 0}, {"_quality", 20, 0}, {"_xmouse", 21, 0}, {"_ymouse", 22, 0},
    {"extern", 23, 0}, {"setInterval", 24, 0}, {"clearInterval", 25, 0}, {"isNaN", 26, 0},
    {"unescape", 27, 0}, {"escape", 28, 0}, {"Boolean", 29, 0},
    {"attachMovie", 100, 0}, {"duplicateMovieClip", 101, 0}, {"getURL", 102, 0}, {"gotoAndPlay", 103, 0},
    {"gotoAndStop", 104, 0}, {"loadMovie", 105, 0}, {"loadVariables", 106, 0}, {"play", 107, 0},
    {"prevFrame", 108, 0}, {"removeMovieClip", 109, 0}, {"stop", 110, 0}, {"getBytesLoaded", 111, 0},
    {"getBytesTotal", 112, 0}, {"nextFrame", 113, 0}, {"createTextField", 114, 0}, {"getDepth", 115, 0},
    {"createEmptyMovieClip", 116, 0}, {"getBounds", 117, 0}, {"hitTest", 118, 0},
    {"removeTextField", 119, 0}, {"swapDepths", 120, 0}, {"unloadMovie", 121, 0}, {"setMask", 122, 0},
    {"getNewTextFormat", 123, 0}, {"getTextFormat", 124, 0}, {"setTextFormat", 125, 0},
    {"startDrag", 126, 0}, {"localToGlobal", 127, 0},
    {"onData", 200, 0x100}, {"onDragOut", 201, 0x10000}, {"onDragOver", 202, 0x8000},
    {"onEnterFrame", 203, 0x2}, {"onKeyDown", 204, 0x40}, {"onKeyUp", 205, 0x80},
    {"onKillFocus", 206, 0xFFFFFF}, {"onLoad", 207, 0x1}, {"onMouseDown", 208, 0x10},
    {"onMouseMove", 209, 0x8}, {"onMouseUp", 210, 0x20}, {"onPress", 211, 0x400}, {"onRelease", 212, 0x800},
    {"onReleaseOutside", 213, 0x1000}, {"onRollOut", 214, 0x4000}, {"onRollOver", 215, 0x2000},
    {"onSetFocus", 216, 0xFFFFFF}, {"onUnload", 217, 0x4},
};

// Names are looked up on every unqualified variable read of a clip, most of them no member at all:
// the rows are indexed by first byte and carry their lengths, so a miss costs a probe or two.
struct MemberIndex {
  uint8_t length[sizeof kMembers / sizeof kMembers[0]];
  // The 257th entry gives first byte 255 an end position, so start[c + 1] can be read for every
  // byte value.
  uint8_t start[257];  // rows sorted by first byte: rows order[start[c]] .. order[start[c + 1] - 1]
  uint8_t order[sizeof kMembers / sizeof kMembers[0]];
  // Builds the index with a counting sort: count the names per first byte, turn the counts into
  // start positions, then drop each row number into its byte's range. Rows that share a first byte
  // keep their table order.
  MemberIndex() : length(), start(), order() {
    constexpr size_t n = sizeof kMembers / sizeof kMembers[0];
    uint8_t count[256] = {};
    for (size_t i = 0; i < n; ++i) {
      length[i] = static_cast<uint8_t>(std::strlen(kMembers[i].name));
      ++count[static_cast<uint8_t>(kMembers[i].name[0])];
    }
    for (int c = 0; c < 256; ++c) start[c + 1] = static_cast<uint8_t>(start[c] + count[c]);
    // A moving copy of the start positions is used for filling, because start itself must still
    // mark the beginning of each range afterwards.
    uint8_t fill[256];
    for (int c = 0; c < 256; ++c) fill[c] = start[c];
    for (size_t i = 0; i < n; ++i) order[fill[static_cast<uint8_t>(kMembers[i].name[0])]++] = static_cast<uint8_t>(i);
  }
};
const MemberIndex g_memberIndex;

// Returns the row for an exact, case-sensitive match, or null. Only rows with the same first byte
// are visited, and the length is compared before the bytes, so "_foo" walks the underscore rows
// but runs memcmp only on those of four characters.
const MemberRow* findMember(const QVStringC& name) {
  uint32_t n = name.Size();
  // 2 and 20 are the lengths of the shortest and longest names in the table ("_x" and
  // "createEmptyMovieClip"). The test also keeps s[0] from being read for an empty name.
  if (n < 2 || n > 20) return nullptr;
  const char* s = name.c_str();
  uint8_t c = static_cast<uint8_t>(s[0]);
  for (int k = g_memberIndex.start[c]; k < g_memberIndex.start[c + 1]; ++k) {
    int i = g_memberIndex.order[k];
    if (g_memberIndex.length[i] == n && std::memcmp(kMembers[i].name, s, n) == 0) return &kMembers[i];
  }
  return nullptr;
}

// One function object per method code from 100 to 127, made on first read by methodObject and
// shared by all clips. Each filled slot owns a reference and a collector root until
// VytReleaseClipMethodCache empties it.
VytNativeFunction* g_methods[28] = {};

bool isCIHClass(const VytValue* v, uint32_t c) { return v && v->getVtblIndex() == c && v->getIsDefined(); }
bool isClipValue(const VytValue* v) { return isCIHClass(v, kVytCIHSprite) || isCIHClass(v, kVytCIHMovie); }

VytValue* arg(int i) { return VytInterpreter().At(i); }
VytValue* undef() { return VytUndefinedValue(); }

// Gives the method's receiver as a clip, or null when it is some other value or has no instance
// left. The methods below read h->instance without testing it because this check comes first.
VytCIH* thisClip(VytValue* t) {
  return isCIH(t) && static_cast<VytCIH*>(t)->instance ? static_cast<VytCIH*>(t) : nullptr;
}

// Finds a character exported (or imported) under the name, ignoring case, from the clip's movie up
// through its ancestors' movies.
VytCharRef findExport(VytCIH* clip, const QVStringC& id) {
  // Folds only the letters A to Z, so other bytes must match exactly. A null table text matches
  // nothing.
  auto same = [&](const char* t) {
    if (!t) return false;
    size_t n = std::strlen(t);
    if (n != static_cast<size_t>(id.Size())) return false;
    for (size_t i = 0; i < n; ++i) {
      char a = t[i], b = id.c_str()[i];
      if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
      if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
      if (a != b) return false;
    }
    return true;
  };
  bool first = true;
  int guard = 0;
  // The guard ends the walk after 4096 levels even if the parent chain were to loop.
  for (VytCIH* h = clip; h && guard++ < 4096; h = h->parent) {
    VytMovieImage* m = VytImageOf(h);
    if (!m) continue;
    uint32_t table = m->Record(kRecExportTable);
    for (uint32_t k = 0; k < m->exportCount; ++k) {
      uint32_t row = table + k * kExportRowSize;
      uint32_t c = m->Word(row + 4);
      // A row whose index is out of range, or whose character slot has no owner, is passed over
      // and the search goes on, so a later row or an ancestor's movie can still supply the name.
      if (same(m->Text(m->Word(row))) && c < m->charCount && m->chars[c].owner) return m->chars[c];
    }
    // Imports are consulted only for the nearest movie found on the way up; from then on only
    // export tables count. Import rows keep the name at byte 4 and the character index at byte 8,
    // where export rows use 0 and 4.
    if (first) {
      uint32_t it = m->Record(kRecImportTable);
      for (uint32_t k = 0; k < m->importCount; ++k) {
        uint32_t row = it + k * kImportRowSize;
        uint32_t c = m->Word(row + 8);
        if (same(m->Text(m->Word(row + 4))) && c < m->charCount && m->chars[c].owner) return m->chars[c];
      }
      first = false;
    }
  }
  return VytCharRef{};
}

// Shared by gotoAndPlay and gotoAndStop. A string argument is taken as a frame label, even if it
// holds digits; any other value is converted to a 1-based frame number.
void gotoFrameArg(VytCIH* h, bool play) {
  if (!isClipValue(h)) return;
  VytValue* a = arg(0);
  int32_t n;
  if (isString(a))
    n = VytFindFrameLabel(h, c_string(a)->Text()) + 1;
  else
    n = ToInteger(a);
  // A label at index 4 gives n = 5 and jumps to frame 4, while a missing label gives -1 + 1 = 0
  // and ends here. Frame numbers below 1 end here as well, and in each case the playing flag keeps
  // its value.
  if (n - 1 < 0) return;
  h->GotoFrame(n - 1);
  // The instance is tested again after the jump, before its flags are written, because moving the
  // timeline can change what the clip holds.
  if (!h->instance) return;
  if (play)
    h->instance->flags |= kSpritePlaying;
  else
    h->instance->flags &= ~kSpritePlaying;
}

void setPlaying(VytCIH* h, bool on) {
  if (!isClipValue(h)) return;
  if (on)
    h->instance->flags |= kSpritePlaying;
  else
    h->instance->flags &= ~kSpritePlaying;
}

// Places an exported character as a child of this clip. The arguments are export name, instance
// name, depth and an optional init object; fewer than three, or an unknown export name, gives
// undefined.
VytValue* attachMovie(VytCIH* h, int argc) {
  if (argc < 3 || !isClipValue(h)) return undef();
  QVStringC id, name;
  ToText(arg(0), id);
  ToText(arg(1), name);
  // Script depths are stored shifted by kVytScriptDepthBase, so script depth 3 is placed at base +
  // 3. getDepth takes the base off again, and every method that accepts a script depth for a new
  // clip has to add it.
  int32_t depth = ToInteger(arg(2)) + kVytScriptDepthBase;
  VytCharRef c = findExport(h, id);
  if (!c.owner) return undef();
  VytDisplayList::PlaceOptions o;
  if (argc >= 4) o.initObject = arg(3);
  VytCIH* placed = VytDisplayList::PlaceCharacter(h, depth, c, &name, true, -1, o);
  if (!placed) return undef();
  // The extra reference keeps the new clip's memory valid while pending instances are processed,
  // as that step may remove the clip again. getIsDefined then decides whether the clip or
  // undefined is returned.
  placed->AddRef();
  VytActionQueue::ProcessPendingInstances();
  VytValue* result = placed->getIsDefined() ? static_cast<VytValue*>(placed) : undef();
  placed->Release();
  return result;
}

// Builds a sprite by hand instead of going through PlaceCharacter, since there is no character
// record to place. It needs exactly two arguments, the name and the script depth.
VytValue* createEmptyMovieClip(VytCIH* h, int argc) {
  if (argc != 2 || !isClipValue(h)) return undef();
  QVStringC name;
  ToText(arg(0), name);
  int32_t depth = ToInteger(arg(1)) + kVytScriptDepthBase;
  // An empty clip has a sprite definition of its own with no frames: a character of the calling
  // clip's movie that names no record.
  VytCharRef own{VytImageOf(h), 0, 0};
  if (!own.owner) return undef();
  VytItemList* list = VytChildList(h);
  // Whatever already occupies the depth is removed first, so the new clip replaces it and the
  // depth holds a single instance.
  if (VytCIH* old = VytDisplayList::Find(list, depth, nullptr, nullptr)) VytDisplayList::RemoveInstance(old);
  void* block = VytAlloc(sizeof(VytSpriteInstance));
  if (!block) return undef();
  VytMovieInstance* d = new (block) VytSpriteInstance();
  d->character = own;
  // This mark makes VytDuplicateClip and ApplyRegisteredClass skip the clip, as both work from a
  // real character record.
  d->emptyClip = true;
  d->currentFrame = 0;
  d->flags = kSpritePlaying;
  d->creationFrame = h->instance->currentFrame;
  if (VytValue* proto = VytBuiltins::MovieClipPrototype()) d->members.Set__Proto__(proto);
  VytCIH* c = VytDisplayList::CreateAt(list, depth, kVytCIHSprite, d, h);
  if (!c) {
    // The instance was constructed in raw memory from VytAlloc, so when no clip takes it over it
    // has to be destroyed and freed by hand, with the size it was allocated with.
    d->~VytMovieInstance();
    VytFree(d, sizeof(VytSpriteInstance));
    return undef();
  }
  c->name = name;
  // The clip is also stored as a member of its parent, so that scripts can reach it by name. An
  // unnamed clip gets no such member.
  if (name.Size()) h->instance->members.Set(name, c);
  return undef();
}

// Returns a new object with the four edges of the clip's box, measured from the origin of another
// clip, or of the clip itself when no argument is given. An argument that is not a character
// instance gives undefined.
VytValue* getBounds(VytCIH* h, int argc) {
  if (argc > 1) return undef();
  VytCIH* space = h;
  if (argc == 1) {
    if (isUndefined(arg(0))) return undef();
    if (!isCIH(arg(0))) return undef();
    space = static_cast<VytCIH*>(arg(0));
  }
  float r[4];
  VytGetBounds(h, r);
  VytObject* o = VytExtObject::CreateNewVytObject();
  if (!o) return undef();
  // The box comes as left, top, right, bottom. With left 30, right 80 and a space offset of 20,
  // xMin is 10 and xMax is 60.
  o->members.Set(QVStringC("xMin"), VytFloat::Create(r[0] - space->matrix[4]));
  o->members.Set(QVStringC("xMax"), VytFloat::Create(r[2] - space->matrix[4]));
  o->members.Set(QVStringC("yMin"), VytFloat::Create(r[1] - space->matrix[5]));
  o->members.Set(QVStringC("yMax"), VytFloat::Create(r[3] - space->matrix[5]));
  return o;
}

// One argument tests this clip's box against another clip's; two or more test a point. The answer
// is the integer 1 or 0, and too few arguments or a non-clip argument count as a miss.
VytValue* hitTest(VytCIH* h, int argc) {
  float r[4];
  if (argc == 1) {
    if (!isCIH(arg(0))) return VytInteger::Create(0);
    float o[4];
    VytGetBounds(h, r);
    VytGetBounds(static_cast<VytCIH*>(arg(0)), o);
    // The boxes overlap when each begins before the other ends on both axes. Touching edges count:
    // boxes spanning 0 to 10 and 10 to 20 across, at the same height, give 1.
    return VytInteger::Create(o[0] <= r[2] && o[2] >= r[0] && o[3] >= r[1] && o[1] <= r[3] ? 1 : 0);
  }
  if (argc < 2) return VytInteger::Create(0);
  float x = ToNumber(arg(0)), y = ToNumber(arg(1));
  // A non-zero third argument asks the host for a test against the real shape. Without that
  // callback the point is tested against the box below.
  if (argc >= 3 && ToInteger(arg(2)) != 0) {
    const VytUserFunctions* host = VytGetUserFunctions();
    if (host && host->shapeHitTest) return VytInteger::Create(host->shapeHitTest(x, y, h));
  }
  VytGetBounds(h, r);
  return VytInteger::Create(r[0] <= x && x <= r[2] && r[1] <= y && y <= r[3] ? 1 : 0);
}

// The argument may be a sibling clip, a sibling's name or a depth number. With a partner both
// clips trade depths; with a number at which no clip sits, this clip simply moves there; an
// unknown name or a clip from another list changes nothing.
void swapDepths(VytCIH* h, int argc) {
  if (argc != 1 || !h->parent) return;
  VytItemList* list = VytChildList(h->parent);
  if (!list) return;
  VytValue* a = arg(0);
  VytCIH* other = nullptr;
  bool isInt = isInteger(a) || isFloat(a);
  if (isCIH(a)) {
    other = static_cast<VytCIH*>(a);
    // Only an instance of the same list can trade places.
    bool there = false;
    for (VytCIH* it = list->first; it; it = it->next) there = there || it == other;
    if (!there) other = nullptr;
  } else if (isString(a)) {
    for (VytCIH* it = list->first; it && !other; it = it->next)
      if (it->getIsDefined() && it->name == c_string(a)->Text()) other = it;
  } else if (isInt) {
    other = VytDisplayList::Find(list, ToInteger(a), nullptr, nullptr);
  }
  // The first item of a list has no prev, so it is recognised by being list->first. A clip that is
  // not linked must not reach Unlink.
  bool linked = h->prev || list->first == h;
  if (!linked) return;
  if (other && other->getIsDefined() && other != h) {
    // Both depths are read, and both clips unlinked, before either goes back in. With depths 4 and
    // 9, this clip is inserted at 9 and the other at 4, and neither place is taken at that moment.
    int32_t d1 = h->Depth(), d2 = other->Depth();
    VytDisplayList::Unlink(list, h);
    VytDisplayList::Unlink(list, other);
    VytDisplayList::Insert(list, d2, h);
    VytDisplayList::Insert(list, d1, other);
    // Each clip is released once, and only after it is back in the list, so it is not let go while
    // unlinked.
    h->Release();
    other->Release();
  } else if (!other && isInt) {
    VytDisplayList::Unlink(list, h);
    VytDisplayList::Insert(list, ToInteger(a), h);
    h->Release();
  }
}

void setMask(VytCIH* h, int argc) {
  if (argc != 1) return;
  VytValue* a = arg(0);
  if (isUndefined(a)) {
    // Passing undefined takes the mask away by setting clipDepth back to -1.
    h->instance->clipDepth = -1;
  } else if (isCIH(a) && static_cast<VytCIH*>(a)->instance) {
    VytCIH* mask = static_cast<VytCIH*>(a);
    // The mask's depth is saved before SetDepth overwrites it. With this clip at depth 5 and the
    // mask at 9, the mask moves to 5 and clipDepth becomes 10.
    int32_t old = mask->Depth();
    mask->SetDepth(h->Depth());
    h->instance->clipDepth = old + 1;
  }
}

// Records the dragged clip, the pointer offset and the limits in the shared pool; nothing moves
// here. A second call replaces the earlier drag.
void startDrag(VytCIH* h, int argc) {
  VytAnimationPoolData& p = VytPool();
  VytSetPoolRef(p.dragged, h);
  p.dragOffsetX = p.dragOffsetY = 0;
  // These values stand when the script gives no limits. Once a first limit is passed, the ones
  // left out become 0 instead.
  p.dragLeft = p.dragTop = p.dragRight = p.dragBottom = -9999.0f;
  // Without a true first argument the clip keeps its distance from the pointer: pointer 120 and
  // clip position 100 give an offset of 20. With one, the offset stays 0.
  if (argc == 0 || ToInteger(arg(0)) == 0) {
    p.dragOffsetX = static_cast<float>(p.pointerX) - h->matrix[4];
    p.dragOffsetY = static_cast<float>(p.pointerY) - h->matrix[5];
  }
  if (argc > 1) {
    p.dragLeft = ToNumber(arg(1));
    p.dragTop = p.dragRight = p.dragBottom = 0;
    if (argc > 2) p.dragTop = ToNumber(arg(2));
    if (argc > 3) p.dragRight = ToNumber(arg(3));
    if (argc > 4) p.dragBottom = ToNumber(arg(4));
  }
}

// Converts the x and y members of the passed object in place and returns nothing. The object needs
// a member table; other values are left alone.
void localToGlobal(VytCIH* h, int argc) {
  if (argc < 1 || isUndefined(arg(0)) || !arg(0)->HasMemberHash()) return;
  VytNativeHash* t = arg(0)->GetMemberHash();
  float x = ToNumber(t->Lookup(QVStringC("x"))), y = ToNumber(t->Lookup(QVStringC("y")));
  // The point goes through the clip's matrix and then each ancestor's, outwards.
  int guard = 0;
  for (VytCIH* p = h; p && guard++ < 4096; p = p->parent) {
    const float* m = p->matrix;
    // Both results are computed before either is stored, because each needs the old x and y. For x
    // = 5, a clip offset of 10 gives 15, and a parent scaled by 2 with offset 100 then gives 130.
    float nx = m[0] * x + m[2] * y + m[4], ny = m[1] * x + m[3] * y + m[5];
    x = nx, y = ny;
  }
  t->Set(QVStringC("x"), VytFloat::Create(x));
  t->Set(QVStringC("y"), VytFloat::Create(y));
}

void loadMovie(VytCIH* h, int argc) {
  if (argc < 1) return;
  QVStringC url;
  ToText(arg(0), url);
  uint32_t n = url.Size();
  const char* s = url.c_str();
  auto low = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
  QVStringC target;
  VytUrlPathOf(h, target);
  // An empty name makes the same loader call as unloadMovie (code 121).
  if (n == 0) {
    VytMovieLoader::LoadIntoTarget("", target.c_str());
    return;
  }
  // Only names ending in .swf, in either case, are loaded, and the loader gets them without the
  // ending: "menu.SWF" becomes "menu". The length test keeps the four reads from the end inside
  // the string.
  if (n < 4 || s[n - 4] != '.' || low(s[n - 3]) != 's' || low(s[n - 2]) != 'w' || low(s[n - 1]) != 'f') return;
  QVStringC base(s, n - 4);
  VytMovieLoader::LoadIntoTarget(base.c_str(), target.c_str());
}

// A native function receives only the receiver and the argument count, so the method code is
// compiled in: each code gets its own function with the same body. Arguments are read from the
// interpreter's stack through arg().
template <int Code>
VytValue* method(VytValue* self, int argc) {
  VytCIH* h = thisClip(self);
  if (Code == 115) return h ? static_cast<VytValue*>(VytInteger::Create(h->Depth() - kVytScriptDepthBase)) : undef();
  // A missing clip makes a method return undefined, except hitTest, whose callers get the number
  // 0.
  if (!h) return Code == 118 ? static_cast<VytValue*>(VytInteger::Create(0)) : undef();
  switch (Code) {
    case 100: return attachMovie(h, argc);
    case 101:
      if (argc >= 2) {
        QVStringC name;
        ToText(arg(0), name);
        VytDuplicateClip(h, name, ToInteger(arg(1)) + kVytScriptDepthBase, argc >= 3 ? arg(2) : nullptr);
      }
      return undef();
    case 103:
    case 104:
      if (argc >= 1 && h->getVtblIndex() != kVytCIHEmptyLevel) gotoFrameArg(h, Code == 103);
      return undef();
    case 105: loadMovie(h, argc); return undef();
    case 106:
      if (argc >= 1 && VytLoadVariablesHook) {
        QVStringC url;
        ToText(arg(0), url);
        VytLoadVariablesHook(h, url);
      }
      return undef();
    case 107: setPlaying(h, true); return undef();
    case 108:
      if (isClipValue(h)) {
        h->GotoFrame(h->instance->currentFrame - 1);
        setPlaying(h, false);
      }
      return undef();
    case 109:
    case 119: VytDisplayList::RemoveInstanceOf(h); return undef();
    case 110: setPlaying(h, false); return undef();
    case 111:
    case 112: {
      const VytUserFunctions* host = VytGetUserFunctions();
      float v = 0;
      // Byte counts come from the host and only for a clip that is itself a loaded movie. Any
      // other clip, or a missing callback, reports 0.
      if (isCIHClass(h, kVytCIHMovie) && h->instance->movie && host) {
        auto fn = Code == 111 ? host->bytesLoaded : host->bytesTotal;
        if (fn) v = static_cast<float>(fn(h->instance->movie->name.c_str(), 0));
      }
      return VytFloat::Create(v);
    }
    case 113:
      if (isClipValue(h)) {
        h->GotoFrame(h->instance->currentFrame + 1);
        setPlaying(h, false);
      }
      return undef();
    case 116: return createEmptyMovieClip(h, argc);
    case 117: return getBounds(h, argc);
    case 118: return hitTest(h, argc);
    case 120: swapDepths(h, argc); return undef();
    case 121: {
      QVStringC target;
      VytUrlPathOf(h, target);
      VytMovieLoader::LoadIntoTarget("", target.c_str());
      return undef();
    }
    case 122: setMask(h, argc); return undef();
    case 126: startDrag(h, argc); return undef();
    case 127: localToGlobal(h, argc); return undef();
    default: return undef();
  }
}

// Entry i belongs to code 100 + i. The empty entries 114 and 123 to 125 are text methods, which
// methodObject asks VytTextMethodHook for; 102 is turned away by VytCIHGetMember before it gets
// here.
constexpr VytNativeFn kMethodFns[28] = {
    method<100>, method<101>, nullptr,     method<103>, method<104>, method<105>, method<106>,
    method<107>, method<108>, method<109>, method<110>, method<111>, method<112>, method<113>,
    nullptr,     method<115>, method<116>, method<117>, method<118>, method<119>, method<120>,
    method<121>, method<122>, nullptr,     nullptr,     nullptr,     method<126>, method<127>,
};

// Finds the function for a code in three steps: the table, then the text hook, then a stub that
// returns undefined. Returns null only when the function object cannot be created.
VytValue* methodObject(int code) {
  int i = code - 100;
  VytNativeFn fn = kMethodFns[i];
  if (!fn) fn = VytTextMethodHook ? VytTextMethodHook(code) : nullptr;
  if (!fn) fn = [](VytValue*, int) { return VytUndefinedValue(); };
  // The first function made for a code stays until the cache is released, so the text hook has to
  // be set before a script first reads a text method; otherwise the stub remains in the slot.
  if (!g_methods[i]) {
    VytNativeFunction* f = VytExtObject::CreateNewVytFunction(fn);
    if (!f) return nullptr;
    f->AddRef();
    f->setGCRoot(1);
    g_methods[i] = f;
  }
  return g_methods[i];
}

// Gathers the matrices from the clip up to the root and expresses the pointer relative to the
// result. For clips that are only moved, pointer x 150 with a total offset of 100 gives 50.
float mouseCoordinate(VytCIH* h, bool y) {
  float m[6] = {1, 0, 0, 1, 0, 0};
  int guard = 0;
  for (VytCIH* p = h; p && guard++ < 4096; p = p->parent) VytMatrixConcat(m, p->matrix, m);
  const VytAnimationPoolData& pool = VytPool();
  float mx = static_cast<float>(pool.pointerX), my = static_cast<float>(pool.pointerY);
  if (!y) return (mx - m[4]) * m[0] - (my - m[5]) * m[1];
  return (my - m[5]) * m[3] + (mx - m[4]) * m[2];
}

}  // namespace

// Places a second instance of the clip's character beside it, with its matrix, colour and clip
// actions. The depth is used as given, so script callers add kVytScriptDepthBase beforehand. Level
// roots and empty clips give null, and so does a copy that no longer exists after its first frame
// was processed.
VytCIH* VytDuplicateClip(VytCIH* clip, const QVStringC& name, int32_t depth, VytValue* init) {
  if (!isClipValue(clip) || !clip->parent || !VytChildList(clip->parent) || !clip->instance->character.owner ||
      clip->instance->emptyClip)
    return nullptr;
  VytDisplayList::PlaceOptions o;
  o.matrix = clip->matrix;
  o.colour = clip->colour;
  o.clipActionsImage = clip->instance->clipActionsImage;
  o.clipActions = clip->instance->clipActions;
  o.initObject = init;
  VytCIH* copy = VytDisplayList::PlaceCharacter(clip->parent, depth, clip->instance->character, &name, true, -1, o);
  if (!copy) return nullptr;
  copy->AddRef();
  VytActionQueue::ProcessPendingInstances();  // the copy shows its first frame now
  VytCIH* result = copy->getIsDefined() ? copy : nullptr;
  copy->Release();
  return result;
}
// Both hooks start as null and are tested before use, so without them loadVariables does nothing
// and text methods fall back to the stub.
void (*VytLoadVariablesHook)(VytCIH* clip, const QVStringC& url) = nullptr;
VytNativeFn (*VytTextMethodHook)(int code) = nullptr;

// Gives the path used for _url and as the loader's target. A root becomes "_level" plus its
// number, such as "_level2"; everything below a root uses its slash path.
void VytUrlPathOf(VytCIH* h, QVStringC& out) {
  if (!h->parent && (h->getVtblIndex() == kVytCIHMovie || h->getVtblIndex() == kVytCIHEmptyLevel)) {
    char text[24];
    std::snprintf(text, sizeof text, "_level%d", static_cast<int>(h->Level()));
    out = text;
    return;
  }
  SlashTargetPath(h, out);
}

// 0 means the name is no member; no row uses that code.
int VytMemberCode(const QVStringC& name) {
  const MemberRow* r = findMember(name);
  return r ? r->code : 0;
}

void VytReleaseClipMethodCache() {
  for (VytNativeFunction*& f : g_methods)
    if (f) {
      VytNativeFunction* g = f;
      // The slot is cleared before the object is released, so nothing that runs during the release
      // can find the old pointer. A later read simply creates the function anew.
      f = nullptr;
      g->setGCRoot(0);
      g->Release();
    }
}

// Returns null for a name that is not a readable native member. Text fields ask their hook first
// and come to the shared table only if it has no answer.
VytValue* VytCIHGetMember(VytCIH* h, const QVStringC& name) {
  uint32_t c = h->getVtblIndex();
  if (c == kVytCIHText && h->getIsDefined() && g_vytTextHooks.getMember)
    if (VytValue* v = g_vytTextHooks.getMember(h, name)) return v;
  if (c < kVytCIHFirst || c > kVytCIHLast) return nullptr;
  const MemberRow* r = findMember(name);
  if (!r || !h->instance) return nullptr;
  switch (r->code) {
    // VytGetProperty has its own numbering, which differs from the member codes: _visible is code
    // 8 but property 11, and _width is code 9 but property 4. VytCIHSetMember uses the same pairs
    // through kIndex.
    case 1: return VytFloat::Create(VytGetProperty(h, 0));
    case 2: return VytFloat::Create(VytGetProperty(h, 1));
    case 3: return VytFloat::Create(VytGetProperty(h, 2));
    case 4: return VytFloat::Create(VytGetProperty(h, 3));
    // Frames count from 0 internally and from 1 in scripts.
    case 5: return VytFloat::Create(static_cast<float>(h->instance->currentFrame + 1));
    case 6:
    case 13: return VytFloat::Create(static_cast<float>(VytFrameCount(h)));
    case 7: return VytFloat::Create(VytGetProperty(h, 7));
    case 8: return VytBoolean::Create(VytGetProperty(h, 11) == 1.0f);
    case 9: return VytFloat::Create(VytGetProperty(h, 4));
    case 10: return VytFloat::Create(VytGetProperty(h, 5));
    case 11: return VytFloat::Create(VytGetProperty(h, 6));
    case 12: {
      QVStringC t;
      DotTargetPath(h, t);
      if (!t.Size()) t = "/";
      return VytString::Create(t.c_str());
    }
    case 14: return VytString::Create(h->name.c_str());
    case 16: {
      QVStringC t;
      VytUrlPathOf(h, t);
      return VytString::Create(t.c_str());
    }
    case 21: return VytFloat::Create(mouseCoordinate(h, false));
    case 22: return VytFloat::Create(mouseCoordinate(h, true));
    // These names resolve through the clip to the global functions, so an unqualified call inside
    // a clip finds them.
    case 24: return VytGlobalFunction(QVStringC("setInterval"));
    case 25: return VytGlobalFunction(QVStringC("clearInterval"));
    case 26: return VytGlobalFunction(QVStringC("isNaN"));
    case 27: return VytGlobalFunction(QVStringC("unescape"));
    case 28: return VytGlobalFunction(QVStringC("escape"));
    case 29: return VytGlobalFunction(QVStringC("Boolean"));
    default:
      if (r->code >= 100 && r->code <= 127 && r->code != 102) return methodObject(r->code);
      return nullptr;
  }
}

// Returns true when the value was taken as a native property. False covers unknown and read-only
// names as well as undefined values.
bool VytCIHSetMember(VytCIH* h, const QVStringC& name, VytValue* v) {
  uint32_t c = h->getVtblIndex();
  if (c == kVytCIHText && h->getIsDefined() && g_vytTextHooks.setMember && g_vytTextHooks.setMember(h, name, v))
    return true;
  if (c != kVytCIHSprite && c != kVytCIHButton && c != kVytCIHText && c != kVytCIHMovie) return false;
  const MemberRow* r = findMember(name);
  if (!r || !v || isUndefined(v)) return false;
  // Indexed by member code, giving the property number or -1 for no writable property. Codes 5 and
  // 6, _currentframe and _totalframes, are -1 and therefore read-only, while _alpha (7) maps to 7
  // and _visible (8) to 11.
  static const int kIndex[] = {-1, 0, 1, 2, 3, -1, -1, 7, 11, 4, 5, 6};
  if (r->code < 1 || r->code > 11 || kIndex[r->code] < 0) return false;
  int index = kIndex[r->code];
  // The last argument is true for all properties but _visible, for which it repeats whether the
  // clip already carries kStateScripted.
  VytSetProperty(h, index, ToNumber(v), index != 11 || (h->state & kStateScripted));
  return true;
}

VytValue* VytCIH::GetNativeMember(const QVStringC& name) { return VytCIHGetMember(this, name); }
bool VytCIH::SetNativeMember(const QVStringC& name, VytValue* v) { return VytCIHSetMember(this, name, v); }

// Keeps the event bits in step with the handler members that scripts set or remove. Buttons keep
// theirs in handlerMask and match names in any case; other instances use flags and need the exact
// spelling in kMembers.
void VytRegisterHandlerMember(VytCIH* h, const QVStringC& name, bool removing) {
  if (!h->instance) return;
  if (h->getVtblIndex() == kVytCIHButton) {
    static const MemberRow kButtonNames[] = {
        {"onpress", 0, 0x400},      {"onrelease", 0, 0x800}, {"onreleaseoutside", 0, 0x1000},
        {"onrollover", 0, 0x2000},  {"onrollout", 0, 0x4000}, {"ondragout", 0, 0x10000},
        {"ondragover", 0, 0x8000},  {"onload", 0, 0x1},       {"onunload", 0, 0x4},
    };
    // A name that is not in the list leaves the mask at 0, which makes both updates below change
    // nothing.
    uint32_t mask = 0;
    for (const MemberRow& r : kButtonNames) {
      size_t n = std::strlen(r.name);
      if (n != static_cast<size_t>(name.Size())) continue;
      bool same = true;
      for (size_t i = 0; i < n && same; ++i) {
        char a = name.c_str()[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
        same = a == r.name[i];
      }
      if (same) mask = r.mask;
    }
    if (removing)
      h->instance->handlerMask &= ~mask;
    else
      h->instance->handlerMask |= mask;
    return;
  }
  const MemberRow* r = findMember(name);
  if (!r || r->code < 200) return;
  if (removing) {
    // The mask is cut to the handler bits because flags also holds other state, such as
    // kSpritePlaying.
    h->instance->flags &= ~(r->mask & kSpriteHandlerMask);
  } else {
    h->instance->flags |= r->mask & kSpriteHandlerMask;
    VytAnimationPoolData& p = VytPool();
    // The test keeps a clip from being listed twice when it gets several handlers. Removing a
    // handler clears its bits but leaves the clip in the list.
    if (!p.clipListeners.Contains(h)) p.clipListeners.Add(h);
  }
}

// ---- class registration -------------------------------------------------------------------------

VytValue* VytObject::GetNativeMember(const QVStringC& name) {
  bool plain = getVtblIndex() == kVytObject;
  // The Object constructor is recognised by its prototype. That prototype is first checked to
  // exist, otherwise a function without one would match by comparing null with null.
  bool objectClass = getVtblIndex() == kVytNativeFunction && VytBuiltins::ObjectPrototype() &&
                     members.GetPrototype() == VytBuiltins::ObjectPrototype();
  if ((plain || objectClass) && name.Size() == 13 && std::memcmp(name.c_str(), "registerClass", 13) == 0)
    return VytBuiltins::RegisterClassFunction();
  return nullptr;
}

// Gives a new clip its prototype chain and, if its export name was registered with a class, runs
// that class's constructor on it.
void VytCIH::ApplyRegisteredClass() {
  VytCIH* h = this;
  if (!isClipValue(h) || h->instance->emptyClip) return;
  VytNativeHash& vars = h->instance->members;
  if (VytPrototype* p = VytPrototype::Create()) vars.SetPrototype(p);
  if (VytValue* mc = VytBuiltins::MovieClipPrototype()) vars.Set__Proto__(mc);
  const VytCharRef& c = h->instance->character;
  VytMovieImage* m = c.owner;
  VytNativeHash* table = VytBuiltins::RegisterClassTable();
  if (m && table) {
    uint32_t exports = m->Record(kRecExportTable);
    for (uint32_t k = 0; k < m->exportCount; ++k) {
      uint32_t row = exports + k * kExportRowSize;
      uint32_t ci = m->Word(row + 4);
      // The clip knows its character but not the export name, so the table is searched backwards:
      // the row whose character has the same owner and record offset supplies the name to look up.
      if (ci >= m->charCount || m->chars[ci].owner != c.owner || m->chars[ci].offset != c.offset) continue;
      VytValue* ctor = table->Lookup(QVStringC(m->Text(m->Word(row))));
      if (ctor && !isUndefined(ctor)) {
        // The frame and the constructor run script that may drop the clip or the class, so both
        // are held until the end.
        ctor->AddRef();
        h->AddRef();
        if (ctor->HasMemberHash()) {
          VytValue* proto = ctor->GetMemberHash()->GetPrototype();
          // The class prototype is put in place before the first frame is advanced, so code run
          // there already sees the class's methods.
          if (proto && !isUndefined(proto)) vars.Set__Proto__(proto);
        }
        h->AdvanceFrame();
        if (h->instance) {
          h->state |= kStateRegistered;
          VytActionInterpreter& in = VytInterpreter();
          int32_t depth = in.depth;
          if (in.PushThis(h)) {
            int32_t saved = BeginActionBlock();
            if (saved >= 0) in.InvokeFunction(h, ctor, 0);
            EndActionBlock(saved);
            // Drops whatever the call left on the stack, back to the depth saved before it.
            // EndActionBlock gets the saved value even when it is negative and no call was made.
            in.PopAboveBase(depth);
            in.PopThis();
          }
        }
        h->Release();
        ctor->Release();
      }
      // Only the first export row for the character counts, whether or not a class is registered
      // under its name.
      break;
    }
  }
  // This runs for clips without a registered class too, and tests the instance again because the
  // constructor may have removed it.
  if (h->instance && VytHasHandlerMember(h, true)) {
    VytAnimationPoolData& p = VytPool();
    if (!p.clipListeners.Contains(h)) p.clipListeners.Add(h);
  }
}
